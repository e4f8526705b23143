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
    int printed;           // sale lines sent
    std::string answer;    // the result file the till finds (kAbsent-like "": none)
    bool stays;            // the receipt file is still there
    Stage after;           // where the life stands
    std::function<int(const std::string&)> writeError{};  // of the whole-file writes
    bool noLease = false;  // another account's file: no lease, no writer seen
};

const Row kRows[] = {
    {"a look, nothing recorded: a new sale", Journal::Whole, Time::Later, Event::Look, false, "", 1, kDone, false,
     Stage::None},
    {"a look after a recorded removal, the same second: a new sale", Journal::Removed, Time::SameSecond, Event::Look,
     false, "", 1, kDone, false, Stage::None},
    {"a look after a recorded removal, 30 s behind: a new sale", Journal::Removed, Time::Behind30s, Event::Look, false,
     "", 1, kDone, false, Stage::None},
    {"a look after a recorded removal, that very file back: answered again", Journal::Removed, Time::Same,
     Event::Look, false, "", 0, kDone, false, Stage::None},
    {"at start, executed: answered again", Journal::Done, Time::Same, Event::Start, false, "", 0, kDone, false,
     Stage::None},
    {"at start, executed, its answer cannot be written: it stays", Journal::Done, Time::Same, Event::Start, false, "",
     0, "", true, Stage::AwaitingAnswer, [](const std::string& p) { return p.ends_with("RESULT1.RES") ? ENOSPC : 0; }},
    {"at start, under way, nobody there: cancelled with the question", Journal::Running, Time::Same, Event::Start,
     false, kBegunQuestion, 0, oneLine(kBegunQuestion), false, Stage::None},
    {"at start, the journal emptied: asked", Journal::Emptied, Time::Same, Event::Start, false, kPlainQuestion, 0,
     oneLine(kPlainQuestion), false, Stage::None},
    {"at start, no journal: asked", Journal::None, Time::Same, Event::Start, false, kPlainQuestion, 0,
     oneLine(kPlainQuestion), false, Stage::None},
    {"at start, never begun, nobody there: run", Journal::Whole, Time::Later, Event::Start, false, "", 1, kDone, false,
     Stage::None},
    {"at start, never begun, an operator: asked", Journal::Whole, Time::Later, Event::Start, true, kPlainQuestion, 0,
     oneLine(kPlainQuestion), false, Stage::None},
    // Another account's file: not opened at start, judged there all the same; the journal
    // made whole afterwards does not make it "never begun".
    {"at start, another account's, no journal: asked once opened", Journal::None, Time::Same, Event::Start, false,
     kPlainQuestion, 0, oneLine(kPlainQuestion), false, Stage::None, {}, true},
    {"at start, another account's, emptied journal: asked once opened", Journal::Emptied, Time::Same, Event::Start,
     false, kPlainQuestion, 0, oneLine(kPlainQuestion), false, Stage::None, {}, true},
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
        t.pump.add([&] {
            if (t.tmp.exists("exchange/RESULT1.RES")) {
                answers.push_back(t.tmp.read("exchange/RESULT1.RES"));
                std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
            }
        });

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

        Faults faults({.noLease = r.noLease, .noWriterEvents = r.noLease, .writeError = r.writeError});
        if (r.event == Event::Start) {
            EXPECT_TRUE(life.ScontrinoInAttesaAllAvvio());
            // Another account's file is not opened yet: it waits, judged, for its writer.
            if (r.noLease) {
                EXPECT_EQ(life.stage(), Stage::Pending);
            }
            // Start-up then makes the journal whole, as it does before the server polls.
            journal.start();
        }
        // The poll cycle, until the receipt has gone its way (one quiet enough to be read
        // without a lease needs a few seconds).
        for (int i = 0; i < 8 && t.tmp.exists("exchange/SCONTR1.TXT"); ++i) {
            life.ElaboraScontrino();
            t.clock.advance(1.0);
        }

        EXPECT_EQ(t.reg.callsOf("InviaRiga").size(), static_cast<std::size_t>(r.printed));
        if (r.answer.empty()) {
            EXPECT_TRUE(answers.empty());
            EXPECT_FALSE(t.tmp.exists("exchange/RESULT1.RES"));
        } else {
            ASSERT_EQ(answers.size(), 1u) << t.logText();
            EXPECT_EQ(answers[0], r.answer);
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
}

}  // namespace
}  // namespace q2
