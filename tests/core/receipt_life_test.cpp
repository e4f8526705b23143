// The receipt's life on its own, without a window: a table of what the journal holds and
// the file under the receipt's name (state), what happens (found at start, or at a look of
// the poll cycle), and what comes of it (printed or not, the answer the till finds, the
// question asked, where the receipt stands afterwards).
#include "core/receipt_life.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/execution_journal.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/operator_ui.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::TestContext;
using Entry = ExecutionJournal::Entry;
using JState = ExecutionJournal::State;
using Stage = ReceiptLife::Stage;

// The register answers; the poll interval is the configured one.
class ConnectedWindow : public ReceiptLife::Window {
public:
    bool registerConnected() const override { return true; }
    bool checkRegisterForReceipt() override { return true; }
    std::string checkFailure() const override { return ""; }
    std::int64_t pollIntervalMs() const override { return 50; }
    bool closeRequested() const override { return closing; }
    bool closing = false;  // the operator has asked to end the program
};

struct Faults {
    explicit Faults(files::FaultsForTests f) { files::faultsForTests() = std::move(f); }
    ~Faults() { files::faultsForTests() = {}; }
};

const std::string kCoffee = "N,1\r\nR,1,1.00,CAFFE,R1\r\nT,1.00,CONTANTE\r\n-\r\n";
const std::string kDone = "VER=1.0\r\nRESULT= 0\r\n";
const std::string kFailed = "VER=1.0\r\nRESULT= 1\r\n";
const std::string kPlainQuestion = "Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?";
const std::string kDoubtQuestion =
    "Risulta uno scontrino pendente.\r\nUno scontrino con lo stesso contenuto è già stato inviato al registratore e "
    "non si può stabilire se sia questo: potrebbe essere già stato stampato.\r\nSi desidera annullare l'emissione "
    "dello scontrino?";
const std::string kBegunQuestion =
    "Risulta uno scontrino pendente.\r\nEra in esecuzione quando il server si è fermato: potrebbe essere stato "
    "stampato in parte.\r\nSi desidera annullare l'emissione dello scontrino?";

std::string oneLine(const std::string& question) {
    std::string line = cp(question);
    for (auto at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) line.replace(at, 2, " ");
    return "VER=1.0\r\nRESULT= 1\r\nMSG=" + line + "\r\n";
}

// What the journal holds before the event.
enum class Journal {
    None,        // no journal at all
    Emptied,     // a record failed: emptied, not consulted
    Whole,       // written whole, nothing of this coffee
    Running,     // the coffee's file under way
    Done,        // the coffee's file executed (RESULT= 0)
    Removed,     // the coffee's file executed, removed and recorded so
    Cancelled,   // the coffee's file cancelled at the pending question, never begun, and removed
    Refused,     // the coffee's file refused with nothing sent (the register away), the till told so
};

// The file under the receipt's name at the event, against the file the journal recorded.
enum class Found {
    Same,      // the recorded file itself
    Touched,   // the recorded file, its time changed alone
    Copy,      // another file with the same bytes and time (cp -p, a template, one clock tick)
    SetAside,  // the recorded file, set aside by a deletion: start-up puts it back
    NewAside,  // another file with its bytes set aside by a deletion, the recorded one gone
};

enum class Event { Start, Look };

struct Row {
    const char* name;
    Journal journal;
    Found found;
    Event event;
    bool operatorPresent;
    std::string asked;     // the pending question asked ("": none); an operator answers Yes
    Stage afterEvent;      // where the life stands right after the event (start-up, or the first look)
    int printed;           // sale lines sent
    std::vector<std::string> answers;  // the result files the till finds, in order
    bool stays;            // the receipt file is still there
    Stage after;           // where the life stands
    std::function<int(const std::string&)> writeError{};  // of the whole-file writes
    bool noLease = false;  // another account's file: no lease, no writer seen
    // What else goes wrong, and the boxes the operator answers meanwhile.
    std::function<void(TestContext&)> setUp{};
    std::function<int(const std::string&)> unlinkError{};
    std::function<int(const std::string&)> openError{};
    // Then the till writes its next sale, another coffee, and the poll cycle looks once: it is
    // printed and answered, and nothing of the receipt before is taken for it.
    bool next = false;
    // The result files the till finds then (none given: the next sale's answer alone).
    std::vector<std::string> nextAnswers{};
};

const std::string kNextCoffee = "N,1\r\nR,1,1.20,CAFFE DECAF,R1\r\nT,1.20,CONTANTE\r\n-\r\n";

int failsOn(const std::string& path, const std::string& ending) { return path.ends_with(ending) ? ENOSPC : 0; }
// The receipt, and whatever a deletion sets it aside as, cannot be unlinked.
int receiptStays(const std::string& path) { return path.find("SCONTR1.TXT") != std::string::npos ? EACCES : 0; }

const Row kRows[] = {
    {"a look, nothing recorded: a new sale", Journal::Whole, Found::Same, Event::Look, false, "", Stage::None, 1,
     {kDone}, false, Stage::None},
    // Two receipts with the same bytes are two sales: only the recorded file itself, never
    // removed and on its inode, is answered from the journal; times prove nothing.
    {"a look after a recorded removal, the same bytes and time (cp -p): a new sale", Journal::Removed, Found::Copy,
     Event::Look, false, "", Stage::None, 1, {kDone}, false, Stage::None},
    {"at start after a recorded removal, the same bytes and time (cp -p): a new sale", Journal::Removed,
     Found::Copy, Event::Start, false, "", Stage::None, 1, {kDone}, false, Stage::None},
    {"a look, executed and touched while its answer waits: answered again, not printed", Journal::Done,
     Found::Touched, Event::Look, false, "", Stage::None, 0, {kDone}, false, Stage::None},
    {"at start, executed and touched: answered again, not printed", Journal::Done, Found::Touched, Event::Start,
     false, "", Stage::None, 0, {kDone}, false, Stage::None},
    {"at start, executed, another file with its bytes and time: asked", Journal::Done, Found::Copy, Event::Start,
     false, kDoubtQuestion, Stage::None, 0, {oneLine(kDoubtQuestion)}, false, Stage::None},
    {"at start, under way, another file with its bytes and time: asked", Journal::Running, Found::Copy,
     Event::Start, false, kDoubtQuestion, Stage::None, 0, {oneLine(kDoubtQuestion)}, false, Stage::None},
    // Set aside by a deletion after its answer was taken: removed where it lies at start, never
    // put back under the name; nobody waits for an answer, none is written.
    {"at start, executed and set aside: removed where it lies, no answer", Journal::Done, Found::SetAside,
     Event::Start, false, "", Stage::None, 0, {}, false, Stage::None},
    {"at start, a new file set aside, the executed one gone: asked", Journal::Done, Found::NewAside, Event::Start,
     false, kDoubtQuestion, Stage::None, 0, {oneLine(kDoubtQuestion)}, false, Stage::None},
    // An earlier coffee cancelled at the question with nothing sent: another file with its
    // bytes is not said to have gone to the register.
    {"at start after a cancelled, never begun coffee, an operator: the plain question", Journal::Cancelled,
     Found::Copy, Event::Start, true, kPlainQuestion, Stage::None, 0, {oneLine(kPlainQuestion)}, false, Stage::None},
    {"at start after a cancelled, never begun coffee, nobody there: run", Journal::Cancelled, Found::Copy,
     Event::Start, false, "", Stage::None, 1, {kDone}, false, Stage::None},
    // Refused with nothing sent and the till told so, found again at a start where an operator
    // can answer: the question says what the till was told; the operator's No never prints it.
    {"at start, refused and the till told so, an operator's No: never printed, it stays", Journal::Refused,
     Found::Same, Event::Start, true, "", Stage::NotRemoved, 0,
     {"VER=1.0\r\nRESULT= 1\r\nMSG=Registratore sconnesso\r\n"}, true, Stage::NotRemoved, {}, false,
     [](TestContext& t) {
         t.ui.expect(cp("Lo scontrino non è andato a buon fine: al client è stato risposto RESULT= 1 (Registratore "
                        "sconnesso) e non viene eseguito di nuovo.\r\nSi desidera annullare l'emissione dello "
                        "scontrino?"),
                     IDNO, "poll.cancel-receipt");
     }},
    {"at start, executed: answered again", Journal::Done, Found::Same, Event::Start, false, "", Stage::None, 0, {kDone},
     false, Stage::None},
    {"at start, executed, its answer cannot be written: it stays", Journal::Done, Found::Same, Event::Start, false, "",
     Stage::AwaitingAnswer, 0, {}, true, Stage::AwaitingAnswer,
     [](const std::string& p) { return failsOn(p, "RESULT1.RES"); }},
    {"at start, under way, nobody there: cancelled with the question", Journal::Running, Found::Same, Event::Start,
     false, kBegunQuestion, Stage::None, 0, {oneLine(kBegunQuestion)}, false, Stage::None},
    {"at start, the journal emptied: asked", Journal::Emptied, Found::Same, Event::Start, false, kPlainQuestion,
     Stage::None, 0, {oneLine(kPlainQuestion)}, false, Stage::None},
    {"at start, no journal: asked", Journal::None, Found::Same, Event::Start, false, kPlainQuestion, Stage::None, 0,
     {oneLine(kPlainQuestion)}, false, Stage::None},
    {"at start, never begun, nobody there: run", Journal::Whole, Found::Same, Event::Start, false, "", Stage::None, 1,
     {kDone}, false, Stage::None},
    {"at start, never begun, an operator: asked", Journal::Whole, Found::Same, Event::Start, true, kPlainQuestion,
     Stage::None, 0, {oneLine(kPlainQuestion)}, false, Stage::None},
    // Another account's file: not opened at start, judged there all the same; the journal
    // made whole afterwards does not make it "never begun".
    {"at start, another account's, no journal: asked once opened", Journal::None, Found::Same, Event::Start, false,
     kPlainQuestion, Stage::Pending, 0, {oneLine(kPlainQuestion)}, false, Stage::None, {}, true},
    {"at start, another account's, emptied journal: asked once opened", Journal::Emptied, Found::Same, Event::Start,
     false, kPlainQuestion, Stage::Pending, 0, {oneLine(kPlainQuestion)}, false, Stage::None, {}, true},
    // What a receipt leaves behind when its life goes wrong: the stage it ends in, and the
    // next sale treated as new all the same.
    // Its removal recorded, the file aside cannot be unlinked: it stays aside, out from under
    // the name (the till has read its answer), never put back, run or answered again.
    {"a look, answered but its removal aside fails: it stays aside, the name free", Journal::Whole, Found::Same,
     Event::Look, false, "", Stage::None, 1, {kDone}, false, Stage::None, {}, false, {}, receiptStays},
    {"a look, its removal aside failed, the till's next sale: it runs", Journal::Whole, Found::Same, Event::Look,
     false, "", Stage::None, 1, {kDone}, false, Stage::None, {}, false, {}, receiptStays, {}, true},
    // The answer it is owed comes first, once it can be written, then the next sale's.
    {"a look, its answer cannot be written: it waits for it, then the next sale runs", Journal::Whole, Found::Same,
     Event::Look, false, "", Stage::AwaitingAnswer, 1, {}, true, Stage::AwaitingAnswer,
     [](const std::string& p) { return failsOn(p, "RESULT1.RES"); }, false, {}, {}, {}, true, {kDone, kDone}},
    {"a look, the sale fails, the operator keeps it: resumed; the next sale runs", Journal::Whole, Found::Same,
     Event::Look, true, "", Stage::Resumed, 2, {kFailed, kDone}, false, Stage::None, {}, false,
     [](TestContext& t) {
         t.reg.errors["InviaRiga"].push_back(RunError(8010, "The device is not available"));
         t.ui.expect("", IDOK, "error.inform");
         t.ui.expect("", IDNO, "poll.cancel-receipt");
     },
     {}, {}, true},
    {"a look, the receipt cannot be opened: answered once, left until it changes; the next sale runs",
     Journal::Whole, Found::Same, Event::Look, false, "", Stage::Unopenable, 0,
     {"VER=1.0\r\nRESULT= 1\r\nMSG=Impossibile aprire il file dello scontrino: Permission denied\r\n"}, true, Stage::Unopenable, {},
     false, [](TestContext& t) { t.ui.expect("", IDOK, "error.inform"); }, {},
     [](const std::string& p) { return p.ends_with("SCONTR1.TXT") ? EACCES : 0; }, true},
    // Silent, its ".err" copy cannot be written: it stays for the same question, never run again.
    {"silent, the sale fails and its copy cannot be kept: it waits to be asked again", Journal::Whole, Found::Same,
     Event::Look, false, "", Stage::AskAgain, 1, {kFailed}, true, Stage::AskAgain,
     [](const std::string& p) { return failsOn(p, ".err"); }, false,
     [](TestContext& t) {
         t.ctx.cfg.CfgSilent = true;
         t.reg.errors["InviaRiga"].push_back(RunError(8010, "The device is not available"));
     },
     {}, {}, true},
};

// The journal's entry of the receipt file `name` holding `bytes`, as the server records it
// when it begins the file (its state to be set).
// The till takes the answer the server wrote, if any: its text goes to `answers`.
void takeAnswer(TestContext& t, std::vector<std::string>& answers) {
    if (!t.tmp.exists("exchange/RESULT1.RES")) return;
    answers.push_back(t.tmp.read("exchange/RESULT1.RES"));
    std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
}

Entry entryOf(const std::string& name, const std::string& bytes) {
    const auto id = files::identityOf(name);
    Entry e;
    e.path = name;
    e.receipt = ExecutionJournal::Receipt::of(bytes);
    e.modifiedNs = id->modifiedNs;
    e.begunNs = id->modifiedNs + 40'000'000;
    e.fileSystem = id->fileSystem;
    e.inode = static_cast<std::uint64_t>(id->inode);
    return e;
}

TEST(ReceiptLife, WhatComesOfAReceiptFile) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        TestContext t;
        t.ctx.cfg.CfgSyncMode = true;
        t.ui.present = r.operatorPresent;
        ConnectedWindow window;
        ReceiptLife life(t.ctx, window);
        std::vector<std::string> answers;
        // The till takes each answer the moment the server waits for it.
        const auto take = [&] { takeAnswer(t, answers); };
        t.pump.add(take);

        t.writeReceipt(kCoffee);
        const std::string& name = t.ctx.FileScontrino;
        Entry e = entryOf(name, kCoffee);
        // Another file with the coffee's bytes and time, made while the recorded file still
        // holds its inode.
        const auto copy = [&](const std::string& to) {
            t.tmp.write("exchange/copia.txt", kCoffee);
            const struct timespec times[2] = {{0, UTIME_OMIT},
                                              {static_cast<time_t>(e.modifiedNs / 1'000'000'000LL),
                                               static_cast<long>(e.modifiedNs % 1'000'000'000LL)}};
            ASSERT_EQ(::utimensat(AT_FDCWD, t.tmp.file("exchange/copia.txt").c_str(), times, 0), 0);
            std::filesystem::rename(t.tmp.file("exchange/copia.txt"), to);
        };
        const std::string aside = name + ".q2-rimozione.00000000000000000001.1.0";
        if (r.found == Found::Copy) copy(t.tmp.file("exchange/SCONTR1.TXT.nuovo"));
        if (r.found == Found::NewAside) {
            // A new file has its own time: with the recorded one's it could be a copy of it.
            copy(aside);
            std::filesystem::last_write_time(aside, std::filesystem::last_write_time(aside) + std::chrono::seconds(1));
        }
        ExecutionJournal journal(t.programDir, 1);
        if (r.journal != Journal::None) journal.start();
        switch (r.journal) {
            case Journal::None:
            case Journal::Whole: break;
            case Journal::Emptied: t.tmp.write("prog/ESECUZIONI1.TXT", ""); break;
            case Journal::Running: e.state = JState::Running; journal.record(e); break;
            case Journal::Done: e.state = JState::Done; journal.record(e); break;
            case Journal::Refused:
                e.state = JState::Done;
                e.begunNs = 0;
                e.result = 1;
                e.message = "Registratore sconnesso";
                journal.record(e);
                break;
            case Journal::Removed:
            case Journal::Cancelled:
                // Recorded as the server records it, then marked removed once its file went.
                e.state = JState::Done;
                if (r.journal == Journal::Cancelled) e.begunNs = 0;
                journal.record(e);
                std::filesystem::remove(name);
                journal.forget(name, e);
                break;
        }
        switch (r.found) {
            case Found::Same: break;
            case Found::Touched:
                std::filesystem::last_write_time(name, std::filesystem::last_write_time(name) + std::chrono::seconds(3));
                break;
            case Found::Copy: std::filesystem::rename(t.tmp.file("exchange/SCONTR1.TXT.nuovo"), name); break;
            case Found::SetAside: std::filesystem::rename(name, aside); break;
            case Found::NewAside: std::filesystem::remove(name); break;
        }
        if (!r.asked.empty()) t.ui.expect(cp(r.asked), IDYES, "startup.pending-receipt");
        if (r.setUp) r.setUp(t);

        {
            Faults faults({.noLease = r.noLease,
                           .noWriterEvents = r.noLease,
                           .openError = r.openError,
                           .unlinkError = r.unlinkError,
                           .writeError = r.writeError});
            if (r.event == Event::Start) {
                // As start-up does: what a deletion set aside is taken up where it lies, the
                // receipt is judged and the journal made whole, then the receipt looked at.
                life.preparaAvvio();
                // The answered receipt aside never comes under the name.
                EXPECT_EQ(life.ScontrinoInAttesaAllAvvio(), r.found != Found::SetAside);
                EXPECT_EQ(life.stage(), r.afterEvent);
            } else {
                life.ElaboraScontrino();
                EXPECT_EQ(life.stage(), r.afterEvent);
                take();
                t.clock.advance(1.0);
            }
            // The poll cycle, until the receipt has gone its way (one quiet enough to be read
            // without a lease needs a few seconds).
            for (int i = 0; i < 8 && t.tmp.exists("exchange/SCONTR1.TXT"); ++i) {
                life.ElaboraScontrino();
                take();
                t.clock.advance(1.0);
            }

            EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), static_cast<std::size_t>(r.printed));
            EXPECT_EQ(answers, r.answers) << t.logText();
            if (r.answers.empty()) {
                EXPECT_FALSE(t.tmp.exists("exchange/RESULT1.RES"));
            }
            EXPECT_EQ(t.tmp.exists("exchange/SCONTR1.TXT"), r.stays) << t.logText();
            EXPECT_EQ(life.stage(), r.after);
            EXPECT_TRUE(t.ui.allAnswered()) << "the question was not asked";
            // Nothing set aside is left behind, but the file whose removal aside failed.
            EXPECT_EQ(files::setAsideFor(name).size(), r.unlinkError ? 1u : 0u);
            // What the journal answered was the file itself.
            if (r.journal == Journal::Done && r.found != Found::SetAside && r.asked.empty()) {
                EXPECT_NE(t.logText().find("non viene eseguito di nuovo"), std::string::npos) << t.logText();
            }
            if (r.found == Found::SetAside) {
                EXPECT_NE(t.logText().find("nessun risultato scritto"), std::string::npos) << t.logText();
            }
            // Only a receipt the whole journal shows never began runs unasked at start.
            EXPECT_EQ(t.logText().find("mai iniziato: viene eseguito come nuovo") != std::string::npos,
                      r.event == Event::Start && r.printed > 0);
        }
        if (!r.next) continue;

        // The till has given up on the receipt before and writes its next sale under the name.
        answers.clear();
        t.writeReceiptRenamed(kNextCoffee);
        life.ElaboraScontrino();
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), static_cast<std::size_t>(r.printed + 1)) << t.logText();
        EXPECT_EQ(answers, r.nextAnswers.empty() ? std::vector<std::string>{kDone} : r.nextAnswers) << t.logText();
        EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT")) << t.logText();
        EXPECT_EQ(life.stage(), Stage::None);
    }
}

// The exchange folder full: the result of a sale cannot be written, and the till takes the
// receipt back (or puts its next one in its place) before space comes back. An answer owed for
// a receipt that reached the register is written once it can be, and only then is any other
// receipt taken; the answer of one refused before it reached the register goes with its file.
TEST(ReceiptLife, AnAnswerOwedForAPrintedReceiptIsWrittenOnceItCanBe) {
    struct Case {
        const char* name;
        bool refused;       // refused before it reached the register
        bool nextInPlace;   // the till puts its next sale under the name
        int printedBefore;  // sale lines sent before space comes back
        std::vector<std::string> answers;  // the result files the till finds once it has
        // The sale fails after its first line reached the register, and its ".err" copy
        // cannot be written either: it stays for the same question, its answer still owed.
        bool keptForQuestion = false;
        // The server stops (or is killed) once the receipt is withdrawn, and starts again
        // before space comes back: a new life on the same journal, start-up's look first.
        bool restart = false;
    };
    const Case cases[] = {
        {"printed, taken back", false, false, 1, {kDone}},
        {"printed, the next sale in its place", false, true, 1, {kDone, kDone}},
        {"refused, taken back", true, false, 0, {}},
        {"failed once printing, kept for the question, the next sale in its place", false, true, 1, {kFailed, kDone},
         true},
        {"failed once printing, kept for the question, taken back", false, false, 1, {kFailed}, true},
        {"printed, taken back, restarted", false, false, 1, {kDone}, false, true},
        {"printed, the next sale in its place, restarted", false, true, 1, {kDone, kDone}, false, true},
        {"refused, taken back, restarted", true, false, 0, {}, false, true},
        {"failed once printing, kept for the question, taken back, restarted", false, false, 1, {kFailed}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        t.ctx.cfg.CfgSyncMode = true;
        t.ctx.cfg.CfgSilent = true;
        ConnectedWindow window;
        std::optional<ReceiptLife> running(std::in_place, t.ctx, window);
        ReceiptLife* life = &*running;
        ExecutionJournal(t.programDir, 1).start();
        std::vector<std::string> answers;
        t.pump.add([&] { takeAnswer(t, answers); });
        bool full = true;
        Faults faults({.writeError = [&](const std::string& p) {
            return full && (p.ends_with("RESULT1.RES") || (c.keptForQuestion && p.ends_with(".err"))) ? ENOSPC : 0;
        }});
        if (c.keptForQuestion) t.reg.errors["InviaRiga"].push_back(RunError(8010, "The device is not available"));

        t.writeReceipt(c.refused ? "N,1\r\nR,0,2.50,ACQUA,R1\r\n-\r\n" : kCoffee);
        life->ElaboraScontrino();
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), c.refused ? 0u : 1u);
        EXPECT_TRUE(t.tmp.exists("exchange/SCONTR1.TXT")) << "it waits for its answer";
        EXPECT_EQ(life->stage(), c.keptForQuestion ? Stage::AskAgain : Stage::AwaitingAnswer);

        std::filesystem::remove(t.tmp.file("exchange/SCONTR1.TXT"));
        if (c.nextInPlace) t.writeReceiptRenamed(kNextCoffee);
        if (c.restart) {
            // Nobody at the server: the next sale, found at start and never begun, runs unasked.
            t.ui.present = false;
            t.ctx.scontrino.release();
            running.emplace(t.ctx, window);
            life = &*running;
            life->preparaAvvio();
            life->ScontrinoInAttesaAllAvvio();
            EXPECT_EQ(life->stage(), c.refused ? (c.nextInPlace ? Stage::Pending : Stage::None) : Stage::AwaitingAnswer)
                << t.logText();
        }
        // Each look tries the answer again; while the folder stays full that costs no record.
        const std::uint64_t syncsBefore = q2::files::syncsSoFar();
        for (int i = 0; i < 3; ++i) {
            life->ElaboraScontrino();
            t.clock.advance(1.0);
        }
        EXPECT_EQ(q2::files::syncsSoFar(), syncsBefore) << "nothing synced while the folder stays full";
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), static_cast<std::size_t>(c.printedBefore))
            << "no other receipt before the answer owed";

        full = false;
        for (int i = 0; i < 3; ++i) {
            life->ElaboraScontrino();
            t.clock.advance(1.0);
        }
        ASSERT_EQ(answers.size(), c.answers.size()) << t.logText();
        for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], c.answers[i]) << i;
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), static_cast<std::size_t>(c.printedBefore + (c.nextInPlace ? 1 : 0)));
        EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
        EXPECT_EQ(life->stage(), Stage::None);
        // Written once: nothing owed is left for a later start.
        running.emplace(t.ctx, window);
        running->preparaAvvio();
        EXPECT_FALSE(running->ScontrinoInAttesaAllAvvio());
        EXPECT_EQ(running->stage(), Stage::None);
    }
}

// A till on its own context (SYNCMODE=1), a register that answers, and the answers the till
// takes as they appear.
struct Till {
    explicit Till(bool operatorPresent) {
        t.ctx.cfg.CfgSyncMode = true;
        t.ui.present = operatorPresent;
        t.pump.add([this] { takeAnswer(t, answers); });
    }
    TestContext t;
    ConnectedWindow window;
    std::vector<std::string> answers;
};

// What start-up learned of the receipt it found stays in the journal it makes whole, until that
// receipt has gone its way: a receipt nothing told about (no journal, or one emptied after a
// failed record) is asked about again at the next start, whatever stopped the first one before
// it was dealt with (a stop while its question waited, a kill while another account's file
// settled), never run unasked as one the journal shows never begun.
TEST(ReceiptLife, WhatStartUpLearnedOfAReceiptStaysUntilItHasGoneItsWay) {
    struct Case {
        const char* name;
        bool journalThere;  // emptied (else missing)
        bool noLease;       // another account's file, not opened in the first run
    };
    const Case cases[] = {
        {"no journal, stopped while its question waited", false, false},
        {"journal emptied, stopped while its question waited", true, false},
        {"journal emptied, another account's file killed while it settled", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Till till(false);
        TestContext& t = till.t;
        ConnectedWindow& window = till.window;
        std::vector<std::string>& answers = till.answers;
        t.writeReceipt(kCoffee);
        if (c.journalThere) t.tmp.write("prog/ESECUZIONI1.TXT", "");
        {
            Faults faults({.noLease = c.noLease, .noWriterEvents = c.noLease});
            ReceiptLife first(t.ctx, window);
            first.preparaAvvio();
            // The run ends here, before the receipt is dealt with.
        }
        ExecutionJournal journal(t.programDir, 1);
        EXPECT_TRUE(journal.reliable());
        ASSERT_EQ(journal.entries().size(), 1u);
        EXPECT_EQ(journal.entries()[0].state, JState::Found);

        t.ctx.scontrino.release();
        ReceiptLife second(t.ctx, window);
        t.ui.expect(cp(kPlainQuestion), IDYES, "startup.pending-receipt");
        second.preparaAvvio();
        EXPECT_TRUE(second.ScontrinoInAttesaAllAvvio());
        for (int i = 0; i < 3 && t.tmp.exists("exchange/SCONTR1.TXT"); ++i) second.ElaboraScontrino();
        EXPECT_TRUE(t.ui.allAnswered()) << t.logText();
        EXPECT_TRUE(t.reg.callsOf("InviaRiga").empty()) << t.logText();
        EXPECT_EQ(answers, std::vector<std::string>{oneLine(kPlainQuestion)});
        EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
        // Gone its way: the same bytes again are a new sale.
        t.writeReceipt(kCoffee);
        second.ElaboraScontrino();
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), 1u) << t.logText();
    }
}

// The removal of a receipt is in the journal before the file goes: once the file has its
// hidden second name on disk, and before the receipt's name is freed and the file unlinked. A
// crash after the unlink never leaves an entry naming an inode number that the till's next file
// may be given; a power cut that takes back the freeing of the name leaves the file beside its
// hidden name, for the name aside the record gives.
TEST(ReceiptLife, TheRemovalIsInTheJournalBeforeTheFileGoes) {
    Till till(true);
    TestContext& t = till.t;
    ConnectedWindow& window = till.window;
    std::vector<std::string>& answers = till.answers;
    ExecutionJournal(t.programDir, 1).start();
    ReceiptLife life(t.ctx, window);
    bool looked = false;
    life.eliminaFile = [&](const std::string& name, const files::Identity& read, const std::function<void()>& before) {
        return files::removeIfSame(name, read, nullptr, nullptr, [&] {
            before();
            looked = true;
            EXPECT_TRUE(files::setAsideFor(name).empty()) << "the name freed only once the removal is recorded";
            const auto links = files::removalLinksFor(name);
            ASSERT_EQ(links.size(), 1u) << "not removed yet";
            EXPECT_TRUE(files::sameFile(files::identityOf(name).value(), files::identityOf(links.front()).value()));
            const ExecutionJournal onDisk(t.programDir, 1);
            ASSERT_FALSE(onDisk.entries().empty());
            EXPECT_EQ(onDisk.entries().back().state, JState::Removed);
            EXPECT_EQ(onDisk.entries().back().message, files::asideOfRemovalLink(links.front()));
        });
    };
    t.writeReceipt(kCoffee);
    life.ElaboraScontrino();
    EXPECT_TRUE(looked);
    EXPECT_EQ(answers, std::vector<std::string>{kDone});
    EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_TRUE(files::setAsideFor(t.ctx.FileScontrino).empty());

    // A removal that then fails, once recorded, leaves the file where it lies aside, the name
    // free for the till (which has read its answer): never back under the name, never run or
    // answered again; it goes from there once it can.
    {
        Faults faults({.unlinkError = receiptStays});
        t.writeReceipt(kNextCoffee);
        life.ElaboraScontrino();
        EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
        ASSERT_EQ(files::setAsideFor(t.ctx.FileScontrino).size(), 1u);
        const ExecutionJournal onDisk(t.programDir, 1);
        ASSERT_FALSE(onDisk.entries().empty());
        EXPECT_EQ(onDisk.entries().back().state, JState::Removed);
        EXPECT_EQ(onDisk.entries().back().receipt, ExecutionJournal::Receipt::of(kNextCoffee));
        EXPECT_EQ(onDisk.entries().back().message, files::setAsideFor(t.ctx.FileScontrino).front());
    }
    // The next poll tick.
    life.riportaScontriniMessiDaParte();
    EXPECT_TRUE(files::setAsideFor(t.ctx.FileScontrino).empty());
    EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_EQ(answers, (std::vector<std::string>{kDone, kDone}));
    EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), 2u);
}

// A record that cannot be appended on a full disk is written with the whole journal, into a
// new file that takes the old one's place: every record stays, and the journal still vouches.
// Where even that cannot be written, the journal is emptied, which frees its blocks: that
// record is then the first the journal holds, so that what it says of the receipt's file is
// still so after a restart (the journal no longer vouches that a receipt was never begun).
TEST(ReceiptLife, ARecordThatFailsOnAFullDiskIsWrittenWithTheWholeJournalOrFirstOfTheEmptiedOne) {
    for (const int failing : {1, 2}) {
        const bool emptied = failing == 2;
        SCOPED_TRACE(emptied ? "the whole journal cannot be written either" : "the whole journal written");
        Till till(true);
        TestContext& t = till.t;
        ExecutionJournal(t.programDir, 1).start();
        ReceiptLife life(t.ctx, till.window);
        int writes = 0;
        Faults faults({.writeError = [&](const std::string& p) {
            return p.ends_with("ESECUZIONI1.TXT") && ++writes <= failing ? ENOSPC : 0;
        }});
        bool looked = false;
        life.eliminaFile = [&](const std::string& name, const files::Identity& read,
                               const std::function<void()>& before) {
            return files::removeIfSame(name, read, nullptr, nullptr, [&] {
                looked = true;
                const ExecutionJournal onDisk(t.programDir, 1);
                EXPECT_EQ(onDisk.reliable(), !emptied);
                EXPECT_TRUE(onDisk.truthful());
                const std::string text = t.tmp.read("prog/ESECUZIONI1.TXT");
                EXPECT_EQ(text.starts_with("in corso\t"), emptied) << text;
                EXPECT_NE(text.find("in corso\t"), std::string::npos) << text;
                EXPECT_NE(text.find("\neseguito\t"), std::string::npos) << text;
                before();
            });
        };
        t.writeReceipt(kCoffee);
        life.ElaboraScontrino();
        EXPECT_TRUE(looked);
        EXPECT_EQ(till.answers, std::vector<std::string>{kDone});
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), 1u);
    }
}

// The server's own file put back at start goes unanswered; once it has gone, a new file that
// the file system gives the inode number it freed (and, without birth times, looks the same in
// every other way) is the till's next sale, printed and answered.
TEST(ReceiptLife, TheNextCoffeeOnTheInodeOfAFilePutBackIsANewSale) {
    Faults faults({.noBirthTimes = true});
    Till till(false);
    TestContext& t = till.t;
    ConnectedWindow& window = till.window;
    std::vector<std::string>& answers = till.answers;
    const std::string& name = t.ctx.FileScontrino;
    t.writeReceipt(kCoffee);
    Entry e = entryOf(name, kCoffee);
    e.state = JState::Removed;
    {
        ExecutionJournal journal(t.programDir, 1);
        journal.start();
        journal.record(e);
    }
    // Set aside by a deletion that a kill cut short.
    const auto before = files::identityOf(name).value();
    std::filesystem::rename(name, name + ".q2-rimozione.00000000000000000001.1.0");
    ReceiptLife life(t.ctx, window);
    life.preparaAvvio();
    life.ScontrinoInAttesaAllAvvio();
    EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(t.reg.callsOf("InviaRiga").empty());

    t.writeReceipt(kCoffee);
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(before.modifiedNs / 1'000'000'000LL),
                                       static_cast<long>(before.modifiedNs % 1'000'000'000LL)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    const auto now = files::identityOf(name).value();
    if (now.inode != before.inode) GTEST_SKIP() << "the file system gave the new file another inode";
    life.ElaboraScontrino();
    EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), 1u) << t.logText();
    EXPECT_EQ(answers, std::vector<std::string>{kDone});
}

// The server killed: nothing more of it runs. Thrown from a fault hook where nothing between
// the hook and the caller cleans up; elsewhere a child process ends at once (killHere).
struct Killed {};
void killHere() { ::_exit(9); }
// Runs `run` in a child process: what it leaves on disk when a hook calls killHere() is what a
// kill there leaves. True when it was killed so.
bool killedIn(const std::function<void()>& run) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        run();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

// The coffee printed and answered, and the server killed in its removal, with the file set
// aside: whatever else goes wrong before the file has gone its way (a second kill, the folder
// copied to another file system, the journal emptied by a full disk, a copy-only folder), the
// coffee is never printed again and gets no second answer; where nothing tells what the file
// put back is, it is asked about.
TEST(ReceiptLife, AFileSetAsideIsNeverPrintedAgainAfterAnyFault) {
    enum class Fault {
        KilledInTheRemovalAside,   // killed before the unlink; the next start killed at the unlink where it lies
        KilledAsItIsRecordedGone,  // killed once set aside; the next start killed as it records the removal
        FolderCopied,              // killed before the unlink; the folder copied onto another file system
        JournalEmptied,            // killed once set aside; the till's next sale runs on a full program folder
        CopyOnly,                  // copy-only: killed before the unlink; the next start killed at the unlink
    };
    struct Case {
        const char* name;
        Fault fault;
        bool copyOnly;
        std::string asked;  // the pending question ("": none)
        int printed;        // sale lines sent, the first run's included
        std::vector<std::string> answers;  // the result files the till finds, the first run's included
    };
    const Case cases[] = {
        {"killed before the unlink, then in its removal where it lies", Fault::KilledInTheRemovalAside, false, "", 1,
         {kDone}},
        // Only without hard links is a file set aside before its removal is recorded: with them
        // it has its hidden second name, and the record, before the name is freed.
        {"copy-only, killed once set aside, then as its removal is recorded", Fault::KilledAsItIsRecordedGone, true,
         "", 1, {kDone}},
        {"killed before the unlink, the folder copied to a fresh file system", Fault::FolderCopied, false, "", 1,
         {kDone}},
        // What start-up learned of the file aside stands once a record empties the journal.
        {"killed once set aside, the journal emptied by a full disk", Fault::JournalEmptied, false, "", 2,
         {kDone, kDone}},
        // Never copied back under the name: nothing of the server's own ever stands there.
        {"copy-only, killed before the unlink, then in its removal where it lies", Fault::CopyOnly, true, "", 1,
         {kDone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Till till(false);
        TestContext& t = till.t;
        const std::string& name = t.ctx.FileScontrino;
        const auto aside = [&] {
            const auto all = files::setAsideFor(name);
            return all.empty() ? std::string() : all.front();
        };
        ExecutionJournal(t.programDir, 1).start();
        {
            const bool beforeRecord = c.fault == Fault::JournalEmptied || c.fault == Fault::KilledAsItIsRecordedGone;
            Faults faults({.noExclusiveRename = c.copyOnly,
                           .noHardLinks = c.copyOnly,
                           .afterSetAside = [&](const std::string&) {
                               if (beforeRecord) throw Killed{};
                           },
                           .unlinkError = [&](const std::string& p) -> int {
                               if (p.find(".q2-rimozione") != std::string::npos) throw Killed{};
                               return 0;
                           }});
            ReceiptLife first(t.ctx, till.window);
            t.writeReceipt(kCoffee);
            EXPECT_THROW(first.ElaboraScontrino(), Killed);
        }
        t.ctx.scontrino.release();
        ASSERT_FALSE(aside().empty());
        ASSERT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));

        switch (c.fault) {
            case Fault::KilledInTheRemovalAside:
            case Fault::KilledAsItIsRecordedGone:
            case Fault::CopyOnly: {
                const std::string from = aside();
                EXPECT_TRUE(killedIn([&] {
                    Faults faults({.noExclusiveRename = c.copyOnly,
                                   .noHardLinks = c.copyOnly,
                                   .unlinkError = [&](const std::string& p) {
                                       if (c.fault != Fault::KilledAsItIsRecordedGone && p == from) killHere();
                                       return 0;
                                   },
                                   .writeError = [&](const std::string& p) {
                                       if (c.fault == Fault::KilledAsItIsRecordedGone && p.ends_with("ESECUZIONI1.TXT"))
                                           killHere();
                                       return 0;
                                   }});
                    ReceiptLife second(t.ctx, till.window);
                    second.preparaAvvio();
                }));
                ASSERT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT")) << "nothing goes back under the name";
                ASSERT_EQ(aside(), from);
                break;
            }
            case Fault::FolderCopied: {
                // The same name, bytes and times on another inode, as cp -a leaves them.
                const std::string from = aside();
                struct stat st {};
                ASSERT_EQ(::stat(from.c_str(), &st), 0);
                const std::string copy = t.tmp.file("exchange/copia.tmp");
                std::filesystem::copy_file(from, copy);
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
                std::filesystem::remove(from);
                std::filesystem::rename(copy, from);
                // On another file system than the one the journal recorded (the test's folder
                // stays where it is: the records name the one it came from).
                std::vector<Entry> recorded = ExecutionJournal(t.programDir, 1).entries();
                std::filesystem::remove(t.tmp.file("prog/ESECUZIONI1.TXT"));
                ExecutionJournal moved(t.programDir, 1);
                moved.start();
                for (Entry& e : recorded) {
                    e.fileSystem += 1;
                    moved.record(e);
                }
                break;
            }
            case Fault::JournalEmptied: t.writeReceiptRenamed(kNextCoffee); break;
        }

        Faults faults({.noExclusiveRename = c.copyOnly,
                       .noHardLinks = c.copyOnly,
                       .writeError = [&](const std::string& p) {
                           return c.fault == Fault::JournalEmptied && p.ends_with("ESECUZIONI1.TXT") ? ENOSPC : 0;
                       }});
        if (!c.asked.empty()) t.ui.expect(cp(c.asked), IDYES, "startup.pending-receipt");
        ReceiptLife last(t.ctx, till.window);
        last.preparaAvvio();
        last.ScontrinoInAttesaAllAvvio();
        // The poll ticks: a file aside is taken up once the name is free, then the receipt is looked at.
        for (int i = 0; i < 8 && (t.tmp.exists("exchange/SCONTR1.TXT") || !aside().empty()); ++i) {
            last.riportaScontriniMessiDaParte();
            last.ElaboraScontrino();
            t.clock.advance(1.0);
        }
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), static_cast<std::size_t>(c.printed)) << t.logText();
        EXPECT_EQ(till.answers, c.answers) << t.logText();
        EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT")) << t.logText();
        EXPECT_TRUE(aside().empty()) << t.logText();
        EXPECT_TRUE(t.ui.allAnswered()) << t.logText();
        if (c.asked.empty()) {
            EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT.err")) << "no answer for a file no till wrote";
        }
    }
}

// A removal of the printed coffee aside that fails once it is recorded leaves it aside, never
// back under its name (the till has read its answer and may be writing its next receipt
// there); the restart removes it where it lies, never prints or answers it again.
TEST(ReceiptLife, ACoffeeWhoseRemovalFailsAsideStaysAsideAndGoesAtTheRestart) {
    Till till(false);
    TestContext& t = till.t;
    ExecutionJournal(t.programDir, 1).start();
    t.writeReceipt(kCoffee);
    {
        Faults faults({.unlinkError = [&](const std::string& p) {
            return p.find(".q2-rimozione") == std::string::npos ? 0 : EBUSY;
        }});
        ReceiptLife first(t.ctx, till.window);
        first.ElaboraScontrino();
    }
    t.ctx.scontrino.release();
    ASSERT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
    ASSERT_EQ(files::setAsideFor(t.ctx.FileScontrino).size(), 1u);

    ReceiptLife next(t.ctx, till.window);
    next.preparaAvvio();
    next.ScontrinoInAttesaAllAvvio();
    next.ElaboraScontrino();
    EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), 1u) << t.logText();
    EXPECT_EQ(till.answers, std::vector<std::string>{kDone}) << "one answer, never a second";
    EXPECT_NE(t.logText().find("rimosso dove si trovava"), std::string::npos) << t.logText();
    EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_TRUE(files::setAsideFor(t.ctx.FileScontrino).empty());
}

// Which stage may follow which, walked whole: every pair the life may take, and none other.
TEST(ReceiptLife, EachStageFollowsOnlyTheStagesItMay) {
    constexpr Stage kAll[] = {Stage::None,     Stage::Settling,       Stage::Pending,    Stage::Claimed,
                              Stage::Running,  Stage::Resumed,        Stage::AskAgain,   Stage::Answered,
                              Stage::AwaitingAnswer, Stage::NotRemoved, Stage::Unopenable};
    // A receipt read and held by its stage: a look may take that very file on from any of them.
    const std::vector<Stage> read = {Stage::Pending, Stage::Claimed, Stage::Resumed, Stage::AskAgain, Stage::Answered};
    const auto plus = [](std::vector<Stage> a, std::vector<Stage> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<Stage> every(std::begin(kAll), std::end(kAll));
    const auto allBut = [&](std::vector<Stage> not_) {
        std::vector<Stage> out;
        for (Stage s : kAll)
            if (std::find(not_.begin(), not_.end(), s) == not_.end()) out.push_back(s);
        return out;
    };
    struct Row {
        Stage to;
        std::vector<Stage> from;  // the stages it may follow
    };
    const Row rows[] = {
        {Stage::None, every},
        {Stage::Settling, allBut({Stage::Running, Stage::AwaitingAnswer})},
        {Stage::Pending, every},
        {Stage::Claimed, plus({Stage::None}, read)},
        {Stage::Running, {Stage::Claimed}},
        {Stage::Resumed, plus({Stage::None}, read)},
        {Stage::AskAgain, plus({Stage::None}, read)},
        {Stage::Answered, {Stage::Claimed, Stage::Running, Stage::Resumed, Stage::Answered, Stage::AwaitingAnswer}},
        {Stage::AwaitingAnswer, allBut({Stage::Running})},
        {Stage::NotRemoved, {Stage::None}},
        {Stage::Unopenable, plus({Stage::None}, read)},
    };
    std::size_t allowed = 0;
    for (const Row& r : rows) {
        for (Stage from : kAll) {
            const bool may = std::find(r.from.begin(), r.from.end(), from) != r.from.end();
            allowed += may ? 1 : 0;
            EXPECT_EQ(ReceiptLife::mayFollow(from, r.to), may)
                << static_cast<int>(from) << " -> " << static_cast<int>(r.to);
        }
    }
    // Nothing is sent but what was claimed; nothing answered goes back to be sent.
    EXPECT_FALSE(ReceiptLife::mayFollow(Stage::Answered, Stage::Running));
    EXPECT_FALSE(ReceiptLife::mayFollow(Stage::Resumed, Stage::Running));
    EXPECT_FALSE(ReceiptLife::mayFollow(Stage::Pending, Stage::Answered));
    EXPECT_FALSE(ReceiptLife::mayFollow(Stage::NotRemoved, Stage::Claimed));
    EXPECT_EQ(allowed, 72u);
}

// A step of the life asked for while the receipt is being sent (a look at the folder, the
// pending question answered No, as a handler run during the register's wait would ask) wants a
// change of stage the table refuses: it is logged by the stages' names and the step is cut
// short. The receipt, which may have reached the register, is never sent again: the next look
// (or the next start, if the server stops first) judges it as a start after a kill would, and
// asks the question that cancels a receipt under way, answered so with nobody at the server.
// The till's next sale then runs.
TEST(ReceiptLife, AChangeOfStageTheTableRefusesLeavesAReceiptUnderWayAsked) {
    struct Case {
        const char* name;
        std::function<void(ReceiptLife&, TestContext&)> duringTheRun;
        const char* refused;  // the change the log names
    };
    const Case cases[] = {
        {"a look at the folder", [](ReceiptLife& life, TestContext&) { life.ApriScontrino(); },
         "dallo stato Running allo stato Claimed"},
        {"the pending question, answered No",
         [](ReceiptLife& life, TestContext& t) {
             t.ui.expect("", IDNO, "startup.pending-receipt");
             life.ChiediScontrinoPendente();
         },
         "dallo stato Running allo stato Resumed"},
    };
    for (const Case& c : cases) {
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restart ? ", then a restart" : ", then the next look"));
            TestContext t;
            t.ctx.cfg.CfgSyncMode = true;
            ConnectedWindow window;
            std::optional<ReceiptLife> life(std::in_place, t.ctx, window);
            ExecutionJournal(t.programDir, 1).start();
            std::vector<std::string> answers;
            const auto take = [&] { takeAnswer(t, answers); };
            t.pump.add(take);
            bool asked = false;
            t.reg.onCall = [&](const std::string& member) {
                if (member == "InviaRiga" && !std::exchange(asked, true)) c.duringTheRun(*life, t);
            };

            t.writeReceipt(kCoffee);
            EXPECT_THROW(life->ElaboraScontrino(), ReceiptLife::StageFault);
            EXPECT_NE(t.logText().find(cp(std::string("non può passare ") + c.refused)), std::string::npos)
                << t.logText();
            EXPECT_EQ(life->stage(), Stage::None);
            EXPECT_TRUE(answers.empty());
            EXPECT_TRUE(t.ui.allAnswered());

            // Nobody at the server: the question that cancels a receipt under way, answered as
            // such, and nothing sent.
            t.ui.present = false;
            t.ui.expect(cp(kBegunQuestion), IDYES, "startup.pending-receipt");
            if (restart) {
                t.ctx.scontrino.release();
                life.emplace(t.ctx, window);
                life->preparaAvvio();
                EXPECT_TRUE(life->ScontrinoInAttesaAllAvvio());
            } else {
                life->ElaboraScontrino();
            }
            take();
            EXPECT_EQ(answers, std::vector<std::string>{oneLine(kBegunQuestion)}) << t.logText();
            EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), 1u);
            EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT")) << t.logText();
            EXPECT_TRUE(t.ui.allAnswered());

            // The till's next sale runs, once.
            t.writeReceiptRenamed(kNextCoffee);
            life->ElaboraScontrino();
            take();
            EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), 2u) << t.logText();
            EXPECT_EQ(answers, (std::vector<std::string>{oneLine(kBegunQuestion), kDone})) << t.logText();
            EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT")) << t.logText();
            EXPECT_EQ(life->stage(), Stage::None);
            EXPECT_TRUE(t.ui.allAnswered());
        }
    }
}

// The operator cancels a receipt found at start whose kept result file is its answer: it is
// answered like any other before it goes, never removed from the stage of a receipt still to
// be sent.
TEST(ReceiptLife, APendingReceiptCancelledIsAnsweredBeforeItGoes) {
    for (bool resultKept : {true, false}) {
        SCOPED_TRACE(resultKept ? "its result file kept beside it" : "answered with the question");
        Till till(true);
        TestContext& t = till.t;
        // No journal: nothing tells what became of it.
        t.writeReceipt(kCoffee);
        if (resultKept) t.tmp.write("exchange/RESULT1.RES", kDone);
        ReceiptLife life(t.ctx, till.window);
        std::optional<Stage> removedFrom;
        life.eliminaFile = [&](const std::string& name, const files::Identity& read, const std::function<void()>& before) {
            removedFrom = life.stage();
            return files::removeIfSame(name, read, nullptr, nullptr, before);
        };
        t.ui.expect(cp(kPlainQuestion), IDYES, "startup.pending-receipt");
        life.preparaAvvio();
        if (resultKept) {
            EXPECT_FALSE(life.RisultatoLasciatoVa());
        }
        EXPECT_TRUE(life.ScontrinoInAttesaAllAvvio());
        EXPECT_TRUE(t.ui.allAnswered());
        EXPECT_EQ(removedFrom, Stage::Answered);
        EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
        EXPECT_EQ(life.stage(), Stage::None);
    }
}

// A result file found at start beside a receipt that start-up could not open yet is kept for
// that receipt. The till takes it as that receipt's answer and takes the receipt back, then
// writes a new one with the same bytes (the question about it: the journal knows a receipt
// with those bytes, never removed): the new receipt gets its own answer, never the kept one's
// silence.
TEST(ReceiptLife, AResultFileKeptAtStartBelongsToTheReceiptBesideItNotToTheNext) {
    TestContext t;
    t.ctx.cfg.CfgSyncMode = true;
    t.ui.present = false;
    ConnectedWindow window;
    ReceiptLife life(t.ctx, window);
    std::vector<std::string> answers;
    t.pump.add([&] { takeAnswer(t, answers); });

    // Executed by the previous run, which stopped in the wait for the client.
    t.writeReceipt(kCoffee);
    const std::string& name = t.ctx.FileScontrino;
    Entry e = entryOf(name, kCoffee);
    e.state = JState::Done;
    e.result = 0;
    ExecutionJournal journal(t.programDir, 1);
    journal.start();
    journal.record(e);
    t.tmp.write("exchange/RESULT1.RES", kDone);

    // Another account's file: not opened at start.
    Faults faults({.noLease = true, .noWriterEvents = true});
    life.preparaAvvio();
    EXPECT_FALSE(life.RisultatoLasciatoVa()) << "the answer of the receipt beside it: kept";
    EXPECT_TRUE(life.ScontrinoInAttesaAllAvvio());
    EXPECT_EQ(life.stage(), Stage::Pending);

    // The till takes the kept answer as its receipt's and drops the receipt; its next sale has
    // the same bytes, on another inode.
    answers.push_back(t.tmp.read("exchange/RESULT1.RES"));
    std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
    t.tmp.write("exchange/copia.txt", kCoffee);
    std::filesystem::remove(name);
    std::filesystem::rename(t.tmp.file("exchange/copia.txt"), name);
    t.ui.expect(cp(kDoubtQuestion), IDYES, "startup.pending-receipt");
    for (int i = 0; i < 8 && t.tmp.exists("exchange/SCONTR1.TXT"); ++i) {
        life.ElaboraScontrino();
        t.clock.advance(1.0);
    }

    EXPECT_TRUE(t.ui.allAnswered()) << t.logText();
    EXPECT_TRUE(t.reg.callsOf("InviaRiga").empty());
    EXPECT_EQ(answers, (std::vector<std::string>{kDone, oneLine(kDoubtQuestion)})) << t.logText();
    EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_EQ(life.stage(), Stage::None);
}

// A receipt that failed in the poll cycle, at the cycle's end: the operator goes on (it stays
// for the next cycle), ends the program (the closing answer; it stays for the next run) or
// cancels it; in silent mode it is kept as its ".err" copy and removed. A receipt no longer
// there, or another one in its place, leaves only the choice between going on and ending.
TEST(ReceiptLife, TheEndOfAFailedReceipt) {
    const std::string notAllowed = "VER=1.0\r\nRESULT= 1\r\nMSG=Funzione non ammessa\r\n";
    const std::string closed = "VER=1.0\r\nRESULT= 1\r\nMSG=L'utente richiede di chiudere il programma\r\nCLOSED\r\n";
    const std::string goOnOrEnd = "Proseguo il lavoro ?\r\n(si = prosegue, no = esce dal programma)";
    const std::string goOnEndOrCancel =
        "Proseguo il lavoro ?\r\n(si = prosegue, no = esce dal programma, annulla = cancella lo scontrino pendente e "
        "prosegue)";
    // What the till does between the failure and the end of the cycle.
    enum class Till { Leaves, TakesBack, Replaces };
    struct Case {
        const char* name;
        bool silent;
        bool closing;  // the operator has already asked to end the program
        Till till;
        int answer;    // to "Proseguo il lavoro ?" (0: not asked)
        std::vector<std::string> answers;  // the result files the till finds
        bool stays;    // a receipt file is still under the name
        bool errCopy;  // the failed receipt kept as its ".err" copy
        bool ends;     // the program is to end
        std::function<int(const std::string&)> writeError{};  // of the whole-file writes
    };
    const Case cases[] = {
        {"Yes: it stays for the next cycle", false, false, Till::Leaves, IDYES, {notAllowed}, true, false, false},
        {"No: the closing answer, it stays for the next run", false, false, Till::Leaves, IDNO, {closed}, true, false,
         true},
        {"Cancel: removed once its answer is taken", false, false, Till::Leaves, IDCANCEL, {notAllowed}, false, false,
         false},
        {"silent: kept and removed, nobody asked", true, false, Till::Leaves, 0, {notAllowed}, false, true, false},
        {"silent, a stop asked for: kept and removed all the same", true, true, Till::Leaves, 0, {notAllowed}, false,
         true, false},
        {"silent, its copy cannot be written: it stays, nobody asked", true, false, Till::Leaves, 0, {notAllowed}, true,
         false, false, [](const std::string& p) { return failsOn(p, ".err"); }},
        {"a stop asked for: nobody asked, it stays", false, true, Till::Leaves, 0, {notAllowed}, true, false, false},
        {"taken back, No: the program ends, no closing answer", false, false, Till::TakesBack, IDNO, {notAllowed},
         false, false, true},
        {"taken back, Yes: goes on", false, false, Till::TakesBack, IDYES, {notAllowed}, false, false, false},
        {"taken back, a stop asked for: nobody asked", false, true, Till::TakesBack, 0, {notAllowed}, false, false,
         false},
        {"the next sale in its place, No: the program ends, the new sale untouched", false, false, Till::Replaces, IDNO,
         {notAllowed}, true, false, true},
        {"the next sale in its place, Yes: left for the next cycle", false, false, Till::Replaces, IDYES, {notAllowed},
         true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        t.ctx.cfg.CfgSyncMode = true;
        t.ctx.cfg.CfgSilent = c.silent;
        ConnectedWindow window;
        ReceiptLife life(t.ctx, window);
        ExecutionJournal(t.programDir, 1).start();
        std::vector<std::string> answers;
        // The till takes each answer the moment the server waits for it.
        const auto take = [&] { takeAnswer(t, answers); };
        t.pump.add(take);

        Faults faults({.writeError = c.writeError});
        t.writeReceipt(kCoffee);
        t.reg.answer("InviaRiga", {80});
        if (!c.silent) {
            t.ui.expect("Funzione non ammessa", IDOK, "error.inform");
            t.ui.expect("Si desidera annullare l'emissione dello scontrino?", IDNO, "poll.cancel-receipt");
        }
        EXPECT_FALSE(life.ElaboraScontrino());
        if (c.till == Till::TakesBack) std::filesystem::remove(t.ctx.FileScontrino);
        if (c.till == Till::Replaces) t.writeReceiptRenamed(kNextCoffee);
        window.closing = c.closing;
        if (c.answer != 0) {
            if (c.till == Till::Leaves)
                t.ui.expect(goOnEndOrCancel, c.answer, "poll.continue-pending");
            else
                t.ui.expect(goOnOrEnd, c.answer, "poll.continue");
        }

        EXPECT_EQ(life.fineScontrinoFallito(), c.ends);
        take();
        EXPECT_TRUE(t.ui.allAnswered());
        EXPECT_EQ(t.ui.shown.size(), (c.silent ? 0u : 2u) + (c.answer != 0 ? 1u : 0u)) << "asked once, if at all";
        EXPECT_EQ(answers, c.answers) << t.logText();
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), 1u);
        EXPECT_EQ(t.tmp.exists("exchange/SCONTR1.TXT"), c.stays) << t.logText();
        if (c.stays) {
            EXPECT_EQ(t.tmp.read("exchange/SCONTR1.TXT"), c.till == Till::Replaces ? kNextCoffee : kCoffee);
        }
        EXPECT_EQ(t.tmp.exists("exchange/SCONTR1.TXT.err"), c.errCopy);
    }
}

}  // namespace
}  // namespace q2
