// The receipt's life on its own, without a window: a table of what the journal holds and
// the file under the receipt's name (state), what happens (found at start, or at a look of
// the poll cycle), and what comes of it (printed or not, the answer the till finds, the
// question asked, where the receipt stands afterwards).
#include "core/receipt_life.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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
};

struct Faults {
    explicit Faults(files::FaultsForTests f) { files::faultsForTests() = std::move(f); }
    ~Faults() { files::faultsForTests() = {}; }
};

const std::string kCoffee = "N,1\r\nR,1,1.00,CAFFE,R1\r\nT,1.00,CONTANTE\r\n-\r\n";
const std::string kDone = "VER=1.0\r\nRESULT= 0\r\n";
const std::string kFailed = "VER=1.0\r\nRESULT= 1\r\n";
const std::string kPlainQuestion = "Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?";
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
    Running,     // this very file under way
    Done,        // this very file executed (RESULT= 0)
    Removed,     // an earlier coffee with the same bytes, removed and recorded so
};

// The coffee's file time against the entry's.
enum class Time {
    Same,         // the entry's own file (a fine time)
    SameSecond,   // whole seconds: the same second as the entry's
    Behind30s,    // 30 s before the entry's (a lagging share)
    Later,        // written well after the entry's receipt began
};

enum class Event { Start, Look };

struct Row {
    const char* name;
    Journal journal;
    Time time;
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
    {"a look, nothing recorded: a new sale", Journal::Whole, Time::Later, Event::Look, false, "", Stage::None, 1,
     {kDone}, false, Stage::None},
    {"a look after a recorded removal, the same second: a new sale", Journal::Removed, Time::SameSecond, Event::Look,
     false, "", Stage::None, 1, {kDone}, false, Stage::None},
    {"a look after a recorded removal, 30 s behind: a new sale", Journal::Removed, Time::Behind30s, Event::Look, false,
     "", Stage::None, 1, {kDone}, false, Stage::None},
    {"a look after a recorded removal, that very file back: answered again", Journal::Removed, Time::Same,
     Event::Look, false, "", Stage::None, 0, {kDone}, false, Stage::None},
    {"at start, executed: answered again", Journal::Done, Time::Same, Event::Start, false, "", Stage::None, 0, {kDone},
     false, Stage::None},
    {"at start, executed, its answer cannot be written: it stays", Journal::Done, Time::Same, Event::Start, false, "",
     Stage::AwaitingAnswer, 0, {}, true, Stage::AwaitingAnswer,
     [](const std::string& p) { return failsOn(p, "RESULT1.RES"); }},
    {"at start, under way, nobody there: cancelled with the question", Journal::Running, Time::Same, Event::Start,
     false, kBegunQuestion, Stage::None, 0, {oneLine(kBegunQuestion)}, false, Stage::None},
    {"at start, the journal emptied: asked", Journal::Emptied, Time::Same, Event::Start, false, kPlainQuestion,
     Stage::None, 0, {oneLine(kPlainQuestion)}, false, Stage::None},
    {"at start, no journal: asked", Journal::None, Time::Same, Event::Start, false, kPlainQuestion, Stage::None, 0,
     {oneLine(kPlainQuestion)}, false, Stage::None},
    {"at start, never begun, nobody there: run", Journal::Whole, Time::Later, Event::Start, false, "", Stage::None, 1,
     {kDone}, false, Stage::None},
    {"at start, never begun, an operator: asked", Journal::Whole, Time::Later, Event::Start, true, kPlainQuestion,
     Stage::None, 0, {oneLine(kPlainQuestion)}, false, Stage::None},
    // Another account's file: not opened at start, judged there all the same; the journal
    // made whole afterwards does not make it "never begun".
    {"at start, another account's, no journal: asked once opened", Journal::None, Time::Same, Event::Start, false,
     kPlainQuestion, Stage::Pending, 0, {oneLine(kPlainQuestion)}, false, Stage::None, {}, true},
    {"at start, another account's, emptied journal: asked once opened", Journal::Emptied, Time::Same, Event::Start,
     false, kPlainQuestion, Stage::Pending, 0, {oneLine(kPlainQuestion)}, false, Stage::None, {}, true},
    // What a receipt leaves behind when its life goes wrong: the stage it ends in, and the
    // next sale treated as new all the same.
    {"a look, answered but its removal fails: never taken again while it stays", Journal::Whole, Time::Later,
     Event::Look, false, "", Stage::NotRemoved, 1, {kDone}, true, Stage::NotRemoved, {}, false,
     [](TestContext& t) { t.ui.expect("", IDOK, "error.inform"); },
     receiptStays},
    {"a look, removal failed, the till replaces it: the next sale runs", Journal::Whole, Time::Later, Event::Look,
     false, "", Stage::NotRemoved, 1, {kDone}, true, Stage::NotRemoved, {}, false,
     [](TestContext& t) { t.ui.expect("", IDOK, "error.inform"); },
     receiptStays, {}, true},
    // The answer it is owed comes first, once it can be written, then the next sale's.
    {"a look, its answer cannot be written: it waits for it, then the next sale runs", Journal::Whole, Time::Later,
     Event::Look, false, "", Stage::AwaitingAnswer, 1, {}, true, Stage::AwaitingAnswer,
     [](const std::string& p) { return failsOn(p, "RESULT1.RES"); }, false, {}, {}, {}, true, {kDone, kDone}},
    {"a look, the sale fails, the operator keeps it: resumed; the next sale runs", Journal::Whole, Time::Later,
     Event::Look, true, "", Stage::Resumed, 2, {kFailed, kDone}, false, Stage::None, {}, false,
     [](TestContext& t) {
         t.reg.errors["InviaRiga"].push_back(RunError(8010, "The device is not available"));
         t.ui.expect("", IDOK, "error.inform");
         t.ui.expect("", IDNO, "poll.cancel-receipt");
     },
     {}, {}, true},
    {"a look, the receipt cannot be opened: answered once, left until it changes; the next sale runs",
     Journal::Whole, Time::Later, Event::Look, false, "", Stage::Unopenable, 0,
     {"VER=1.0\r\nRESULT= 1\r\nMSG=Impossibile aprire il file dello scontrino: Permission denied\r\n"}, true, Stage::Unopenable, {},
     false, [](TestContext& t) { t.ui.expect("", IDOK, "error.inform"); }, {},
     [](const std::string& p) { return p.ends_with("SCONTR1.TXT") ? EACCES : 0; }, true},
    // Silent, its ".err" copy cannot be written: it stays for the same question, never run again.
    {"silent, the sale fails and its copy cannot be kept: it waits to be asked again", Journal::Whole, Time::Later,
     Event::Look, false, "", Stage::AskAgain, 1, {kFailed}, true, Stage::AskAgain,
     [](const std::string& p) { return failsOn(p, ".err"); }, false,
     [](TestContext& t) {
         t.ctx.cfg.CfgSilent = true;
         t.reg.errors["InviaRiga"].push_back(RunError(8010, "The device is not available"));
     },
     {}, {}, true},
};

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
        const auto take = [&] {
            if (t.tmp.exists("exchange/RESULT1.RES")) {
                answers.push_back(t.tmp.read("exchange/RESULT1.RES"));
                std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
            }
        };
        t.pump.add(take);

        t.writeReceipt(kCoffee);
        const std::string& name = t.ctx.FileScontrino;
        auto modified = std::filesystem::last_write_time(name);
        if (r.time == Time::SameSecond) {
            modified = std::chrono::floor<std::chrono::seconds>(modified);
            std::filesystem::last_write_time(name, modified);
        }
        const long long fileNs = files::identityOf(name)->modifiedNs;
        Entry e;
        e.path = name;
        e.receipt = ExecutionJournal::Receipt::of(t.tmp.read("exchange/SCONTR1.TXT"));
        e.modifiedNs = fileNs;
        e.begunNs = fileNs + 40'000'000;
        if (r.time == Time::Behind30s) {
            // The earlier coffee, begun now; this one's time 30 s behind it.
            std::filesystem::last_write_time(name, modified - std::chrono::seconds(30));
        } else if (r.time == Time::Later) {
            e.modifiedNs = fileNs - 20'000'000'000LL;
            e.begunNs = e.modifiedNs + 40'000'000;
        }
        ExecutionJournal journal(t.programDir, 1);
        if (r.journal != Journal::None) journal.start();
        switch (r.journal) {
            case Journal::None:
            case Journal::Whole: break;
            case Journal::Emptied: t.tmp.write("prog/ESECUZIONI1.TXT", ""); break;
            case Journal::Running: e.state = JState::Running; journal.record(e); break;
            case Journal::Done: e.state = JState::Done; journal.record(e); break;
            case Journal::Removed:
                // Recorded as the server records it, then marked removed once its file went.
                e.state = JState::Done;
                journal.record(e);
                {
                    std::string bytes = t.tmp.read("exchange/SCONTR1.TXT");
                    const auto now = std::filesystem::last_write_time(name);
                    std::filesystem::remove(name);
                    journal.forget(name, e);
                    t.tmp.write("exchange/SCONTR1.TXT", bytes);
                    std::filesystem::last_write_time(name, now);
                }
                break;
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
                EXPECT_TRUE(life.ScontrinoInAttesaAllAvvio());
                EXPECT_EQ(life.stage(), r.afterEvent);
                // Start-up then makes the journal whole, as it does before the server polls.
                journal.start();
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
            // A file that came back after its recorded removal is said to be so, not to be one
            // left by a server that stopped.
            if (r.journal == Journal::Removed && r.printed == 0) {
                EXPECT_NE(t.logText().find("ricomparso con lo stesso contenuto e la stessa data"), std::string::npos);
                EXPECT_EQ(t.logText().find("prima dell'arresto del server"), std::string::npos);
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
    };
    const Case cases[] = {
        {"printed, taken back", false, false, 1, {kDone}},
        {"printed, the next sale in its place", false, true, 1, {kDone, kDone}},
        {"refused, taken back", true, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        t.ctx.cfg.CfgSyncMode = true;
        t.ctx.cfg.CfgSilent = true;
        ConnectedWindow window;
        ReceiptLife life(t.ctx, window);
        ExecutionJournal(t.programDir, 1).start();
        std::vector<std::string> answers;
        t.pump.add([&] {
            if (t.tmp.exists("exchange/RESULT1.RES")) {
                answers.push_back(t.tmp.read("exchange/RESULT1.RES"));
                std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
            }
        });
        bool full = true;
        Faults faults({.writeError = [&](const std::string& p) { return full && p.ends_with("RESULT1.RES") ? ENOSPC : 0; }});

        t.writeReceipt(c.refused ? "N,1\r\nR,0,2.50,ACQUA,R1\r\n-\r\n" : kCoffee);
        life.ElaboraScontrino();
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), c.refused ? 0u : 1u);
        EXPECT_TRUE(t.tmp.exists("exchange/SCONTR1.TXT")) << "it waits for its answer";
        EXPECT_EQ(life.stage(), Stage::AwaitingAnswer);

        std::filesystem::remove(t.tmp.file("exchange/SCONTR1.TXT"));
        if (c.nextInPlace) t.writeReceiptRenamed(kNextCoffee);
        for (int i = 0; i < 3; ++i) {
            life.ElaboraScontrino();
            t.clock.advance(1.0);
        }
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), static_cast<std::size_t>(c.printedBefore))
            << "no other receipt before the answer owed";

        full = false;
        for (int i = 0; i < 3; ++i) {
            life.ElaboraScontrino();
            t.clock.advance(1.0);
        }
        ASSERT_EQ(answers.size(), c.answers.size()) << t.logText();
        for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], c.answers[i]) << i;
        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), static_cast<std::size_t>(c.printedBefore + (c.nextInPlace ? 1 : 0)));
        EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT"));
        EXPECT_EQ(life.stage(), Stage::None);
    }
}

}  // namespace
}  // namespace q2
