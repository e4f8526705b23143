#include "core/journal_rules.h"

#include <gtest/gtest.h>

namespace q2 {
namespace {

using Entry = ExecutionJournal::Entry;
using State = ExecutionJournal::State;
using Receipt = ExecutionJournal::Receipt;
using Verdict = JournalRules::Verdict;

constexpr long long kMs = 1'000'000LL;
constexpr long long kS = 1000 * kMs;
// A time with nanoseconds (ext4, tmpfs) and one in whole seconds (FAT, an old share).
constexpr long long kFine = 1'765'800'000 * kS + 123'456'789;
constexpr long long kCoarse = 1'765'800'000 * kS;

const Receipt kCoffee = Receipt::of("N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n");
const Receipt kTea = Receipt::of("N\r\nR,1,1.20,TE,R1\r\nT,0,CONTANTE\r\n-\r\n");

Entry entry(State state, long long modified, long long begun, const Receipt& r = kCoffee) {
    Entry e;
    e.state = state;
    e.path = "/cassa/SCONTR1.TXT";
    e.receipt = r;
    e.modifiedNs = modified;
    e.begunNs = begun;
    return e;
}

struct Case {
    const char* name;
    std::vector<Entry> entries;
    bool trusted;
    long long modified;  // the file's time (its bytes: the coffee)
    Verdict look;        // at a look of the poll cycle
    Verdict start;       // found at start-up
    bool resultGoes;     // at start, a result file beside it may go
    bool putBack = false;  // the server put the file back from where it had set it aside
};

const Entry kDone = entry(State::Done, kFine, kFine + 40 * kMs);

const Case kCases[] = {
    {"nothing recorded", {}, true, kFine, Verdict::New, Verdict::NeverBegun, true},
    {"a journal that missed a record is not consulted", {kDone}, false, kFine, Verdict::New, Verdict::Pending,
     false},
    {"executed: the file that stayed", {kDone}, true, kFine, Verdict::Executed, Verdict::Executed, false},
    {"removed, and back after a power cut", {entry(State::Removed, kFine, kFine + 40 * kMs)}, true, kFine,
     Verdict::Executed, Verdict::Executed, false},
    {"under way", {entry(State::Running, kFine, kFine + 40 * kMs)}, true, kFine, Verdict::Begun, Verdict::Begun,
     true},
    {"its close sent", {entry(State::CloseSent, kFine, kFine + 40 * kMs)}, true, kFine, Verdict::CloseSent,
     Verdict::CloseSent, true},
    {"the same coffee sold again after the first was begun", {kDone}, true, kFine + 3 * kS, Verdict::New,
     Verdict::NeverBegun, true},
    {"the same bytes with an older time: cannot tell", {kDone}, true, kFine - 2 * kS, Verdict::Doubt,
     Verdict::Doubt, false},
    {"the same time, other bytes", {entry(State::Done, kFine, kFine + 40 * kMs, kTea)}, true, kFine, Verdict::New,
     Verdict::NeverBegun, true},
    {"an entry without the file's time (second form)", {entry(State::Done, -1, -1)}, true, kFine + 3 * kS,
     Verdict::Doubt, Verdict::Doubt, false},
    {"whole seconds, begun in the same grain: cannot tell", {entry(State::Done, kCoarse, kCoarse + 500 * kMs)},
     true, kCoarse, Verdict::Doubt, Verdict::Doubt, false},
    {"whole seconds, begun well after its writing", {entry(State::Done, kCoarse, kCoarse + 3 * kS)}, true, kCoarse,
     Verdict::Executed, Verdict::Executed, false},
    {"whole seconds, written within a grain of the start", {entry(State::Done, kCoarse, kCoarse + 500 * kMs)},
     true, kCoarse + 2 * kS, Verdict::Doubt, Verdict::Doubt, false},
    {"whole seconds, written well after the start", {entry(State::Done, kCoarse, kCoarse + 500 * kMs)}, true,
     kCoarse + 4 * kS, Verdict::New, Verdict::NeverBegun, true},
    // Removed by the server and recorded so: at a look, any file that is not that very file,
    // told apart by a fine time, is a new sale; found at start, it is judged as any other.
    {"removed, whole seconds, the next coffee in the same second",
     {entry(State::Removed, kCoarse, kCoarse + 500 * kMs)}, true, kCoarse, Verdict::New, Verdict::Doubt, false},
    {"removed, whole seconds, begun well after its writing, the next in the same second",
     {entry(State::Removed, kCoarse, kCoarse + 3 * kS)}, true, kCoarse, Verdict::New, Verdict::Executed, false},
    {"removed, the next coffee's time 30 s behind (a lagging share)",
     {entry(State::Removed, kFine - 30 * kS, kFine + 40 * kMs)}, true, kFine - 29 * kS, Verdict::New,
     Verdict::Doubt, false},
    {"removed, the next coffee prepared before the first began", {entry(State::Removed, kFine, kFine + 40 * kMs)},
     true, kFine - 2 * kS, Verdict::New, Verdict::Doubt, false},
    {"removed, an entry without the file's time (first or second form)", {entry(State::Removed, -1, -1)}, true,
     kFine + 3 * kS, Verdict::New, Verdict::Doubt, false},
    // Put back by the server itself: the very file it set aside, whatever its time's grain.
    {"put back, whole seconds, begun in the same grain", {entry(State::Done, kCoarse, kCoarse + 500 * kMs)}, true,
     kCoarse, Verdict::Executed, Verdict::Executed, false, true},
    {"put back, the same bytes with another time", {kDone}, true, kFine - 2 * kS, Verdict::Doubt, Verdict::Doubt,
     false, true},
    // Two coffees, both begun: each file gets its own entry's verdict.
    {"the second of two coffees", {kDone, entry(State::Running, kFine + 20 * kS, kFine + 20 * kS + 40 * kMs)},
     true, kFine + 20 * kS, Verdict::Begun, Verdict::Begun, true},
    {"the first of two coffees", {kDone, entry(State::Running, kFine + 20 * kS, kFine + 20 * kS + 40 * kMs)}, true,
     kFine, Verdict::Executed, Verdict::Executed, false},
};

TEST(JournalRules, WhichAnswerAFileGets) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const JournalRules::File file{kCoffee, c.modified, c.putBack};
        const auto look = JournalRules::judge(c.entries, c.trusted, file, false);
        const auto start = JournalRules::judge(c.entries, c.trusted, file, true);
        EXPECT_EQ(look.verdict, c.look);
        EXPECT_EQ(start.verdict, c.start);
        EXPECT_EQ(JournalRules::resultFileGoes(start, c.trusted), c.resultGoes);
        // An answer taken from the journal names the entry it rests on.
        if (start.verdict == Verdict::Executed) {
            ASSERT_TRUE(start.entry);
            EXPECT_EQ(start.entry->modifiedNs, c.modified);
        }
        // Only what the till has just written runs unasked.
        EXPECT_EQ(JournalRules::asks(look.verdict), look.verdict != Verdict::New && look.verdict != Verdict::Executed);
    }
}

TEST(JournalRules, TheQuestionSaysWhatTheJournalKnows) {
    EXPECT_NE(JournalRules::questionLine(Verdict::Begun).find("in parte"), std::string::npos);
    EXPECT_NE(JournalRules::questionLine(Verdict::CloseSent).find("per intero"), std::string::npos);
    EXPECT_NE(JournalRules::questionLine(Verdict::Doubt).find("stesso contenuto"), std::string::npos);
    for (Verdict v : {Verdict::New, Verdict::NeverBegun, Verdict::Pending, Verdict::Executed})
        EXPECT_EQ(JournalRules::questionLine(v), "");
}

}  // namespace
}  // namespace q2
