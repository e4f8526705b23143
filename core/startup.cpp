#include "core/startup.h"

#include <optional>

#include "core/config.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/main_window.h"
#include "core/numbers.h"
#include "core/quilmera_api.h"
#include "core/result_codes.h"
#include "core/result_file.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/files.h"
#include "platform/operator_ui.h"
#include "platform/settings_store.h"

namespace q2 {

namespace {
constexpr std::int64_t kSplashMs = 4000;
}  // namespace

Avvio::Avvio(Context& ctx, frmStato& stato, ConfigDialog& dialog, SplashView& splash,
             std::function<bool()> istanzaUnica)
    : ctx_(ctx), stato_(stato), dialog_(dialog), splash_(splash), istanzaUnica_(std::move(istanzaUnica)) {}

bool Avvio::Main() {
    // 1. One server per program folder; a re-run from the configuration dialog already holds it.
    if (!istanzaPresa_) {
        if (istanzaUnica_ && !istanzaUnica_()) {
            ctx_.ui.messageBox({"startup.already-running", cp("Il programma è già attivo"), "Quilmera2",
                                Buttons::Ok, Icon::None, false});
            exitCode_ = kGiaAttivo;
            return false;
        }
        istanzaPresa_ = true;
    }

    // Operator commands that arrive while start-up talks to the facade, or deals with a receipt
    // left by a previous run (its question, the wait for its result file), wait for it to end.
    frmStato::Impegno impegno(stato_);

    // 2. Splash.
    const std::int64_t splashStart = ctx_.clock.monotonicMs();
    splash_.show(TestoVersioneSplash());

    // 3. The program log, written whatever the LOG setting says.
    auto log = std::make_shared<clsLogFile>(ctx_.clock, &ctx_.ui);
    log->FileName = ctx_.programDir + "/QUILMERA2.LOG";
    try {
        log->MaxLogLength = toInt32(leadingNumber(LeggiIni("LOGLENGTH", "100000", ctx_.iniPath(), "CONFIG")));
    } catch (const RunError&) {
        log->MaxLogLength = 100000;  // an unreadable limit (too large, even for a double) keeps the default
    }
    log->Silent = true;
    log->PrintTimeStamp = true;
    log->Active = true;
    ctx_.LogFile = log;
    log->WriteLine("Apertura programma", true, false);

    // 4.-5. The main window (and with it the facade) once; no receipt current.
    if (!stato_.isLoaded()) stato_.Form_Load();
    ctx_.scontrino.release();

    // 6. Configuration loop.
    for (;;) {
        if (!LeggiConfigurazione(ctx_, dialog_)) {
            exitCode_ = kConfigurazioneAnnullata;
            return false;
        }
        QuilmeraApi& reg = stato_.reg();
        reg.setComPort(ctx_.cfg.CfgComPort);
        if (ctx_.cfg.CfgAutoIgnore) ctx_.LogFile->WriteLine("--- E' ATTIVO L'AUTOIGNORE !!! ---");
        if (ctx_.cfg.CfgAutoIgnoreErrGeneric) ctx_.LogFile->WriteLine("--- E' ATTIVO L'AUTOIGNORE ERR_GENERIC!!! ---");
        if (ctx_.cfg.CfgLog) {
            ctx_.LogFile->WriteLine("Inizio operazioni", true, false);
            ctx_.LogFile->WriteLine(cp("Assegnazione proprietà"));
            ctx_.LogFile->WriteLine("      porta seriale: " + signedText(ctx_.cfg.CfgComPort));
            ctx_.LogFile->WriteLine("      mod. registratore: " + signedText(ctx_.cfg.CfgModel));
        }
        std::optional<RunError> errore;
        try {
            reg.set_fNoTest(ctx_.cfg.CfgNoTest);
            reg.set_f_silent(ctx_.cfg.CfgSilent);
            ctx_.fModelloNonSupportato = false;
            reg.setModelloRegistratore(ctx_.cfg.CfgModel);
        } catch (const RunError& err) {
            errore = err;
            MostraErrore(ctx_, &err, "", false);
        }
        if (errore && !dialog_.editable()) {
            // Nobody can choose another model here: resetting it would only lose the
            // technician's configuration, and a register not there yet (a USB adapter
            // plugged in after boot) is found by a later start with the same settings.
            motivoUscita_ = "Registratore non raggiungibile (" + errore->description() + "): il modello" +
                            signedText(ctx_.cfg.CfgModel) + cp(" resta configurato; il programma termina, "
                                                               "riavviarlo quando il registratore è collegato");
            ctx_.LogFile->WriteLine(motivoUscita_);
            exitCode_ = kRegistratoreNonRaggiungibile;
            return false;
        }
        if (errore) {
            try {
                ctx_.settings.saveSetting(kSettingsApp, "CONFIG", "MODEL", "-1");
            } catch (const RunError& err) {
                MostraErrore(ctx_, &err, " salvando la configurazione", false);
            }
            continue;
        }
        if (ctx_.fModelloNonSupportato) continue;
        break;
    }

    // 7. The splash stays until 4 seconds after it was shown (time in the dialog counts).
    if (splash_.visible()) {
        while (ctx_.clock.monotonicMs() - splashStart < kSplashMs) ctx_.pump.waitUntil(ctx_.clock, splashStart + kSplashMs);
    }
    splash_.close();

    // 8. Notification icon.
    stato_.AggiungiIconaTray(TestoVersioneTray());

    // 9. A receipt left from a previous run, or a stale result file: the receipt's life judges
    // it against the journal as the previous run left it, and makes the journal whole with
    // what it learned. The very file the journal knows as executed is not executed again (its
    // result is written again; the answered one set aside goes without one: its answer was taken before
    // it was set aside); any other is offered for cancelling, or, when nobody can answer and
    // the journal shows it was never begun, runs as a new one.
    // A fault of the program while the receipt's life deals with that receipt (a change of
    // stage it refuses) has already ended that life safely and been logged: the server starts
    // all the same, and its poll deals with the receipt as the journal knows it.
    const auto fineResFile = [&] {
        ctx_.ui.messageBox({"startup.resfile-unreachable",
                            cp("Impossibile accedere al ResFile. Il programma terminerà"), "Quilmera2", Buttons::Ok,
                            Icon::None, false});
        exitCode_ = kResFileInaccessibile;
        return false;
    };
    std::optional<bool> inAttesa;
    try {
        stato_.vita().preparaAvvio();
        // A result file beside a waiting receipt is most likely that receipt's answer, left when
        // the server stopped in its wait for the client; it goes at once only when the journal
        // shows it is not (the till would take it for that receipt's answer).
        if (ctx_.cfg.CfgSyncMode && files::identityOf(ctx_.FileScontrino) && files::exists(ctx_.FileRes)) {
            if (stato_.vita().RisultatoLasciatoVa()) {
                ctx_.LogFile->WriteLine("File di RES lasciato da un'esecuzione precedente eliminato prima di "
                                        "trattare lo scontrino in attesa: " + ctx_.FileRes);
                if (!AttendiRilascioResFile(ctx_, 0, ctx_.LogFile.get())) return fineResFile();
            } else {
                ctx_.LogFile->WriteLine("File di RES lasciato accanto allo scontrino in attesa conservato: " +
                                        ctx_.FileRes);
            }
        }
        inAttesa = stato_.vita().ScontrinoInAttesaAllAvvio();
    } catch (const ReceiptLife::StageFault& guasto) {
        ctx_.LogFile->WriteLine("Errore del programma all'avvio (" + guasto.what() + "): il server prosegue");
    }
    // With no receipt waiting, a result file left is stale: the client has its time to take it,
    // then it goes. After a fault, a receipt still under its name keeps the one beside it for
    // the poll.
    if (!inAttesa.value_or(files::identityOf(ctx_.FileScontrino).has_value()) &&
        !AttendiRilascioResFile(ctx_, 10, ctx_.LogFile.get()))
        return fineResFile();

    // 10. Hide the window and start the server. From here on a receipt is taken for a new
    // one, not for one left by a previous run: the log says so.
    stato_.cmdNascondi_Click();
    ctx_.LogFile->WriteLine("Server avviato: attesa scontrini in " + ctx_.FileScontrino);
    return true;
}

}  // namespace q2
