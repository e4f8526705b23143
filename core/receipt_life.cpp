#include "core/receipt_life.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/context.h"
#include "core/executor.h"
#include "core/log_file.h"
#include "core/numbers.h"
#include "core/receipt_check.h"
#include "core/result_codes.h"
#include "core/result_file.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "platform/operator_ui.h"

namespace q2 {

namespace {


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

ReceiptLife::~ReceiptLife() = default;

ReceiptLife::Stage ReceiptLife::stage() const {
    static_assert(std::variant_size_v<ReceiptState> == static_cast<std::size_t>(Stage::Unopenable) + 1,
                  "one alternative per stage, in the order of Stage");
    static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Stage::Answered), ReceiptState>,
                                 In::Answered>);
    static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Stage::AwaitingAnswer), ReceiptState>,
                                 In::AwaitingAnswer>);
    return static_cast<Stage>(receipt_.index());
}

const ReceiptLife::Letto* ReceiptLife::letto() const {
    if (const auto* s = std::get_if<In::Claimed>(&receipt_)) return &s->letto;
    if (const auto* s = std::get_if<In::Running>(&receipt_)) return &s->letto;
    if (const auto* s = std::get_if<In::Resumed>(&receipt_)) return &s->letto;
    if (const auto* s = std::get_if<In::AskAgain>(&receipt_)) return s->letto ? &*s->letto : nullptr;
    if (const auto* s = std::get_if<In::Answered>(&receipt_)) return &s->letto;
    if (const auto* s = std::get_if<In::AwaitingAnswer>(&receipt_)) return &s->risultato.scontrino;
    return nullptr;
}

bool ReceiptLife::stageIsOf(const std::optional<IdentitaFile>& id) const {
    if (!id) return false;
    if (const auto* s = std::get_if<In::Settling>(&receipt_)) return s->versione == *id;
    if (const auto* s = std::get_if<In::Pending>(&receipt_)) return s->file == *id;
    if (const auto* s = std::get_if<In::AskAgain>(&receipt_)) return s->file == *id;
    // A stage that has answered the file (not removed, unopenable, its answer awaited) is left
    // before a look gets this far with it; one answered and not removed yet is still that file.
    if (std::holds_alternative<In::AwaitingAnswer>(receipt_)) return false;
    const Letto* l = letto();
    return l && l->file == *id;
}

ReceiptLife::Seguito& ReceiptLife::seguitoDi(const IdentitaFile& file) {
    if (!seguito_ || seguito_->file != file) seguito_ = Seguito{file, false, std::nullopt, std::nullopt};
    return *seguito_;
}

namespace {

using S = ReceiptLife::Stage;
constexpr std::size_t kStages = static_cast<std::size_t>(S::Unopenable) + 1;
constexpr unsigned bit(S s) { return 1u << static_cast<unsigned>(s); }
constexpr unsigned kAny = (1u << kStages) - 1;
// A receipt read under the name, as the stage that holds it: a look may take that very file
// further from any of them.
constexpr unsigned kRead = bit(S::Pending) | bit(S::Claimed) | bit(S::Resumed) | bit(S::AskAgain) | bit(S::Answered);

// For each stage, the stages it may follow.
constexpr unsigned kFollows[kStages] = {
    // None: a life ends, or a look finds nothing, from anywhere.
    kAny,
    // Settling: a version not settled yet; a receipt being sent or owed an answer is not looked at.
    kAny & ~(bit(S::Running) | bit(S::AwaitingAnswer)),
    // Pending: start-up's look, which a command may run again at any time.
    kAny,
    // Claimed: opened, by a look, or again for a question asked again or a run chosen again.
    bit(S::None) | kRead,
    // Running: only what was claimed is sent.
    bit(S::Claimed),
    // Resumed: the operator's No, to any question about a receipt read.
    bit(S::None) | kRead,
    // AskAgain: a cancel whose copy failed, kept for its question.
    bit(S::None) | kRead,
    // Answered: sent, refused, cancelled or run by an earlier life, and its answer given.
    bit(S::Claimed) | bit(S::Running) | bit(S::Resumed) | bit(S::Answered) | bit(S::AwaitingAnswer),
    // AwaitingAnswer: its answer not written yet; never while it is being sent.
    kAny & ~bit(S::Running),
    // NotRemoved: its life ended with a removal that failed.
    bit(S::None),
    // Unopenable: a look that could not open what stands under the name.
    bit(S::None) | kRead,
};

// A stage as the log names it.
const char* nomeStadio(S s) {
    switch (s) {
        case S::None: return "None";
        case S::Settling: return "Settling";
        case S::Pending: return "Pending";
        case S::Claimed: return "Claimed";
        case S::Running: return "Running";
        case S::Resumed: return "Resumed";
        case S::AskAgain: return "AskAgain";
        case S::Answered: return "Answered";
        case S::AwaitingAnswer: return "AwaitingAnswer";
        case S::NotRemoved: return "NotRemoved";
        case S::Unopenable: return "Unopenable";
    }
    return "?";
}

}  // namespace

bool ReceiptLife::mayFollow(Stage from, Stage to) {
    return (kFollows[static_cast<std::size_t>(to)] & bit(from)) != 0;
}

void ReceiptLife::moveTo(ReceiptState stato) {
    const Stage from = stage();
    const auto to = static_cast<Stage>(stato.index());
    if (mayFollow(from, to)) {
        receipt_ = std::move(stato);
        return;
    }
    const std::string guasto =
        cp("lo scontrino non può passare dallo stato ") + nomeStadio(from) + " allo stato " + nomeStadio(to);
    scriviLog("Errore del programma: " + guasto + ": " + ctx_.FileScontrino);
    finisciDopoGuasto();
    throw StageFault(guasto);
}

void ReceiptLife::finisciDopoGuasto() {
    const std::string nome = fileCorrente();
    switch (stage()) {
        // A stage a look meets as it is: nothing held open, an answer owed still owed.
        case Stage::None:
        case Stage::AwaitingAnswer:
        case Stage::NotRemoved:
        case Stage::Unopenable:
            return;
        // Its commands may have reached the register: the till still waits for its answer. The
        // next look judges it as a start after a kill would, by what the journal recorded of
        // it (under way: the pending question, which nobody at the server answers as a cancel;
        // executed: its result), and never sends it again unasked. What the operator chose for
        // it before (to run it again) does not outlive the step cut short.
        case Stage::Running: {
            const Letto l = *letto();
            JournalRules::Answer giudizio{JournalRules::Verdict::Pending, std::nullopt};
            try {
                giudizio = giudica(l.file, l.impronta, true);
            } catch (const RunError& err) {
                scriviLog("Errore " + err.description() + " leggendo la cartella di scambio: " + nome);
            }
            if (seguito_) seguito_->rieseguire = false;
            ctx_.scontrino.release();
            enterNone();
            allAvvio_ = GiudizioAllAvvio{l.file, l.impronta, giudizio, false};
            scriviLog(cp("Scontrino forse già inviato al registratore: non viene inviato di nuovo, il prossimo "
                         "ciclo lo tratta come all'avvio: ") + nome);
            return;
        }
        // Answered: it stays as it is, never run nor answered again while it does (the journal
        // judges it at the next start). The till may take it back or put its next receipt in
        // its place.
        case Stage::Answered: {
            const IdentitaFile file = letto()->file;
            ctx_.scontrino.release();
            enterNone();
            enterNotRemoved(file);
            std::get<In::NotRemoved>(receipt_).segnalato = true;
            scriviLog(cp("Scontrino già risposto: resta dov'è e non viene ripreso finché resta com'è: ") + nome);
            return;
        }
        // Nothing of it went to the register in this life, nor was it answered: the next look
        // takes it again from the start, judged by the journal.
        case Stage::Settling:
        case Stage::Pending:
        case Stage::Claimed:
        case Stage::Resumed:
        case Stage::AskAgain:
            break;
    }
    ctx_.scontrino.release();
    enterNone();
    scriviLog(cp("Scontrino non ancora inviato al registratore: il prossimo ciclo lo riprende dall'inizio: ") + nome);
}

// How each stage begins: nowhere else is a stage's data built.

void ReceiptLife::enterNone() { moveTo(In::None{}); }

void ReceiptLife::enterSettling(const IdentitaFile& versione) { moveTo(In::Settling{versione}); }

void ReceiptLife::enterPending(const IdentitaFile& file) { moveTo(In::Pending{file}); }

void ReceiptLife::enterClaimed(Letto letto, JournalRules::Verdict verdetto, bool risultatoConservato) {
    moveTo(In::Claimed{std::move(letto), verdetto, risultatoConservato});
}

void ReceiptLife::enterRunning(Letto letto, ExecutionJournal::Entry esecuzione) {
    moveTo(In::Running{std::move(letto), std::move(esecuzione)});
}

void ReceiptLife::enterResumed(Letto letto) { moveTo(In::Resumed{std::move(letto)}); }

void ReceiptLife::enterAskAgain(const IdentitaFile& file, std::optional<Letto> letto) {
    moveTo(In::AskAgain{file, std::move(letto)});
}

void ReceiptLife::enterAnswered(Letto letto) { moveTo(In::Answered{std::move(letto)}); }

void ReceiptLife::enterAwaitingAnswer(RisultatoInSospeso risultato) {
    moveTo(In::AwaitingAnswer{std::move(risultato)});
}

void ReceiptLife::enterNotRemoved(const IdentitaFile& file) { moveTo(In::NotRemoved{file}); }

void ReceiptLife::enterUnopenable(const files::Stamp& timbro) { moveTo(In::Unopenable{timbro}); }

void ReceiptLife::endLife() {
    enterNone();
    seguito_.reset();
    allAvvio_.reset();
    quiete_.reset();
    aperturaSegnalata_.reset();
    // A file aside run where it lies has gone its way too: the name is served again.
    aParte_.lifeOver();
}

ReceiptLife::ReceiptLife(Context& ctx, Window& window)
    : eliminaFile([this](const std::string& nome, const files::Identity& letto,
                         const std::function<void()>& primaDiRimuovere) {
          std::string aParte;
          files::Identity riportato;
          ripristinato_.reset();
          files::RemoveOutcome esito;
          try {
              esito = files::removeIfSame(nome, letto, &aParte, &riportato, primaDiRimuovere, primaDiRiportare_,
                                          aParte_.removalName());
          } catch (const RunError&) {
              // Not removed, and put back: under which identity.
              if (riportato != files::Identity{}) ripristinato_ = riportato;
              throw;
          }
          if (esito == files::RemoveOutcome::LeftAside) {
              // Recorded gone and out from under the name, which is the till's again: the file
              // stays under the name aside its record gives, and goes from there at a later
              // poll or start, without an answer.
              const int err = errno;
              scriviLog("Errore " + files::describeErrno(err) + " rimuovendo lo scontrino messo da parte " +
                        aParte + ": resta da parte, viene rimosso dove si trova appena possibile");
              return esito;
          }
          if (esito != files::RemoveOutcome::SetAside) return esito;
          // Another file caught by the move aside (the till renamed its next receipt over the
          // name a moment before): it stays where it lies, a till's receipt, recorded so before
          // anything is done with it (a kill before that record leaves it to the question), and
          // runs there once the name is free; the name is the till's meanwhile.
          if (const auto id = files::identityOf(aParte)) {
              std::string byte;
              if (files::tryReadAll(aParte, byte)) {
                  ExecutionJournal::Entry voce = voceCorrente(Letto{*id, ExecutionJournal::Receipt::of(byte)});
                  voce.state = ExecutionJournal::State::KnownAside;
                  voce.begunNs = 0;
                  voce.message = aParte;
                  annotaSeNuovo(voce);
              }
          }
          scriviLog(cp("Nuovo scontrino preso al posto di quello elaborato durante l'eliminazione: resta in ") + aParte +
                    cp(" e viene eseguito dove si trova, senza tornare in ") + nome);
          return files::RemoveOutcome::Replaced;
      }),
      ctx_(ctx),
      window_(window),
      aParte_(*this),
      giornale_(ctx.programDir, ctx.cfg.CfgId),
      cartellaGiornale_(ctx.programDir),
      idGiornale_(ctx.cfg.CfgId) {}

bool ReceiptLife::ElaboraScontrino() {
    fallito_.reset();

    bool risultato = true;
    // Another file in the place of a receipt that reached the register and is still owed its
    // answer (kept for a question, or to run again): that answer comes first, whatever became
    // of its file.
    // Its file deleted by the till, from a folder still there, is as good as replaced (a folder
    // gone keeps everything as it is: the same file may come back with it).
    if (seguito_ && seguito_->mancante && seguito_->mancante->inviato) {
        const auto id = files::identityOf(fileCorrente());
        const std::string cartella = files::folderOf(ctx_.FileScontrino);
        struct stat st {};
        const bool tolto = !id && ::stat(cartella.empty() ? "." : cartella.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if ((id || tolto) && !ancoraCorrente(id, seguito_->mancante->scontrino)) {
            RisultatoInSospeso dovuto = std::move(*seguito_->mancante);
            seguito_.reset();
            enterAwaitingAnswer(std::move(dovuto));
            scriviLog(cp("File di RES non scritto: il risultato dello scontrino ") + ctx_.FileScontrino +
                      cp(", già inviato al registratore, sarà scritto appena possibile"));
        }
    }
    if (std::holds_alternative<In::AwaitingAnswer>(receipt_)) {
        risultato = riprendiRisultatoInSospeso();
        // Still owed for a receipt no longer under the name: no other receipt is taken before
        // that answer is written.
        const auto* attesa = std::get_if<In::AwaitingAnswer>(&receipt_);
        if (attesa && files::identityOf(fileCorrente()) != attesa->risultato.scontrino.file) return risultato;
    }
    if (ApriScontrino()) {
        // Refused before it reaches the register: by the check, or a UTF-8 file with a
        // character the register's code page lacks.
        const auto rifiuta = [&] {
            fallito_ = letto()->file;
            CopiaScontrinoSuLog();
            ctx_.scontrino.close();
            scriviRisultato(1, ctx_.MsgRisultato, nullptr);
            risultato = false;
            if (ctx_.cfg.CfgSilent) {
                ConservaScontrinoErrato();
            } else if (chiediAnnullamento() == IDYES) {
                risultato = annulla(Domanda::Annullamento);
            }
        };
        if (const auto* ancora = std::get_if<In::AskAgain>(&receipt_)) {
            // Its copy failed when it was cancelled: the same question again, nothing run.
            const DaRichiedere domanda = *std::exchange(seguito_->domanda, std::nullopt);
            enterClaimed(*ancora->letto, ancora->verdetto, domanda.risultatoConservato);
            if (domanda.domanda == Domanda::Pendente) {
                chiediPendente(domanda.testo);
            } else {
                fallito_ = letto()->file;
                risultato = false;
                ctx_.scontrino.close();
                if (ctx_.cfg.CfgSilent) {
                    ConservaScontrinoErrato();
                } else if (chiediAnnullamento() == IDYES) {
                    risultato = annulla(Domanda::Annullamento);
                } else {
                    rieseguiCorrente();
                }
            }
        } else if (const auto* preso = std::get_if<In::Claimed>(&receipt_);
                   preso && JournalRules::asks(preso->verdetto)) {
            ChiediScontrinoPendente();
        } else if (!window_.registerConnected() && !window_.checkRegisterForReceipt()) {
            // Failed without sending anything: the register would print it whenever it came
            // back, long after the till gave up on it.
            const std::string guasto = window_.checkFailure();
            ctx_.MsgRisultato = guasto.empty() ? MessaggioVerificaFallita(codice::Connessione) : guasto;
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
                fallito_ = letto()->file;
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
                    if (chiediAnnullamento() == IDYES) {
                        risultato = annulla(Domanda::Annullamento);
                    } else {
                        rieseguiCorrente();
                    }
                }
            }
        } else {
            rifiuta();
        }
    }
    return risultato;
}

// The receipt that failed in this cycle, opened again when it is still there. A client that
// has taken the answer may already have put its next receipt under the same name: that is a
// new receipt, left for the next cycle, never taken for the one that failed.
bool ReceiptLife::riapriScontrinoFallito() {
    if (!fallito_ || files::identityOf(fileCorrente()) != fallito_) return false;
    if (!ApriScontrino()) return false;
    if (letto() && letto()->file == fallito_) return true;
    // Replaced between the look and the open.
    ctx_.scontrino.release();
    enterNone();
    return false;
}

bool ReceiptLife::fineScontrinoFallito() {
    if (!riapriScontrinoFallito()) {
        if (ctx_.cfg.CfgSilent || window_.closeRequested()) return false;
        return ctx_.ui.messageBox({"poll.continue", "Proseguo il lavoro ?\r\n(si = prosegue, no = esce dal programma)",
                                   "Quilmera2", Buttons::YesNo, Icon::Question, false}) == IDNO;
    }
    if (ctx_.cfg.CfgSilent) {
        ConservaScontrinoErrato();
        return false;
    }
    ctx_.scontrino.close();
    if (window_.closeRequested()) return false;
    const int risposta = ctx_.ui.messageBox(
        {"poll.continue-pending",
         "Proseguo il lavoro ?\r\n(si = prosegue, no = esce dal programma, annulla = cancella lo scontrino "
         "pendente e prosegue)",
         "Quilmera2", Buttons::YesNoCancel, Icon::Question, false});
    if (risposta == IDCANCEL) {
        eliminaDopoRisultato();
    } else if (risposta == IDNO) {
        // The till reads that the server ends; the receipt stays for the next run.
        ScriviResFile(ctx_, 1, "L'utente richiede di chiudere il programma", true, nullptr);
        return true;
    }
    return false;
}

int ReceiptLife::chiediAnnullamento() {
    copiaFallita_ = false;
    return ctx_.ui.messageBox({"poll.cancel-receipt", "Si desidera annullare l'emissione dello scontrino?", "Quilmera2",
                               Buttons::YesNo, Icon::Question, false});
}

bool ReceiptLife::scriviRisultato(std::int32_t risultato, const std::string& messaggio, clsLogFile* log,
                                  std::optional<ExecutionJournal::Entry> dovuto,
                                  std::optional<ExecutionJournal::Entry> eseguito) {
    // The journal holds the answer before the till can read it: after a crash the same answer
    // is written again, never another. An answer owed from before is recorded "eseguito" again
    // first (see scriviDovuto).
    if (std::holds_alternative<In::Running>(receipt_)) {
        In::Running inCorso = std::get<In::Running>(std::move(receipt_));
        dovuto = std::move(inCorso.esecuzione);
        dovuto->result = risultato;
        dovuto->message = messaggio;
        enterAnswered(std::move(inCorso.letto));
    } else if (std::holds_alternative<In::Claimed>(receipt_) || std::holds_alternative<In::Resumed>(receipt_)) {
        // Refused, cancelled, or run by an earlier life: answered all the same, and no longer
        // one that waits to be sent (a result file start-up kept beside it is no longer kept).
        const Letto scontrino = *letto();
        enterAnswered(scontrino);
        // Refused with nothing sent, and nothing recorded of it yet, where nobody is there to
        // keep it for another try (silent mode, or no operator): it goes once its answer is
        // taken, so it is recorded answered, never begun, before that answer appears. Found
        // again after a crash (its removal cut short, or set aside by it) it is answered as it
        // was and goes, never checked or run again once the till has read that it failed (a
        // register back by then would print it).
        const bool vaDopoRisposta = ctx_.cfg.CfgSilent || !ctx_.ui.operatorPresent();
        if (!dovuto && !eseguito && vaDopoRisposta && !giaRegistrato(scontrino)) {
            eseguito = voceCorrente(scontrino);
            eseguito->begunNs = 0;
        }
    }
    if (dovuto) eseguito = dovuto;
    if (eseguito) {
        eseguito->state = ExecutionJournal::State::Done;
        eseguito->result = risultato;
        eseguito->message = messaggio;
    }
    // A receipt lying aside (its name free all along) is recorded "eseguito" only once its
    // answer's bytes are on disk beside the result's name: the till that has read that answer
    // owes nothing, and a restart must tell an answer never renamed into place from one taken
    // (giaEseguito). Any other before the write, as ever: the record costs no sync more.
    bool annotato = false;
    const auto registraEseguito = [&] {
        if (eseguito && !std::exchange(annotato, true)) annota(*eseguito);
    };
    const bool daParte = aParte_.running().has_value();
    if (!daParte) registraEseguito();
    if (ScriviResFile(ctx_, risultato, messaggio, false, log,
                      daParte ? std::function<void()>(registraEseguito) : std::function<void()>{})) {
        risultatoLasciato_ = false;
        if (seguito_) seguito_->mancante.reset();
        return true;
    }
    // Its receipt reached the register: the answer is owed, after a restart too, whatever
    // becomes of the file ("eseguito" first, as ever).
    if (dovuto) {
        registraEseguito();
        dovuto->state = ExecutionJournal::State::Owed;
        annota(*dovuto);
    }
    if (const Letto* l = letto()) {
        const Letto scontrino = *l;
        // Aside and refused, its record waits for its answer's bytes as ever: a restart must
        // not take a receipt whose failure the till has read for one never answered.
        std::optional<ExecutionJournal::Entry> daRegistrare;
        if (!dovuto && !annotato) daRegistrare = eseguito;
        seguitoDi(scontrino.file).mancante =
            RisultatoInSospeso{risultato, messaggio, scontrino, dovuto.has_value(),
                               dovuto.value_or(ExecutionJournal::Entry{}), std::move(daRegistrare)};
    }
    return false;
}

bool ReceiptLife::scriviDovuto(const RisultatoInSospeso& dovuto, clsLogFile* log) {
    // "eseguito" first, then the result file under its name: a crash between the two loses
    // this one answer. The other order could leave the journal owing an answer already
    // written, which a restart would write again once the till had taken the first and
    // deleted its receipt: that second answer would stand beside the till's next receipt and
    // be taken for its answer. The record waits until the result's bytes are on disk beside
    // the name, so that a folder still full costs no journal records at each look.
    ExecutionJournal::Entry voce = dovuto.voce;
    bool annotato = false;
    const auto registraEseguito = [&] {
        voce.state = ExecutionJournal::State::Done;
        annota(voce);
        annotato = true;
    };
    if (ScriviResFile(ctx_, dovuto.risultato, dovuto.messaggio, false, log, registraEseguito)) return true;
    if (annotato) {
        voce.state = ExecutionJournal::State::Owed;
        annota(voce);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Execution journal

ExecutionJournal& ReceiptLife::giornale() {
    if (cartellaGiornale_ != ctx_.programDir || idGiornale_ != ctx_.cfg.CfgId) {
        giornale_ = ExecutionJournal(ctx_.programDir, ctx_.cfg.CfgId);
        cartellaGiornale_ = ctx_.programDir;
        idGiornale_ = ctx_.cfg.CfgId;
    }
    return giornale_;
}

bool ReceiptLife::giaRegistrato(const Letto& letto) {
    // An entry that says what was done with it: anything but found at start with nothing known,
    // or recorded aside as a till's receipt.
    const ExecutionJournal::Entry voce = voceCorrente(letto);
    bool detto = false;
    giornale().eachEntry([&](const ExecutionJournal::Entry& e) {
        if (e.path != voce.path || !e.sameFile(voce)) return false;
        detto = !(e.state == ExecutionJournal::State::Found ||
                  ((e.state == ExecutionJournal::State::KnownAside || e.state == ExecutionJournal::State::Copied) &&
                   !JournalRules::sent(e)));
        return false;
    });
    return detto;
}

bool ReceiptLife::annotaSeNuovo(const ExecutionJournal::Entry& voce) {
    // A record of a file takes the place of its entry: there is one entry of it at most.
    bool giaDetto = false;
    giornale().eachEntry([&](const ExecutionJournal::Entry& e) {
        if (e.path != voce.path || !e.sameFile(voce)) return false;
        giaDetto = e.state == voce.state && e.message == voce.message && (e.begunNs != 0) == (voce.begunNs != 0) &&
                   e.result == voce.result;
        return true;
    });
    return giaDetto || annota(voce);
}

bool ReceiptLife::annota(const ExecutionJournal::Entry& voce) {
    return annota([&](ExecutionJournal& g) { g.record(voce); });
}

bool ReceiptLife::annota(const std::function<void(ExecutionJournal&)>& scrivi) {
    try {
        scrivi(giornale());
        return true;
    } catch (const RunError& err) {
        scriviLog("Errore " + err.description() + " scrivendo il registro delle esecuzioni " + giornale().path());
    }
    // Written whole again with this record, in a new file that takes the old one's place, the
    // journal keeps every record it held, all still true, and what start-up learned of the
    // files aside with them: a kill at any moment leaves one journal or the other, never one
    // emptied of what it knew.
    if (giornale().recordWhole([&] { scrivi(giornale()); })) return true;
    // Without this record the journal no longer tells about every receipt: it stops vouching
    // for any (emptied, it can no longer tell a receipt never begun) until start-up makes it
    // whole again. The receipt still goes its way: a server that cannot write its own folder is
    // no reason to leave the till without its receipt.
    if (giornale().discard()) {
        // Emptied, its blocks are free again: the record that failed is the first it holds
        // from now on, so that what it says of this receipt's file is still so after a restart;
        // and what start-up learned of the files still set aside goes with it, so that the
        // server's answered receipt aside never becomes a file nothing tells about.
        try {
            scrivi(giornale());
            aParte_.recordWhatStartLearned(giornale());
            return true;
        } catch (const RunError&) {
        }
        if (giornale().discard()) return true;
    }
    scriviLog("Errore " + files::describeErrno(errno) + " svuotando il registro delle esecuzioni " + giornale().path());
    return false;
}

JournalRules::Answer ReceiptLife::giudica(const IdentitaFile& letto, const ExecutionJournal::Receipt& impronta,
                                       bool allAvvio) {
    const ExecutionJournal& g = giornale();
    const auto inode = [](const IdentitaFile& id) {
        return JournalRules::Inode{id.fileSystem, static_cast<std::uint64_t>(id.inode), id.bornNs};
    };
    JournalRules::File file{impronta, inode(letto)};
    file.modifiedNs = letto.modifiedNs;
    // A file aside run where it lies: the server's own name aside, judged by the one rule of
    // FilesAside.
    if (const auto& daParte = aParte_.running(); daParte && files::sameFile(daParte->file, letto)) {
        file.liesAside = true;
        file.asideName = daParte->asideName;
    }
    file.timeStepNs = files::timeStepOf(file.liesAside ? file.asideName : ctx_.FileScontrino);
    file.folderBornNs = files::folderBornNsOf(ctx_.FileScontrino);
    const files::NamesAside nomi = files::namesAsideFor(ctx_.FileScontrino);
    for (const std::string& aParte : nomi.setAside)
        if (const auto id = files::identityOf(aParte)) file.setAside.push_back({inode(*id), id->modifiedNs, aParte});
    if (!file.liesAside)
        for (const std::string& l : nomi.removalLinks)
            if (const auto id = files::identityOf(l); id && files::sameFile(*id, letto))
                file.removalBegunAs.push_back(files::asideOfRemovalLink(l));
    return JournalRules::judge(g.entries(), g.reliable(), file, allAvvio, g.truthful());
}

ExecutionJournal::Entry ReceiptLife::voceCorrente(const Letto& letto) const {
    ExecutionJournal::Entry voce;
    voce.path = ctx_.FileScontrino;
    voce.receipt = letto.impronta;
    voce.modifiedNs = letto.file.modifiedNs;
    voce.fileSystem = letto.file.fileSystem;
    voce.inode = static_cast<std::uint64_t>(letto.file.inode);
    voce.bornNs = letto.file.bornNs;
    voce.begunNs = adessoNs();
    return voce;
}

bool ReceiptLife::annotaInCorso() {
    // Run again as the operator chose: from here on the journal knows it as any receipt.
    if (seguito_) seguito_->rieseguire = false;
    if (auto* ripreso = std::get_if<In::Resumed>(&receipt_)) enterClaimed(std::move(ripreso->letto));
    if (!letto()) return true;
    const Letto scontrino = *letto();
    ExecutionJournal::Entry voce = voceCorrente(scontrino);
    voce.state = ExecutionJournal::State::Running;
    // When even emptying the journal cannot be made to last, a crash could leave a journal
    // that says this receipt never began: it is not sent.
    if (!annota(voce)) {
        ctx_.MsgRisultato = "Registro delle esecuzioni non scrivibile (" + files::describeErrno(errno) +
                            "): lo scontrino non viene inviato al registratore";
        return false;
    }
    enterRunning(scontrino, std::move(voce));
    return true;
}

void ReceiptLife::annotaChiusura() {
    auto* inCorso = std::get_if<In::Running>(&receipt_);
    if (!inCorso) return;
    // Its "in corso" entry stays when this one cannot be written: still true, if less precise.
    inCorso->esecuzione.state = ExecutionJournal::State::CloseSent;
    annota(inCorso->esecuzione);
}

void ReceiptLife::giaEseguito(const ExecutionJournal::Entry& voce, bool allAvvio) {
    const std::string nome = fileCorrente();
    ctx_.scontrino.close();
    const std::string risultato = "(risultato " + std::to_string(voce.result) + ")";
    // The very file the journal knows, never removed: left by a run that stopped before it
    // could remove it, or, begun by this run, the same file with only its time changed.
    if (allAvvio || voce.begunNs < avviatoNs_)
        scriviLog(cp("Scontrino già eseguito prima dell'arresto del server ") + risultato +
                  ", non viene eseguito di nuovo: " + nome);
    else
        scriviLog(cp("Scontrino già eseguito, lo stesso file mai rimosso ") + risultato +
                  ", non viene eseguito di nuovo: " + nome);
    // Lying aside, the receipt's name free all along: the till that has read its answer owes
    // nothing and may have dropped its next receipt, which would take that answer written again
    // for its own. It was recorded "eseguito" only once its answer's bytes were on disk beside
    // the result's name: with the result file neither there nor left beside it at start-up, its
    // answer has been taken (or the till deleted it at its own restart, and waits for nothing).
    // One still there is its own, not yet read (nothing else is answered while it lies aside):
    // written again below with the same bytes. An answer owed is written whatever became of it.
    if (aParte_.running() && ctx_.cfg.CfgSyncMode && voce.state == ExecutionJournal::State::Done &&
        !std::exchange(risultatoLasciato_, false) && !files::exists(ctx_.FileRes)) {
        messoDaParteGiaRisposto(voce);
        return;
    }
    // Its answer again, as it was written, for whoever put it there and may wait for it; the
    // receipt goes only after the answer has been taken (or its time is up), so the answer
    // never stands beside the till's next receipt. A write that fails keeps the receipt where
    // it is until the answer is written.
    // An answer the previous run owed it is still owed, whatever becomes of the file.
    scriviRisultato(voce.result, voce.message, ctx_.log(),
                    voce.state == ExecutionJournal::State::Owed ? std::optional(voce) : std::nullopt);
    // Then the receipt goes as at the end of its cycle.
    if (voce.result == 0) {
        eliminaDopoRisultato();
    } else if (ctx_.cfg.CfgSilent) {
        if (copiaErr())
            eliminaDopoRisultato();
        else
            trattieniPerDomanda(Domanda::Annullamento);
    } else if (chiediAnnullamentoRisposto(voce) == IDYES) {
        annulla(Domanda::Annullamento);
    } else if (aParte_.running()) {
        // Aside, where the till can neither take it back nor write over it: never printed now,
        // it goes where it lies, as answered.
        scriviLog(cp("Scontrino non andato a buon fine (risultato ") + std::to_string(voce.result) +
                  cp(") e non annullato: non viene eseguito di nuovo, rimosso dove si trova: ") + nome);
        rimuovi(false);
    } else {
        // The till was told it failed, and may write it again as a new file: never printed now.
        // It stays as it is, answered, and is not taken again while it stays so.
        const Letto* l = letto();
        if (!l) return;
        const IdentitaFile file = l->file;
        scriviLog(cp("Scontrino non andato a buon fine (risultato ") + std::to_string(voce.result) +
                  cp(") e non annullato: non viene eseguito di nuovo, resta dov'è: ") + nome);
        ctx_.scontrino.release();
        endLife();
        enterNotRemoved(file);
    }
}

int ReceiptLife::chiediAnnullamentoRisposto(const ExecutionJournal::Entry& voce) {
    copiaFallita_ = false;
    std::string testo = cp("Lo scontrino non è andato a buon fine: al client è stato risposto RESULT= ") +
                        std::to_string(voce.result);
    if (!voce.message.empty()) testo += " (" + voce.message + ")";
    testo += cp(" e non viene eseguito di nuovo.\r\nSi desidera annullare l'emissione dello scontrino?");
    return ctx_.ui.messageBox({"poll.cancel-receipt", testo, "Quilmera2", Buttons::YesNo, Icon::Question, false});
}

void ReceiptLife::rieseguiCorrente() {
    const Letto* l = letto();
    if (!l) return;
    const Letto scontrino = *l;
    seguitoDi(scontrino.file).rieseguire = true;
    enterResumed(scontrino);
}

void ReceiptLife::messoDaParteGiaRisposto(const ExecutionJournal::Entry& voce) {
    ctx_.scontrino.close();
    // No result file: the client took this receipt's answer, or its time ran out, before the
    // deletion set it aside, and by now a result would be taken for the client's next receipt.
    // Recorded gone and still under its name: that deletion was cut short before the name was
    // free, or lost with a power cut, the till having seen the name free.
    using S = ExecutionJournal::State;
    const bool sottoIlNome = (voce.state == S::Removed || voce.state == S::Done) && !aParte_.running();
    const char* come = sottoIlNome ? "Scontrino la cui eliminazione era iniziata, già eseguito e già risposto"
                                   : "Scontrino messo da parte durante un'eliminazione, già eseguito e già risposto";
    scriviLog(cp(come) + " (risultato " +
              std::to_string(voce.result) + "): non viene eseguito di nuovo, nessun risultato scritto, rimosso: " +
              fileCorrente());
    if (seguito_) seguito_->mancante.reset();
    // Run and answered by an earlier life: not one that waits to be sent.
    if (const Letto* l = letto()) enterAnswered(*l);
    rimuovi(false);
}

bool ReceiptLife::annulla(Domanda domanda) {
    if (std::exchange(copiaFallita_, false)) {
        trattieniPerDomanda(domanda);
        return false;
    }
    return eliminaDopoRisultato();
}

void ReceiptLife::trattieniPerDomanda(Domanda domanda, const std::string& testo) {
    copiaFallita_ = false;
    if (!letto()) return;
    const IdentitaFile file = letto()->file;
    const auto* preso = std::get_if<In::Claimed>(&receipt_);
    seguitoDi(file).domanda = DaRichiedere{domanda, testo, preso && preso->risultatoConservato};
    scriviLog("Copia di sicurezza non riuscita: lo scontrino " + ctx_.FileScontrino +
              cp(" non viene eliminato, resta dov'è e la domanda sarà ripetuta al prossimo ciclo"));
    ctx_.scontrino.release();
    enterAskAgain(file, std::nullopt);
}

void ReceiptLife::ChiediScontrinoPendente() { chiediPendente({}); }

bool ReceiptLife::ScontrinoInAttesaAllAvvio() {
    avvio_ = true;
    struct Fine {
        bool& flag;
        ~Fine() { flag = false; }
    } fine{avvio_};
    // Pending whoever wrote it, judged by preparaAvvio: one the server cannot open yet
    // (another account's file, no lease to tell that its writer is done) keeps that verdict for
    // when it is opened.
    const bool presente = allAvvio_.has_value();
    // An answer the previous run owed comes before any receipt, this one too.
    if (rispostaDovutaAllAvvio()) return presente;
    if (!ApriScontrino()) return presente;
    if (const auto* preso = std::get_if<In::Claimed>(&receipt_); preso && JournalRules::asks(preso->verdetto))
        ChiediScontrinoPendente();
    return true;
}

bool ReceiptLife::rispostaDovutaAllAvvio() {
    std::optional<ExecutionJournal::Entry> dovuta;
    for (const ExecutionJournal::Entry& e : giornale().entries())
        if (e.state == ExecutionJournal::State::Owed && e.path == ctx_.FileScontrino) dovuta = e;
    if (!dovuta) return false;
    // Its very file still under the name, or where it lies aside (the same inode, with its bytes
    // or unreadable), is answered from the journal once it is opened, as a receipt executed before.
    if (const auto id = files::identityOf(fileCorrente());
        id && dovuta->onSameInode(id->fileSystem, static_cast<std::uint64_t>(id->inode), id->bornNs)) {
        std::string byte;
        if (!files::tryReadAll(fileCorrente(), byte) || ExecutionJournal::Receipt::of(byte) == dovuta->receipt)
            return false;
    }
    IdentitaFile file;
    file.fileSystem = dovuta->fileSystem;
    file.inode = static_cast<ino_t>(dovuta->inode);
    file.bornNs = dovuta->bornNs;
    file.size = static_cast<off_t>(dovuta->receipt.size);
    file.modifiedNs = dovuta->modifiedNs;
    // The file under the name now waits until that answer is written and taken.
    enterAwaitingAnswer(RisultatoInSospeso{dovuta->result, dovuta->message, Letto{file, dovuta->receipt}, true, *dovuta});
    scriviLog(cp("Risultato dello scontrino già inviato al registratore e non ancora scritto all'arresto del "
                 "server, rimosso o cambiato nel frattempo: sarà scritto appena possibile: ") +
              ctx_.FileScontrino);
    return true;
}

void ReceiptLife::giudicaAllAvvio() {
    const auto id = files::identityOf(ctx_.FileScontrino);
    // A result file start-up chose to keep beside this very file stays kept.
    const bool conservato = allAvvio_ && id && allAvvio_->file == *id && allAvvio_->risultatoConservato;
    allAvvio_.reset();
    if (!id) {
        enterNone();
        return;
    }
    enterPending(*id);
    std::string byte;
    if (!files::tryReadAll(ctx_.FileScontrino, byte)) {
        // Nothing tells what became of it.
        allAvvio_ = GiudizioAllAvvio{*id, {}, JournalRules::Answer{JournalRules::Verdict::Pending, {}}, conservato};
        return;
    }
    const auto impronta = ExecutionJournal::Receipt::of(byte);
    allAvvio_ = GiudizioAllAvvio{*id, impronta, giudica(*id, impronta, true), conservato};
}

void ReceiptLife::preparaAvvio() {
    controllaCartella();
    // What a kill left of our own writes in the exchange folder.
    for (const std::string& nostro :
         {ctx_.FileScontrino + ".err",
          files::join(ctx_.cfg.CfgPath, "LASTSCO" + std::to_string(ctx_.cfg.CfgId) + ".txt")})
        files::removeLeftoverTemporaries(nostro);
    // A result's bytes left beside its name tell, once they are gone, that the answer being
    // written then never reached the till (see giaEseguito).
    risultatoLasciato_ = files::removeLeftoverTemporaries(ctx_.FileRes);
    // A receipt that a previous run set aside while it deleted one is taken up where it lies
    // (once the name is free) first: it is as pending as one under its name, and the journal is
    // not its only protection; one whose copy an earlier build put under the name goes.
    rimuoviCopiati();
    riportaScontriniMessiDaParte();
    // A journal of an earlier form is read, in this one, before it judges the waiting receipt.
    try {
        giornale().upgrade();
    } catch (const RunError& err) {
        scriviLog("Errore " + err.description() + " scrivendo il registro delle esecuzioni " + giornale().path());
    }
    giudicaAllAvvio();
    // What the judgement learned stays in the journal while the receipt is there: one nothing
    // tells about is asked about at the next start too, whatever happens to it meanwhile (a
    // stop while its question waits, a kill while its writer may still be at work).
    std::vector<ExecutionJournal::Entry> appreso;
    // What the journal as the previous run left it says of each file still set aside stays
    // with that file until it has gone its way: a record that fails later empties the journal,
    // and the server's answered receipt must not then come back as a file nothing tells about.
    // A journal that could not vouch lost what it knew of them, unless a record since proves
    // the file: whether each was the server's answered receipt or a till's, nothing else tells
    // any more. They are recorded found, and asked about once they are back, after any later
    // start too.
    for (ExecutionJournal::Entry& voce : aParte_.learnAtStart(ctx_.FileScontrino)) appreso.push_back(std::move(voce));
    if (allAvvio_ && allAvvio_->giudizio.verdict == JournalRules::Verdict::Pending && !allAvvio_->giudizio.entry) {
        ExecutionJournal::Entry trovato = voceCorrente(Letto{allAvvio_->file, allAvvio_->impronta});
        trovato.state = ExecutionJournal::State::Found;
        trovato.begunNs = 0;
        appreso.push_back(std::move(trovato));
    }
    // From here on the journal tells about every receipt begun (and the temporary files of
    // its writes that a kill cut short are gone).
    try {
        giornale().start(appreso);
    } catch (const RunError& err) {
        scriviLog("Errore " + err.description() + " scrivendo il registro delle esecuzioni " + giornale().path());
    }
}

void ReceiptLife::rimuoviCopiati() { aParte_.removeCopies(ctx_.FileScontrino); }

bool ReceiptLife::RisultatoLasciatoVa() {
    if (!allAvvio_) return false;
    // A receipt that cannot be read keeps the result file beside it.
    const bool va = !allAvvio_->impronta.digest.empty() &&
                    JournalRules::resultFileGoes(allAvvio_->giudizio, giornale().reliable());
    allAvvio_->risultatoConservato = !va;
    return va;
}

void ReceiptLife::chiediPendente(const std::string& ripetuta) {
    ctx_.scontrino.close();
    const std::string nome = fileCorrente();
    auto* preso = std::get_if<In::Claimed>(&receipt_);
    const JournalRules::Verdict verdetto = preso ? std::exchange(preso->verdetto, JournalRules::Verdict::New)
                                                 : JournalRules::Verdict::New;
    // A question asked before, whose answer could not be carried out, is asked again as it was.
    std::string testo = ripetuta;
    if (testo.empty()) {
        testo = "Risulta uno scontrino pendente.\r\n";
        const std::string riga = JournalRules::questionLine(verdetto);
        if (verdetto == JournalRules::Verdict::NeverBegun && letto()) {
            // The journal shows it never began: it cannot have reached the register. Only
            // where nobody can answer does it run unasked.
            if (!ctx_.ui.operatorPresent()) {
                scriviLog(cp("Scontrino trovato all'avvio, mai iniziato: viene eseguito come nuovo: ") + nome);
                ctx_.scontrino.release();
                enterNone();
                return;
            }
        }
        if (const std::string perche = JournalRules::logLine(verdetto); !perche.empty()) scriviLog(perche + nome);
        if (!riga.empty()) testo += riga + "\r\n";
        testo += "Si desidera annullare l'emissione dello scontrino?";
    }
    copiaFallita_ = false;
    const int risposta =
        ctx_.ui.messageBox({"startup.pending-receipt", testo, "Quilmera2", Buttons::YesNo, Icon::Question, false});
    if (risposta == IDYES) {
        annullaPendente(verdetto, testo);
    } else if (window_.closeRequested()) {
        // Stopped while it asked: nothing runs, the receipt stays for the next start, which
        // asks again.
        scriviLog(cp("Scontrino pendente non annullato, il programma termina: resta dov'è: ") + nome);
        ctx_.scontrino.release();
        enterNone();
    } else {
        scriviLog("Scontrino pendente non annullato, viene eseguito: " + nome);
        rieseguiCorrente();
    }
}

void ReceiptLife::annullaPendente(JournalRules::Verdict verdetto, const std::string& testo) {
    // Its ".err" copy first: without it the receipt stays, unanswered, and the question
    // comes again at the next tick.
    if (!copiaErr() || std::exchange(copiaFallita_, false)) {
        trattieniPerDomanda(Domanda::Pendente, testo);
        return;
    }
    // A result file that start-up kept beside it is most likely its own answer: the client
    // takes that one.
    if (auto* preso = std::get_if<In::Claimed>(&receipt_); preso && std::exchange(preso->risultatoConservato, false)) {
        scriviLog("Scontrino pendente annullato, copia conservata in " + ctx_.FileScontrino +
                  ".err; nessun nuovo risultato: il file di RES lasciato accanto resta la sua risposta: " + ctx_.FileRes);
        // Answered by the result file kept beside it.
        enterAnswered(preso->letto);
        EliminaScontrino();
        return;
    }
    scriviLog("Scontrino pendente annullato: RESULT= 1 con il testo della domanda, copia conservata in " +
              ctx_.FileScontrino + ".err");
    // On one line: a till that reads key=value lines finds no stray ones.
    std::string messaggio = testo;
    for (std::size_t at = messaggio.find("\r\n"); at != std::string::npos; at = messaggio.find("\r\n", at))
        messaggio.replace(at, 2, " ");
    // Answered once: after a crash the journal has its answer written again, not asked anew.
    // One the journal showed never begun is recorded so: nothing of it went to the register,
    // and a receipt with its bytes is not said to have gone there.
    std::optional<ExecutionJournal::Entry> eseguito;
    if (const Letto* l = letto()) {
        ExecutionJournal::Entry voce = voceCorrente(*l);
        if (verdetto == JournalRules::Verdict::NeverBegun || verdetto == JournalRules::Verdict::New) voce.begunNs = 0;
        eseguito = std::move(voce);
    }
    scriviRisultato(1, messaggio, ctx_.log(), std::nullopt, std::move(eseguito));
    eliminaDopoRisultato();
}

// Deletes the receipt once its result exists; while the result could not be written the
// receipt stays where the client left it (in silent mode with its ".err" copy too), is
// not executed again, and the write is tried again on every tick.
bool ReceiptLife::eliminaDopoRisultato() {
    std::optional<RisultatoInSospeso> mancante = seguito_ ? std::exchange(seguito_->mancante, std::nullopt) : std::nullopt;
    const bool presente = mancante && mancante->scontrino.file == files::identityOf(fileCorrente());
    if (presente) {
        // Everything still owed to it travels with its answer.
        seguito_.reset();
        enterAwaitingAnswer(std::move(*mancante));
        if (ctx_.cfg.CfgSilent) copiaErr();
        ctx_.scontrino.release();
        scriviLog("File di RES non scritto: lo scontrino " + ctx_.FileScontrino +
                  " resta in attesa del risultato");
        return true;
    }
    if (mancante && mancante->inviato) {
        // Taken back already: its answer is still owed.
        seguito_.reset();
        enterAwaitingAnswer(std::move(*mancante));
        ctx_.scontrino.release();
        scriviLog(cp("File di RES non scritto: il risultato dello scontrino ") + ctx_.FileScontrino +
                  cp(", già inviato al registratore, sarà scritto appena possibile"));
        return true;
    }
    return EliminaScontrino();
}

bool ReceiptLife::riprendiRisultatoInSospeso() {
    const RisultatoInSospeso sospeso = std::get<In::AwaitingAnswer>(receipt_).risultato;
    const auto id = files::identityOf(fileCorrente());
    if (!id || *id != sospeso.scontrino.file) {
        // The client took the receipt back or wrote a new one. One that never reached the
        // register is moot; the answer of one that did is owed: without it the till would
        // take a receipt the register printed for one never begun.
        if (!sospeso.inviato) {
            scriviLog("Scontrino in attesa del risultato rimosso o cambiato: " + ctx_.FileScontrino);
            endLife();
            return true;
        }
        if (!scriviDovuto(sospeso, ctx_.log())) return true;
        scriviLog(cp("File di RES scritto per lo scontrino già inviato al registratore, rimosso o cambiato nel "
                     "frattempo: ") +
                  ctx_.FileScontrino);
        attendiRitiro();
        // A receipt start-up found under the name keeps its verdict for when it is opened.
        std::optional<GiudizioAllAvvio> trovato = std::move(allAvvio_);
        endLife();
        allAvvio_ = std::move(trovato);
        return true;
    }
    const auto registraEseguito = [&] { annota(*sospeso.eseguito); };
    if (!(sospeso.inviato ? scriviDovuto(sospeso, nullptr)
                          : ScriviResFile(ctx_, sospeso.risultato, sospeso.messaggio, false, nullptr,
                                          sospeso.eseguito ? std::function<void()>(registraEseguito)
                                                           : std::function<void()>{})))
        return true;
    // Answered: it goes as the file it was read as.
    enterAnswered(sospeso.scontrino);
    scriviLog("File di RES scritto: eliminazione dello scontrino " + ctx_.FileScontrino);
    return EliminaScontrino();
}

bool ReceiptLife::ApriScontrino() {
    ImpostaStato("verifica presenza scontrino...");
    const std::string nome = fileCorrente();
    const bool daParte = aParte_.running().has_value();
    // Watched before the look, so that a receipt that comes after it is seen arriving.
    osservaCartella();
    // Whatever stands under the name, a link to nowhere too, is looked at.
    const auto id = files::identityOf(nome);
    if (!id) {
        aperturaSegnalata_.reset();
        allAvvio_.reset();
        // A file aside run where it lies that has gone: the name is served again.
        aParte_.lifeOver();
        // An answer owed waits as it is (see ElaboraScontrino). What the operator chose for
        // the file, and the answer it is owed, stay (seguito_): with the folder gone, the same
        // file may come back (a folder remounted) and is then dealt with as before; gone from
        // a folder still there, the answer it is owed is written at the next look.
        if (!std::holds_alternative<In::AwaitingAnswer>(receipt_)) enterNone();
        return false;
    }

    // A file already answered is not taken again while it stays as it was.
    if (auto* rimasto = std::get_if<In::NotRemoved>(&receipt_); rimasto && rimasto->file == *id) {
        if (daParte) {
            // A file aside is never left to block the name: the journal says what it is at the
            // next look (answered: removed where it lies; under way: asked about).
            aParte_.lifeOver();
            enterNone();
            return false;
        }
        if (!rimasto->segnalato) {
            scriviLog(cp("Scontrino già eseguito e non eliminato: ") + nome);
            rimasto->segnalato = true;
        }
        return false;
    }
    // An answer owed comes before any other receipt.
    if (std::holds_alternative<In::AwaitingAnswer>(receipt_)) return false;
    // Answered once; tried again when its permissions, times or bytes change (the client
    // mended it).
    const auto timbro = files::stampOf(nome);
    if (const auto* chiuso = std::get_if<In::Unopenable>(&receipt_); chiuso && timbro == chiuso->timbro) {
        ImpostaStato(kAttesaScontrino);
        return false;
    }

    ImpostaStato("apertura file scontrino...");
    ctx_.CodiceLotteriaScontrino.clear();
    // Read without a lease, the receipt must come through the read with nothing but our own
    // open seen for it.
    // Nobody but the server writes under its own name aside: that version is settled.
    const auto esito = daParte ? ctx_.scontrino.open(nome, id)
                               : ctx_.scontrino.open(nome, versioneAssestata(id), [this, &nome] {
                                     return !scrittori_ || scrittori_->untouchedSinceAsked(nomeSenzaCartella(nome));
                                 });
    if (esito == files::LockedFile::Status::Unsettled) {
        // Nothing tells whether its writer is done: wait until it stops changing.
        const IdentitaFile versione = ctx_.scontrino.identity();
        if (!quiete_ || quiete_->versione != versione) quiete_ = Quiete{versione, ctx_.clock.monotonicMs()};
        // A receipt already further along keeps its stage while its version settles.
        if (!stageIsOf(versione)) enterSettling(versione);
        ctx_.scontrino.release();
        ImpostaStato(kAttesaScontrino);
        return false;
    }
    quiete_.reset();
    if (std::holds_alternative<In::Settling>(receipt_) || !stageIsOf(id)) enterNone();
    if (esito == files::LockedFile::Status::Opened) {
        const Letto letto{ctx_.scontrino.identity(), ExecutionJournal::Receipt::of(ctx_.scontrino.content())};
        // What the operator chose for another file, or the answer another file is owed, goes.
        if (seguito_ && seguito_->file != letto.file) seguito_.reset();
        const bool richiesta = seguito_ && seguito_->domanda;
        const bool rieseguire = seguito_ && seguito_->rieseguire;
        // Judged at start, against the journal as the previous run left it, though it could
        // not be opened then: the journal made whole since knows nothing of it.
        const std::optional<GiudizioAllAvvio> trovato = std::exchange(allAvvio_, std::nullopt);
        const bool dallAvvio = trovato && trovato->file == letto.file;
        const bool allAvvio = avvio_ || dallAvvio;
        std::optional<JournalRules::Answer> giudicatoAllAvvio;
        if (dallAvvio && (trovato->impronta.digest.empty() || trovato->impronta == letto.impronta))
            giudicatoAllAvvio = trovato->giudizio;
        const bool risultatoConservato = dallAvvio && trovato->risultatoConservato;
        // A receipt waiting for its question to come again gets that question, not another.
        if (richiesta) {
            enterAskAgain(letto.file, letto);
        } else if (rieseguire) {
            enterResumed(letto);
        } else {
            enterClaimed(letto, JournalRules::Verdict::New, risultatoConservato);
        }
        // What the register did with this receipt before the server stopped, unless the
        // operator has chosen to run it again.
        if (!rieseguire) {
            const auto giudizio = giudicatoAllAvvio ? *giudicatoAllAvvio : giudica(letto.file, letto.impronta, allAvvio);
            if (!richiesta && giudizio.verdict == JournalRules::Verdict::Executed) {
                giaEseguito(*giudizio.entry, allAvvio);
                ImpostaStato(kAttesaScontrino);
                return false;
            }
            if (!richiesta && giudizio.verdict == JournalRules::Verdict::GoesUnanswered) {
                messoDaParteGiaRisposto(*giudizio.entry);
                ImpostaStato(kAttesaScontrino);
                return false;
            }
            if (auto* preso = std::get_if<In::Claimed>(&receipt_)) preso->verdetto = giudizio.verdict;
            if (auto* ancora = std::get_if<In::AskAgain>(&receipt_)) ancora->verdetto = giudizio.verdict;
        }
        return true;
    }
    // Not the client still writing it: answer the client once for this version of the
    // file, so it does not wait for a receipt that will never run. Only an answer that was
    // written stops the retries: without it the open and the answer are tried again.
    if (esito == files::LockedFile::Status::Failed) {
        const RunError err = files::errnoError(ctx_.scontrino.openError());
        const bool risposto = ScriviResFile(ctx_, 1, "Impossibile aprire il file dello scontrino: " + err.description(),
                                            false, ctx_.log());
        if (aperturaSegnalata_ != timbro) MostraErrore(ctx_, &err, " aprendo il file dello scontrino", false);
        aperturaSegnalata_ = timbro;
        if (risposto && timbro) enterUnopenable(*timbro);
    } else if (esito == files::LockedFile::Status::NotRegular) {
        const std::string testo = "Impossibile aprire il file dello scontrino: " + nomeSenzaCartella(nome) + " " +
                                  nonUnFile(ctx_.scontrino.openMode());
        const bool risposto = ScriviResFile(ctx_, 1, testo, false, ctx_.log());
        if (aperturaSegnalata_ != timbro) MostraErrore(ctx_, nullptr, testo, false);
        aperturaSegnalata_ = timbro;
        if (risposto && timbro) enterUnopenable(*timbro);
    }
    ImpostaStato(kAttesaScontrino);
    return false;
}

void ReceiptLife::osservaCartella() {
    const std::string cartella = files::folderOf(ctx_.FileScontrino);
    if (scrittori_ && scrittori_->watching() && cartellaOsservata_ == cartella) return;
    scrittori_ = std::make_unique<FolderWatch>(cartella, FolderWatch::Follows::Writers, &ctx_.pump);
    cartellaOsservata_ = cartella;
}

std::optional<ReceiptLife::IdentitaFile> ReceiptLife::versioneAssestata(const std::optional<IdentitaFile>& id) {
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
    if (!quiete_ || *id != quiete_->versione) return std::nullopt;
    const std::int64_t ferma = ctx_.clock.monotonicMs() - quiete_->da;
    const std::int64_t intervallo = window_.pollIntervalMs();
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

void ReceiptLife::attendiRitiro() {
    // Up to 20 seconds of waiting: a quit meanwhile must not look like a hang.
    if (ctx_.cfg.CfgSyncMode && files::exists(ctx_.FileRes)) {
        attesaCliente_ = "attesa del prelievo del file " + nomeSenzaCartella(ctx_.FileRes) +
                         " da parte del client (al massimo " + std::to_string(kAttesaRitiroSecondi) + " secondi)";
        ImpostaStato(attesaCliente_ + "...");
    }
    AttendiRilascioResFile(ctx_, kAttesaRitiroSecondi, ctx_.log());
    attesaCliente_.clear();
}

bool ReceiptLife::ancoraCorrente(const std::optional<IdentitaFile>& ora, const Letto& letto) const {
    if (!ora || !files::sameFile(*ora, letto.file)) return false;
    if (*ora == letto.file) return true;
    // Its time changed alone (a touch): the same receipt, as long as its bytes are.
    std::string byte;
    return files::tryReadAll(fileCorrente(), byte) && ExecutionJournal::Receipt::of(byte) == letto.impronta;
}

bool ReceiptLife::EliminaScontrino() { return rimuovi(true); }

bool ReceiptLife::rimuovi(bool attendiCliente) {
    ImpostaStato("eliminazione file scontrino...");
    if (attendiCliente) attendiRitiro();

    const std::string nome = ctx_.FileScontrino;
    // A file aside run where it lies is removed there: it is already out from under the name.
    const std::optional<std::string> daParte =
        aParte_.running() ? std::optional<std::string>(aParte_.running()->asideName) : std::nullopt;
    const auto id = files::identityOf(fileCorrente());
    std::optional<Letto> letto;
    if (this->letto()) letto = *this->letto();
    // The file read, its time changed meanwhile (a touch): still the receipt, removed as such.
    if (id && letto && *id != letto->file && ancoraCorrente(id, *letto)) letto->file = *id;
    const std::optional<ExecutionJournal::Entry> rimosso =
        letto ? std::optional<ExecutionJournal::Entry>(voceCorrente(*letto)) : std::nullopt;
    // Set aside under the name its record in the journal makes (FilesAside).
    if (rimosso && !daParte) aParte_.nameTheRemoval(nome, *rimosso);
    bool registrato = false;
    // Its entries as they were before the removal was recorded: a removal that then fails
    // leaves the file where it was, and its entries say again what was done with it.
    std::vector<ExecutionJournal::Entry> primaDellaRimozione;
    const auto dimentica = [&] {
        // Gone: nothing of it is left to recognise.
        registrato = true;
        if (rimosso)
            giornale().eachEntry([&](const ExecutionJournal::Entry& e) {
                if (e.state != ExecutionJournal::State::Removed && e.sameFile(*rimosso) && e.path == nome)
                    primaDellaRimozione.push_back(e);
                return false;
            });
        // The name it lies under until it is unlinked: the server's own, which the journal
        // knows it by wherever the folder goes.
        std::string aParte;
        if (letto) {
            const files::NamesAside nomi = files::namesAsideFor(nome);
            for (const std::string& a : nomi.setAside)
                if (const auto i = files::identityOf(a); i && files::sameFile(*i, letto->file)) aParte = a;
            // Still under the name, with its hidden second name: the name aside it goes to next.
            for (const std::string& l : nomi.removalLinks)
                if (const auto i = files::identityOf(l); i && files::sameFile(*i, letto->file))
                    aParte = files::asideOfRemovalLink(l);
        }
        return annota([&](ExecutionJournal& g) { g.forget(nome, rimosso, aParte); });
    };
    // Recorded before the file goes, once it is out from under the name: a crash after the
    // removal never leaves the journal naming an inode number that a new file may take. Where
    // the journal can neither say so nor stop vouching, the file is not removed.
    const auto primaDiRimuovere = [&] {
        if (!dimentica()) throw files::errnoError(errno);
    };
    // Recorded gone, then put back as its removal failed: its entries say again what was done
    // with it before it stands under the name again (a kill right after finds the file the
    // journal knows). A record that cannot be written leaves the journal not vouching.
    primaDiRiportare_ = [&] {
        for (const ExecutionJournal::Entry& e : primaDellaRimozione) annota(e);
    };
    struct Fine {
        std::function<void()>& hook;
        FilesAside& aParte;
        ~Fine() {
            hook = nullptr;
            aParte.removalOver();
        }
    } fine{primaDiRiportare_, aParte_};
    std::optional<RunError> errore;
    auto esito = files::RemoveOutcome::Removed;
    try {
        if (daParte && letto) {
            // Recorded gone under the name it lies, then unlinked there, that very file: a kill
            // between the two leaves a file the journal names, removed where it lies at the next
            // look. Where the journal can neither say so nor stop vouching, it stays.
            if (!dimentica()) throw files::errnoError(errno);
            try {
                esito = FilesAside::removeWhereItLies(*daParte, letto->file);
            } catch (const RunError& err) {
                scriviLog("Errore " + err.description() + " rimuovendo lo scontrino messo da parte " + *daParte +
                          ": resta da parte, viene rimosso dove si trova appena possibile");
                esito = files::RemoveOutcome::LeftAside;
            }
        } else if (letto) {
            esito = eliminaFile(nome, letto->file, primaDiRimuovere);
        } else {
            files::remove(fileCorrente());
        }
    } catch (const RunError& err) {
        errore = err;
    }
    ctx_.scontrino.release();
    // Removed or not, this receipt's life as a sale is over: only a failed removal is kept.
    endLife();
    if (!errore) {
        // The client has already put another file under the name in place of this one: it
        // waits for the next cycle, and the journal still says what was done with this one (the
        // server did not remove it), so that the same bytes put over it are asked about.
        if (esito == files::RemoveOutcome::Replaced) {
            if (files::identityOf(nome))
                scriviLog("Nuovo scontrino al posto di quello elaborato, lasciato al prossimo ciclo: " + nome);
        } else if (!registrato)
            dimentica();
        return true;
    }

    // Executed (or cancelled) and still there: it must not run a second time. Put back as a
    // copy, it is known by the copy's identity.
    std::optional<IdentitaFile> rimasto = id;
    if (ripristinato_ && id && ripristinato_ != id) rimasto = ripristinato_;
    ripristinato_.reset();
    for (ExecutionJournal::Entry e : primaDellaRimozione) {
        if (rimasto) {
            e.fileSystem = rimasto->fileSystem;
            e.inode = static_cast<std::uint64_t>(rimasto->inode);
            e.bornNs = rimasto->bornNs;
        }
        annotaSeNuovo(e);
    }
    if (rimasto) enterNotRemoved(*rimasto);
    if (!ctx_.cfg.CfgSilent) {
        MostraErrore(ctx_, &*errore,
                     " eliminando lo scontrino\r\nELIMINARE IL FILE '" + daParte.value_or(nome) +
                         "' MANUALMENTE E RIAVVIARE IL SERVER DEL REGISTRATORE DI CASSA!!!",
                     false);
    }
    return false;
}

void ReceiptLife::CopiaScontrinoSuLog() {
    // A failure reported from here can come back here (a failing log, a silent keep):
    // the inner call does nothing.
    if (copiaInCorso_) return;
    if (!ctx_.cfg.CfgLog || !ctx_.scontrino.isOpen()) return;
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

void ReceiptLife::ConservaScontrinoErrato() {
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

void ReceiptLife::controllaCartella() {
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

void ReceiptLife::riportaScontriniMessiDaParte() {
    const std::string& nome = ctx_.FileScontrino;
    if (nome.empty()) return;
    // One receipt's life at a time: a file aside waits until the current one is over.
    if (stage() != Stage::None) return;
    aParte_.dealWith(nome);
}

const std::string& ReceiptLife::fileCorrente() const {
    const auto& daParte = aParte_.running();
    return daParte ? daParte->asideName : ctx_.FileScontrino;
}

// The ".err" copy beside the receipt in the exchange folder. An older copy of another
// receipt is kept under a time-stamped name; a second keep of the same receipt, or a
// keep that finds no receipt file, leaves the copy as it is. Only the receipt read in
// this cycle is copied: a file that has taken its name since is a new receipt.
bool ReceiptLife::copiaErr() {
    const std::string& nome = ctx_.FileScontrino;
    const std::string copia = nome + ".err";
    try {
        // Nothing of this receipt where it lies: nothing of it can be lost either.
        const auto id = files::identityOf(fileCorrente());
        if (!letto() || !ancoraCorrente(id, *letto())) return true;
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
        if (files::copyIfSame(fileCorrente(), copia, *id)) conservato_ = id;
        return true;
    } catch (const RunError& err) {
        scriviLog("Errore " + err.description() + " conservando lo scontrino errato in " + copia);
        copiaFallita_ = true;
        return false;
    }
}


ExecutionJournal& ReceiptLife::journal() { return giornale(); }

bool ReceiptLife::recordIfNew(const ExecutionJournal::Entry& voce) { return annotaSeNuovo(voce); }

void ReceiptLife::log(const std::string& riga) { scriviLog(riga); }

ExecutionJournal::Entry ReceiptLife::entryOf(const files::Identity& file, const ExecutionJournal::Receipt& impronta) const {
    return voceCorrente(Letto{file, impronta});
}

void ReceiptLife::ImpostaStato(const std::string& testo) {
    if (ctx_.impostaStato) ctx_.impostaStato(testo);
}

void ReceiptLife::scriviLog(const std::string& riga) {
    if (ctx_.LogFile) ctx_.LogFile->WriteLine(riga);
}

}  // namespace q2
