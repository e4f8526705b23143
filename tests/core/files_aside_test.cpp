#include "core/files_aside.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"

namespace q2 {
namespace {

using Entry = ExecutionJournal::Entry;
using State = ExecutionJournal::State;
using Receipt = ExecutionJournal::Receipt;
using Seen = FilesAside::Seen;

constexpr long long kMs = 1'000'000LL;
constexpr long long kS = 1000 * kMs;
// A time as a file system that keeps nanoseconds tells it.
constexpr long long kTime = 1'765'800'001 * kS + 123'456'789;

const Receipt kCoffee = Receipt::of("N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n");
const Receipt kTea = Receipt::of("N\r\nR,1,1.20,TE,R1\r\nT,0,CONTANTE\r\n-\r\n");

Entry answered(State state = State::Done) {
    Entry e;
    e.state = state;
    e.path = "/cassa/SCONTR1.TXT";
    e.receipt = kCoffee;
    e.modifiedNs = kTime;
    e.begunNs = kTime + 40 * kMs;
    e.fileSystem = 2049;
    e.inode = 1001;
    e.bornNs = kTime - 3 * kMs;
    return e;
}

// What proves a file: the file itself, by its inode on the entry's file system (another inode
// there is another file, whatever its bytes and time), elsewhere by its bytes and its time as
// far as the file system it lies on keeps it.
TEST(FilesAside, TheFileItselfSaysWhetherItIsTheEntrysOwn) {
    Entry earlierForm = answered();
    earlierForm.fileSystem = 0;
    earlierForm.inode = 0;
    earlierForm.bornNs = 0;
    Entry timeNotKept = answered();
    timeNotKept.modifiedNs = -1;
    struct Row {
        const char* name;
        Entry entry;
        Seen seen;
        bool agrees;
    } rows[] = {
        {"the very file", answered(), {2049, 1001, kTime - 3 * kMs, kTime, kCoffee}, true},
        {"the very file, its time touched since", answered(), {2049, 1001, kTime - 3 * kMs, kTime + kS, kCoffee}, true},
        {"the very file, its birth time not told", answered(), {2049, 1001, 0, kTime, kCoffee}, true},
        {"a till's coffee renamed in: another inode, its own time", answered(),
         {2049, 1002, kTime + 5 * kMs, kTime + 5 * kMs, kCoffee}, false},
        {"another inode of the same file system with the same bytes and time (a till's template copy)", answered(),
         {2049, 1002, kTime + kS, kTime, kCoffee}, false},
        {"the same on a file system of whole seconds (no birth time told)", answered(),
         {2049, 1002, 0, kTime - 123'456'789, kCoffee, kS}, false},
        {"a copy on the same file system, in a folder made since the receipt was begun (cp -a)", answered(),
         {2049, 1002, kTime + kS, kTime, kCoffee, 1, kTime + kS}, true},
        {"the same, another time", answered(), {2049, 1002, kTime + kS, kTime + 5 * kMs, kCoffee, 1, kTime + kS},
         false},
        {"another inode in a folder made before the receipt was begun", answered(),
         {2049, 1002, kTime + kS, kTime, kCoffee, 1, kTime - kS}, false},
        {"its inode given to a new file (another birth time and time)", answered(),
         {2049, 1001, kTime + kS, kTime + kS, kCoffee}, false},
        {"the same inode, other bytes", answered(), {2049, 1001, kTime - 3 * kMs, kTime, kTea}, false},
        {"a copy keeping nanoseconds", answered(), {2065, 7, 0, kTime, kCoffee}, true},
        {"a copy onto whole seconds (ext4 with 128-byte inodes)", answered(),
         {2065, 7, 0, kTime - 123'456'789, kCoffee, kS}, true},
        {"a copy onto FAT's two seconds", answered(), {2065, 7, 0, kTime - kS - 123'456'789, kCoffee, 2 * kS}, true},
        {"a copy onto exFAT's ten milliseconds", answered(), {2065, 7, 0, kTime - 3'456'789, kCoffee, 10 * kMs},
         true},
        {"a copy, another second", answered(), {2065, 7, 0, kTime + 877 * kMs, kCoffee, kS}, false},
        {"whole seconds on a file system that keeps nanoseconds: its digits prove no step", answered(),
         {2065, 7, 0, kTime - 123'456'789, kCoffee}, false},
        {"an even second on a file system of whole seconds is no two-second time", answered(),
         {2065, 7, 0, kTime - kS - 123'456'789, kCoffee, kS}, false},
        {"a copy, other bytes", answered(), {2065, 7, 0, kTime, kTea}, false},
        {"an entry of an earlier form (no inode): its bytes and time", earlierForm, {2049, 1002, 0, kTime, kCoffee},
         true},
        {"an entry of an earlier form, another time", earlierForm, {2049, 1002, 0, kTime + kS, kCoffee}, false},
        {"an entry that kept no time, on another file system", timeNotKept, {2065, 7, 0, kTime, kCoffee}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FilesAside::fileAgrees(r.entry, r.seen), r.agrees);
    }
}

TEST(FilesAside, TimesAreComparedAtTheStepTheirFileSystemKeeps) {
    const long long whole = 1'765'800'001 * kS;
    EXPECT_TRUE(FilesAside::sameTime(whole + 123'456'789, whole + 123'456'789));
    EXPECT_FALSE(FilesAside::sameTime(whole + 123'456'789, whole + 123'456'788));
    EXPECT_FALSE(FilesAside::sameTime(whole + 999'999'999, whole)) << "a nanosecond step: whole seconds are no proof";
    EXPECT_TRUE(FilesAside::sameTime(whole + 999'999'999, whole, kS));
    EXPECT_FALSE(FilesAside::sameTime(whole + 999'999'999, whole + kS, kS));
    EXPECT_TRUE(FilesAside::sameTime(whole - kS + 5, whole - kS, 2 * kS)) << "FAT's two seconds";
    EXPECT_FALSE(FilesAside::sameTime(whole + kS, whole, kS)) << "an even second on whole seconds";
    EXPECT_FALSE(FilesAside::sameTime(-1, -1)) << "a time not known matches none";
}

// A name aside tells against a file only as a name another record made, or another name than
// the one its entry recorded; a name of the server's own (this build's or the earlier build's)
// leaves it to the file.
TEST(FilesAside, ANameAsideTellsOnlyAgainstAFile) {
    const Entry done = answered();
    const std::string recorded = files::setAsideNameFor(done.path, done.begunNs);
    const std::string another = files::setAsideNameFor(done.path, done.begunNs + 1);
    const std::string ownName = "/copia/SCONTR1.TXT.q2-rimozione.01765800000000000000.42.0";
    Entry removed = answered(State::Removed);
    removed.message = "/cassa/SCONTR1.TXT.q2-rimozione.01765800000000000009.42.3";
    EXPECT_FALSE(FilesAside::nameSaysOtherwise(done, recorded));
    EXPECT_FALSE(FilesAside::nameSaysOtherwise(done, "/copia/" + recorded.substr(recorded.rfind('/') + 1)));
    EXPECT_TRUE(FilesAside::nameSaysOtherwise(done, another));
    EXPECT_FALSE(FilesAside::nameSaysOtherwise(done, ownName));
    EXPECT_FALSE(FilesAside::nameSaysOtherwise(done, ""));
    EXPECT_TRUE(FilesAside::nameSaysOtherwise(removed, ownName)) << "it recorded where its file lay";
    EXPECT_FALSE(FilesAside::nameSaysOtherwise(removed, removed.message));
    // A record begun after the one a name was made from: the file the move aside caught under
    // that name, run where it lies, is the only one it can be of.
    Entry caught = answered(State::Running);
    caught.begunNs = done.begunNs + 2;
    EXPECT_FALSE(FilesAside::nameSaysOtherwise(caught, another));
    caught.begunNs = 0;
    EXPECT_TRUE(FilesAside::nameSaysOtherwise(caught, another)) << "never begun: it proves no time";
    // Answered there with nothing sent (refused): a till's file answered so under the name goes
    // aside under a name of its own, never one made from a record. Only its very inode proves it.
    Entry refused = answered();
    refused.begunNs = 0;
    const Seen itself{2049, 1001, kTime - 3 * kMs, kTime, kCoffee};
    EXPECT_TRUE(FilesAside::refusedWhereItLies(refused, itself, another));
    EXPECT_FALSE(FilesAside::refusedWhereItLies(refused, itself, ownName)) << "not a name made from a record";
    EXPECT_FALSE(FilesAside::refusedWhereItLies(refused, {2050, 77, 0, kTime, kCoffee}, another)) << "a copy";
    EXPECT_FALSE(FilesAside::refusedWhereItLies(done, itself, another)) << "sent";
    // Removed since: the name its begun time made is still its own.
    EXPECT_FALSE(FilesAside::nameSaysOtherwise(answered(State::Removed), recorded));
}

TEST(FilesAside, TheNamesAsideAreKnownByTheirForms) {
    const std::string receipt = "/cassa/SCONTR1.TXT";
    struct Row {
        std::string name;
        files::SetAsideForm form;
    } rows[] = {
        {"SCONTR1.TXT.q2-rimozione.01765800000000000000", files::SetAsideForm::FromARecord},
        {"/cassa/SCONTR1.TXT.q2-rimozione.01765800000000000000", files::SetAsideForm::FromARecord},
        {"SCONTR1.TXT.q2-rimozione.01765800000000000000.4242.0", files::SetAsideForm::OwnName},
        {"SCONTR1.TXT.q2-rimozione.01765800000000000000.4242.17", files::SetAsideForm::OwnName},
        {"SCONTR1.TXT.q2-rimozione", files::SetAsideForm::OwnName},
        {"SCONTR1.TXT.err", files::SetAsideForm::None},
        {"SCONTR1.TXT.q2-rimozione.01765800000000000000.err", files::SetAsideForm::None},
        {"SCONTR1.TXT.q2-rimozione.1765800000", files::SetAsideForm::None},
        {"SCONTR1.TXT.q2-rimozione.01765800000000000000.42", files::SetAsideForm::None},
        {"SCONTR2.TXT.q2-rimozione.01765800000000000000", files::SetAsideForm::None},
        {"SCONTR1.TXT.q2-rimozione.0176580000000000000x", files::SetAsideForm::None},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(files::setAsideFormOf(receipt, r.name), r.form);
    }
    EXPECT_EQ(files::setAsideFormOf(receipt, files::setAsideNameFor(receipt, 42)), files::SetAsideForm::FromARecord);
    EXPECT_TRUE(FilesAside::madeFromARecord(files::setAsideNameFor(receipt, 42)));
    EXPECT_FALSE(FilesAside::madeFromARecord("SCONTR1.TXT.q2-rimozione.01765800000000000000.4242.0"));
}

}  // namespace
}  // namespace q2
