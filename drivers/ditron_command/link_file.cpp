#include "drivers/ditron_command/link_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/answer.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "platform/operator_ui.h"

namespace q2::ditroncmd {

namespace {

// A command file that could not be written is the service's failure to take it (1); one taken
// back unread at the time-out is the time-out's 60. Neither reached the register.
constexpr AnswerCodes kNonScritto{.notSent = 1};
constexpr AnswerCodes kRitirato{.notSent = 60};
// Out of descriptors even for the watch's timer, a wait for the service looks again this often.
constexpr std::int64_t kSenzaSveglia = 100;

// The lines of a text file, each ended by CR LF.
std::string righe(const std::string& content) {
    std::string out, line;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\r' || c == '\n') {
            out += line + kCrLf;
            line.clear();
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) out += line + kCrLf;
    return out;
}

}  // namespace

std::string nomeFileErrori(const std::string& percorso) {
    const std::size_t nameStart = percorso.rfind('/') + 1;
    std::string out = percorso.substr(0, nameStart);
    const std::string name = percorso.substr(nameStart);
    const std::string lowered = lower(name);
    bool replaced = false;
    for (std::size_t i = 0; i < name.size();) {
        if (lowered.compare(i, 4, ".txt") == 0) {
            out += ".err";
            i += 4;
            replaced = true;
        } else {
            out += name[i++];
        }
    }
    return replaced ? out : out + ".err";
}

FileLink::FileLink(Context& ctx, std::string percorso, std::int32_t sezione)
    : ctx_(ctx), comandi_(std::move(percorso)), errori_(nomeFileErrori(comandi_)), sezione_(" " + std::to_string(sezione)) {}

std::string FileLink::timbro() {
    // A clock the stamp cannot write would give a name that an earlier copy may already hold.
    const std::optional<std::string> t = TimbroArchivio(ctx_.clock.now());
    if (!t) throw RunError(errnum::InvalidCall, "Data di sistema non valida per l'archivio dei file Ditron");
    return *t;
}

template <typename Op>
bool FileLink::conRiprova(Op op) {
    for (;;) {
        errno = 0;
        if (op()) return true;
        MessageBoxRequest box;
        box.id = "ditron.file-error";
        box.text = "Errore creando il file per Ditron Win ECR" + std::string(kCrLf) + files::describeErrno(errno) +
                   kCrLf + "Riprovo?";
        box.caption = "Errore file Ditron";
        box.buttons = Buttons::YesNo;
        box.icon = Icon::Question;
        if (ctx_.ui.messageBox(box) != IDYES) return false;
    }
}

bool FileLink::attendiPresa(std::int64_t deadlineMs) {
    // Without a watch of the folder its timer wakes the wait to look again.
    FolderWatch watch(files::folderOf(comandi_));
    std::unique_ptr<ScopedWatch> watched;
    if (watch.wakeDescriptor() >= 0) watched = std::make_unique<ScopedWatch>(ctx_.pump, watch.wakeDescriptor());
    for (;;) {
        if (!files::exists(comandi_)) return true;
        const std::int64_t now = ctx_.clock.monotonicMs();
        if (now >= deadlineMs) return false;
        ctx_.pump.waitUntil(ctx_.clock, watched ? deadlineMs : std::min(deadlineMs, now + kSenzaSveglia));
        watch.drain();
    }
}

bool FileLink::ritiraFileComandi() {
    // A rename is one step: either it moves the file away before the service takes it, or
    // the service has it and the rename finds nothing.
    const std::string ritirato = comandi_ + ".ritirato";
    try {
        files::rename(comandi_, ritirato);
    } catch (const RunError&) {
        return false;
    }
    ScriviDebug(ctx_, "File comandi ritirato", ctx_.log());
    try {
        files::remove(ritirato);
    } catch (const RunError&) {
        // Away from the service's path it can run no more; the backup keeps its commands.
    }
    return true;
}

void FileLink::archiviaErrori() {
    if (!files::exists(errori_)) return;
    std::string content;
    if (!files::tryReadAll(errori_, content)) files::throwErrno(errno, errori_);
    if (content.size() > 1) {
        files::copy(errori_, errori_ + "_" + timbro() + ".txt");
        const std::string backup = comandi_ + ".bck";
        if (files::exists(backup)) files::copy(backup, comandi_ + "_" + timbro() + ".txt");
    }
    files::remove(errori_);
}

bool FileLink::VerificaScontrinoPendente(bool verifica) {
    // The service may be about to take it: give it two seconds, without yielding.
    {
        FolderWatch watch(files::folderOf(comandi_));
        const int wake = watch.wakeDescriptor();
        const std::int64_t deadline = ctx_.clock.monotonicMs() + 2000;
        for (;;) {
            if (!files::exists(comandi_)) return true;
            const std::int64_t left = deadline - ctx_.clock.monotonicMs();
            if (left <= 0) break;
            std::vector<Clock::Watched> fds;
            if (wake >= 0) fds.push_back({wake, POLLIN});
            ctx_.clock.waitForInput(fds, wake >= 0 ? left : std::min(left, kSenzaSveglia));
            watch.drain();
        }
    }
    // A connection check leaves the file for the service: it is somebody's document.
    if (verifica) return false;

    MessageBoxRequest box;
    box.id = "ditron.pending-file";
    box.text = std::string("Esiste un precedente file scontrino da mandare a Ditron.") + kCrLf +
               "Potrebbe non essere avviato il servizio Ditron WinECRDrv." + kCrLf +
               "Avviare il servizio e poi effettuare la scelta:" + kCrLf + kCrLf +
               "SI: invia lo scontrino al registratore di cassa" + kCrLf + "NO: cancella il file scontrino" + kCrLf +
               "ANNULLA: chiude Quilmera2 e lascia lo scontrino in coda";
    box.caption = "Scontrino DITRON pendente";
    box.buttons = Buttons::YesNoCancel;
    box.icon = Icon::Exclamation;
    box.defaultAnswer = IDNO;
    const int answer = ctx_.ui.messageBox(box);
    if (answer == IDYES) return false;
    if (answer != IDNO) TerminaSubito(ctx_);

    for (;;) {
        try {
            if (files::exists(comandi_)) files::remove(comandi_);
        } catch (const RunError& e) {
            MessageBoxRequest err;
            err.id = "ditron.pending-delete-failed";
            err.text = "Errore cercando di eliminare il file: " + std::string(kCrLf) + e.description() + kCrLf +
                       "Eliminare il file 'disco.txt' e riavviare Quilmera2." + kCrLf + "Il programma terminerà";
            err.text = cp(err.text);
            ctx_.ui.messageBox(err);
            TerminaSubito(ctx_);
        }
        Attendi(ctx_, 200);
        if (!files::exists(comandi_)) return true;
        MessageBoxRequest retry;
        retry.id = "ditron.pending-retry";
        retry.text = "Impossibile eliminare il file: riprovo?" + std::string(kCrLf) +
                     "Riprova: Riprova la cancellazione" + kCrLf + "Annulla: Chiude Quilmera2";
        retry.caption = "Eliminazione file Ditron";
        retry.buttons = Buttons::RetryCancel;
        retry.icon = Icon::Question;
        if (ctx_.ui.messageBox(retry) != IDRETRY) TerminaSubito(ctx_);
    }
}

std::int32_t FileLink::ScriviFileComandi(FileComandiDitron& record, std::int16_t Timeout,
                                         const std::string& percorsoRisposta, std::string& Risposta) {
    const bool verifica = record.Stato == Tipo::Verifica;
    if (!VerificaScontrinoPendente(verifica) && verifica) {
        record.Clean();
        return resultCode(Answer::Missing);
    }
    const std::string testo = trim(ComponiTesto(record, false)) + kCrLf;
    ScriviDebug(ctx_, testo, ctx_.log());

    archiviaErrori();

    ScriviDebug(ctx_, "Scrive file...", ctx_.log());
    // An answer left from an earlier exchange must not pass for this one's.
    if (!percorsoRisposta.empty() &&
        !conRiprova([&] {
            const std::string vecchia = files::findIgnoringCase(percorsoRisposta);
            if (vecchia.empty()) return true;
            try {
                files::remove(vecchia);
                return true;
            } catch (const RunError&) {
                return false;
            }
        })) {
        record.Clean();
        return 1;
    }
    // The backup is complete before the command file appears, and the command file appears
    // whole (written aside and renamed), so the service never reads half a batch.
    if (!conRiprova([&] { return files::tryWriteAtomic(comandi_ + ".bck", testo); }) ||
        !conRiprova([&] { return files::tryWriteAtomic(comandi_, testo); })) {
        record.Clean();
        return notSent(ctx_, kNonScritto);
    }
    ScriviDebug(ctx_, "...fatto", ctx_.log());

    const std::int64_t secondi = Timeout > 0 ? Timeout : TimeoutDitron;
    if (secondi <= 0 || !attendiPresa(ctx_.clock.monotonicMs() + secondi * 1000)) {
        record.Clean();
        ScriviDebug(ctx_, "Timeout", ctx_.log());
        // The batch is answered as failed: it must not run when the service comes back.
        // Taken back unread, the batch can no longer print: no switch may pass it over.
        if (ritiraFileComandi()) return notSent(ctx_, kRitirato);
        // Taken by the service as the wait ended: the log, which the technician reads,
        // says that the commands may still run, whatever the trace switch says.
        if (clsLogFile* log = ctx_.log())
            log->WriteLine(cp("Il servizio Ditron WinECRDrv non ha preso i comandi entro il tempo previsto e non "
                              "è stato possibile ritirarli: potrebbero essere ancora eseguiti dal registratore "
                              "di cassa. Verificare sul registratore prima di ripetere lo scontrino."));
        ScriviDebug(ctx_, "File comandi non ritirato", ctx_.log());
        return resultCode(Answer::Missing);
    }
    record.Clean();
    // The service writes its error file within a second of taking the commands.
    Attendi(ctx_, 100);

    if (files::exists(errori_)) {
        std::string content;
        if (!conRiprova([&] { return files::tryReadAll(errori_, content); })) return 1;
        const std::string TestoErrori = righe(content);
        if (!TestoErrori.empty()) {
            const bool ignora = LeggiIni("DONT_CLOSE", "0", ctx_.iniPath(), sezione_) == "1" &&
                                TestoErrori.find("ERRORE 4/207") != std::string::npos;
            if (!ignora) {
                MessageBoxRequest box;
                box.id = ctx_.fResoInCorso ? "ditron.refund-warning" : "ditron.register-error";
                if (!ctx_.fResoInCorso) {
                    box.text = "Errore " + std::string(kCrLf) + TestoErrori;
                    ctx_.ui.messageBox(box);
                    ScriviDebug(ctx_, TestoErrori, ctx_.log());
                    return 1;
                }
                box.text = "Verificare che il reso sia stato correttamente prodotto sul registratore di cassa ed "
                           "eventualmente effettuarlo manualmente";
                ctx_.ui.messageBox(box);
                ScriviDebug(ctx_, "[RESO] " + TestoErrori, ctx_.log());
            }
        }
    }
    if (percorsoRisposta.empty()) return 0;

    ScriviDebug(ctx_, "...attesa risposta " + percorsoRisposta, ctx_.log());
    const std::int64_t deadline = ctx_.clock.monotonicMs() + std::int64_t{TimeoutDownload} * 1000;
    for (;;) {
        const std::string trovata = files::findIgnoringCase(percorsoRisposta);
        if (!trovata.empty()) {
            std::string content;
            if (!conRiprova([&] { return files::tryReadAll(trovata, content); })) return 1;
            Risposta += righe(content);
            return 0;
        }
        const std::int64_t now = ctx_.clock.monotonicMs();
        if (now >= deadline) return resultCode(Answer::Missing);
        // The service writes answers in its own time: look again every two seconds.
        ctx_.pump.waitUntil(ctx_.clock, std::min(deadline, now + 2000));
    }
}

}  // namespace q2::ditroncmd
