#include "core/main_window.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "core/context.h"
#include "core/executor.h"
#include "core/log_file.h"
#include "core/numbers.h"
#include "core/quilmera_api.h"
#include "core/receipt_check.h"
#include "core/result_codes.h"
#include "core/result_file.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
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

const std::string kAttesaScontrino = "attesa scontrino...";
const std::string kSconnesso = "registratore sconnesso...";
const std::string kServerFermo = "SERVER FERMO!";
const std::string kFerma = "&Ferma";
const std::string kAvvia = "&Avvia";

// The run-time error an open failure stands for, as the boxes and the log show it.
RunError erroreDiSistema(int err, const std::string& nome) {
    try {
        files::throwErrno(err, nome);
    } catch (const RunError& e) {
        return e;
    }
    return RunError(errnum::PathFileAccess, files::describeErrno(err));
}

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

// A receipt whose writer neither a lease nor the folder watch can tell about is read once it
// has stayed the same this long (and at least one poll interval): a client that pauses in the
// middle of its write is not read half way.
constexpr std::int64_t kQuieteScritturaMs = 5000;

// The most of a failed receipt that the log gets, its lines counted with their line ends: a
// huge file must not push out of the log what it says about the server, and a receipt of a
// few dozen lines is copied whole, payments and close included.
constexpr std::size_t kByteCopiati = 8192;

// How long the client has to take the result file of an executed receipt.
constexpr std::int16_t kAttesaRitiroSecondi = 20;

// The wall clock, as the journal stamps a receipt begun (file times are on it too).
long long adessoNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string nomeSenzaCartella(const std::string& percorso) { return percorso.substr(percorso.rfind('/') + 1); }

// What stands under the receipt's name when it is not a file.
std::string nonUnFile(mode_t modo) {
    const char* cosa = "un oggetto";
    if (S_ISLNK(modo)) cosa = "un collegamento simbolico";
    else if (S_ISFIFO(modo)) cosa = "una pipe con nome (FIFO)";
    else if (S_ISDIR(modo)) cosa = "una cartella";
    else if (S_ISCHR(modo) || S_ISBLK(modo)) cosa = "un dispositivo";
    else if (S_ISSOCK(modo)) cosa = "un socket";
    return cp("è ") + cosa + ", non un file";
}

std::string dueCifre(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

}  // namespace

frmStato::Impegno::Impegno(frmStato& stato) : stato_(stato), eccezioni_(std::uncaught_exceptions()) {
    ++stato_.profondita_;
}

frmStato::Impegno::~Impegno() {
    // The outermost handler leaving runs what the operator asked for meanwhile.
    if (--stato_.profondita_ == 0 && std::uncaught_exceptions() == eccezioni_) stato_.eseguiComandiTrattenuti();
}

frmStato::frmStato(Context& ctx, MainWindowView& view, ConfigDialog& dialog, FacadeFactory factory)
    : eliminaFile([this](const std::string& nome, const files::Identity& letto) {
          std::string aParte;
          files::Identity riportato;
          ripristinato_.reset();
          files::RemoveOutcome esito;
          try {
              esito = files::removeIfSame(nome, letto, &aParte, &riportato);
          } catch (const RunError&) {
              // Not removed, and put back: under which identity.
              if (riportato != files::Identity{}) ripristinato_ = riportato;
              throw;
          }
          if (esito != files::RemoveOutcome::SetAside) return esito;
          // Two new files in the moment of the deletion: neither is lost.
          scriviLog("Due nuovi scontrini durante l'eliminazione: uno resta in " + aParte + ", l'altro in " + nome +
                    "; il primo torna in " + nome + " appena possibile");
          return files::RemoveOutcome::Replaced;
      }),
      ctx_(ctx),
      view_(view),
      dialog_(dialog),
      factory_(std::move(factory)) {}

frmStato::~frmStato() {
    if (reg_ && ctx_.reg == reg_.get()) ctx_.reg = nullptr;
    if (loaded_) {
        ctx_.impostaStato = nullptr;
        ctx_.conservaScontrinoErrato = nullptr;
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
    ctx_.conservaScontrinoErrato = [this] {
        Conta annidato(profondita_);
        ConservaScontrinoErrato();
    };
    ctx_.primaDellaChiusura = [this] { annotaChiusura(); };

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
        if (!attesaCliente_.empty()) ImpostaStato("chiusura richiesta: il programma termina dopo l'" + attesaCliente_);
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
    {
        Conta ciclo(cicli_);
        view_.stopTimer();
        controllaCartella();
        riportaScontriniMessiDaParte();
        if (!ElaboraScontrino()) {
            if (scaricato_) return;
            // A stop already asked for makes "go on or end?" moot: the program ends after
            // this cycle, and a failed receipt still there stays as it is.
            if (riapriScontrinoFallito()) {
                if (ctx_.cfg.CfgSilent) {
                    ConservaScontrinoErrato();
                } else if (chiusuraTrattenuta_) {
                    ctx_.scontrino.close();
                } else {
                    ctx_.scontrino.close();
                    const int risposta = ctx_.ui.messageBox(
                        {"poll.continue-pending",
                         "Proseguo il lavoro ?\r\n(si = prosegue, no = esce dal programma, annulla = cancella lo "
                         "scontrino pendente e prosegue)",
                         "Quilmera2", Buttons::YesNoCancel, Icon::Question, false});
                    if (risposta == IDCANCEL) {
                        eliminaDopoRisultato();
                    } else if (risposta == IDNO) {
                        ScriviResFile(ctx_, 1, "L'utente richiede di chiudere il programma", true, nullptr);
                        scarica(0);
                        return;
                    }
                }
            } else if (!ctx_.cfg.CfgSilent && !chiusuraTrattenuta_) {
                const int risposta = ctx_.ui.messageBox(
                    {"poll.continue", "Proseguo il lavoro ?\r\n(si = prosegue, no = esce dal programma)", "Quilmera2",
                     Buttons::YesNo, Icon::Question, false});
                if (risposta == IDNO) {
                    scarica(0);
                    return;
                }
            }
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

bool frmStato::ElaboraScontrino() {
    Impegno impegno(*this);
    Conta ciclo(cicli_);
    fallito_.reset();
    if (scaricato_) return true;
    // A register that did not answer the last check: with someone at the server nothing is
    // taken until a later check finds it again; with nobody there a receipt is answered after
    // one check of its own (below), so that no till waits for a register that may not come back.
    if (!connesso_ && !ctx_.senzaOperatore()) return true;

    bool risultato = true;
    if (sospeso_) risultato = riprendiRisultatoInSospeso();
    if (ApriScontrino()) {
        // Refused before it reaches the register: by the check, or a UTF-8 file with a
        // character the register's code page lacks.
        const auto rifiuta = [&] {
            fallito_ = corrente_;
            CopiaScontrinoSuLog();
            ctx_.scontrino.close();
            scriviRisultato(1, ctx_.MsgRisultato, nullptr);
            risultato = false;
            if (ctx_.cfg.CfgSilent) {
                ConservaScontrinoErrato();
            } else if (chiediAnnullamento() == IDYES) {
                risultato = annulla(Domanda::Annullamento, true);
            }
        };
        if (daRichiedere_ && daRichiedere_ == corrente_) {
            // Its copy failed when it was cancelled: the same question again, nothing run.
            daRichiedere_.reset();
            if (domandaRichiesta_ == Domanda::Pendente) {
                chiediPendente(true);
            } else {
                fallito_ = corrente_;
                risultato = false;
                ctx_.scontrino.close();
                if (ctx_.cfg.CfgSilent) {
                    ConservaScontrinoErrato();
                } else if (chiediAnnullamento() == IDYES) {
                    risultato = annulla(Domanda::Annullamento, true);
                } else {
                    ripreso_ = corrente_;
                }
            }
        } else if (JournalRules::asks(verdetto_)) {
            ChiediScontrinoPendente();
        } else if (!connesso_ && !verificaPerLoScontrino()) {
            // Failed without sending anything: the register would print it whenever it came
            // back, long after the till gave up on it.
            ctx_.MsgRisultato =
                messaggioVerifica_.empty() ? MessaggioVerificaFallita(codice::Connessione) : messaggioVerifica_;
            scriviLog("Registratore sconnesso: scontrino non eseguito, nulla inviato (" + ctx_.MsgRisultato + "): " +
                      ctx_.FileScontrino);
            rifiuta();
        } else if (!ctx_.scontrino.textError().empty()) {
            ctx_.MsgRisultato = ctx_.scontrino.textError();
            MostraErrore(ctx_, nullptr, ctx_.MsgRisultato, false);
            rifiuta();
        } else if (VerificaSintassiScontrino(ctx_)) {
            ctx_.MsgRisultato.clear();
            if (annotaInCorso() && EseguiScontrino(ctx_)) {
                ctx_.scontrino.close();
                scriviRisultato(0, ctx_.MsgRisultato, ctx_.log());
                risultato = eliminaDopoRisultato();
            } else {
                fallito_ = corrente_;
                // The answer first: the failed receipt is kept or deleted only afterwards.
                scriviRisultato(1, ctx_.MsgRisultato, ctx_.log());
                risultato = false;
                if (ctx_.cfg.CfgSilent) {
                    if (ctx_.scontrino.isCurrent()) {
                        CopiaScontrinoSuLog();
                        ctx_.scontrino.close();
                    }
                    ConservaScontrinoErrato();
                } else {
                    CopiaScontrinoSuLog();
                    ctx_.scontrino.close();
                    if (chiediAnnullamento() == IDYES)
                        risultato = annulla(Domanda::Annullamento, true);
                    else
                        ripreso_ = corrente_;
                }
            }
        } else {
            rifiuta();
        }
    }
    // A quit held meanwhile keeps saying that the program is ending; a register still away,
    // that it is.
    if (!scaricato_ && !chiusuraTrattenuta_) ImpostaStato(connesso_ ? kAttesaScontrino : kSconnesso);
    return risultato;
}

// The receipt that failed in this cycle, opened again when it is still there. A client that
// has taken the answer may already have put its next receipt under the same name: that is a
// new receipt, left for the next cycle, never taken for the one that failed.
bool frmStato::riapriScontrinoFallito() {
    if (!fallito_ || files::identityOf(ctx_.FileScontrino) != fallito_) return false;
    if (!ApriScontrino()) return false;
    if (corrente_ == fallito_) return true;
    // Replaced between the look and the open.
    ctx_.scontrino.release();
    corrente_.reset();
    return false;
}

int frmStato::chiediAnnullamento() {
    copiaFallita_ = false;
    return ctx_.ui.messageBox({"poll.cancel-receipt", "Si desidera annullare l'emissione dello scontrino?", "Quilmera2",
                               Buttons::YesNo, Icon::Question, false});
}

bool frmStato::scriviRisultato(std::int32_t risultato, const std::string& messaggio, clsLogFile* log) {
    // The journal holds the answer before the till can read it: after a crash the same answer
    // is written again, never another.
    if (auto esecuzione = std::exchange(esecuzione_, std::nullopt))
        annotaEseguito(std::move(*esecuzione), risultato, messaggio);
    risultatoConservato_ = false;
    if (ScriviResFile(ctx_, risultato, messaggio, false, log)) {
        mancante_.reset();
        return true;
    }
    mancante_ = RisultatoInSospeso{risultato, messaggio, corrente_};
    return false;
}

// ---------------------------------------------------------------------------------------
// Execution journal

ExecutionJournal frmStato::giornale() const { return ExecutionJournal(ctx_.programDir, ctx_.cfg.CfgId); }

bool frmStato::annota(const ExecutionJournal::Entry& voce) {
    try {
        giornale().record(voce);
        return true;
    } catch (const RunError& err) {
        scriviLog("Errore " + err.description() + " scrivendo il registro delle esecuzioni " + giornale().path());
    }
    // Without this record the journal no longer tells about every receipt: it stops vouching
    // for any (emptied, it is not consulted) until start-up makes it whole again. The receipt
    // still goes its way: a server that cannot write its own folder is no reason to leave the
    // till without its receipt.
    if (giornale().discard()) return true;
    scriviLog("Errore " + files::describeErrno(errno) + " svuotando il registro delle esecuzioni " + giornale().path());
    return false;
}

JournalRules::Answer frmStato::giudica(const IdentitaFile& letto, const ExecutionJournal::Receipt& impronta,
                                       bool allAvvio) const {
    const ExecutionJournal g = giornale();
    return JournalRules::judge(g.entries(), g.reliable(), {impronta, letto.modifiedNs}, allAvvio);
}

bool frmStato::annotaInCorso() {
    ripreso_.reset();
    if (!corrente_) return true;
    ExecutionJournal::Entry voce;
    voce.state = ExecutionJournal::State::Running;
    voce.path = ctx_.FileScontrino;
    voce.receipt = improntaCorrente_;
    voce.modifiedNs = corrente_->modifiedNs;
    voce.begunNs = adessoNs();
    // When even emptying the journal cannot be made to last, a crash could leave a journal
    // that says this receipt never began: it is not sent.
    if (!annota(voce)) {
        ctx_.MsgRisultato = "Registro delle esecuzioni non scrivibile (" + files::describeErrno(errno) +
                            "): lo scontrino non viene inviato al registratore";
        return false;
    }
    esecuzione_ = std::move(voce);
    return true;
}

void frmStato::annotaChiusura() {
    if (!esecuzione_) return;
    // Its "in corso" entry stays when this one cannot be written: still true, if less precise.
    esecuzione_->state = ExecutionJournal::State::CloseSent;
    annota(*esecuzione_);
}

void frmStato::annotaEseguito(ExecutionJournal::Entry voce, std::int32_t risultato, const std::string& messaggio) {
    voce.state = ExecutionJournal::State::Done;
    voce.result = risultato;
    voce.message = messaggio;
    annota(voce);
}

void frmStato::giaEseguito(const ExecutionJournal::Entry& voce) {
    const std::string& nome = ctx_.FileScontrino;
    ctx_.scontrino.close();
    scriviLog(cp("Scontrino già eseguito prima dell'arresto del server (risultato ") + std::to_string(voce.result) +
              "), non viene eseguito di nuovo: " + nome);
    // Its answer again, as it was written, for a client that has not taken it; at start-up
    // always, since start-up has removed any result file it found beside the receipt.
    if (avvio_ || (ctx_.cfg.CfgSyncMode && files::exists(ctx_.FileRes)))
        ScriviResFile(ctx_, voce.result, voce.message, false, ctx_.log());
    // Then the receipt goes as at the end of its cycle.
    if (voce.result == 0) {
        EliminaScontrino();
    } else if (ctx_.cfg.CfgSilent) {
        if (copiaErr())
            EliminaScontrino();
        else
            trattieniPerDomanda(Domanda::Annullamento);
    } else if (chiediAnnullamento() == IDYES) {
        annulla(Domanda::Annullamento, false);
    } else {
        ripreso_ = corrente_;
    }
}

bool frmStato::annulla(Domanda domanda, bool dopoRisultato) {
    if (std::exchange(copiaFallita_, false)) {
        trattieniPerDomanda(domanda);
        return false;
    }
    return dopoRisultato ? eliminaDopoRisultato() : EliminaScontrino();
}

void frmStato::trattieniPerDomanda(Domanda domanda) {
    copiaFallita_ = false;
    if (!corrente_) return;
    daRichiedere_ = corrente_;
    domandaRichiesta_ = domanda;
    scriviLog("Copia di sicurezza non riuscita: lo scontrino " + ctx_.FileScontrino +
              cp(" non viene eliminato, resta dov'è e la domanda sarà ripetuta al prossimo ciclo"));
    ctx_.scontrino.release();
    corrente_.reset();
}

void frmStato::ChiediScontrinoPendente() { chiediPendente(false); }

bool frmStato::ScontrinoInAttesaAllAvvio() {
    avvio_ = true;
    struct Fine {
        bool& flag;
        ~Fine() { flag = false; }
    } fine{avvio_};
    // Pending whoever wrote it: one the server cannot open yet (another account's file, no
    // lease to tell that its writer is done) is still judged as left by a previous run.
    pendenteAllAvvio_ = files::identityOf(ctx_.FileScontrino);
    const bool presente = pendenteAllAvvio_.has_value();
    if (!ApriScontrino()) return presente;
    if (JournalRules::asks(verdetto_)) ChiediScontrinoPendente();
    return true;
}

bool frmStato::RisultatoLasciatoVa() {
    const auto letto = files::identityOf(ctx_.FileScontrino);
    std::string byte;
    const ExecutionJournal g = giornale();
    bool va = false;
    if (letto && files::tryReadAll(ctx_.FileScontrino, byte)) {
        const auto giudizio = JournalRules::judge(g.entries(), g.reliable(),
                                                  {ExecutionJournal::Receipt::of(byte), letto->modifiedNs}, true);
        va = JournalRules::resultFileGoes(giudizio, g.reliable());
    }
    risultatoConservato_ = !va;
    return va;
}

void frmStato::chiediPendente(bool ripetuta) {
    ctx_.scontrino.close();
    const std::string& nome = ctx_.FileScontrino;
    // A question asked before, whose answer could not be carried out, is asked again as it was.
    if (!ripetuta || testoPendente_.empty()) {
        testoPendente_ = "Risulta uno scontrino pendente.\r\n";
        const std::string riga = JournalRules::questionLine(verdetto_);
        if (verdetto_ == JournalRules::Verdict::CloseSent) {
            scriviLog(cp("Scontrino in esecuzione quando il server si è fermato, chiusura già inviata: ") + nome);
        } else if (verdetto_ == JournalRules::Verdict::Begun) {
            scriviLog(cp("Scontrino in esecuzione quando il server si è fermato: ") + nome);
        } else if (verdetto_ == JournalRules::Verdict::Doubt) {
            scriviLog(cp("Scontrino con lo stesso contenuto di uno già inviato al registratore, non si può stabilire "
                         "se sia lo stesso: ") +
                      nome);
        } else if (verdetto_ == JournalRules::Verdict::NeverBegun && corrente_) {
            // The journal shows it never began: it cannot have reached the register. Only
            // where nobody can answer does it run unasked.
            if (!ctx_.ui.operatorPresent()) {
                scriviLog(cp("Scontrino trovato all'avvio, mai iniziato: viene eseguito come nuovo: ") + nome);
                verdetto_ = JournalRules::Verdict::New;
                ctx_.scontrino.release();
                corrente_.reset();
                return;
            }
            scriviLog(cp("Scontrino trovato all'avvio, mai iniziato secondo il registro delle esecuzioni: ") + nome);
        }
        if (!riga.empty()) testoPendente_ += riga + "\r\n";
        testoPendente_ += "Si desidera annullare l'emissione dello scontrino?";
    }
    copiaFallita_ = false;
    const int risposta = ctx_.ui.messageBox(
        {"startup.pending-receipt", testoPendente_, "Quilmera2", Buttons::YesNo, Icon::Question, false});
    verdetto_ = JournalRules::Verdict::New;
    if (risposta == IDYES) {
        annullaPendente();
    } else {
        scriviLog("Scontrino pendente non annullato, viene eseguito: " + nome);
        testoPendente_.clear();
        ripreso_ = corrente_;
    }
}

void frmStato::annullaPendente() {
    // Its ".err" copy first: without it the receipt stays, unanswered, and the question
    // comes again at the next tick.
    if (!copiaErr() || std::exchange(copiaFallita_, false)) {
        trattieniPerDomanda(Domanda::Pendente);
        return;
    }
    scriviLog("Scontrino pendente annullato: RESULT= 1 con il testo della domanda, copia conservata in " +
              ctx_.FileScontrino + ".err");
    // A result file that start-up kept beside it is most likely its own answer: the client
    // takes that one.
    if (std::exchange(risultatoConservato_, false)) {
        scriviLog("File di RES lasciato accanto allo scontrino pendente conservato: " + ctx_.FileRes);
        testoPendente_.clear();
        EliminaScontrino();
        return;
    }
    // Answered once: after a crash the journal has its answer written again, not asked anew.
    if (corrente_) {
        ExecutionJournal::Entry voce;
        voce.path = ctx_.FileScontrino;
        voce.receipt = improntaCorrente_;
        voce.modifiedNs = corrente_->modifiedNs;
        voce.begunNs = adessoNs();
        esecuzione_ = std::move(voce);
    }
    // On one line: a till that reads key=value lines finds no stray ones.
    std::string messaggio = testoPendente_;
    for (std::size_t at = messaggio.find("\r\n"); at != std::string::npos; at = messaggio.find("\r\n", at))
        messaggio.replace(at, 2, " ");
    scriviRisultato(1, messaggio, ctx_.log());
    testoPendente_.clear();
    eliminaDopoRisultato();
}

// Deletes the receipt once its result exists; while the result could not be written the
// receipt stays where the client left it (in silent mode with its ".err" copy too), is
// not executed again, and the write is tried again on every tick.
bool frmStato::eliminaDopoRisultato() {
    if (mancante_ && mancante_->scontrino && mancante_->scontrino == files::identityOf(ctx_.FileScontrino)) {
        sospeso_ = std::move(mancante_);
        mancante_.reset();
        if (ctx_.cfg.CfgSilent) copiaErr();
        ctx_.scontrino.release();
        scriviLog("File di RES non scritto: lo scontrino " + ctx_.FileScontrino +
                  " resta in attesa del risultato");
        return true;
    }
    mancante_.reset();
    return EliminaScontrino();
}

bool frmStato::riprendiRisultatoInSospeso() {
    const auto id = files::identityOf(ctx_.FileScontrino);
    if (!id || id != sospeso_->scontrino) {
        // The client took the receipt back or wrote a new one: the old answer is moot.
        scriviLog("Scontrino in attesa del risultato rimosso o cambiato: " + ctx_.FileScontrino);
        sospeso_.reset();
        return true;
    }
    if (!ScriviResFile(ctx_, sospeso_->risultato, sospeso_->messaggio, false, nullptr)) return true;
    corrente_ = sospeso_->scontrino;
    sospeso_.reset();
    scriviLog("File di RES scritto: eliminazione dello scontrino " + ctx_.FileScontrino);
    return EliminaScontrino();
}

bool frmStato::ApriScontrino() {
    Impegno impegno(*this);
    ImpostaStato("verifica presenza scontrino...");
    const std::string nome = ctx_.FileScontrino;
    // Watched before the look, so that a receipt that comes after it is seen arriving.
    osservaCartella();
    // Whatever stands under the name, a link to nowhere too, is looked at.
    if (!files::identityOf(nome)) {
        nonEliminato_.reset();
        nonApribile_.reset();
        pendenteAllAvvio_.reset();
        return false;
    }

    // A file already answered is not taken again while it stays as it was.
    const auto id = files::identityOf(nome);
    if (nonEliminato_ && id == nonEliminato_) {
        if (!nonEliminatoSegnalato_) {
            scriviLog(cp("Scontrino già eseguito e non eliminato: ") + nome);
            nonEliminatoSegnalato_ = true;
        }
        return false;
    }
    nonEliminato_.reset();
    if (sospeso_ && id == sospeso_->scontrino) return false;
    // Answered once; tried again when its permissions, times or bytes change (the client
    // mended it).
    const auto timbro = files::stampOf(nome);
    if (nonApribile_ && timbro == nonApribile_) {
        ImpostaStato(kAttesaScontrino);
        return false;
    }
    nonApribile_.reset();

    ImpostaStato("apertura file scontrino...");
    ctx_.CodiceLotteriaScontrino.clear();
    // Read without a lease, the receipt must come through the read with nothing but our own
    // open seen for it.
    const auto esito = ctx_.scontrino.open(nome, versioneAssestata(id), [this, &nome] {
        return !scrittori_ || scrittori_->untouchedSinceAsked(nomeSenzaCartella(nome));
    });
    if (esito == files::LockedFile::Status::Unsettled) {
        // Nothing tells whether its writer is done: wait until it stops changing.
        if (ctx_.scontrino.identity() != inAssestamento_) {
            inAssestamento_ = ctx_.scontrino.identity();
            assestamentoDa_ = ctx_.clock.monotonicMs();
        }
        ctx_.scontrino.release();
        ImpostaStato(kAttesaScontrino);
        return false;
    }
    inAssestamento_.reset();
    if (esito == files::LockedFile::Status::Opened) {
        if (daRichiedere_ && daRichiedere_ != ctx_.scontrino.identity()) daRichiedere_.reset();
        corrente_ = ctx_.scontrino.identity();
        improntaCorrente_ = ExecutionJournal::Receipt::of(ctx_.scontrino.content());
        esecuzione_.reset();
        verdetto_ = JournalRules::Verdict::New;
        if (mancante_ && mancante_->scontrino != corrente_) mancante_.reset();
        if (ripreso_ && ripreso_ != corrente_) ripreso_.reset();
        const bool allAvvio = avvio_ || pendenteAllAvvio_ == corrente_;
        pendenteAllAvvio_.reset();
        // What the register did with this receipt before the server stopped, unless the
        // operator has chosen to run it again.
        // A receipt waiting for its question to come again gets that question, not another.
        if (!ripreso_) {
            const auto giudizio = giudica(*corrente_, improntaCorrente_, allAvvio);
            const bool inAttesa = daRichiedere_ && daRichiedere_ == corrente_;
            if (!inAttesa && giudizio.verdict == JournalRules::Verdict::Executed) {
                giaEseguito(*giudizio.entry);
                ImpostaStato(kAttesaScontrino);
                return false;
            }
            verdetto_ = giudizio.verdict;
        }
        return true;
    }
    // Not the client still writing it: answer the client once for this version of the
    // file, so it does not wait for a receipt that will never run.
    if (esito == files::LockedFile::Status::Failed) {
        const RunError err = erroreDiSistema(ctx_.scontrino.openError(), nome);
        ScriviResFile(ctx_, 1, "Impossibile aprire il file dello scontrino: " + err.description(), false, ctx_.log());
        MostraErrore(ctx_, &err, " aprendo il file dello scontrino", false);
        nonApribile_ = timbro;
    } else if (esito == files::LockedFile::Status::NotRegular) {
        const std::string testo = "Impossibile aprire il file dello scontrino: " + nomeSenzaCartella(nome) + " " +
                                  nonUnFile(ctx_.scontrino.openMode());
        ScriviResFile(ctx_, 1, testo, false, ctx_.log());
        MostraErrore(ctx_, nullptr, testo, false);
        nonApribile_ = timbro;
    }
    ImpostaStato(kAttesaScontrino);
    return false;
}

void frmStato::osservaCartella() {
    const std::string cartella = files::folderOf(ctx_.FileScontrino);
    if (scrittori_ && scrittori_->watching() && cartellaOsservata_ == cartella) return;
    scrittori_ = std::make_unique<FolderWatch>(cartella, FolderWatch::Follows::Writers, &ctx_.pump);
    cartellaOsservata_ = cartella;
}

std::optional<frmStato::IdentitaFile> frmStato::versioneAssestata(const std::optional<IdentitaFile>& id) {
    if (!id) return std::nullopt;
    // The watch saw the receipt closed by its writer, or renamed in whole: read it now. A
    // writer it saw open the file and still at work is waited for, however long it pauses.
    const std::string nome = nomeSenzaCartella(ctx_.FileScontrino);
    switch (scrittori_ ? scrittori_->writerOf(nome, *id) : FolderWatch::Writer::Unknown) {
    case FolderWatch::Writer::Done:
        return id;
    case FolderWatch::Writer::Writing:
        return std::nullopt;
    case FolderWatch::Writer::Unknown:
        break;
    }
    if (id != inAssestamento_) return std::nullopt;
    const std::int64_t ferma = ctx_.clock.monotonicMs() - assestamentoDa_;
    const std::int64_t intervallo = intervallo_ > 0 ? intervallo_ : ctx_.cfg.CfgInterval;
    if (ferma < intervallo) return std::nullopt;
    if (ferma >= kQuieteScritturaMs) return id;
    // Written long enough ago, by the file's own time (a clock that runs for real only).
    if (!ctx_.clock.runsInRealTime()) return std::nullopt;
    const auto adesso = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    if (adesso - id->modifiedNs >= kQuieteScritturaMs * 1'000'000LL) return id;
    return std::nullopt;
}

bool frmStato::EliminaScontrino() {
    Impegno impegno(*this);
    ImpostaStato("eliminazione file scontrino...");
    // Up to 20 seconds of waiting: a quit meanwhile must not look like a hang.
    if (ctx_.cfg.CfgSyncMode && files::exists(ctx_.FileRes)) {
        attesaCliente_ = "attesa del prelievo del file " + nomeSenzaCartella(ctx_.FileRes) +
                         " da parte del client (al massimo " + std::to_string(kAttesaRitiroSecondi) + " secondi)";
        ImpostaStato(attesaCliente_ + "...");
    }
    AttendiRilascioResFile(ctx_, kAttesaRitiroSecondi, ctx_.log());
    attesaCliente_.clear();

    const std::string nome = ctx_.FileScontrino;
    const auto id = files::identityOf(nome);
    const auto dimentica = [&] {
        // Gone: nothing of it is left to recognise.
        try {
            giornale().forget(nome);
        } catch (const RunError& err) {
            scriviLog("Errore " + err.description() + " scrivendo il registro delle esecuzioni " + giornale().path());
            // Not consulted until start-up makes it whole again.
            if (!giornale().discard())
                scriviLog("Errore " + files::describeErrno(errno) + " svuotando il registro delle esecuzioni " +
                          giornale().path());
        }
    };
    std::optional<RunError> errore;
    auto esito = files::RemoveOutcome::Removed;
    try {
        if (corrente_)
            esito = eliminaFile(nome, *corrente_);
        else
            files::remove(nome);
    } catch (const RunError& err) {
        errore = err;
    }
    ctx_.scontrino.release();
    corrente_.reset();
    risultatoConservato_ = false;
    if (!errore) {
        // The client has already put its next receipt under the name (it replaced this one,
        // which is gone with it): that file is new and waits for the next cycle.
        if (esito == files::RemoveOutcome::Replaced)
            scriviLog("Nuovo scontrino al posto di quello elaborato, lasciato al prossimo ciclo: " + nome);
        dimentica();
        return true;
    }

    // Executed (or cancelled) and still there: it must not run a second time. Put back as a
    // copy, it is known by the copy's identity (the journal knows it by its bytes).
    nonEliminato_ = id;
    if (ripristinato_ && id && ripristinato_ != id) nonEliminato_ = ripristinato_;
    ripristinato_.reset();
    nonEliminatoSegnalato_ = false;
    if (!ctx_.cfg.CfgSilent) {
        MostraErrore(ctx_, &*errore,
                     " eliminando lo scontrino\r\nELIMINARE IL FILE '" + nome +
                         "' MANUALMENTE E RIAVVIARE IL SERVER DEL REGISTRATORE DI CASSA!!!",
                     false);
    }
    return false;
}

void frmStato::CopiaScontrinoSuLog() {
    // A failure reported from here can come back here (a failing log, a silent keep):
    // the inner call does nothing.
    if (copiaInCorso_) return;
    if (!ctx_.cfg.CfgLog || !ctx_.scontrino.isOpen()) return;
    Impegno impegno(*this);
    copiaInCorso_ = true;
    struct Fine {
        bool& flag;
        ~Fine() { flag = false; }
    } fine{copiaInCorso_};

    // Written in one go: a receipt of many lines costs the log its own length, not one
    // rewrite of a full log per line.
    // Only its first lines up to the cap, and its size: a huge receipt must not push the
    // server's own lines (and the reason of the refusal) out of a log kept under its size limit.
    std::optional<RunError> errore;
    enum class Passo { Inizio, Righe, Fine } passo = Passo::Inizio;
    std::size_t byte = 0;
    const auto prossima = [&](std::string& riga) {
        try {
            switch (passo) {
                case Passo::Inizio:
                    ctx_.scontrino.rewind();
                    riga = "<-- copia dello scontrino errato";
                    passo = Passo::Righe;
                    return true;
                case Passo::Righe: {
                    if (ctx_.scontrino.eof()) {
                        riga = "fine scontrino errato --> ";
                        passo = Passo::Fine;
                        return true;
                    }
                    riga = ctx_.scontrino.readLine();
                    if (byte + riga.size() + 2 <= kByteCopiati) {
                        byte += riga.size() + 2;
                        return true;
                    }
                    // This line would pass the cap: it and the rest are only counted.
                    int altre = 1;
                    while (!ctx_.scontrino.eof()) {
                        ctx_.scontrino.readLine();
                        ++altre;
                    }
                    riga = "... altre " + std::to_string(altre) + " righe non copiate (lo scontrino misura " +
                           std::to_string(ctx_.scontrino.content().size()) + " byte) fine scontrino errato --> ";
                    passo = Passo::Fine;
                    return true;
                }
                case Passo::Fine: break;
            }
        } catch (const RunError& err) {
            errore = err;
        }
        return false;
    };
    if (ctx_.LogFile) ctx_.LogFile->WriteLines(prossima);
    if (errore) MostraErrore(ctx_, &*errore, " copiando lo scontrino sul file di log", false);
}

void frmStato::ConservaScontrinoErrato() {
    Impegno impegno(*this);
    const bool corrente = ctx_.scontrino.isCurrent();
    if (corrente) CopiaScontrinoSuLog();
    ctx_.scontrino.close();
    const bool copiato = copiaErr();
    if (!corrente) return;
    if (copiato)
        eliminaDopoRisultato();
    else
        trattieniPerDomanda(Domanda::Annullamento);
}

void frmStato::controllaCartella() {
    const std::string cartella = files::folderOf(ctx_.FileScontrino);
    if (cartella.empty()) return;
    struct stat st {};
    const bool trovata = ::stat(cartella.c_str(), &st) == 0;
    const std::string perche = trovata ? cp("non è una cartella") : files::describeErrno(errno);
    const bool presente = trovata && S_ISDIR(st.st_mode);
    if (cartellaPresente_ == presente) return;
    const bool primaVolta = !cartellaPresente_;
    cartellaPresente_ = presente;
    if (presente) {
        if (!primaVolta) scriviLog("Cartella di scambio di nuovo raggiungibile: " + cartella);
        return;
    }
    scriviLog("Errore: cartella di scambio " + cartella + " non raggiungibile (" + perche +
              cp("); nessuno scontrino viene letto finché non torna disponibile"));
}

void frmStato::riportaScontriniMessiDaParte() {
    const std::string& nome = ctx_.FileScontrino;
    if (nome.empty()) return;
    for (const std::string& aParte : files::setAsideFor(nome)) {
        // The journal knows it by its bytes: put back as a copy, it is still the receipt it knows.
        files::Identity riportato;
        files::RestoreOutcome esito;
        try {
            esito = files::restoreSetAside(aParte, nome, &riportato);
        } catch (const RunError& err) {
            scriviLog("Errore " + err.description() + " riportando in " + nome + " lo scontrino messo da parte " +
                      aParte);
            return;
        }
        if (esito == files::RestoreOutcome::Missing) continue;
        if (esito == files::RestoreOutcome::Occupied) return;
        scriviLog("Scontrino messo da parte durante un'eliminazione riportato in " + nome + ": " + aParte);
        // One at a time: the next one waits until this one has gone its way.
        return;
    }
}

// The ".err" copy beside the receipt in the exchange folder. An older copy of another
// receipt is kept under a time-stamped name; a second keep of the same receipt, or a
// keep that finds no receipt file, leaves the copy as it is. Only the receipt read in
// this cycle is copied: a file that has taken its name since is a new receipt.
bool frmStato::copiaErr() {
    const std::string& nome = ctx_.FileScontrino;
    const std::string copia = nome + ".err";
    try {
        // Nothing of this receipt under the name: nothing of it can be lost either.
        const auto id = files::identityOf(nome);
        if (!id || id != corrente_) return true;
        const bool esiste = files::exists(copia);
        if (esiste && conservato_ == id) return true;
        if (esiste) {
            const DateTime t = ctx_.clock.now();
            const std::string stamp = std::to_string(t.year) + dueCifre(t.month) + dueCifre(t.day) + "-" +
                                      dueCifre(t.hour) + dueCifre(t.minute) + dueCifre(t.second);
            std::string archivio = nome + "." + stamp + ".err";
            for (int n = 2; files::exists(archivio); ++n) archivio = nome + "." + stamp + "-" + std::to_string(n) + ".err";
            files::rename(copia, archivio);
        }
        if (files::copyIfSame(nome, copia, *id)) conservato_ = id;
        return true;
    } catch (const RunError& err) {
        scriviLog("Errore " + err.description() + " conservando lo scontrino errato in " + copia);
        copiaFallita_ = true;
        return false;
    }
}

}  // namespace q2
