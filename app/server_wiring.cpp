#include "app/server_wiring.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/log_file.h"
#include "core/main_window.h"
#include "core/startup.h"
#include "facade/all_drivers.h"
#include "facade/quilmera.h"
#include "platform/event_pump.h"

namespace q2 {

std::atomic<bool> gStopRequested{false};

namespace {

// The stop signals wake the server's wait through this pipe: the handler writes one byte.
int gStopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const int saved = errno;
    gStopRequested = true;
    if (gStopPipe[1] >= 0) {
        const ssize_t n = ::write(gStopPipe[1], "s", 1);  // a full pipe already wakes the wait
        (void)n;
    }
    errno = saved;
}

// True when a signal had written to it.
bool drainStopPipe() {
    char buf[64];
    bool any = false;
    while (gStopPipe[0] >= 0 && ::read(gStopPipe[0], buf, sizeof buf) > 0) any = true;
    return any;
}

// A closed terminal (SIGHUP) and Ctrl+C end the server the way SIGTERM does: after the
// receipt under way, never in the middle of it.
void installStopSignals() {
    if (gStopPipe[0] < 0 && ::pipe2(gStopPipe, O_NONBLOCK | O_CLOEXEC) != 0) gStopPipe[0] = gStopPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace

ServerWiring::ServerWiring(const std::string& programDir, CallbackPump& pump, OperatorUi& ui)
    : pump_(pump),
      ctx_(clock_, pump, ui, settings_, programDir),
      comm1_(ctx_.iniPath(), clock_, [this](const std::string& note) {
          if (ctx_.LogFile) ctx_.LogFile->WriteLine(note);
      }) {
    installStopSignals();
    registerAllDrivers();
}

ServerWiring::~ServerWiring() {
    for (int id : pollers_) pump_.remove(id);
    // The facade (and with it the driver and its port) goes before the serial control.
    avvio_.reset();
    stato_.reset();
}

void ServerWiring::attach(const FrontEndWindows& windows) {
    waitWindow_ = windows.waitWindow;
    ctx_.mousePointer = windows.mousePointer;
    stato_ = std::make_unique<frmStato>(ctx_, windows.view, windows.dialog, [this]() -> std::unique_ptr<QuilmeraApi> {
        auto reg = std::make_unique<Quilmera>(ctx_, comm1_);
        reg->setWaitWindow(waitWindow_);
        return reg;
    });
    avvio_ = std::make_unique<Avvio>(ctx_, *stato_, windows.dialog, windows.splash,
                                     [this] { return lock_.acquire(ctx_.programDir); });
    stato_->rieseguiAvvio = [this] {
        if (!avvio_->Main()) stato_->Form_Unload(avvio_->exitCode());
    };

    pollers_.push_back(pump_.addInput([this] { return comm1_.poll(); }, [this] { return comm1_.descriptor(); }));
    pollers_.push_back(pump_.addInput(
        [this] {
            const bool woken = drainStopPipe();
            if (!gStopRequested.exchange(false)) return woken;
            stato_->cmdEsci_Click();
            if (afterStopRequest) afterStopRequest();
            return true;
        },
        [] { return gStopPipe[0]; }));
}

bool ServerWiring::start() {
    if (!avvio_->Main()) return false;
    // Once, for the technician who wonders why another account's receipt waits: what tells
    // the server that the till is done writing.
    if (ctx_.LogFile) {
        ctx_.LogFile->WriteLine(
            files::leaseOnEveryFile()
                ? "Fine della scrittura degli scontrini: dal lease sul file, per i file di ogni utente (CAP_LEASE)"
                : "Fine della scrittura degli scontrini: dal lease sul file per i file dell'utente del server (uid " +
                      std::to_string(::geteuid()) +
                      "); per quelli di altri utenti (senza CAP_LEASE) dalla sorveglianza della cartella, altrimenti "
                      "quando il file resta invariato per 5 secondi");
    }
    return true;
}

int ServerWiring::exitCode() const { return avvio_->exitCode(); }

const std::string& ServerWiring::motivoUscita() const { return avvio_->motivoUscita(); }

}  // namespace q2
