#include "app/server_wiring.h"

#include <csignal>

#include "core/main_window.h"
#include "core/startup.h"
#include "facade/all_drivers.h"
#include "facade/quilmera.h"
#include "platform/event_pump.h"

namespace q2 {

std::atomic<bool> gStopRequested{false};

namespace {

void onStopSignal(int) { gStopRequested = true; }

// A closed terminal (SIGHUP) and Ctrl+C end the server the way SIGTERM does: after the
// receipt under way, never in the middle of it.
void installStopSignals() {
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

    pollers_.push_back(pump_.add([this] { comm1_.poll(); }));
    pollers_.push_back(pump_.add([this] {
        if (!gStopRequested.exchange(false)) return;
        stato_->cmdEsci_Click();
        if (afterStopRequest) afterStopRequest();
    }));
}

bool ServerWiring::start() { return avvio_->Main(); }

int ServerWiring::exitCode() const { return avvio_->exitCode(); }

}  // namespace q2
