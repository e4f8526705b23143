// The main window's logic: poll timer, poll cycle, connection check, operator commands,
// the facade's error event and the notification icon. The front ends draw it through
// MainWindowView; nothing here knows a widget.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/execution_journal.h"
#include "core/journal_rules.h"
#include "platform/files.h"

namespace q2 {

struct Context;
class FolderWatch;
class QuilmeraApi;
class clsLogFile;

// What the logic asks of the window a front end shows.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void setStatus(const std::string& text) = 0;          // lbStatus
    virtual void setRelease(const std::string& text) = 0;         // lbRelease
    virtual void setConnectedPicture(bool connected) = 0;         // imgConnesso / imgSconnesso
    virtual void setToggleCaption(const std::string& caption) = 0;  // cmdToggleServer
    virtual void setToggleEnabled(bool enabled) = 0;
    virtual void showWindow() = 0;  // shown and brought in front of the other windows
    virtual void hideWindow() = 0;
    virtual void addTrayIcon(const std::string& tip) = 0;
    virtual void removeTrayIcon() = 0;
    virtual void showPopupMenu() = 0;  // mnFile
    // The poll timer Timer1: its ticks call frmStato::Timer1_Timer.
    virtual void startTimer(int intervalMs) = 0;
    virtual void stopTimer() = 0;
    virtual bool timerActive() const = 0;
    // Ends the program once frmStato has cleaned up (receipt closed, facade released).
    virtual void quit(int exitCode) = 0;
};

// The configuration dialog: shown modally, answers its result text "OK" or "KO".
class ConfigDialog {
public:
    virtual ~ConfigDialog() = default;
    virtual std::string showModal() = 0;
    // Whether an operator can choose other settings in it; a front end without windows
    // only says what is missing.
    virtual bool editable() const { return true; }
};

// The main window's logic. One thread: every handler runs on it, and the waits inside
// the facade, the drivers and the result-file wait let other handlers run meanwhile.
// Operator commands that would start a connection check, replace the driver or release
// the facade are held while a poll cycle or a check is on the stack and run as soon as
// it has ended (a check keeps its own request flags for start/stop and Configura).
class frmStato {
public:
    using FacadeFactory = std::function<std::unique_ptr<QuilmeraApi>()>;
    frmStato(Context& ctx, MainWindowView& view, ConfigDialog& dialog, FacadeFactory factory);
    ~frmStato();
    frmStato(const frmStato&) = delete;
    frmStato& operator=(const frmStato&) = delete;

    void Form_Load();
    bool isLoaded() const { return loaded_; }
    QuilmeraApi& reg();
    void ImpostaStato(const std::string& Testo);
    void AttivaTimer(bool Attiva);
    bool ElaboraScontrino();
    bool ApriScontrino();
    // A receipt found where a previous run left it, or one the journal cannot tell from a
    // receipt it began. The operator cancels it (Yes: answered RESULT= 1 with the question on
    // one line, kept as its ".err" copy, removed) or lets it run; the question says what the
    // execution journal knows of it (under way, its close sent, the same bytes begun).
    // One the journal shows was never begun runs unasked when nobody can answer.
    void ChiediScontrinoPendente();
    // Start-up's look for a receipt left by a previous run, whoever wrote it: opened, then one
    // the journal knows as executed gets its result again, any other the pending question. A
    // receipt that cannot be opened yet is still the pending one when it is. True when a
    // receipt file was there.
    bool ScontrinoInAttesaAllAvvio();
    // Start-up, a result file beside the waiting receipt: whether it may go (the journal,
    // written whole, does not know that receipt as executed). Kept, no cancel writes over it.
    bool RisultatoLasciatoVa();
    bool EliminaScontrino();
    void ConservaScontrinoErrato();
    void CopiaScontrinoSuLog();
    void reg_Errore(std::int32_t& Numero, std::string& Descrizione);
    void Timer1_Timer();
    void cmdToggleServer_Click();
    void cmdNascondi_Click();
    void mnApriServer_Click();
    void mnConfig_Click();
    void cmdEsci_Click();
    void Form_Unload(int exitCode = 0);
    void AggiungiIconaTray(const std::string& tip);
    void RimuoviIconaTray();
    void MessaggioTray(int message);
    bool fErroreModello() const { return fErroreModello_; }
    bool connected() const { return connesso_; }

    // A receipt set aside during a deletion (two new files in that moment, or a server that
    // ended between the two renames) goes back under the receipt's name once nothing stands
    // there; the poll cycle and the execution journal then decide about it as about any
    // receipt. Run by start-up and by every poll tick.
    void riportaScontriniMessiDaParte();

    // The ".err" copy of the receipt file beside it (an older copy of another receipt moved
    // aside with a time stamp), without removing the receipt. False when the copy could not
    // be written: the receipt must then stay where it is.
    bool copiaErr();

    // The exchange folder, looked at by start-up and by every poll tick: a folder missing or
    // out of reach is logged when it is found so, and again when it comes back or goes.
    void controllaCartella();

    // Set by start-up: runs start-up again after the configuration dialog's OK.
    std::function<void()> rieseguiAvvio;
    // Deletes the receipt file while it is still the file that was read (its identity);
    // a test replaces it to make a deletion fail.
    std::function<files::RemoveOutcome(const std::string&, const files::Identity&)> eliminaFile;

    // Held by a caller outside the window (start-up handing the model to the facade)
    // while it is inside a facade call: a quit that arrives meanwhile waits for it.
    class Impegno {
    public:
        explicit Impegno(frmStato& stato);
        ~Impegno();
        Impegno(const Impegno&) = delete;
        Impegno& operator=(const Impegno&) = delete;

    private:
        frmStato& stato_;
        int eccezioni_;
    };

    using IdentitaFile = files::Identity;

private:
    // A result that could not be written yet, with the receipt file it answers and, when the
    // receipt reached the register, its entry of the execution journal.
    struct RisultatoInSospeso {
        std::int32_t risultato = 0;
        std::string messaggio;
        std::optional<IdentitaFile> scontrino;
    };

    void impostaCaption(const std::string& caption);
    void avviaFerma();
    void nascondi();
    void configura();
    void scarica(int exitCode);
    void trattieni(std::function<void()> comando);
    void eseguiComandiTrattenuti();
    bool eseguiRichiesteVerifica();
    std::int32_t verificaConnessione(std::string& guasto);
    void annotaVerifica(std::int32_t esito, const std::string& guasto);
    bool verificaPerLoScontrino();
    bool passoConfigurazione(const std::function<void()>& passo);
    int chiediAnnullamento();
    // The questions whose Yes cancels the current receipt.
    enum class Domanda { Pendente, Annullamento };
    // The operator's Yes to a cancel question: the receipt goes, unless the copy a front end
    // made of it while asking (or the silent keep) failed; then it stays, untouched, and
    // the same question comes again at the next tick.
    bool annulla(Domanda domanda, bool dopoRisultato);
    void trattieniPerDomanda(Domanda domanda);
    void chiediPendente(bool ripetuta);
    // The operator's Yes to the pending question.
    void annullaPendente();
    // The receipt's version that the poll cycle may read although no lease could tell that
    // nobody writes it: the one the folder watch saw its writer finish, else, where the watch
    // cannot tell, the one seen unchanged long enough.
    std::optional<IdentitaFile> versioneAssestata(const std::optional<IdentitaFile>& id);
    // Keeps the exchange folder watched for the receipt's writers (again once the folder has
    // gone and come back, or PATH names another one).
    void osservaCartella();
    bool scriviRisultato(std::int32_t risultato, const std::string& messaggio, clsLogFile* log);
    bool eliminaDopoRisultato();
    bool riprendiRisultatoInSospeso();
    bool riapriScontrinoFallito();
    void scriviLog(const std::string& riga);
    ExecutionJournal giornale() const;
    // The journal's entries of the current receipt: under way, its close sent, then executed
    // with its result (before the result file appears). False when the journal could neither
    // record it nor stop vouching (MsgRisultato then says why): the receipt must not be sent.
    bool annotaInCorso();
    void annotaChiusura();
    void annotaEseguito(ExecutionJournal::Entry voce, std::int32_t risultato, const std::string& messaggio);
    // A record that fails leaves the journal untrusted (emptied) until start-up makes it whole
    // again. False when even that could not be done.
    bool annota(const ExecutionJournal::Entry& voce);
    // What the journal says of the receipt file read as `letto` with these bytes.
    JournalRules::Answer giudica(const IdentitaFile& letto, const ExecutionJournal::Receipt& impronta,
                                 bool allAvvio) const;
    // The current receipt was executed before the server stopped: it goes without running.
    void giaEseguito(const ExecutionJournal::Entry& voce, bool allAvvio, bool riportato);
    // The current receipt's journal entry, begun now (its state to be set).
    ExecutionJournal::Entry voceCorrente() const;

    Context& ctx_;
    MainWindowView& view_;
    ConfigDialog& dialog_;
    FacadeFactory factory_;
    std::unique_ptr<QuilmeraApi> reg_;

    bool loaded_ = false;
    bool scaricato_ = false;  // the window has been closed: nothing more runs
    bool chiusuraTrattenuta_ = false;  // a close waits for the handlers on the stack
    bool iconaPresente_ = false;
    bool connesso_ = false;   // imgConnesso visible
    std::string caption_ = " in Avvio";
    int intervallo_ = 0;

    bool fVerificaInCorso_ = false;
    bool fErroreModello_ = false;
    bool fRichiestaConfigura_ = false;
    bool fRichiestaAvviaFerma_ = false;
    std::int32_t ContaCicli_ = 0;
    bool registratorePerso_ = false;  // the loss of the register is logged, its return not yet
    std::string messaggioVerifica_;   // what a receipt gets while the check fails

    int profondita_ = 0;   // handlers of this window on the stack
    int cicli_ = 0;        // poll cycles on the stack
    bool dialogoAperto_ = false;
    bool copiaInCorso_ = false;
    std::string attesaCliente_;  // what the result-file wait waits for, while it runs
    std::deque<std::function<void()>> trattenuti_;

    std::optional<IdentitaFile> corrente_;      // the receipt file as it was opened
    std::optional<IdentitaFile> nonEliminato_;  // answered, but its deletion failed
    bool nonEliminatoSegnalato_ = false;
    std::optional<files::Stamp> nonApribile_;   // answered with a failed open (tried again once changed)
    std::optional<files::Stamp> nonApribileSegnalato_;  // its failed open shown (once per version)
    std::optional<IdentitaFile> daRichiedere_;  // its copy failed: the question comes again
    Domanda domandaRichiesta_ = Domanda::Annullamento;
    bool copiaFallita_ = false;                 // a ".err" copy failed since the last question
    std::optional<IdentitaFile> inAssestamento_;  // a version no lease could vouch for, seen since
    std::int64_t assestamentoDa_ = 0;           // (monotonic ms)
    std::unique_ptr<FolderWatch> scrittori_;    // the exchange folder, following writers
    std::string cartellaOsservata_;
    std::optional<IdentitaFile> ripristinato_;  // the identity a failed deletion put the receipt back with
    std::optional<bool> cartellaPresente_;      // the exchange folder at the last look
    std::optional<IdentitaFile> conservato_;    // the receipt the ".err" copy was made from
    std::optional<IdentitaFile> fallito_;       // the receipt that failed in this poll cycle
    std::optional<RisultatoInSospeso> mancante_;  // the current receipt's unwritten result
    std::optional<RisultatoInSospeso> sospeso_;   // a receipt left until its result is written
    ExecutionJournal::Receipt improntaCorrente_;  // the bytes of the current receipt
    std::optional<ExecutionJournal::Entry> esecuzione_;  // the current receipt reached the register
    // What the journal says of the current receipt, when it asks the pending question.
    JournalRules::Verdict verdetto_ = JournalRules::Verdict::New;
    // The receipt found at start-up, until it has been opened and judged as left by a previous run.
    std::optional<IdentitaFile> pendenteAllAvvio_;
    // Its verdict, when start-up could not open it: the bytes it read (none: unreadable) and
    // the answer.
    std::optional<std::pair<ExecutionJournal::Receipt, JournalRules::Answer>> giudizioAllAvvio_;
    // The receipt the server put back from where it had set it aside.
    std::optional<IdentitaFile> riportato_;
    bool risultatoConservato_ = false;  // the result file found beside it stays as it is
    std::string testoPendente_;  // the pending question as it was asked
    bool avvio_ = false;         // start-up is looking at a receipt left by a previous run
    // A receipt the operator chose to run again although the journal knows it: kept after it
    // failed, or let run after the pending question.
    std::optional<IdentitaFile> ripreso_;
};

}  // namespace q2
