#include "core/main_window.h"

#include <exception>
#include <utility>

#include "core/context.h"
#include "core/log_file.h"
#include "core/numbers.h"
#include "core/quilmera_api.h"
#include "core/result_codes.h"
#include "core/version.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/operator_ui.h"
#include "platform/settings_store.h"

namespace q2 {

namespace {

constexpr std::int32_t kTimeout = codice::Timeout;
constexpr std::int32_t kCartaEsaurita = codice::Carta;
constexpr int kMessaggioDoppioClic = 515;    // left button double-clicked on the icon
constexpr int kMessaggioTastoDestro = 517;   // right button released on the icon
// The shell's tip field holds 64 characters, the last of which ends the text.
constexpr std::size_t kLunghezzaTip = 63;

const std::string kSconnesso = "registratore sconnesso...";
const std::string kServerFermo = "SERVER FERMO!";
const std::string kFerma = "&Ferma";
const std::string kAvvia = "&Avvia";

// Keeps a count raised while it lives.
class Conta {
public:
    explicit Conta(int& n) : n_(n) { ++n_; }
    ~Conta() { --n_; }
    Conta(const Conta&) = delete;
    Conta& operator=(const Conta&) = delete;

private:
    int& n_;
};



}  // namespace

frmStato::Impegno::Impegno(frmStato& stato) : stato_(stato), eccezioni_(std::uncaught_exceptions()) {
    ++stato_.profondita_;
}

frmStato::Impegno::~Impegno() {
    // The outermost handler leaving runs what the operator asked for meanwhile.
    if (--stato_.profondita_ == 0 && std::uncaught_exceptions() == eccezioni_) stato_.eseguiComandiTrattenuti();
}

frmStato::frmStato(Context& ctx, MainWindowView& view, ConfigDialog& dialog, FacadeFactory factory)
    : ctx_(ctx), view_(view), dialog_(dialog), factory_(std::move(factory)), vita_(ctx, *this) {}

frmStato::~frmStato() {
    if (reg_ && ctx_.reg == reg_.get()) ctx_.reg = nullptr;
    if (loaded_) {
        ctx_.impostaStato = nullptr;
        ctx_.primaDellaChiusura = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Window and facade

void frmStato::Form_Load() {
    if (loaded_) return;
    reg_ = factory_();
    ctx_.reg = reg_.get();
    // These run inside a facade or driver call: commands the operator gives meanwhile
    // wait until that call has returned, not just until the handler has.
    if (reg_) {
        reg_->setErrorHandler([this](std::int32_t& Numero, std::string& Descrizione) {
            Conta annidato(profondita_);
            reg_Errore(Numero, Descrizione);
        });
    }
    ctx_.impostaStato = [this](const std::string& testo) { ImpostaStato(testo); };
    ctx_.primaDellaChiusura = [this] { vita_.annotaChiusura(); };

    view_.setRelease(TestoRelease());
    view_.setToggleCaption(caption_);
    view_.setConnectedPicture(false);
    view_.setStatus("verifica connessione in corso...");
    loaded_ = true;
}

QuilmeraApi& frmStato::reg() {
    if (!reg_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    return *reg_;
}

void frmStato::ImpostaStato(const std::string& Testo) { view_.setStatus(Testo); }

void frmStato::impostaCaption(const std::string& caption) {
    caption_ = caption;
    view_.setToggleCaption(caption);
}

void frmStato::scriviLog(const std::string& riga) {
    if (ctx_.LogFile) ctx_.LogFile->WriteLine(riga);
}

void frmStato::reg_Errore(std::int32_t& Numero, std::string& Descrizione) {
    Impegno impegno(*this);
    if (Numero == facadeerr::ModelloNonSupportato) {
        scriviLog("Errore Registratore non supportato -" + signedText(ctx_.cfg.CfgModel));
        ctx_.ui.messageBox({"facade.unsupported-model", "Registratore non supportato", "Quilmera2", Buttons::Ok,
                            Icon::None, false});
        fErroreModello_ = true;
        try {
            ctx_.settings.saveSetting(kSettingsApp, "CONFIG", "MODEL", "-1");
        } catch (const RunError& err) {
            scriviLog("Errore " + err.description() + " salvando la configurazione");
        }
        return;
    }
    if (Numero == kTimeout) return;
    const std::string testo = "Errore " + signedText(Numero) + " - " + Descrizione;
    scriviLog(testo);
    ctx_.ui.messageBox({"facade.error", testo, "Quilmera2", Buttons::Ok, Icon::None, true});
}

// ---------------------------------------------------------------------------------------
// Connection check and operator commands

void frmStato::AttivaTimer(bool Attiva) {
    Impegno impegno(*this);
    if (scaricato_) return;
    if (!Attiva) {
        view_.stopTimer();
        ImpostaStato(kServerFermo);
        impostaCaption(kAvvia);
        return;
    }

    view_.stopTimer();
    intervallo_ = ctx_.cfg.CfgInterval;
    ImpostaStato("attendere: verifica connessione registratore di cassa");
    fVerificaInCorso_ = true;
    std::int32_t esito;
    std::string guasto;  // what a check that failed outright said
    try {
        esito = verificaConnessione(guasto);
    } catch (...) {
        fVerificaInCorso_ = false;
        throw;
    }
    fVerificaInCorso_ = false;
    annotaVerifica(esito, guasto);

    if (esito == kCartaEsaurita) {
        // Requests made during the check wait for the next one.
        view_.startTimer(intervallo_);
        ImpostaStato("Verificare carta scontrino");
        return;
    }
    if (eseguiRichiesteVerifica() || scaricato_) return;
    if (esito == 0) {
        view_.startTimer(intervallo_);
        ImpostaStato(kAttesaScontrino);
        impostaCaption(kFerma);
        connesso_ = true;
        view_.setConnectedPicture(true);
    } else {
        ImpostaStato(kSconnesso);
        connesso_ = false;
        view_.setConnectedPicture(false);
        view_.showWindow();
        ctx_.ui.beep();
        view_.startTimer(intervallo_);
        impostaCaption(kFerma);
    }
}

// The register's answer to the connection check; a check that fails outright says why in
// `guasto`.
std::int32_t frmStato::verificaConnessione(std::string& guasto) {
    try {
        return reg().VerificaRegistratoreConnesso();
    } catch (const RunError& err) {
        // A check that fails outright tells no more than a register that does not answer.
        guasto = "Errore " + std::to_string(err.number()) + " - " + err.description();
    } catch (const std::exception& ex) {
        guasto = "Errore " + std::to_string(errnum::InvalidCall) + " - " + ex.what();
    }
    return -1;
}

// Without an operator, a receipt found while the register is marked unreachable gets one
// check of its own: the register may have come back since the last one (a serial adapter
// plugged back under its name). True when it answered and the receipt may go.
bool frmStato::verificaPerLoScontrino() {
    ImpostaStato("attendere: verifica connessione registratore di cassa");
    std::string guasto;
    const std::int32_t esito = verificaConnessione(guasto);
    annotaVerifica(esito, guasto);
    if (esito != 0) return false;
    connesso_ = true;
    view_.setConnectedPicture(true);
    return true;
}

// The register's loss and its return are logged once each, however many checks it stays
// away; the message of the failed check is kept for the receipts that come meanwhile.
void frmStato::annotaVerifica(std::int32_t esito, const std::string& guasto) {
    if (esito == 0) {
        if (std::exchange(registratorePerso_, false))
            scriviLog("Registratore di nuovo connesso: gli scontrini vengono eseguiti");
        return;
    }
    messaggioVerifica_ = MessaggioVerificaFallita(esito);
    // Out of paper, the register still answers.
    if (esito == kCartaEsaurita || registratorePerso_) return;
    registratorePerso_ = true;
    const std::string perche = guasto.empty() ? "risposta " + std::to_string(esito) + ", " + messaggioVerifica_ : guasto;
    scriviLog("Registratore sconnesso (verifica della connessione: " + perche + "); " +
              (ctx_.senzaOperatore()
                   ? cp("finché non torna, ogni scontrino riceve RESULT= 1 senza che nulla sia inviato")
                   : cp("nessuno scontrino viene eseguito finché non torna")));
}

// The requests made while the check ran. True when a stop request ended the start.
bool frmStato::eseguiRichiesteVerifica() {
    if (fRichiestaConfigura_) {
        configura();
        fRichiestaConfigura_ = false;
    }
    if (scaricato_) return true;
    if (fRichiestaAvviaFerma_) {
        fRichiestaAvviaFerma_ = false;
        view_.setToggleEnabled(true);
        if (caption_ == kFerma) {
            view_.stopTimer();
            impostaCaption(kAvvia);
            ImpostaStato(kServerFermo);
            return true;
        }
    }
    return false;
}

void frmStato::trattieni(std::function<void()> comando) { trattenuti_.push_back(std::move(comando)); }

void frmStato::eseguiComandiTrattenuti() {
    while (!trattenuti_.empty() && !scaricato_ && profondita_ == 0 && cicli_ == 0 && !fVerificaInCorso_) {
        std::function<void()> comando = std::move(trattenuti_.front());
        trattenuti_.pop_front();
        ++profondita_;
        try {
            comando();
        } catch (const RunError& err) {
            scriviLog("Errore " + std::to_string(err.number()) + " - " + err.description());
        }
        --profondita_;
    }
    if (scaricato_) trattenuti_.clear();
}

void frmStato::cmdToggleServer_Click() {
    Impegno impegno(*this);
    if (scaricato_) return;
    if (fVerificaInCorso_) {
        view_.setToggleEnabled(false);
        ImpostaStato(std::string(caption_ == kFerma ? "FERMA SERVER:" : "AVVIA SERVER:") + "\r\n" +
                     cp("il comando verrà eseguito appena possibile"));
        fRichiestaAvviaFerma_ = true;
        return;
    }
    if (cicli_ > 0) {
        trattieni([this] { avviaFerma(); });
        return;
    }
    avviaFerma();
}

void frmStato::avviaFerma() { AttivaTimer(!view_.timerActive()); }

void frmStato::cmdNascondi_Click() {
    Impegno impegno(*this);
    if (scaricato_) return;
    if (fVerificaInCorso_ || cicli_ > 0) {
        trattieni([this] { nascondi(); });
        return;
    }
    nascondi();
}

void frmStato::nascondi() {
    view_.hideWindow();
    view_.setToggleEnabled(true);
    AttivaTimer(true);
}

void frmStato::mnApriServer_Click() {
    try {
        view_.showWindow();
    } catch (const RunError&) {
    }
}

void frmStato::mnConfig_Click() {
    Impegno impegno(*this);
    if (scaricato_) return;
    // A check keeps its own request (below); a poll cycle holds the whole command.
    if (cicli_ > 0 && !fVerificaInCorso_) {
        trattieni([this] { configura(); });
        return;
    }
    configura();
}

void frmStato::configura() {
    Impegno impegno(*this);
    if (scaricato_) return;
    const bool eraAttivo = view_.timerActive();
    AttivaTimer(false);
    for (;;) {
        if (fVerificaInCorso_) {
            view_.showWindow();
            ImpostaStato("CONFIGURA:\r\n" + cp("il comando verrà eseguito appena possibile"));
            fRichiestaConfigura_ = true;
            return;
        }
        // The dialog is already open (a second Configura from the icon's menu): the
        // command ends here and the server stays stopped.
        if (dialogoAperto_) return;
        std::string esito;
        dialogoAperto_ = true;
        const bool mostrato = passoConfigurazione([&] { esito = dialog_.showModal(); });
        dialogoAperto_ = false;
        if (!mostrato) return;
        if (esito != "OK") break;

        if (rieseguiAvvio && !passoConfigurazione(rieseguiAvvio)) return;
        // A start-up that ended the program (its dialog cancelled) leaves nothing more to do.
        if (scaricato_ || chiusuraTrattenuta_) return;
        if (!passoConfigurazione([&] { reg().setComPort(ctx_.cfg.CfgComPort); })) return;
        if (!passoConfigurazione([&] { reg().set_fNoTest(ctx_.cfg.CfgNoTest); })) return;
        fErroreModello_ = false;
        if (!passoConfigurazione([&] { reg().setModelloRegistratore(ctx_.cfg.CfgModel); })) return;
        if (!fErroreModello_) break;
    }
    AttivaTimer(eraAttivo);
}

// One step of the configuration command. On an error the operator chooses: retry the
// step, end the command (false), or end the program (false too).
bool frmStato::passoConfigurazione(const std::function<void()>& passo) {
    for (;;) {
        try {
            passo();
            return !scaricato_;
        } catch (const RunError& err) {
            const int risposta = ctx_.ui.messageBox(
                {"config.error-retry",
                 "Errore " + std::to_string(err.number()) + " - " + err.description() + "\r\nRiprovo?", "Quilmera2",
                 Buttons::YesNoCancel, Icon::None, false});
            if (risposta == IDYES) continue;
            if (risposta == IDCANCEL) scarica(0);
            return false;
        }
    }
}

void frmStato::cmdEsci_Click() { Form_Unload(0); }

void frmStato::Form_Unload(int exitCode) {
    // Nothing may release the facade while one of its calls, or a handler that will use
    // it again, is on the stack: the close waits for them.
    if (profondita_ > 0 || cicli_ > 0 || fVerificaInCorso_) {
        chiusuraTrattenuta_ = true;
        trattieni([this, exitCode] { scarica(exitCode); });
        if (!vita_.attesaCliente().empty())
            ImpostaStato("chiusura richiesta: il programma termina dopo l'" + vita_.attesaCliente());
        return;
    }
    scarica(exitCode);
}

void frmStato::scarica(int exitCode) {
    if (scaricato_) return;
    scaricato_ = true;
    trattenuti_.clear();
    view_.stopTimer();
    ctx_.scontrino.close();
    if (ctx_.reg == reg_.get()) ctx_.reg = nullptr;
    reg_.reset();
    RimuoviIconaTray();
    view_.quit(exitCode);
}

// ---------------------------------------------------------------------------------------
// Notification icon

void frmStato::AggiungiIconaTray(const std::string& tip) {
    view_.addTrayIcon(tip.substr(0, kLunghezzaTip));
    iconaPresente_ = true;
}

void frmStato::RimuoviIconaTray() {
    if (!iconaPresente_) return;
    view_.removeTrayIcon();
    iconaPresente_ = false;
}

void frmStato::MessaggioTray(int message) {
    try {
        if (message == kMessaggioDoppioClic) {
            view_.showWindow();
        } else if (message == kMessaggioTastoDestro) {
            view_.showPopupMenu();
        }
    } catch (const RunError&) {
    }
}

// ---------------------------------------------------------------------------------------
// Poll tick and poll cycle

void frmStato::Timer1_Timer() {
    // A tick that arrives while another handler yields is dropped; the timer fires again.
    if (scaricato_ || profondita_ > 0) return;
    Impegno impegno(*this);
    // Whatever cuts the tick short is logged and the server goes on: the timer, stopped for
    // the cycle, runs again.
    try {
        cicloDiPolling();
    } catch (const ReceiptLife::StageFault& guasto) {
        cicloFallito(guasto.what());
    } catch (const RunError& err) {
        cicloFallito("Errore " + std::to_string(err.number()) + " - " + err.description());
    } catch (const std::exception& ex) {
        cicloFallito(ex.what());
    } catch (...) {
        cicloFallito("eccezione sconosciuta");
    }
}

void frmStato::cicloDiPolling() {
    {
        Conta ciclo(cicli_);
        view_.stopTimer();
        vita_.controllaCartella();
        vita_.riportaScontriniMessiDaParte();
        // What becomes of a failed receipt is the life's to decide; the window only ends the
        // program when the operator chose so.
        if (!ElaboraScontrino() && !scaricato_ && vita_.fineScontrinoFallito()) {
            scarica(0);
            return;
        }
        if (scaricato_) return;
    }
    if (++ContaCicli_ < ctx_.cfg.CfgCicliCheck) {
        view_.startTimer(intervallo_ > 0 ? intervallo_ : ctx_.cfg.CfgInterval);
        return;
    }
    ContaCicli_ = 0;
    AttivaTimer(true);
}

void frmStato::cicloFallito(const std::string& perche) {
    scriviLog("Errore nel ciclo di attesa scontrino (" + perche + "): il server prosegue");
    // The receipt the cycle was dealing with is left as a kill would leave it, never run
    // again on the strength of a step cut short.
    vita_.finisciDopoGuasto();
    if (scaricato_) return;
    if (!view_.timerActive()) view_.startTimer(static_cast<int>(pollIntervalMs()));
    if (!chiusuraTrattenuta_) ImpostaStato(connesso_ ? kAttesaScontrino : kSconnesso);
}

// ---------------------------------------------------------------------------------------
// The receipt's life, driven from the window's handlers: what it does while they run makes
// the operator's commands wait for it.

bool frmStato::ElaboraScontrino() {
    Impegno impegno(*this);
    Conta ciclo(cicli_);
    if (scaricato_) return true;
    // A register that did not answer the last check: with someone at the server nothing is
    // taken until a later check finds it again; with nobody there a receipt is answered after
    // one check of its own, so that no till waits for a register that may not come back.
    if (!connesso_ && !ctx_.senzaOperatore()) return true;
    const bool risultato = vita_.ElaboraScontrino();
    // A quit held meanwhile keeps saying that the program is ending; a register still away,
    // that it is.
    if (!scaricato_ && !chiusuraTrattenuta_) ImpostaStato(connesso_ ? kAttesaScontrino : kSconnesso);
    return risultato;
}

std::int64_t frmStato::pollIntervalMs() const { return intervallo_ > 0 ? intervallo_ : ctx_.cfg.CfgInterval; }

}  // namespace q2
