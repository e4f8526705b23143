#include "core/journal_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "core/files_aside.h"
#include "platform/files.h"

namespace q2 {
namespace {

using Entry = ExecutionJournal::Entry;
using State = ExecutionJournal::State;
using Receipt = ExecutionJournal::Receipt;
using Verdict = JournalRules::Verdict;

constexpr long long kMs = 1'000'000LL;
constexpr long long kS = 1000 * kMs;
constexpr long long kTime = 1'765'800'000 * kS;

const Receipt kCoffee = Receipt::of("N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n");
const Receipt kTea = Receipt::of("N\r\nR,1,1.20,TE,R1\r\nT,0,CONTANTE\r\n-\r\n");

// Where files live: the entry's own file, another file of the same folder (a copy, a
// template's copy, the next coffee, a removed file's inode given to a new one is `kOwn`
// again), and a file with the entry's inode number on another file system (a copy of the
// folder on another disk; a folder mounted again keeps its file system's id).
const JournalRules::Inode kOwn{2049, 1001};
const JournalRules::Inode kOther{2049, 1002};
const JournalRules::Inode kElsewhere{2065, 1001};
const JournalRules::Inode kUnknown{0, 0};
// Where the file system tells birth times: the entry's own file, and a new file given its
// inode number once it was removed while the server could not see it.
const JournalRules::Inode kOwnBorn{2049, 1001, kTime - 3 * kMs};
const JournalRules::Inode kOwnReborn{2049, 1001, kTime + 900 * kMs};

Entry entry(State state, const JournalRules::Inode& inode = kOwn, const Receipt& r = kCoffee,
            long long begun = kTime + 40 * kMs) {
    Entry e;
    e.state = state;
    e.path = "/cassa/SCONTR1.TXT";
    e.receipt = r;
    // The times are the same as the file's in every row: they prove nothing either way.
    e.modifiedNs = kTime;
    e.begunNs = begun;
    e.fileSystem = inode.fileSystem;
    e.inode = inode.inode;
    e.bornNs = inode.bornNs;
    return e;
}

struct Case {
    const char* name;
    std::vector<Entry> entries;
    bool trusted;
    JournalRules::Inode file;  // the file's device and inode (its bytes: the coffee)
    Verdict look;              // at a look of the poll cycle
    Verdict start;             // found at start-up
    bool resultGoes;           // at start, a result file beside it may go
    bool liesAside = false;    // the file lies where the server set it aside
    std::vector<JournalRules::File::Aside> setAside{};  // the server's files set aside, still there
    long long modified = kTime;                          // the file's time
    std::string asideName{};                             // lying aside: the name it lies under
    // Under the name: the names aside whose hidden second name is this very file now.
    std::vector<std::string> removalBegunAs{};
    // The step the file system it lies on keeps times at.
    long long timeStep = 1;
    // The birth time of the folder it lies in (0: not told).
    long long folderBorn = 0;
};

const Entry kDone = entry(State::Done);

Entry withMessage(Entry e, const std::string& message) {
    e.message = message;
    return e;
}

Entry withTime(Entry e, long long modified) {
    e.modifiedNs = modified;
    return e;
}

// The server's own name for a file it set aside, as a record of it names it: the folder may
// have been copied elsewhere since.
const std::string kAside = "SCONTR1.TXT.q2-rimozione.01765800000000000000.42.0";
Entry named(Entry e, const std::string& folder = "/cassa/") {
    e.message = folder + kAside;
    return e;
}
// The name the server sets the answered coffee aside under in its removal, made from its
// record before the move, in `folder`.
std::string asideAsRecorded(const std::string& folder, long long begun = kTime + 40 * kMs) {
    const std::string name = files::setAsideNameFor("/cassa/SCONTR1.TXT", begun);
    return folder + name.substr(name.rfind('/') + 1);
}

const Case kCases[] = {
    {"nothing recorded", {}, true, kOwn, Verdict::New, Verdict::NeverBegun, true},
    {"a journal that missed a record is not consulted", {kDone}, false, kOwn, Verdict::New, Verdict::Pending,
     false},
    // Never removed, on its inode: the entry's own file, whatever its time says (touched, or
    // whole seconds that a begin within the same second shares).
    {"executed: the file that stayed", {kDone}, true, kOwn, Verdict::Executed, Verdict::Executed, false},
    // Its answer owed (the folder was full): the very file is answered from the journal; any
    // other file with its bytes is asked about, as for an executed one.
    {"its answer owed: the file that stayed", {entry(State::Owed)}, true, kOwn, Verdict::Executed, Verdict::Executed,
     false},
    {"its answer owed, another file with the same bytes: asked", {entry(State::Owed)}, true, kOther, Verdict::Doubt,
     Verdict::Doubt, false},
    {"under way", {entry(State::Running)}, true, kOwn, Verdict::Begun, Verdict::Begun, true},
    {"its close sent", {entry(State::CloseSent)}, true, kOwn, Verdict::CloseSent, Verdict::CloseSent, true},
    // Another file with the same bytes and times (cp -p, two files in one clock tick, whole
    // seconds, a folder copied back or mounted again): nothing proves it is the entry's.
    {"another file, the same bytes and time: asked", {kDone}, true, kOther, Verdict::Doubt, Verdict::Doubt, false},
    {"another file system (a copy of the folder): asked", {kDone}, true, kElsewhere, Verdict::Doubt,
     Verdict::Doubt, false},
    {"under way, another file: asked", {entry(State::Running)}, true, kOther, Verdict::Doubt, Verdict::Doubt, false},
    {"an entry that knew no inode (an earlier form): asked", {entry(State::Done, kUnknown)}, true, kOwn,
     Verdict::Doubt, Verdict::Doubt, false},
    // The inode with a birth time: the entry's file only with the entry's; where either side
    // knows none, the inode alone says it.
    {"executed: the file that stayed, its birth time the entry's", {entry(State::Done, kOwnBorn)}, true, kOwnBorn,
     Verdict::Executed, Verdict::Executed, false},
    {"executed, its inode taken again by a new coffee (another birth time): asked", {entry(State::Done, kOwnBorn)},
     true, kOwnReborn, Verdict::Doubt, Verdict::Doubt, false},
    {"under way, its inode taken again (another birth time): asked", {entry(State::Running, kOwnBorn)}, true,
     kOwnReborn, Verdict::Doubt, Verdict::Doubt, false},
    {"an entry without a birth time (an earlier form), the file with one", {kDone}, true, kOwnReborn,
     Verdict::Executed, Verdict::Executed, false},
    {"an entry with a birth time, the file without one", {entry(State::Done, kOwnBorn)}, true, kOwn,
     Verdict::Executed, Verdict::Executed, false},
    {"removed, the next coffee given the same inode, another birth time", {entry(State::Removed, kOwnBorn)}, true,
     kOwnReborn, Verdict::New, Verdict::NeverBegun, true},
    {"the same inode, other bytes", {entry(State::Done, kOwn, kTea)}, true, kOwn, Verdict::New, Verdict::NeverBegun,
     true},
    // Removed by the server and recorded so: any file found after it is another sale, its
    // inode taken again by the next coffee included.
    {"removed, the next coffee on another inode", {entry(State::Removed)}, true, kOther, Verdict::New,
     Verdict::NeverBegun, true},
    {"removed, the next coffee given the same inode", {entry(State::Removed)}, true, kOwn, Verdict::New,
     Verdict::NeverBegun, true},
    {"removed, an entry that knew no inode", {entry(State::Removed, kUnknown)}, true, kOther, Verdict::New,
     Verdict::NeverBegun, true},
    // Put back by the server from its own name: the file it set aside after its answer had
    // been taken; a copy put back is known by the inode it had aside.
    {"put back, the file set aside", {kDone}, true, kOwn, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, true},
    {"put back, recorded removed as it went aside", {entry(State::Removed)}, true, kOwn, Verdict::GoesUnanswered,
     Verdict::GoesUnanswered, true, true},
    {"put back, a new coffee set aside in the deletion's moment", {kDone}, true, kOther, Verdict::Doubt,
     Verdict::Doubt, false, true, {}, kTime + 700 * kMs},
    // The executed coffee still set aside: the next coffee under the name is another file;
    // with the time of the one set aside it may be a copy of it that a server which died as it
    // put it back left (no exclusive rename, no links): asked.
    {"the next coffee while the first is set aside", {kDone}, true, kOther, Verdict::New, Verdict::NeverBegun, true,
     false, {{kOwn, kTime}}, kTime + 700 * kMs},
    {"the next coffee with the time of the first, set aside: asked", {kDone}, true, kOther, Verdict::Doubt,
     Verdict::Doubt, false, false, {{kOwn, kTime}}},
    // A pending receipt cancelled with nothing sent: its own file gets its answer again, and
    // it casts no doubt on another file with its bytes.
    {"cancelled, never begun: the file that stayed", {entry(State::Done, kOwn, kCoffee, 0)}, true, kOwn,
     Verdict::Executed, Verdict::Executed, false},
    {"cancelled, never begun: another file", {entry(State::Done, kOwn, kCoffee, 0)}, true, kOther, Verdict::New,
     Verdict::NeverBegun, true},
    {"cancelled, never begun, then removed: another file", {entry(State::Removed, kOwn, kCoffee, 0)}, true, kOther,
     Verdict::New, Verdict::NeverBegun, true},
    // Found at start with nothing known of it: that very file is asked about at every start
    // and look while it stays (its bytes not known when it could not be read); it tells
    // nothing of any other file.
    {"found at start, nothing known: the file that stayed", {entry(State::Found, kOwn, kCoffee, 0)}, true, kOwn,
     Verdict::Pending, Verdict::Pending, false},
    {"found at start unreadable: the file that stayed", {entry(State::Found, kOwn, Receipt{}, 0)}, true, kOwn,
     Verdict::Pending, Verdict::Pending, false},
    {"found at start: another file with its bytes", {entry(State::Found, kOwn, kCoffee, 0)}, true, kOther,
     Verdict::New, Verdict::NeverBegun, true},
    {"found at start unreadable: another file", {entry(State::Found, kOwn, Receipt{}, 0)}, true, kOther,
     Verdict::New, Verdict::NeverBegun, true},
    {"found at start, then removed: its inode given to the next coffee",
     {entry(State::Removed, kOwn, kCoffee, 0)}, true, kOwn, Verdict::New, Verdict::NeverBegun, true},
    // The copy the server put back of a file it had set aside, on a file system that can
    // neither rename exclusively nor link: the server's own where the file copied was an
    // answered receipt; otherwise a file like any other.
    {"the copy put back of an answered receipt", {kDone, entry(State::Copied, kOther)}, true, kOther,
     Verdict::GoesUnanswered, Verdict::GoesUnanswered, true},
    {"the copy put back of an answered receipt, recorded removed", {entry(State::Removed), entry(State::Copied, kOther)},
     true, kOther, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true},
    {"the copy put back of a new receipt", {entry(State::Copied, kOther, kCoffee, 0)}, true, kOther, Verdict::New,
     Verdict::NeverBegun, true},
    {"another file on the inode of an answered copy, with other bytes", {entry(State::Copied, kOther, kTea)}, true,
     kOther, Verdict::New, Verdict::NeverBegun, true},
    // A file the server put back: known by the records written before each act, by its inode
    // or by the name it had aside (the folder copied onto another file system gives it another
    // inode); where nothing tells whether it was the server's answered receipt or a till's, it
    // is asked about, never run as new.
    {"put back, the journal no longer vouching: asked", {kDone}, false, kOwn, Verdict::Pending, Verdict::Pending,
     false, true},
    {"put back, removed under its name aside, on another inode (the folder copied)",
     {named(entry(State::Removed))}, true, kElsewhere, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, true, {}, kTime,
     "/copia/" + kAside},
    {"put back, removed under another name aside, on another inode: another file, asked",
     {named(entry(State::Removed))}, true, kElsewhere, Verdict::Pending, Verdict::Pending, false, true, {}, kTime,
     "/cassa/SCONTR1.TXT.q2-rimozione.01765800000000000001.42.0"},
    // Set aside under the name its record made before the move: the server's own by that name
    // on any file system; while it lies there, the file under the name is another.
    {"put back from the name its record made, on another inode (the folder copied)", {kDone}, true, kElsewhere,
     Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, true, {}, kTime, asideAsRecorded("/copia/")},
    {"put back from the name another receipt's record made: asked", {kDone}, true, kElsewhere, Verdict::Doubt,
     Verdict::Doubt, false, true, {}, kTime, asideAsRecorded("/copia/", kTime + 41 * kMs)},
    {"put back from a name no record of it made, the record never begun: another file, asked",
     {entry(State::Done, kOwn, kCoffee, 0)}, true, kElsewhere, Verdict::Pending, Verdict::Pending, false, true, {},
     kTime, files::setAsideNameFor("/cassa/SCONTR1.TXT", 0)},
    // A name proves a file only where the file itself agrees: on the entry's file system its
    // inode, elsewhere (a copy) its bytes and time as far as both file systems keep it.
    {"put back from the name its record made, a till's coffee renamed in a moment before (another inode): asked",
     {kDone}, true, kOther, Verdict::Doubt, Verdict::Doubt, false, true, {}, kTime + 3 * kS + 41 * kMs,
     asideAsRecorded("/cassa/")},
    // On the entry's own file system the journal matches inodes: another inode under the name
    // its record made is another file, whatever its bytes and time (a till's coffee copied
    // from a template with its time, or written within the same second on a file system of
    // whole seconds, renamed over the name before the move aside; or the folder copied onto
    // new inodes of the same disk): asked, never removed unanswered.
    {"put back from the name its record made, another inode of its file system with its bytes and time: asked",
     {kDone}, true, kOther, Verdict::Doubt, Verdict::Doubt, false, true, {}, kTime, asideAsRecorded("/cassa/")},
    {"the same on a file system of whole seconds: asked", {kDone}, true, kOther, Verdict::Doubt, Verdict::Doubt,
     false, true, {}, kTime, asideAsRecorded("/cassa/"), {}, kS},
    {"the same, the answered coffee recorded removed under that name: asked",
     {withMessage(entry(State::Removed), asideAsRecorded("/cassa/"))}, true, kOther, Verdict::Pending,
     Verdict::Pending, false, true, {}, kTime, asideAsRecorded("/cassa/")},
    // What the server saw outranks a guess by bytes and time: the file the move aside caught,
    // recorded a till's on its own inode, is a till's receipt.
    {"caught by the move aside with the answered coffee's bytes and time, recorded a till's: run where it lies",
     {withMessage(entry(State::Removed), asideAsRecorded("/cassa/")),
      withMessage(entry(State::KnownAside, kOther, kCoffee, 0), asideAsRecorded("/cassa/"))},
     true, kOther, Verdict::New, Verdict::NeverBegun, true, true, {}, kTime, asideAsRecorded("/cassa/"), {}, kS},
    {"the same, the answered coffee not recorded removed: its bytes went to the register, asked",
     {kDone, named(entry(State::KnownAside, kOther, kCoffee, 0))}, true, kOther, Verdict::Doubt, Verdict::Doubt, false,
     true, {}, kTime, asideAsRecorded("/cassa/")},
    {"the same, in a folder made since (a copy): still the till's, asked",
     {kDone, named(entry(State::KnownAside, kOther, kCoffee, 0))}, true, kOther, Verdict::Doubt, Verdict::Doubt, false,
     true, {}, kTime, asideAsRecorded("/cassa/"), {}, 1, kTime + kS},
    // A folder made after the receipt was begun (its birth time tells it) may be a copy of the
    // one the journal knows, on the same file system too (cp -a, a restore): its inodes are
    // not the journal's, and a copy is known by its bytes and its time.
    {"put back from the name its record made, the folder copied onto new inodes of the same file system",
     {kDone}, true, kOther, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, true, {}, kTime, asideAsRecorded("/cassa/"), {},
     1, kTime + kS},
    {"the same, another time: asked", {kDone}, true, kOther, Verdict::Doubt, Verdict::Doubt, false, true, {},
     kTime + 5 * kMs, asideAsRecorded("/cassa/"), {}, 1, kTime + kS},
    {"a folder made before the receipt was begun is the journal's: another inode is another file, asked", {kDone},
     true, kOther, Verdict::Doubt, Verdict::Doubt, false, true, {}, kTime, asideAsRecorded("/cassa/"), {}, 1,
     kTime - kS},
    // The folder on another file system (copied, restored from a backup): the journal cannot
    // match its inodes, and a copy is known by the name its record made, its bytes and its
    // time at the step that file system keeps (as it tells it, never as the digits look).
    {"put back from the name its record made, copied onto whole seconds, its record rewritten removed",
     {withTime(entry(State::Removed), kTime + 123'456'789)}, true, kElsewhere, Verdict::GoesUnanswered, Verdict::GoesUnanswered,
     true, true, {}, kTime, asideAsRecorded("/copia/"), {}, kS},
    {"the same, copied onto a file system that keeps nanoseconds, its time cut: asked",
     {withTime(entry(State::Removed), kTime + 123'456'789)}, true, kElsewhere, Verdict::Pending, Verdict::Pending,
     false, true, {}, kTime, asideAsRecorded("/copia/")},
    {"put back from the name its record made, copied, another second: asked",
     {withTime(kDone, kTime + 2'123'456'789)}, true, kElsewhere, Verdict::Doubt, Verdict::Doubt, false, true, {},
     kTime, asideAsRecorded("/copia/"), {}, kS},
    {"copied onto whole seconds, an even second is no two-second time: the second before, asked",
     {withTime(kDone, kTime + kS)}, true, kElsewhere, Verdict::Doubt, Verdict::Doubt, false, true, {}, kTime,
     asideAsRecorded("/copia/"), {}, kS},
    {"copied onto FAT's two seconds", {withTime(kDone, kTime + kS + 123'456'789)}, true, kElsewhere,
     Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, true, {}, kTime, asideAsRecorded("/copia/"), {}, 2 * kS},
    {"put back from an earlier build's name, copied onto whole seconds",
     {withTime(kDone, kTime + 123'456'789)}, true, kElsewhere, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, true, {},
     kTime, "/copia/" + kAside, {}, kS},
    // Under the server's own name and nothing recorded of it (a folder restored from a backup,
    // a program folder restored with an older journal): asked, never run as new.
    {"put back, nothing recorded of it: asked", {}, true, kOwn, Verdict::Pending, Verdict::Pending, false, true, {},
     kTime, "/cassa/" + kAside},
    {"put back, only another receipt recorded: asked", {entry(State::Done, kOther, kTea)}, true, kOwn,
     Verdict::Pending, Verdict::Pending, false, true, {}, kTime, "/cassa/" + kAside},
    {"the next coffee while the first lies aside under the name its record made, copied", {kDone}, true, kOther,
     Verdict::New, Verdict::NeverBegun, true, false, {{kElsewhere, kTime, asideAsRecorded("/cassa/")}},
     kTime + 700 * kMs},
    {"the same, the next coffee with the first's time: asked", {kDone}, true, kOther, Verdict::Doubt, Verdict::Doubt,
     false, false, {{kElsewhere, kTime, asideAsRecorded("/cassa/")}}},
    {"recorded as going back, answered: the file a kill left under the name",
     {kDone, named(entry(State::KnownAside))}, true, kOwn, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true},
    {"recorded as going back, a till's: judged as any receipt", {named(entry(State::KnownAside, kOwn, kCoffee, 0))},
     true, kOwn, Verdict::New, Verdict::NeverBegun, true},
    {"recorded as going back, answered: another file with its bytes is asked about",
     {named(entry(State::KnownAside))}, true, kOther, Verdict::Doubt, Verdict::Doubt, false},
    {"recorded as going back, nothing known of it: asked", {named(entry(State::Found, kOwn, kCoffee, 0))}, true,
     kOwn, Verdict::Pending, Verdict::Pending, false},
    {"recorded as going back, nothing known of it, a coffee with its bytes begun: asked with the doubt",
     {entry(State::Done, kOther), named(entry(State::Found, kOwn, kCoffee, 0))}, true, kOwn, Verdict::Doubt,
     Verdict::Doubt, false},
    {"the copy of a file nothing was known of: asked",
     {named(entry(State::Found, kOwn, kCoffee, 0)), named(entry(State::Copied, kOther, kCoffee, 0))}, true, kOther,
     Verdict::Pending, Verdict::Pending, false},
    {"the copy of a till's file: judged as any receipt",
     {named(entry(State::KnownAside, kOwn, kCoffee, 0)), named(entry(State::Copied, kOther, kCoffee, 0))}, true,
     kOther, Verdict::New, Verdict::NeverBegun, true},
    // A till's coffee caught by the move aside under the name the answered coffee's record
    // made, run where it lies: its own records, begun after that name's record, prove it there.
    {"run where it lies, under way when the server stopped: asked",
     {entry(State::Done, kOther), entry(State::Running, kOwn, kCoffee, kTime + 5 * kS)}, true, kOwn, Verdict::Begun,
     Verdict::Begun, true, true, {}, kTime, asideAsRecorded("/cassa/")},
    {"run where it lies and answered, not removed: its answer again (the till may not have read it)",
     {entry(State::Done, kOther), entry(State::Done, kOwn, kCoffee, kTime + 5 * kS)}, true, kOwn, Verdict::Executed,
     Verdict::Executed, false, true, {}, kTime, asideAsRecorded("/cassa/")},
    {"refused where it lies (never sent), not removed: its answer again (the till may not have read it)",
     {entry(State::Done, kOther), entry(State::Done, kOwn, kCoffee, 0)}, true, kOwn, Verdict::Executed,
     Verdict::Executed, false, true, {}, kTime, asideAsRecorded("/cassa/")},
    {"run where it lies, answered and recorded removed: it goes unanswered",
     {entry(State::Done, kOther), withMessage(entry(State::Removed, kOwn, kCoffee, kTime + 5 * kS),
                                              asideAsRecorded("/cassa/"))},
     true, kOwn, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, true, {}, kTime, asideAsRecorded("/cassa/")},
    // Recorded removed while it still stood under the name, beside the hidden second name the
    // removal gave it first for the name aside its record gives: a power cut took back the
    // freeing of the name, or a kill came before it. That very file (the same inode under both
    // names now, after a copy keeping hard links too), its answer taken: it goes unanswered.
    {"removed, back under the name beside its hidden name", {named(entry(State::Removed))}, true, kOwn,
     Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, false, {}, kTime, "", {"/cassa/" + kAside}},
    {"removed, beside its hidden name, the folder copied keeping its hard links", {named(entry(State::Removed))},
     true, kElsewhere, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, false, {}, kTime, "", {"/copia/" + kAside}},
    {"removed, the refused receipt never begun, beside its hidden name",
     {named(entry(State::Removed, kOwn, kCoffee, 0))}, true, kOwn, Verdict::GoesUnanswered, Verdict::GoesUnanswered, true, false,
     {}, kTime, "", {"/cassa/" + kAside}},
    // Nothing else proves it: judged as any file after a removal.
    {"removed, beside the hidden name of another name aside", {named(entry(State::Removed))}, true, kOwn,
     Verdict::New, Verdict::NeverBegun, true, false, {}, kTime, "",
     {"/cassa/SCONTR1.TXT.q2-rimozione.01765800000000000001.42.0"}},
    {"removed, beside its hidden name, rewritten in place since (another time)", {named(entry(State::Removed))}, true,
     kOwn, Verdict::New, Verdict::NeverBegun, true, false, {}, kTime + 700 * kMs, "", {"/cassa/" + kAside}},
    // Killed once it had its hidden name, before its removal was recorded: its removal had
    // begun, once its answer was taken or waited out; nobody waits for it now.
    {"executed, beside its hidden name, its removal not recorded", {kDone}, true, kOwn, Verdict::GoesUnanswered,
     Verdict::GoesUnanswered, true, false, {}, kTime, "", {"/cassa/" + kAside}},
    {"executed, another file with its bytes beside the hidden name of its own: asked", {kDone}, true, kOther,
     Verdict::Doubt, Verdict::Doubt, false, false, {}, kTime, "", {"/cassa/" + kAside}},
    // Two coffees, both begun: each file gets its own entry's verdict.
    {"the second of two coffees", {kDone, entry(State::Running, kOther)}, true, kOther, Verdict::Begun,
     Verdict::Begun, true},
    {"the first of two coffees", {kDone, entry(State::Running, kOther)}, true, kOwn, Verdict::Executed,
     Verdict::Executed, false},
};

TEST(JournalRules, WhichAnswerAFileGets) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const JournalRules::File file{kCoffee,   c.file,      c.liesAside,         c.modified, c.setAside,
                                      c.asideName, c.removalBegunAs, c.timeStep, c.folderBorn};
        const auto look = JournalRules::judge(c.entries, c.trusted, file, false);
        const auto start = JournalRules::judge(c.entries, c.trusted, file, true);
        EXPECT_EQ(look.verdict, c.look);
        EXPECT_EQ(start.verdict, c.start);
        EXPECT_EQ(JournalRules::resultFileGoes(start, c.trusted), c.resultGoes);
        // An answer taken from the journal rests on the entry of that very file.
        for (const auto& a : {look, start}) {
            if (a.verdict != Verdict::Executed && a.verdict != Verdict::GoesUnanswered) continue;
            ASSERT_TRUE(a.entry);
            // (Or the file under the name that its hidden name, the same inode now, proves.)
            EXPECT_TRUE(JournalRules::onInode(*a.entry, c.file) || !c.removalBegunAs.empty() ||
                        (c.liesAside && (FilesAside::fileAgrees(*a.entry, {c.file.fileSystem, c.file.inode,
                                                                         c.file.bornNs, c.modified, kCoffee,
                                                                         c.timeStep, c.folderBorn}) ||
                                       FilesAside::copyUnderItsName(*a.entry,
                                                                    {c.file.fileSystem, c.file.inode, c.file.bornNs,
                                                                     c.modified, kCoffee, c.timeStep, c.folderBorn},
                                                                    c.asideName))));
        }
        // Only what the till has just written runs unasked; nothing but the file itself is
        // answered from the journal.
        EXPECT_EQ(JournalRules::asks(look.verdict),
                  look.verdict != Verdict::New && look.verdict != Verdict::Executed && look.verdict != Verdict::GoesUnanswered);
        EXPECT_FALSE(JournalRules::asks(Verdict::GoesUnanswered));
    }
}

// A journal emptied by a record that could not be written, and appended since, holds every
// record since, in order: what an entry proves of its very file stands; it cannot tell that a
// receipt was never begun, nor cast a doubt.
TEST(JournalRules, AJournalEmptiedAndAppendedSinceTellsOnlyWhatItsRecordsProve) {
    struct Row {
        const char* name;
        std::vector<Entry> entries;
        JournalRules::Inode file;
        bool liesAside;
        Verdict look, start;
        long long modified = kTime;  // the file's time
    } rows[] = {
        {"executed since: the file that stayed", {kDone}, kOwn, false, Verdict::Executed, Verdict::Executed},
        {"under way since: the file that stayed", {entry(State::Running)}, kOwn, false, Verdict::Begun, Verdict::Begun},
        {"executed since, set aside and put back", {kDone}, kOwn, true, Verdict::GoesUnanswered, Verdict::GoesUnanswered},
        {"another file with its bytes: nothing known", {kDone}, kOther, false, Verdict::New, Verdict::Pending},
        {"another file put back (its own time): asked", {kDone}, kOther, true, Verdict::Pending, Verdict::Pending,
         kTime + 700 * kMs},
        {"nothing recorded since", {}, kOwn, false, Verdict::New, Verdict::Pending},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const JournalRules::File file{kCoffee, r.file, r.liesAside, r.modified};
        EXPECT_EQ(JournalRules::judge(r.entries, false, file, false, true).verdict, r.look);
        EXPECT_EQ(JournalRules::judge(r.entries, false, file, true, true).verdict, r.start);
        // A journal damaged before its last line may lack a later record of the file: nothing.
        EXPECT_EQ(JournalRules::judge(r.entries, false, file, true, false).verdict, Verdict::Pending);
    }
}

TEST(JournalRules, TheQuestionSaysWhatTheJournalKnows) {
    EXPECT_NE(JournalRules::questionLine(Verdict::Begun).find("in parte"), std::string::npos);
    EXPECT_NE(JournalRules::questionLine(Verdict::CloseSent).find("per intero"), std::string::npos);
    EXPECT_NE(JournalRules::questionLine(Verdict::Doubt).find("stesso contenuto"), std::string::npos);
    for (Verdict v : {Verdict::New, Verdict::NeverBegun, Verdict::Pending, Verdict::Executed, Verdict::GoesUnanswered})
        EXPECT_EQ(JournalRules::questionLine(v), "");
}

}  // namespace
}  // namespace q2
