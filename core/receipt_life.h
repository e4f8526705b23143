// A receipt's life in the exchange folder, from the file found under the receipt's name to
// its removal: the file claimed, judged against the execution journal, each step recorded,
// run, answered and removed, and the pending question about one left by a previous run.
// Free of any window: the main window drives it from its poll tick and start-up, and shows
// the boxes it asks for through the operator interface of the context.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/execution_journal.h"
#include "core/files_aside.h"
#include "core/journal_rules.h"
#include "platform/files.h"

namespace q2 {

// The status text while the server waits for the next receipt.
inline constexpr const char* kAttesaScontrino = "attesa scontrino...";

struct Context;
class FolderWatch;
class clsLogFile;

class ReceiptLife : private FilesAside::Owner {
public:
    // What the life asks of the window that drives it: the register's connection.
    class Window {
    public:
        virtual ~Window() = default;
        // The last check found the register.
        virtual bool registerConnected() const = 0;
        // Without an operator, a receipt found while the register is marked unreachable gets
        // one check of its own. True when it answered and the receipt may go.
        virtual bool checkRegisterForReceipt() = 0;
        // What a receipt gets while the check fails ("": the connection's own message).
        virtual std::string checkFailure() const = 0;
        // The poll interval, in milliseconds.
        virtual std::int64_t pollIntervalMs() const = 0;
        // The operator has asked to end the program; it ends once the poll cycle is over.
        virtual bool closeRequested() const = 0;
    };

    // Where the receipt under the name stands, one at a time.
    enum class Stage {
        None,            // no receipt file being dealt with
        Settling,        // its writer may not be done: read once it is
        Pending,         // found at start, judged, not yet opened
        Claimed,         // opened under a lock and judged, not yet sent
        Running,         // its first command reached the register: the journal holds it
        Resumed,         // the operator chose to run it again
        AskAgain,        // its copy failed when it was cancelled: the question comes again
        Answered,        // run, refused or cancelled: its answer written or being written, removal next
        AwaitingAnswer,  // answered, its result file not written yet: it stays until it is
        NotRemoved,      // answered, its removal failed: never taken again while it stays
        Unopenable,      // cannot be opened, answered once for this version of it
    };

    using IdentitaFile = files::Identity;

    // Which stage may follow which: the one table every change of stage is checked against. A
    // change it does not allow is a fault of the program, never of a file: it is logged with
    // both stages' names, the receipt's life ends as finisciDopoGuasto ends it, and StageFault
    // cuts short the step that asked for it.
    static bool mayFollow(Stage from, Stage to);

    // Thrown once a refused change of stage has been logged and the life ended safely: it
    // cuts the step short up to the poll tick, which logs it and goes on. Not a
    // std::exception, so that no handler meant for a failed command or file (a driver's, the
    // executor's) takes it for one and carries on with the receipt.
    class StageFault {
    public:
        explicit StageFault(std::string what) : what_(std::move(what)) {}
        const std::string& what() const { return what_; }

    private:
        std::string what_;
    };

    ReceiptLife(Context& ctx, Window& window);
    ~ReceiptLife();
    ReceiptLife(const ReceiptLife&) = delete;
    ReceiptLife& operator=(const ReceiptLife&) = delete;

    Stage stage() const;

    // Ends the receipt's life after a fault cut one of its steps short (a change of stage the
    // table refuses, anything thrown out of a poll tick), as a kill at that moment would leave
    // it for the journal, without running anything again on the strength of what the step
    // left behind. A receipt that may have reached the register (under way) or has been
    // answered stays where it is and is not taken again while it stays as it is; an answer
    // owed stays owed; one read and not sent is let go, for the next look to take it again
    // from the start (what the operator chose for it, and an answer it is owed, stay).
    void finisciDopoGuasto();

    // One poll cycle's receipt: false when it failed (or was refused) and may still be there.
    bool ElaboraScontrino();
    bool ApriScontrino();
    // A receipt found where a previous run left it, or one the journal cannot tell from a
    // receipt it began. The operator cancels it (Yes: answered RESULT= 1 with the question on
    // one line, kept as its ".err" copy, removed) or lets it run; the question says what the
    // execution journal knows of it (under way, its close sent, the same bytes begun).
    // One the journal shows was never begun runs unasked when nobody can answer.
    void ChiediScontrinoPendente();
    // Start-up's half of the receipt's life, before anything is done with a receipt: the
    // exchange folder looked at, what a previous run's writes cut short left there removed, a
    // file set aside whose copy a previous run already put under the name removed, a file set
    // aside taken up where it lies, and the receipt under the name judged against the journal as the
    // previous run left it; then the journal made whole, with what that judgement learned
    // recorded (a receipt nothing tells about stays so at every start while it is there).
    void preparaAvvio();
    // Start-up's look for the receipt preparaAvvio judged: once opened, one the journal knows
    // as executed gets its result again, any other the pending question. A receipt that
    // cannot be opened yet keeps that verdict for when it is. True when a receipt file was
    // there.
    bool ScontrinoInAttesaAllAvvio();
    // Start-up, a result file beside the waiting receipt: whether it may go (the journal,
    // written whole, knows that receipt and not as executed). Kept, no cancel writes over it.
    bool RisultatoLasciatoVa();
    bool EliminaScontrino();
    void ConservaScontrinoErrato();
    void CopiaScontrinoSuLog();
    // The files set aside during a deletion (two new files in that moment, or a server that
    // ended between the two renames), once nothing stands under the receipt's name and no
    // receipt's life is under way: the server's answered receipt is removed where it lies; a
    // till's receipt, or one nothing tells about, is dealt with where it lies, under the
    // server's own name aside, as any receipt (run, or asked about, answered with the usual
    // result file and removed there), never put back under the receipt's name (FilesAside). A
    // file that comes under the name meanwhile waits until that life is over. Run by start-up
    // and by every poll tick.
    void riportaScontriniMessiDaParte();

    // The ".err" copy of the receipt file beside it (an older copy of another receipt moved
    // aside with a time stamp), without removing the receipt. False when the copy could not
    // be written: the receipt must then stay where it is.
    bool copiaErr();
    // The exchange folder, looked at by start-up and by every poll tick: a folder missing or
    // out of reach is logged when it is found so, and again when it comes back or goes.
    void controllaCartella();
    // The end of a poll cycle whose receipt failed (ElaboraScontrino false). The receipt still
    // there is kept as its ".err" copy and removed in silent mode; otherwise the operator
    // chooses to go on (it stays, and the next cycle runs it again from its first line), to
    // cancel it (removed once its answer is written) or to end the program (the closing answer
    // written, the receipt left where it is). With the receipt gone, or another in its place,
    // the operator chooses only between going on and ending. Once the operator has asked to
    // end the program nobody is asked, and outside silent mode a receipt still there stays as
    // it is. True when the program is to end.
    bool fineScontrinoFallito();
    // The journal's entry of the current receipt: its close sent.
    void annotaChiusura();
    // The execution journal, read once for the server's life (made again only once the program
    // folder or the register ID has changed): every record of this run goes through it.
    ExecutionJournal& giornale();
    // The same, as the call above last made it.
    const ExecutionJournal& giornale() const { return giornale_; }
    // What the result-file wait waits for, while it runs ("": none).
    const std::string& attesaCliente() const { return attesaCliente_; }

    // Deletes the receipt file while it is still the file that was read (its identity),
    // running the last argument once the file is out from under the name and before it is
    // removed (files::removeIfSame); a test replaces it to make a deletion fail.
    std::function<files::RemoveOutcome(const std::string&, const files::Identity&, const std::function<void()>&)>
        eliminaFile;

private:
    // The receipt file as it was opened and read: what the journal and the removal know it by.
    struct Letto {
        IdentitaFile file;
        ExecutionJournal::Receipt impronta;  // its bytes
    };
    // A result that could not be written yet, with the receipt file it answers.
    struct RisultatoInSospeso {
        std::int32_t risultato = 0;
        std::string messaggio;
        Letto scontrino;
        // Its receipt reached the register: the answer is owed whatever becomes of the file.
        bool inviato = false;
        // Its journal entry, once it reached the register: "risposta dovuta" while the
        // answer is owed.
        ExecutionJournal::Entry voce{};
        // Refused where it lies aside: recorded "eseguito" once its answer's bytes are on disk
        // beside the result's name, as its first try would have been (none: recorded already,
        // or nothing to record).
        std::optional<ExecutionJournal::Entry> eseguito{};
    };
    // The questions whose Yes cancels the current receipt.
    enum class Domanda { Pendente, Annullamento };
    // A cancel question whose Yes could not be carried out (the receipt's copy failed): it
    // comes again, as it was asked.
    struct DaRichiedere {
        Domanda domanda = Domanda::Annullamento;
        std::string testo;  // the pending question as it was asked
        // The result file start-up found beside the receipt stays as it is (pending question).
        bool risultatoConservato = false;
    };

    // Each stage with the data it needs, and nothing else: a change of stage builds the new
    // stage's data (in that stage's enter function), so nothing of one stage (or of one
    // receipt) is read in another. The order is that of `Stage`.
    struct In {
        struct None {};
        // Its writer may not be done: the version waited for (how long it has stayed the same
        // is `quiete_`'s).
        struct Settling {
            IdentitaFile versione;
        };
        // Found at start, not opened yet (the verdict start-up gave it is `allAvvio_`'s).
        struct Pending {
            IdentitaFile file;
        };
        struct Claimed {
            Letto letto;
            // What the journal says of it, when it asks the pending question.
            JournalRules::Verdict verdetto = JournalRules::Verdict::New;
            // Found at start with a result file beside it, most likely its own answer: kept.
            bool risultatoConservato = false;
        };
        struct Running {
            Letto letto;
            ExecutionJournal::Entry esecuzione;  // the journal's entry, its close sent or not
        };
        struct Resumed {
            Letto letto;
        };
        // The question in `seguito_`, asked again; the file as read once opened again.
        struct AskAgain {
            IdentitaFile file;
            std::optional<Letto> letto;
            JournalRules::Verdict verdetto = JournalRules::Verdict::New;
        };
        // Sent to the register, or refused or cancelled, and its answer given: whatever comes
        // next (its removal, a wait for the answer, the operator's choice) starts from the file
        // it answered, and it is never taken for one not yet sent.
        struct Answered {
            Letto letto;
        };
        // Left until its result is written (whatever became of its file, once it reached the
        // register).
        struct AwaitingAnswer {
            RisultatoInSospeso risultato;
        };
        struct NotRemoved {
            IdentitaFile file;
            bool segnalato = false;  // logged once
        };
        // Answered; tried again once its permissions, times or bytes change.
        struct Unopenable {
            files::Stamp timbro;
        };
    };
    using ReceiptState = std::variant<In::None, In::Settling, In::Pending, In::Claimed, In::Running, In::Resumed,
                                      In::AskAgain, In::Answered, In::AwaitingAnswer, In::NotRemoved, In::Unopenable>;

    // What outlives the stages of one receipt file: it holds through the looks at which the
    // file is missing (a folder remounted), its version settles or it cannot be opened, and
    // applies again once that very file is opened. Another file opened drops it, and so does
    // the end of the receipt's life.
    struct Seguito {
        IdentitaFile file;
        // The operator chose to run it again although the journal knows it (kept after it
        // failed, or let run after the pending question): it is not judged again.
        bool rieseguire = false;
        std::optional<DaRichiedere> domanda;  // the question that comes again first
        // Its result, not written yet. Once its receipt reached the register it is owed
        // whatever becomes of the file, after a restart too (the journal's "risposta dovuta"):
        // deleted from a folder still there, or another file under the name, which waits
        // (AwaitingAnswer) until it is written.
        std::optional<RisultatoInSospeso> mancante;
    };
    // Start-up's verdict on the receipt file it found, judged by the bytes it held against the
    // journal as the previous run left it: kept for when that very file is opened, through the
    // looks at which it cannot be opened yet or its version settles (the journal made whole
    // since holds what it learned, for a later start). Dropped once the file is missing or any
    // file is opened.
    struct GiudizioAllAvvio {
        IdentitaFile file;
        ExecutionJournal::Receipt impronta;  // empty: it could not be read
        JournalRules::Answer giudizio;
        bool risultatoConservato = false;  // the result file found beside it stays as it is
    };
    // A version under the name that no lease could vouch for, and since when (monotonic ms) it
    // has stayed so: kept beside the stage, as a receipt further along keeps its stage while its
    // version settles. Dropped once a look gets past it.
    struct Quiete {
        IdentitaFile versione;
        std::int64_t da = 0;
    };

    void ImpostaStato(const std::string& testo);
    void scriviLog(const std::string& riga);
    // The receipt that failed in this cycle, opened again when it is still there.
    bool riapriScontrinoFallito();
    // Deletes the receipt once its result exists; while the result could not be written the
    // receipt stays where the client left it.
    bool eliminaDopoRisultato();
    int chiediAnnullamento();
    // The cancel question about a receipt the journal shows was answered as failed (`voce`):
    // it names what the till was told, and that the receipt is not printed.
    int chiediAnnullamentoRisposto(const ExecutionJournal::Entry& voce);
    // The operator's Yes to a cancel question: the receipt goes once its answer is written,
    // unless the copy a front end made of it while asking (or the silent keep) failed; then
    // it stays, untouched, and the same question comes again at the next tick.
    bool annulla(Domanda domanda);
    void trattieniPerDomanda(Domanda domanda, const std::string& testo = {});
    // The pending question; `ripetuta`: the text it was asked with before.
    void chiediPendente(const std::string& ripetuta);
    // The operator's Yes to the pending question `testo` about a receipt judged `verdetto`.
    void annullaPendente(JournalRules::Verdict verdetto, const std::string& testo);
    // The operator's No: the current receipt runs, and is not judged again while it stays.
    void rieseguiCorrente();
    // The receipt's version that the poll cycle may read although no lease could tell that
    // nobody writes it: the one the folder watch saw its writer finish, else, where the watch
    // cannot tell, the one seen unchanged long enough.
    std::optional<IdentitaFile> versioneAssestata(const std::optional<IdentitaFile>& id);
    // Keeps the exchange folder watched for the receipt's writers (again once the folder has
    // gone and come back, or PATH names another one).
    void osservaCartella();
    // The answer of the current receipt. `dovuto`: the journal's entry of a receipt that
    // reached the register, whose answer is owed (answered from the journal). `eseguito`: an
    // entry recorded "eseguito" with this answer before it appears (none owed if it cannot be
    // written).
    bool scriviRisultato(std::int32_t risultato, const std::string& messaggio, clsLogFile* log,
                         std::optional<ExecutionJournal::Entry> dovuto = std::nullopt,
                         std::optional<ExecutionJournal::Entry> eseguito = std::nullopt);
    // An answer owed for a receipt that reached the register, written now: its entry is
    // recorded "eseguito" before the result file is written, and "risposta dovuta" again when
    // it could not be. False when it could not be written.
    bool scriviDovuto(const RisultatoInSospeso& dovuto, clsLogFile* log);
    // Start-up: the journal's entry of a receipt whose answer is owed and whose file is no
    // longer under the name puts the life in the wait for that answer. True when it did.
    bool rispostaDovutaAllAvvio();
    // The result left unwritten, tried again: for the receipt that still waits under the name,
    // or, for one that reached the register, whatever became of its file (taken back, or
    // another receipt in its place, which waits until that answer is written and taken).
    bool riprendiRisultatoInSospeso();
    // Waits (SYNCMODE=1, up to 20 seconds) for the client to take the result file.
    void attendiRitiro();
    // The files set aside whose copy a previous run put under the name (on a file system that
    // can neither rename exclusively nor link) and recorded so before it ended: they go.
    void rimuoviCopiati();
    // The journal's entries of the current receipt: under way, its close sent, then executed
    // with its result (before the result file appears). False when the journal could neither
    // record it nor stop vouching (MsgRisultato then says why): the receipt must not be sent.
    bool annotaInCorso();
    // A record that fails leaves the journal untrusted (emptied) until start-up makes it whole
    // again. False when even that could not be done.
    bool annota(const ExecutionJournal::Entry& voce);
    // The same for any write of the journal (`scrivi`).
    bool annota(const std::function<void(ExecutionJournal&)>& scrivi);
    // What the journal says of the receipt file read as `letto` with these bytes.
    JournalRules::Answer giudica(const IdentitaFile& letto, const ExecutionJournal::Receipt& impronta,
                                 bool allAvvio);
    // Records `voce` unless the journal's entry of its file says just that already.
    // Whether the journal's latest entry of the file says what was done with it.
    bool giaRegistrato(const Letto& letto);
    bool annotaSeNuovo(const ExecutionJournal::Entry& voce);
    // The file under the receipt's name at start, judged by the bytes it holds against the
    // journal as the previous run left it (kept in `allAvvio_`).
    void giudicaAllAvvio();
    // The current receipt was executed before: it goes without running, after its answer.
    void giaEseguito(const ExecutionJournal::Entry& voce, bool allAvvio);
    // The current receipt is the server's own, set aside by its deletion once its answer had
    // been taken or waited out: it goes, nothing written for it.
    void messoDaParteGiaRisposto(const ExecutionJournal::Entry& voce);
    // Removes the receipt file; `attendiCliente`: first the wait for the client to take the
    // result file.
    bool rimuovi(bool attendiCliente);
    // Whether `ora` is still the file read as `letto`: the same device and inode, and the same
    // version or, a time changed alone, the same bytes.
    bool ancoraCorrente(const std::optional<IdentitaFile>& ora, const Letto& letto) const;
    // The journal entry of the receipt read as `letto`, begun now (its state to be set).
    ExecutionJournal::Entry voceCorrente(const Letto& letto) const;
    // The receipt file the current life deals with: the one under the receipt's name, or a file
    // aside run where it lies. Every act on the file goes to it; the names made from the
    // receipt's (its result, its ".err" copy, its names aside, its journal entries) stay those of
    // the receipt's name.
    const std::string& fileCorrente() const;
    // The receipt file the current stage has read (none: no stage that holds one).
    const Letto* letto() const;
    // Whether the stage stands for the receipt file with this identity.
    bool stageIsOf(const std::optional<IdentitaFile>& id) const;
    // What outlives the stages of the file `file` (another file's goes).
    Seguito& seguitoDi(const IdentitaFile& file);
    // Each stage is entered through its own function, which builds that stage's data: how a
    // stage begins is said there alone.
    void enterNone();
    void enterSettling(const IdentitaFile& versione);
    void enterPending(const IdentitaFile& file);
    void enterClaimed(Letto letto, JournalRules::Verdict verdetto = JournalRules::Verdict::New,
                      bool risultatoConservato = false);
    void enterRunning(Letto letto, ExecutionJournal::Entry esecuzione);
    void enterResumed(Letto letto);
    void enterAskAgain(const IdentitaFile& file, std::optional<Letto> letto);
    void enterAnswered(Letto letto);
    void enterAwaitingAnswer(RisultatoInSospeso risultato);
    void enterNotRemoved(const IdentitaFile& file);
    void enterUnopenable(const files::Stamp& timbro);
    // Every change of the receipt's stage goes through here, from the enter functions alone,
    // and only as the table allows.
    void moveTo(ReceiptState stato);
    // The receipt's life has ended (removed, or taken back by its client): nothing of it stays.
    void endLife();

    Context& ctx_;
    Window& window_;
    // The files a deletion set aside: what is done with them, and what start-up learned of them.
    FilesAside aParte_;

    // FilesAside::Owner: the journal, the records and the log of this life.
    ExecutionJournal& journal() override;
    bool recordIfNew(const ExecutionJournal::Entry& voce) override;
    void log(const std::string& riga) override;
    ExecutionJournal::Entry entryOf(const files::Identity& file, const ExecutionJournal::Receipt& impronta) const override;

    bool copiaInCorso_ = false;
    std::string attesaCliente_;  // what the result-file wait waits for, while it runs

    bool copiaFallita_ = false;                 // a ".err" copy failed since the last question
    std::unique_ptr<FolderWatch> scrittori_;    // the exchange folder, following writers
    std::string cartellaOsservata_;
    std::optional<IdentitaFile> ripristinato_;  // the identity a failed deletion put the receipt back with
    // What a deletion whose removal failed records before the receipt goes back under its name.
    std::function<void()> primaDiRiportare_;
    std::optional<bool> cartellaPresente_;      // the exchange folder at the last look
    std::optional<IdentitaFile> conservato_;    // the receipt the ".err" copy was made from
    std::optional<IdentitaFile> fallito_;       // the receipt that failed in this poll cycle
    // The journal, and the program folder and register ID it was made for.
    ExecutionJournal giornale_;
    std::string cartellaGiornale_;
    int idGiornale_ = 0;
    bool avvio_ = false;         // start-up is looking at a receipt left by a previous run
    // Start-up found a result file's bytes left beside its name (a write cut short before its
    // rename): the answer being written then never reached the till.
    bool risultatoLasciato_ = false;
    // When this run began (wall clock, as the journal stamps a receipt begun).
    const long long avviatoNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();

    // The receipt under the name: its stage and that stage's data. Set afresh once its life
    // ends, so that nothing of one receipt is taken for the next.
    ReceiptState receipt_;
    std::optional<Seguito> seguito_;
    std::optional<GiudizioAllAvvio> allAvvio_;
    std::optional<Quiete> quiete_;
    // The version whose failed open was shown: once per version, whatever the stage, also
    // while its answer cannot be written.
    std::optional<files::Stamp> aperturaSegnalata_;
};

}  // namespace q2
