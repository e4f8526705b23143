#include "core/execution_journal.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace q2 {
namespace {

using Entry = ExecutionJournal::Entry;
using State = ExecutionJournal::State;

struct Bench {
    test::TempDir dir;
    ExecutionJournal journal{dir.file("prog"), 1};

    Bench() {
        for (const char* d : {"prog", "a", "b", "c"}) std::filesystem::create_directories(dir.file(d));
    }

    // An entry for the file `name` as it stands.
    Entry entryFor(const std::string& name, State state) {
        Entry e;
        e.state = state;
        e.path = dir.file(name);
        e.file = files::identityOf(e.path).value();
        e.hash = ExecutionJournal::hashOf(dir.read(name));
        return e;
    }
};

TEST(ExecutionJournal, OneFilePerRegisterInTheProgramFolder) {
    Bench b;
    EXPECT_EQ(b.journal.path(), b.dir.file("prog/ESECUZIONI1.TXT"));
    EXPECT_EQ(ExecutionJournal(b.dir.file("prog"), 7).path(), b.dir.file("prog/ESECUZIONI7.TXT"));
}

TEST(ExecutionJournal, FindsWhatItRecordedByIdentityAndBytes) {
    Bench b;
    b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    Entry e = b.entryFor("SCONTR1.TXT", State::Done);
    e.result = 1;
    e.message = "Riga\tcon tab,\r\ncapo e \\ barra";
    b.journal.record(e);

    const auto found = b.journal.find(e.file, e.hash);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->state, State::Done);
    EXPECT_EQ(found->path, e.path);
    EXPECT_EQ(found->result, 1);
    EXPECT_EQ(found->message, e.message);
    // Its own first line, then one line for the entry.
    const std::string text = b.dir.read("prog/ESECUZIONI1.TXT");
    EXPECT_TRUE(text.starts_with("QUILMERA2 ESECUZIONI 1\r\n")) << text;
    EXPECT_EQ(text.find('\n', text.find('\n') + 1), text.size() - 1) << "one line";

    EXPECT_FALSE(b.journal.find(e.file, e.hash + 1)) << "other bytes";
    files::Identity other = e.file;
    ++other.inode;
    EXPECT_FALSE(b.journal.find(other, e.hash)) << "another file";
}

TEST(ExecutionJournal, KeepsOnlyTheReceiptsStillThere) {
    Bench b;
    b.dir.write("a/SCONTR1.TXT", "uno");
    b.dir.write("b/SCONTR1.TXT", "due");
    b.dir.write("c/SCONTR1.TXT", "tre");
    const Entry a = b.entryFor("a/SCONTR1.TXT", State::Done);
    const Entry bb = b.entryFor("b/SCONTR1.TXT", State::Running);
    b.journal.record(a);
    b.journal.record(bb);
    ASSERT_TRUE(b.journal.find(a.file, a.hash));

    // The same receipt file again: its entry is replaced.
    Entry again = bb;
    again.state = State::Done;
    b.journal.record(again);
    EXPECT_EQ(b.journal.find(bb.file, bb.hash)->state, State::Done);

    // A file gone, or written anew, takes its entry with it at the next record.
    std::filesystem::remove(b.dir.file("a/SCONTR1.TXT"));
    b.dir.write("b/SCONTR1.TXT", "altro");
    const Entry c = b.entryFor("c/SCONTR1.TXT", State::Running);
    b.journal.record(c);
    EXPECT_FALSE(b.journal.find(a.file, a.hash));
    EXPECT_FALSE(b.journal.find(bb.file, bb.hash));
    EXPECT_TRUE(b.journal.find(c.file, c.hash));

    b.journal.forget(c.path);
    EXPECT_FALSE(b.journal.find(c.file, c.hash));
    EXPECT_EQ(b.dir.read("prog/ESECUZIONI1.TXT"), "QUILMERA2 ESECUZIONI 1\r\n");
}

// The journal can tell that a receipt was never begun only when it was written whole: not
// when it is missing, emptied, or of an earlier version; a record it missed empties it.
TEST(ExecutionJournal, SaysWhetherItCanTellThatAReceiptWasNeverBegun) {
    Bench b;
    EXPECT_FALSE(b.journal.reliable()) << "missing";
    b.journal.start();
    EXPECT_TRUE(b.journal.reliable());
    b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    const Entry e = b.entryFor("SCONTR1.TXT", State::Running);
    b.journal.record(e);
    EXPECT_TRUE(b.journal.reliable());

    // Without its first line (an earlier version's journal): its entries still count, and
    // start() makes it whole keeping them.
    const std::string text = b.dir.read("prog/ESECUZIONI1.TXT");
    b.dir.write("prog/ESECUZIONI1.TXT", text.substr(text.find('\n') + 1));
    EXPECT_FALSE(b.journal.reliable());
    EXPECT_TRUE(b.journal.find(e.file, e.hash));
    b.journal.start();
    EXPECT_TRUE(b.journal.reliable());
    EXPECT_TRUE(b.journal.find(e.file, e.hash));

    EXPECT_TRUE(b.journal.discard());
    EXPECT_FALSE(b.journal.reliable());
    EXPECT_FALSE(b.journal.find(e.file, e.hash));
}

TEST(ExecutionJournal, UnreadableLinesAreSkipped) {
    Bench b;
    b.dir.write("SCONTR1.TXT", "x");
    const Entry e = b.entryFor("SCONTR1.TXT", State::Running);
    b.journal.record(e);
    const std::string good = b.dir.read("prog/ESECUZIONI1.TXT");
    b.dir.write("prog/ESECUZIONI1.TXT", "rotta\r\nfatto\t1\t2\t3\t4\tzz\t0\tp\tm\r\n" + good.substr(0, 9) + "\r\n" + good);
    EXPECT_TRUE(b.journal.find(e.file, e.hash));

    // A journal that cannot be read knows nothing.
    std::filesystem::remove(b.dir.file("prog/ESECUZIONI1.TXT"));
    EXPECT_FALSE(b.journal.find(e.file, e.hash));
}

TEST(ExecutionJournal, HashIsFnv1a) {
    EXPECT_EQ(ExecutionJournal::hashOf(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(ExecutionJournal::hashOf("a"), 0xaf63dc4c8601ec8cULL);
}

}  // namespace
}  // namespace q2
