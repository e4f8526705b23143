#include "app/headless.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "app/server_wiring.h"
#include "core/config.h"
#include "core/context.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/files.h"
#include "platform/settings_store.h"

namespace q2 {

namespace {

const char* answerName(int answer) {
    switch (answer) {
        case IDOK: return "OK";
        case IDCANCEL: return "Annulla";
        case IDABORT: return "Interrompi";
        case IDRETRY: return "Riprova";
        case IDIGNORE: return "Ignora";
        case IDYES: return "Si";
        case IDNO: return "No";
    }
    return "?";
}

struct Choice {
    char key;
    int answer;
    const char* label;
};

std::vector<Choice> choicesFor(Buttons b) {
    switch (b) {
        case Buttons::Ok: return {{'o', IDOK, "(o)k"}};
        case Buttons::OkCancel: return {{'o', IDOK, "(o)k"}, {'a', IDCANCEL, "(a)nnulla"}};
        case Buttons::AbortRetryIgnore:
            return {{'t', IDABORT, "(t)ermina"}, {'r', IDRETRY, "(r)iprova"}, {'i', IDIGNORE, "(i)gnora"}};
        case Buttons::YesNoCancel: return {{'s', IDYES, "(s)i"}, {'n', IDNO, "(n)o"}, {'a', IDCANCEL, "(a)nnulla"}};
        case Buttons::YesNo: return {{'s', IDYES, "(s)i"}, {'n', IDNO, "(n)o"}};
        case Buttons::RetryCancel: return {{'r', IDRETRY, "(r)iprova"}, {'a', IDCANCEL, "(a)nnulla"}};
    }
    return {};
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

HeadlessOperator::HeadlessOperator(bool interactive, std::istream& in, std::ostream& out)
    : interactive_(interactive), in_(in), out_(out) {}

int HeadlessOperator::defaultAnswer(const MessageBoxRequest& r) {
    // A failed or pending receipt is kept as its ".err" copy (see setKeepCopy; the server keeps
    // a pending one itself) and then removed, as in silent mode; the server goes on working.
    if (r.id == "poll.cancel-receipt" || r.id == "startup.pending-receipt") return IDYES;
    if (startsWith(r.id, "poll.continue")) return IDYES;
    switch (r.buttons) {
        case Buttons::Ok: return IDOK;
        case Buttons::OkCancel: return IDCANCEL;
        case Buttons::AbortRetryIgnore: return IDABORT;
        case Buttons::YesNoCancel: return IDNO;
        case Buttons::YesNo: return IDNO;
        case Buttons::RetryCancel: return IDCANCEL;
    }
    return IDOK;
}

int HeadlessOperator::stopAnswer(const MessageBoxRequest& r) {
    if (r.id == "poll.cancel-receipt" || r.id == "startup.pending-receipt") return IDNO;
    return defaultAnswer(r);
}

void HeadlessOperator::restoreInput() {
    in_.clear();
    // std::cin reads through stdio, which remembers the failure on its own.
    if (&in_ == &std::cin) std::clearerr(stdin);
}

void HeadlessOperator::logLine(const std::string& text) {
    if (ctx_ && ctx_->LogFile) ctx_->LogFile->WriteLine(text);
}

HeadlessOperator::Reading HeadlessOperator::ask(const MessageBoxRequest& r, int& answer) {
    const auto choices = choicesFor(r.buttons);
    for (;;) {
        out_ << "  ";
        for (std::size_t i = 0; i < choices.size(); ++i) out_ << (i ? " / " : "") << choices[i].label;
        out_ << "? " << std::flush;
        std::string line;
        if (!std::getline(in_, line)) {
            // Ctrl+C (or another stop signal) cut the read short: a stop never answers a
            // question, so the receipt stays as it is and the server ends after the cycle.
            if (stopCheck_ && stopCheck_()) {
                restoreInput();
                answer = stopAnswer(r);
                return Reading::Stopped;
            }
            // End of input is nobody's answer either: this question and every later one
            // are answered as without a terminal, which keeps a receipt as its copy.
            inputEnded_ = true;
            const std::string notice = "Fine dell'input dal terminale: questa e le domande seguenti ricevono la "
                                       "risposta automatica, come senza terminale";
            out_ << "\n" << notice << std::endl;
            logLine(notice);
            return Reading::Ended;
        }
        for (char c : line) {
            if (c == ' ') continue;
            for (const auto& ch : choices)
                if (std::tolower(static_cast<unsigned char>(c)) == ch.key) {
                    answer = ch.answer;
                    return Reading::Answered;
                }
            break;
        }
    }
}

int HeadlessOperator::messageBox(const MessageBoxRequest& r) {
    out_ << "[" << toUtf8(r.caption) << "] " << toUtf8(r.text) << "\n";
    int answer = 0;
    const Reading how = asking() ? ask(r, answer) : Reading::Ended;
    if (how == Reading::Ended) {
        answer = defaultAnswer(r);
        if (answer == IDYES && r.id == "poll.cancel-receipt" && keepCopy_) keepCopy_();
    }
    const char* note = how == Reading::Stopped ? " (arresto richiesto)"
                       : how == Reading::Ended ? " (risposta automatica)"
                                               : "";
    out_ << "  -> " << answerName(answer) << note << std::endl;
    logLine("Finestra [" + r.id + "]: " + r.text + " -> " + answerName(answer) + note);
    return answer;
}

bool HeadlessOperator::inputBox(const InputBoxRequest& r, std::string& answer) {
    out_ << "[" << toUtf8(r.caption) << "] " << toUtf8(r.prompt) << "\n";
    answer.clear();
    bool ok = false;
    if (asking()) {
        out_ << "  risposta";
        if (!r.defaultText.empty()) out_ << " [" << toUtf8(r.defaultText) << "]";
        out_ << " (Ctrl+D annulla)? " << std::flush;
        std::string line;
        if (std::getline(in_, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            answer = line.empty() ? r.defaultText : cp(line);
            ok = true;
        } else {
            // Cancelled, by Ctrl+D or by a stop signal; either way the terminal stays
            // there for the questions that follow.
            if (stopCheck_) stopCheck_();
            restoreInput();
        }
    }
    const std::string shown = ok ? "\"" + answer + "\"" : answerName(IDCANCEL);
    out_ << "  -> " << toUtf8(shown) << std::endl;
    logLine("Finestra [" + r.id + "]: " + r.prompt + " -> " + shown + (asking() ? "" : " (risposta automatica)"));
    return ok;
}

void HeadlessOperator::beep() { out_ << '\a' << std::flush; }

void HeadlessView::setStatus(const std::string& text) {
    status_ = text;
    // The texts every poll tick and every periodic check set would flood the terminal;
    // the others are printed when they change.
    if (text == "verifica presenza scontrino..." || text == "attendere: verifica connessione registratore di cassa")
        return;
    if (text == printed_) return;
    printed_ = text;
    out_ << toUtf8(text) << std::endl;
}

void HeadlessView::startTimer(int intervalMs) {
    interval_ = intervalMs > 0 ? intervalMs : 1;
    deadline_ = clock_.monotonicMs() + interval_;
    active_ = true;
}

void HeadlessSplash::show(const std::string& versionText) {
    out_ << "Quilmera 2 - server registratore di cassa - " << toUtf8(versionText) << std::endl;
}

std::string HeadlessConfigDialog::showModal() {
    EsitoLettura esito = LeggiValoriConfigurazione(ctx_);
    IniSettingsStore store;
    err_ << "Configurazione incompleta:\n";
    for (const auto& m : esito.mancanze) err_ << "  - " << toUtf8(m) << "\n";
    err_ << "Impostare le chiavi della sezione [CONFIG] in " << store.fileFor(kSettingsApp)
         << " (MODEL, COMPORT, ID, PATH, IP, TCPPORT) e riavviare." << std::endl;
    return "KO";
}

int runHeadless(const HeadlessOptions& options) {
    CallbackPump pump;
    HeadlessOperator ui(options.interactive, std::cin, std::cout);
    ServerWiring server(options.programDir, pump, ui);
    server.ctx().fDbg = options.dbg;
    ui.attach(server.ctx());
    Clock& clock = server.clock();

    HeadlessView view(std::cout, clock);
    HeadlessConfigDialog dialog(server.ctx(), std::cerr);
    HeadlessSplash splash(std::cout);
    server.attach({view, dialog, splash});
    frmStato& stato = server.stato();
    ui.setKeepCopy([&stato] { stato.vita().copiaErr(); });
    ui.setStopCheck([&stato] {
        if (!gStopRequested.exchange(false)) return false;
        stato.cmdEsci_Click();
        return true;
    });

    if (!server.start()) {
        // The log has it too; a service manager shows standard error.
        if (server.exitCode() == Avvio::kRegistratoreNonRaggiungibile)
            std::cerr << toUtf8(server.motivoUscita()) << std::endl;
        return server.exitCode();
    }

    // Between ticks the server sleeps in the one wait: a stop signal or the serial port's
    // input wakes it at once, the next tick at its time.
    constexpr std::int64_t kIdleWakeMs = 60'000;
    while (!view.quitRequested()) {
        const std::int64_t now = clock.monotonicMs();
        if (view.timerActive() && now >= view.deadline()) {
            stato.Timer1_Timer();
            continue;
        }
        pump.waitUntil(clock, view.timerActive() ? view.deadline() : now + kIdleWakeMs);
    }
    return view.exitCode();
}

}  // namespace q2
