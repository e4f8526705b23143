#include "core/execution_journal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "platform/files.h"
#include "platform/types.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

// The latest entry of a receipt with these bytes, a removed one too; none when there is none.
std::optional<ExecutionJournal::Entry> latestOf(const ExecutionJournal& journal, const ExecutionJournal::Receipt& r) {
    std::optional<ExecutionJournal::Entry> found;
    for (auto& e : journal.entries())
        if (e.receipt == r) found = std::move(e);
    return found;
}


using Entry = ExecutionJournal::Entry;
using State = ExecutionJournal::State;
using Receipt = ExecutionJournal::Receipt;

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
        e.receipt = Receipt::of(dir.read(name));
        e.modifiedNs = files::identityOf(e.path)->modifiedNs;
        e.begunNs = e.modifiedNs + 1000;
        e.fileSystem = files::identityOf(e.path)->fileSystem;
        e.inode = files::identityOf(e.path)->inode;
        e.bornNs = files::identityOf(e.path)->bornNs;
        return e;
    }

    // The journal as the next run reads it.
    ExecutionJournal reopened() const { return ExecutionJournal(dir.file("prog"), 1); }
};

// The device number of the file system `path` is on, as an earlier form recorded it.
std::uint64_t deviceOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : 0;
}

TEST(ExecutionJournal, OneFilePerRegisterInTheProgramFolder) {
    Bench b;
    EXPECT_EQ(b.journal.path(), b.dir.file("prog/ESECUZIONI1.TXT"));
    EXPECT_EQ(ExecutionJournal(b.dir.file("prog"), 7).path(), b.dir.file("prog/ESECUZIONI7.TXT"));
}

TEST(ExecutionJournal, FindsWhatItRecordedByTheReceiptsBytes) {
    Bench b;
    b.journal.start();
    b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    Entry e = b.entryFor("SCONTR1.TXT", State::Done);
    e.result = 1;
    e.message = "Riga\tcon tab,\r\ncapo e \\ barra";
    b.journal.record(e);

    // The same bytes in another file (another inode, another time) are the same receipt.
    std::filesystem::remove(b.dir.file("SCONTR1.TXT"));
    b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    const auto found = latestOf(b.journal, Receipt::of(b.dir.read("SCONTR1.TXT")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->state, State::Done);
    EXPECT_EQ(found->path, e.path);
    EXPECT_EQ(found->result, 1);
    EXPECT_EQ(found->message, e.message);
    // Its own first line, then one line for the entry.
    const std::string text = b.dir.read("prog/ESECUZIONI1.TXT");
    EXPECT_TRUE(text.starts_with("QUILMERA2 ESECUZIONI 6\r\n")) << text;
    EXPECT_EQ(text.find('\n', text.find('\n') + 1), text.size() - 1) << "one line";

    EXPECT_FALSE(latestOf(b.journal, Receipt::of("N\r\n-\r\n\r\n"))) << "other bytes";
    Receipt longer = e.receipt;
    ++longer.size;
    EXPECT_FALSE(latestOf(b.journal, longer)) << "another size";
}

// Every state a receipt goes through is written as it happens and read back as it was.
TEST(ExecutionJournal, RecordsEachStateOfAReceipt) {
    Bench b;
    b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    Entry e = b.entryFor("SCONTR1.TXT", State::Running);
    for (State s : {State::Running, State::CloseSent, State::Done}) {
        e.state = s;
        b.journal.record(e);
        ASSERT_TRUE(latestOf(b.journal, e.receipt));
        EXPECT_EQ(latestOf(b.journal, e.receipt)->state, s);
    }
    const std::string text = b.dir.read("prog/ESECUZIONI1.TXT");
    EXPECT_NE(text.find("eseguito\t6\t" + sha256Hex("N\r\n-\r\n") + "\t" + std::to_string(e.modifiedNs) + "\t" +
                        std::to_string(e.begunNs) + "\t" + std::to_string(e.fileSystem) + "\t" +
                        std::to_string(e.inode) + "\t" + std::to_string(e.bornNs) + "\t0\t"),
              std::string::npos)
        << text;
    // Its file's device, inode and birth time, as recorded; a birth time not known on either
    // side leaves the inode alone to say it.
    const Entry read = *latestOf(b.journal, e.receipt);
    EXPECT_EQ(read.bornNs, e.bornNs);
    EXPECT_TRUE(read.onSameInode(e.fileSystem, e.inode, e.bornNs));
    EXPECT_TRUE(read.onSameInode(e.fileSystem, e.inode, 0));
    EXPECT_FALSE(read.onSameInode(e.fileSystem, e.inode + 1, e.bornNs));
    EXPECT_FALSE(Entry{}.onSameInode(0, 0, 0)) << "not known is never the same";
    Entry born = read;
    born.bornNs = 1'765'800'000'123'456'789LL;
    EXPECT_FALSE(born.onSameInode(e.fileSystem, e.inode, born.bornNs + 1)) << "the inode taken again by another file";
    born.bornNs = 0;
    EXPECT_TRUE(born.onSameInode(e.fileSystem, e.inode, 1'765'800'000'123'456'789LL));

    // Removed: said so, and still known after the next record of another receipt.
    std::filesystem::remove(b.dir.file("SCONTR1.TXT"));
    b.journal.forget(e.path);
    ASSERT_TRUE(latestOf(b.journal, e.receipt));
    EXPECT_EQ(latestOf(b.journal, e.receipt)->state, State::Removed);
    EXPECT_NE(b.dir.read("prog/ESECUZIONI1.TXT").find("rimosso\t"), std::string::npos);
    b.dir.write("a/SCONTR1.TXT", "altro");
    b.journal.record(b.entryFor("a/SCONTR1.TXT", State::Running));
    ASSERT_TRUE(latestOf(b.journal, e.receipt));
    EXPECT_EQ(latestOf(b.journal, e.receipt)->state, State::Removed);
}

// The server's own acts on a file it sets aside, read back as recorded: the removal names the
// file's name aside, and the file is recorded "riportato" before it goes back; a copy made of
// a journal's entries is not changed by the records that follow it.
TEST(ExecutionJournal, ASetAsideFileIsRecordedByItsNameAsideBeforeEachAct) {
    Bench b;
    b.journal.start();
    b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    Entry e = b.entryFor("SCONTR1.TXT", State::Done);
    b.journal.record(e);
    const std::vector<Entry> before = b.journal.entries();
    const std::string aside = b.dir.file("SCONTR1.TXT.q2-rimozione.01765800000000000000.42.0");
    std::filesystem::rename(b.dir.file("SCONTR1.TXT"), aside);
    b.journal.forget(e.path, e, aside);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].state, State::Done) << "a copy, as it was";
    {
        const ExecutionJournal read(b.dir.file("prog"), 1);
        ASSERT_EQ(read.entries().size(), 1u);
        EXPECT_EQ(read.entries()[0].state, State::Removed);
        EXPECT_EQ(read.entries()[0].message, aside);
    }
    Entry back = e;
    back.state = State::KnownAside;
    back.message = aside;
    b.journal.record(back);
    const ExecutionJournal read(b.dir.file("prog"), 1);
    ASSERT_EQ(read.entries().size(), 1u) << "in place of the removal";
    EXPECT_EQ(read.entries()[0].state, State::KnownAside);
    EXPECT_EQ(read.entries()[0].message, aside);
    EXPECT_TRUE(read.reliable());
    EXPECT_NE(b.dir.read("prog/ESECUZIONI1.TXT").find("riportato\t"), std::string::npos);
}

// An answered receipt set aside in its removal, the folder then copied onto another file
// system (a restore from a backup, cp -a onto another disk): the next removal finds it still
// aside by its bytes and its time at the step that file system keeps times at (whole seconds
// on ext4 with small inodes, to the nanosecond here where it tells so), and does not record it
// gone.
TEST(ExecutionJournal, AFileAsideCopiedOntoAnotherFileSystemIsStillAside) {
    Bench b;
    b.journal.start();
    b.dir.write("SCONTR1.TXT", "N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n");
    Entry e = b.entryFor("SCONTR1.TXT", State::Done);
    // Recorded where the folder was before: another file system, which kept nanoseconds.
    constexpr long long kS = 1'000'000'000LL;
    e.fileSystem += 1;
    e.modifiedNs = e.modifiedNs / kS * kS + 123'456'789;
    b.journal.record(e);
    const std::string aside = files::setAsideNameFor(e.path, e.begunNs);
    std::filesystem::rename(b.dir.file("SCONTR1.TXT"), aside);
    // Its time as the file system it lies on keeps it.
    const long long step = files::timeStepOf(aside);
    const long long kept = e.modifiedNs / step * step;
    const struct timespec copied[2] = {{kept / kS, kept % kS}, {kept / kS, kept % kS}};
    ASSERT_EQ(::utimensat(AT_FDCWD, aside.c_str(), copied, 0), 0);

    b.journal.forget(e.path);
    ASSERT_TRUE(latestOf(b.journal, e.receipt));
    EXPECT_EQ(latestOf(b.journal, e.receipt)->state, State::Done);
    // Another second is another file: the entry's own is gone.
    const struct timespec later[2] = {{e.modifiedNs / kS + 1, 0}, {e.modifiedNs / kS + 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, aside.c_str(), later, 0), 0);
    b.journal.forget(e.path);
    EXPECT_EQ(latestOf(b.journal, e.receipt)->state, State::Removed);
}

// An answer owed for a receipt that reached the register: recorded in place of its
// "eseguito" entry, with its result and message, read back as such in a journal that still
// vouches and keeps its form through a start; recorded "eseguito" again once written.
TEST(ExecutionJournal, AnAnswerOwedIsRecordedInPlaceOfTheExecutedEntry) {
    Bench b;
    b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    b.journal.start();
    Entry e = b.entryFor("SCONTR1.TXT", State::Done);
    e.result = 1;
    e.message = "Carta\tesaurita";
    b.journal.record(e);
    e.state = State::Owed;
    b.journal.record(e);
    const auto owed = [&](const ExecutionJournal& journal) {
        const std::vector<Entry> all = journal.entries();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].state, State::Owed);
        EXPECT_EQ(all[0].result, 1);
        EXPECT_EQ(all[0].message, "Carta\tesaurita");
        EXPECT_TRUE(all[0].sameFile(e));
        EXPECT_TRUE(journal.reliable());
    };
    owed(b.journal);
    owed(b.reopened());
    EXPECT_NE(b.dir.read("prog/ESECUZIONI1.TXT").find("risposta dovuta\t6\t"), std::string::npos);
    // Written whole again: the same form, the same entry.
    std::filesystem::remove(b.dir.file("SCONTR1.TXT"));
    b.dir.write("prog/ESECUZIONI1.TXT", b.dir.read("prog/ESECUZIONI1.TXT") + "in corso\t3");
    ExecutionJournal restarted = b.reopened();
    restarted.start();
    const std::string whole = b.dir.read("prog/ESECUZIONI1.TXT");
    EXPECT_EQ(whole.rfind("QUILMERA2 ESECUZIONI 6\r\n", 0), 0u);
    // Its "eseguito" line before it: a reader that does not know the state still finds the
    // receipt executed, never a journal with no entry of it.
    EXPECT_EQ(whole.find("\r\neseguito\t6\t"), whole.find("\r\n"));
    EXPECT_LT(whole.find("\r\neseguito\t6\t"), whole.find("\r\nrisposta dovuta\t6\t"));
    owed(restarted);
    owed(b.reopened());
    // A state this reader does not know (as a reader of an earlier build finds this one): no
    // record, and a journal that no longer vouches; as the last line, the "eseguito" entry
    // before it still says what was done.
    {
        const std::size_t at = whole.find("\r\nrisposta dovuta\t") + 2;
        const std::string owedLine = whole.substr(at, whole.find("\r\n", at) - at);
        std::string unknown = "stato futuro" + owedLine.substr(std::string("risposta dovuta").size());
        unknown.resize(unknown.size() - 17);
        char sum[17];
        std::snprintf(sum, sizeof sum, "%016llx",
                      static_cast<unsigned long long>(ExecutionJournal::firstFormChecksum(unknown)));
        unknown += std::string("\t") + sum + "\r\n";
        const std::string before = whole.substr(0, at);
        b.dir.write("prog/ESECUZIONI2.TXT", before + unknown);
        ExecutionJournal other(b.dir.file("prog"), 2);
        ASSERT_EQ(other.entries().size(), 1u);
        EXPECT_EQ(other.entries()[0].state, State::Done);
        b.dir.write("prog/ESECUZIONI2.TXT", before + unknown + before.substr(before.find("\r\n") + 2));
        EXPECT_FALSE(ExecutionJournal(b.dir.file("prog"), 2).reliable());
    }
    // The file is gone: only the server's own writing of the answer ends the debt.
    e.state = State::Done;
    restarted.record(e);
    EXPECT_EQ(latestOf(restarted, e.receipt)->state, State::Done);
    EXPECT_EQ(latestOf(b.reopened(), e.receipt)->state, State::Done);
}

// The server removed the file itself: its entry says so even when a new file with the same
// bytes and the same time (whole seconds) already stands under the name; a removal the
// server did not name leaves an entry whose file seems still there as it was.
TEST(ExecutionJournal, TheFileTheServerRemovedIsRemovedWhateverStandsThereNow) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "the removed file named" : "no file named");
        Bench b;
        b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
        const auto when = std::filesystem::last_write_time(b.dir.file("SCONTR1.TXT"));
        Entry e = b.entryFor("SCONTR1.TXT", State::Done);
        b.journal.record(e);
        std::filesystem::remove(b.dir.file("SCONTR1.TXT"));
        b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
        std::filesystem::last_write_time(b.dir.file("SCONTR1.TXT"), when);
        if (named)
            b.journal.forget(e.path, e);
        else
            b.journal.forget(e.path);
        ASSERT_TRUE(latestOf(b.journal, e.receipt));
        EXPECT_EQ(latestOf(b.journal, e.receipt)->state, named ? State::Removed : State::Done);
    }
}

// It keeps the entries of the latest receipts, whether their files are still there or not;
// a receipt recorded again is the latest.
TEST(ExecutionJournal, KeepsTheLatestReceipts) {
    Bench b;
    ExecutionJournal journal(b.dir.file("prog"), 1, 3);
    journal.start();
    std::vector<Entry> done;
    for (const char* bytes : {"uno", "due", "tre", "quattro"}) {
        b.dir.write("a/SCONTR1.TXT", bytes);
        Entry e = b.entryFor("a/SCONTR1.TXT", State::Running);
        journal.record(e);
        e.state = State::Done;
        journal.record(e);
        std::filesystem::remove(b.dir.file("a/SCONTR1.TXT"));
        journal.forget(e.path, e);
        done.push_back(e);
    }
    ASSERT_EQ(journal.entries().size(), 3u);
    EXPECT_FALSE(latestOf(journal, done[0].receipt)) << "the oldest dropped out";
    for (std::size_t i = 1; i < done.size(); ++i) {
        ASSERT_TRUE(latestOf(journal, done[i].receipt)) << i;
        EXPECT_EQ(latestOf(journal, done[i].receipt)->state, State::Removed);
    }
    EXPECT_TRUE(journal.reliable());

    // The same receipt again: its entry is replaced, and is the latest.
    b.dir.write("b/SCONTR1.TXT", "cinque");
    Entry again = b.entryFor("b/SCONTR1.TXT", State::Running);
    journal.record(again);
    again.state = State::Done;
    journal.record(again);
    ASSERT_EQ(journal.entries().size(), 3u);
    EXPECT_EQ(journal.entries().back().state, State::Done);
    EXPECT_EQ(journal.entries().back().receipt, again.receipt);
    EXPECT_FALSE(latestOf(journal, done[1].receipt));
}

// Each record is appended: what the journal held stays as it was, byte for byte, and only
// once it holds four records for every receipt it keeps is it written whole again, with the
// latest entries only and its own first line.
TEST(ExecutionJournal, AppendsItsRecordsAndIsWrittenWholeOnlyPastItsBound) {
    Bench b;
    ExecutionJournal journal(b.dir.file("prog"), 1, 2);
    journal.start();
    const std::string path = b.dir.file("prog/ESECUZIONI1.TXT");
    const auto inode = [&] { return files::identityOf(path)->inode; };
    const auto before = inode();
    std::string held = b.dir.read("prog/ESECUZIONI1.TXT");
    std::size_t records = 0;
    bool compacted = false;
    for (int n = 0; n < 4 && !compacted; ++n) {
        b.dir.write("a/SCONTR1.TXT", "scontrino " + std::to_string(n));
        Entry e = b.entryFor("a/SCONTR1.TXT", State::Running);
        for (State s : {State::Running, State::CloseSent, State::Done, State::Removed}) {
            e.state = s;
            journal.record(e);
            const std::string now = b.dir.read("prog/ESECUZIONI1.TXT");
            if (records < 8) {
                ++records;
                ASSERT_TRUE(now.starts_with(held)) << "appended";
                EXPECT_EQ(std::count(now.begin() + static_cast<std::ptrdiff_t>(held.size()), now.end(), '\n'), 1);
                EXPECT_EQ(inode(), before) << "never written anew meanwhile";
                held = now;
                continue;
            }
            // The ninth record: written whole again, the latest two receipts' entries kept.
            compacted = true;
            EXPECT_NE(inode(), before);
            EXPECT_TRUE(now.starts_with("QUILMERA2 ESECUZIONI 6\r\n")) << now;
            EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 3) << now;
            EXPECT_EQ(journal.entries().size(), 2u);
            EXPECT_EQ(journal.entries().back().state, State::Running);
            EXPECT_EQ(journal.entries().back().receipt, e.receipt);
            EXPECT_TRUE(journal.reliable());
            break;
        }
    }
    EXPECT_TRUE(compacted);
}

// A crash in the middle of an append leaves a last record cut short: it counts for nothing
// (its sync never returned, so the step it was to vouch for never came) and the journal still
// vouches for every receipt begun; the next record writes the journal whole again without it,
// never after it. A line damaged before the last one is another matter: the journal no longer
// vouches until start-up makes it whole.
TEST(ExecutionJournal, ARecordCutShortCountsForNothing) {
    Bench b;
    b.journal.start();
    b.dir.write("a/SCONTR1.TXT", "uno");
    b.dir.write("b/SCONTR1.TXT", "due");
    const Entry first = b.entryFor("a/SCONTR1.TXT", State::Done);
    const Entry second = b.entryFor("b/SCONTR1.TXT", State::Running);
    b.journal.record(first);
    const std::string whole = b.dir.read("prog/ESECUZIONI1.TXT");
    b.journal.record(second);
    const std::string withSecond = b.dir.read("prog/ESECUZIONI1.TXT");
    const std::string secondLine = withSecond.substr(whole.size());

    // Cut anywhere, the second record is not read; the first still is.
    for (std::size_t cut : {std::size_t{1}, secondLine.size() / 2, secondLine.size() - 2, secondLine.size() - 1}) {
        SCOPED_TRACE(cut);
        b.dir.write("prog/ESECUZIONI1.TXT", whole + secondLine.substr(0, cut));
        const ExecutionJournal next = b.reopened();
        EXPECT_TRUE(next.reliable());
        ASSERT_EQ(next.entries().size(), 1u);
        EXPECT_EQ(next.entries()[0].receipt, first.receipt);
    }
    // Zeros where the record was (a file system that grew the file but lost its data).
    b.dir.write("prog/ESECUZIONI1.TXT", whole + std::string(secondLine.size(), '\0'));
    EXPECT_TRUE(b.reopened().reliable());
    EXPECT_EQ(b.reopened().entries().size(), 1u);

    // The next record: the journal written whole again, the cut record gone.
    b.dir.write("prog/ESECUZIONI1.TXT", whole + secondLine.substr(0, 20));
    ExecutionJournal next = b.reopened();
    next.record(second);
    EXPECT_EQ(b.dir.read("prog/ESECUZIONI1.TXT"), withSecond);
    EXPECT_TRUE(next.reliable());

    // Start-up does the same.
    b.dir.write("prog/ESECUZIONI1.TXT", withSecond + secondLine.substr(0, 30));
    b.reopened().start();
    EXPECT_EQ(b.dir.read("prog/ESECUZIONI1.TXT"), withSecond);

    // Damaged before its last line: not trusted, its readable entries kept, until start-up.
    std::string damaged = withSecond;
    damaged[whole.size() - 5] ^= 1;
    b.dir.write("prog/ESECUZIONI1.TXT", damaged);
    ExecutionJournal hurt = b.reopened();
    EXPECT_FALSE(hurt.reliable());
    EXPECT_FALSE(hurt.truthful()) << "a record before the damage may be lost";
    ASSERT_EQ(hurt.entries().size(), 1u);
    EXPECT_EQ(hurt.entries()[0].receipt, second.receipt);
    hurt.record(first);
    EXPECT_FALSE(hurt.reliable()) << "a later record does not make it vouch again";
    EXPECT_FALSE(b.reopened().reliable());
    hurt.start();
    EXPECT_TRUE(hurt.reliable());
    EXPECT_EQ(hurt.entries().size(), 2u);
    EXPECT_TRUE(b.reopened().reliable());
    EXPECT_EQ(b.reopened().entries().size(), 2u);
}

// A record that cannot be appended (a full disk) leaves nothing of itself in the file.
TEST(ExecutionJournal, ARecordThatCannotBeWrittenLeavesNothing) {
    Bench b;
    b.journal.start();
    b.dir.write("a/SCONTR1.TXT", "uno");
    b.journal.record(b.entryFor("a/SCONTR1.TXT", State::Running));
    const std::string held = b.dir.read("prog/ESECUZIONI1.TXT");
    files::faultsForTests().writeError = [](const std::string& p) { return p.ends_with("ESECUZIONI1.TXT") ? ENOSPC : 0; };
    EXPECT_THROW(b.journal.record(b.entryFor("a/SCONTR1.TXT", State::Done)), RunError);
    files::faultsForTests() = {};
    EXPECT_EQ(b.dir.read("prog/ESECUZIONI1.TXT"), held);
}

// The journal can tell that a receipt was never begun only when it was written whole by this
// version: not when it is missing, emptied, or of an earlier version (which knew receipts by
// their file, so its entries count for nothing); a record it missed empties it, and it stays
// so until start-up.
TEST(ExecutionJournal, SaysWhetherItCanTellThatAReceiptWasNeverBegun) {
    Bench b;
    EXPECT_FALSE(b.journal.reliable()) << "missing";
    b.journal.start();
    EXPECT_TRUE(b.journal.reliable());
    b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    const Entry e = b.entryFor("SCONTR1.TXT", State::Running);
    b.journal.record(e);
    EXPECT_TRUE(b.journal.reliable());

    // Without its first line: its entries still count, and start() makes it whole keeping them.
    const std::string text = b.dir.read("prog/ESECUZIONI1.TXT");
    b.dir.write("prog/ESECUZIONI1.TXT", text.substr(text.find('\n') + 1));
    ExecutionJournal next = b.reopened();
    EXPECT_FALSE(next.reliable());
    EXPECT_TRUE(latestOf(next, e.receipt));
    next.start();
    EXPECT_TRUE(next.reliable());
    EXPECT_TRUE(latestOf(next, e.receipt));

    EXPECT_TRUE(next.discard());
    EXPECT_FALSE(next.reliable());
    EXPECT_FALSE(latestOf(next, e.receipt));
    next.record(e);
    EXPECT_FALSE(next.reliable()) << "a later record does not make it vouch again";
    EXPECT_TRUE(latestOf(next, e.receipt));
    EXPECT_FALSE(b.reopened().reliable());
    // Yet every record since the emptying is there, in order: what it holds of a file is so.
    EXPECT_TRUE(next.truthful());
    EXPECT_TRUE(b.reopened().truthful());
    EXPECT_TRUE(latestOf(b.reopened(), e.receipt));
    next.start();
    EXPECT_TRUE(next.reliable());
    EXPECT_TRUE(b.reopened().reliable());

}

// Two files with the same bytes are two receipts: each has its own entry, and the removal of
// one leaves the other's entry as it was.
TEST(ExecutionJournal, TwoFilesWithTheSameBytesAreTwoEntries) {
    Bench b;
    b.journal.start();
    b.dir.write("a/SCONTR1.TXT", "caffe");
    b.dir.write("b/SCONTR1.TXT", "caffe");
    std::filesystem::last_write_time(b.dir.file("b/SCONTR1.TXT"),
                                     std::filesystem::last_write_time(b.dir.file("a/SCONTR1.TXT")) +
                                         std::chrono::seconds(5));
    const Entry first = b.entryFor("a/SCONTR1.TXT", State::Done);
    const Entry second = b.entryFor("b/SCONTR1.TXT", State::Running);
    b.journal.record(first);
    b.journal.record(second);
    ASSERT_EQ(b.journal.entries().size(), 2u);
    EXPECT_EQ(b.journal.entries()[0].state, State::Done);
    EXPECT_EQ(b.journal.entries()[1].state, State::Running);

    std::filesystem::remove(b.dir.file("b/SCONTR1.TXT"));
    b.journal.forget(second.path);
    EXPECT_EQ(b.journal.entries()[0].state, State::Done) << "the file still there keeps its entry";
    EXPECT_EQ(b.journal.entries()[1].state, State::Removed);
}

// A journal of an earlier form is read, and rewritten whole in this one, keeping what it knew:
// the first form's entries where their file is still there as they knew it (size, time,
// checksum), the second's without a time, the third's with the file system and inode of a
// file still there with their bytes and time, the fourth's and fifth's device numbers as the
// file system's id; anything else is no journal written whole.
TEST(ExecutionJournal, EarlierFormsAreReadAndRewritten) {
    Bench b;
    b.dir.write("a/SCONTR1.TXT", "N\r\n-\r\n");
    b.dir.write("b/SCONTR1.TXT", "cambiato");
    const auto id = *files::identityOf(b.dir.file("a/SCONTR1.TXT"));
    const std::uint64_t device = deviceOf(b.dir.file("a/SCONTR1.TXT"));
    const auto upgraded = [&](const std::string& text) {
        b.dir.write("prog/ESECUZIONI1.TXT", text);
        ExecutionJournal journal = b.reopened();
        journal.upgrade();
        EXPECT_TRUE(b.dir.read("prog/ESECUZIONI1.TXT").starts_with("QUILMERA2 ESECUZIONI 6\r\n"));
        EXPECT_TRUE(journal.reliable());
        // As the next run reads it.
        return b.reopened();
    };
    char checksum[17];
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(ExecutionJournal::firstFormChecksum("N\r\n-\r\n")));
    const auto firstFormLine = [&](const std::string& path, long long modified, const std::string& sum) {
        return "eseguito\t" + std::to_string(device) + "\t" + std::to_string(id.inode) + "\t6\t" +
               std::to_string(modified) + "\t" + sum + "\t0\t" + path + "\tfatto\r\n";
    };
    const std::string first = "QUILMERA2 ESECUZIONI 1\r\n" +
                              firstFormLine(b.dir.file("a/SCONTR1.TXT"), id.modifiedNs, checksum) +
                              firstFormLine(b.dir.file("b/SCONTR1.TXT"), id.modifiedNs, checksum) +
                              firstFormLine(b.dir.file("c/SCONTR1.TXT"), id.modifiedNs, checksum);
    b.dir.write("prog/ESECUZIONI1.TXT", first);
    EXPECT_FALSE(b.reopened().reliable());
    {
        const ExecutionJournal journal = upgraded(first);
        ASSERT_EQ(journal.entries().size(), 1u) << b.dir.read("prog/ESECUZIONI1.TXT");
        const Entry e = journal.entries()[0];
        EXPECT_EQ(e.state, State::Done);
        EXPECT_EQ(e.path, b.dir.file("a/SCONTR1.TXT"));
        EXPECT_EQ(e.receipt, Receipt::of("N\r\n-\r\n"));
        EXPECT_EQ(e.modifiedNs, id.modifiedNs);
        EXPECT_EQ(e.message, "fatto");
        EXPECT_TRUE(e.onSameInode(id.fileSystem, id.inode, id.bornNs)) << "the first form knew them";
        EXPECT_EQ(e.bornNs, 0) << "not their birth times";
    }

    // The second form: bytes without a time.
    {
        const ExecutionJournal journal = upgraded("QUILMERA2 ESECUZIONI 2\r\neseguito\t6\t" + sha256Hex("N\r\n-\r\n") +
                                                  "\t1\t" + b.dir.file("a/SCONTR1.TXT") + "\tno\r\n");
        ASSERT_EQ(journal.entries().size(), 1u);
        EXPECT_EQ(journal.entries()[0].modifiedNs, -1);
        EXPECT_EQ(journal.entries()[0].result, 1);
    }

    // The third form: bytes and time, without file system and inode; it vouched for every
    // receipt begun. The file still there with those bytes and that time is named by its file
    // system and inode from now on; one whose time or bytes changed is not.
    const auto thirdFormLine = [&](const std::string& path, long long modified) {
        return "eseguito\t6\t" + sha256Hex("N\r\n-\r\n") + "\t" + std::to_string(modified) + "\t7\t0\t" + path +
               "\tfatto\r\n";
    };
    const std::string third = "QUILMERA2 ESECUZIONI 3\r\n" + thirdFormLine(b.dir.file("a/SCONTR1.TXT"), id.modifiedNs) +
                              thirdFormLine(b.dir.file("b/SCONTR1.TXT"), id.modifiedNs + 1);
    b.dir.write("prog/ESECUZIONI1.TXT", third);
    EXPECT_TRUE(b.reopened().reliable());
    {
        const ExecutionJournal journal = upgraded(third);
        ASSERT_EQ(journal.entries().size(), 2u);
        const Entry e = journal.entries()[0];
        EXPECT_EQ(e.modifiedNs, id.modifiedNs);
        EXPECT_EQ(e.begunNs, 7);
        EXPECT_TRUE(e.onSameInode(id.fileSystem, id.inode, id.bornNs)) << "its file still there";
        EXPECT_EQ(e.bornNs, id.bornNs);
        EXPECT_EQ(journal.entries()[1].inode, 0u) << "not known: another time";
    }

    // The fourth form: device and inode without a birth time, each line checked; the fifth
    // with the birth time. Both vouched for every receipt begun; their device numbers become
    // the file system's id while the folder is still on that device. A line of another form in
    // the fourth is a damaged line.
    const auto checked = [](std::string text) {
        char sum[17];
        std::snprintf(sum, sizeof sum, "%016llx",
                      static_cast<unsigned long long>(ExecutionJournal::firstFormChecksum(text)));
        return text + "\t" + sum + "\r\n";
    };
    const std::string common = "eseguito\t6\t" + sha256Hex("N\r\n-\r\n") + "\t" + std::to_string(id.modifiedNs) + "\t7\t";
    const std::string fourth = checked(common + std::to_string(device) + "\t" + std::to_string(id.inode) + "\t0\t" +
                                       b.dir.file("a/SCONTR1.TXT") + "\tfatto");
    const std::string fifth = checked(common + std::to_string(device) + "\t" + std::to_string(id.inode) + "\t" +
                                      std::to_string(id.bornNs) + "\t0\t" + b.dir.file("a/SCONTR1.TXT") + "\tfatto");
    const std::string elsewhere = checked(common + std::to_string(device + 1) + "\t" + std::to_string(id.inode) +
                                          "\t0\t0\t" + b.dir.file("a/SCONTR1.TXT") + "\taltrove");
    b.dir.write("prog/ESECUZIONI1.TXT", "QUILMERA2 ESECUZIONI 4\r\n" + fourth);
    EXPECT_TRUE(b.reopened().reliable());
    b.dir.write("prog/ESECUZIONI1.TXT", "QUILMERA2 ESECUZIONI 4\r\n" + fifth + fourth);
    EXPECT_FALSE(b.reopened().reliable());
    for (const std::string& text : {"QUILMERA2 ESECUZIONI 4\r\n" + fourth, "QUILMERA2 ESECUZIONI 5\r\n" + fifth + elsewhere}) {
        SCOPED_TRACE(text.substr(0, 22));
        const ExecutionJournal journal = upgraded(text);
        ASSERT_GE(journal.entries().size(), 1u);
        const Entry e = journal.entries()[0];
        EXPECT_EQ(e.begunNs, 7);
        EXPECT_EQ(e.bornNs, text.find("ESECUZIONI 5") != std::string::npos ? id.bornNs : 0);
        EXPECT_TRUE(e.onSameInode(id.fileSystem, id.inode, id.bornNs));
        if (journal.entries().size() == 2) {
            EXPECT_EQ(journal.entries()[1].fileSystem, device + 1) << "a device the folder is not on stays as it was";
        }
    }

    // Neither form, nor whole: left for start() to make whole with what it reads.
    b.dir.write("prog/ESECUZIONI1.TXT", "QUILMERA2 ESECUZIONI 9\r\n");
    ExecutionJournal none = b.reopened();
    none.upgrade();
    EXPECT_FALSE(none.reliable());
    EXPECT_FALSE(b.reopened().reliable());
}

// What start-up learned of the receipt it found goes in as the journal is made whole: a file
// it could not read is known by its inode alone ("-" for its bytes). A journal already whole
// takes it as one more record.
TEST(ExecutionJournal, WhatStartUpLearnedIsRecordedAsTheJournalIsMadeWhole) {
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "a journal already whole" : "no journal");
        Bench b;
        if (whole) b.reopened().start();
        b.dir.write("SCONTR1.TXT", "N\r\n-\r\n");
        Entry found = b.entryFor("SCONTR1.TXT", State::Found);
        found.receipt = Receipt{};
        found.begunNs = 0;
        ExecutionJournal journal = b.reopened();
        journal.start({found});
        EXPECT_NE(b.dir.read("prog/ESECUZIONI1.TXT").find("trovato all'avvio\t0\t-\t"), std::string::npos);
        const ExecutionJournal next = b.reopened();
        EXPECT_TRUE(next.reliable());
        ASSERT_EQ(next.entries().size(), 1u);
        const Entry e = next.entries()[0];
        EXPECT_EQ(e.state, State::Found);
        EXPECT_FALSE(e.receipt.known());
        EXPECT_TRUE(e.onSameInode(found.fileSystem, found.inode, found.bornNs));
        // "-" is the bytes of a file found at start only: the line of another state with it,
        // checked as any, is no entry.
        const std::string text = b.dir.read("prog/ESECUZIONI1.TXT");
        const std::size_t at = text.find("trovato all'avvio");
        std::string other = "eseguito" + text.substr(at + std::string("trovato all'avvio").size());
        other.resize(other.find("\r\n") - 17);
        char sum[17];
        std::snprintf(sum, sizeof sum, "%016llx",
                      static_cast<unsigned long long>(ExecutionJournal::firstFormChecksum(other)));
        b.dir.write("prog/ESECUZIONI1.TXT", text.substr(0, at) + other + "\t" + sum + "\r\n");
        EXPECT_TRUE(b.reopened().entries().empty()) << b.dir.read("prog/ESECUZIONI1.TXT");
    }
}

// The discard is what stands between a failed record and a journal that would wrongly vouch
// after a power cut: it reports a failure instead of pretending.
TEST(ExecutionJournal, ADiscardThatCannotBeDoneSaysSo) {
    Bench b;
    b.journal.start();
    files::faultsForTests().discardError = [](const std::string&) { return EIO; };
    EXPECT_FALSE(b.journal.discard());
    EXPECT_EQ(errno, EIO);
    files::faultsForTests() = {};
    EXPECT_TRUE(b.journal.reliable());
    EXPECT_TRUE(b.journal.discard());
    EXPECT_EQ(b.dir.read("prog/ESECUZIONI1.TXT"), "");
    std::filesystem::remove(b.dir.file("prog/ESECUZIONI1.TXT"));
    EXPECT_TRUE(b.journal.discard()) << "nothing to discard";
}

// A write killed between creating its temporary file and renaming it leaves that file behind:
// start-up removes those of the journal and nothing else.
TEST(ExecutionJournal, StartRemovesTheTemporaryFilesOfWritesCutShort) {
    Bench b;
    const char* leftovers[] = {"prog/.ESECUZIONI1.TXT.4242.0.tmp", "prog/.ESECUZIONI1.TXT.17.12.tmp"};
    const char* others[] = {"prog/.ESECUZIONI2.TXT.4242.0.tmp", "prog/.ESECUZIONI1.TXT.abc.tmp",
                            "prog/.QUILMERA2.INI.4242.0.tmp", "prog/ESECUZIONI1.TXT.bak"};
    for (const char* f : leftovers) b.dir.write(f, "x");
    for (const char* f : others) b.dir.write(f, "x");
    b.journal.start();
    for (const char* f : leftovers) EXPECT_FALSE(b.dir.exists(f)) << f;
    for (const char* f : others) EXPECT_TRUE(b.dir.exists(f)) << f;
}

TEST(ExecutionJournal, UnreadableLinesAreSkipped) {
    Bench b;
    b.dir.write("SCONTR1.TXT", "x");
    const Entry e = b.entryFor("SCONTR1.TXT", State::Running);
    b.journal.record(e);
    const std::string good = b.dir.read("prog/ESECUZIONI1.TXT");
    b.dir.write("prog/ESECUZIONI1.TXT", "rotta\r\nfatto\t1\tzz\t0\tp\tm\r\n" + good.substr(0, 9) + "\r\n" + good);
    EXPECT_TRUE(latestOf(b.reopened(), e.receipt));

    // A line whose checksum does not match is no entry.
    std::string damaged = good;
    damaged[damaged.find("in corso\t") + 9] = '7';
    b.dir.write("prog/ESECUZIONI1.TXT", damaged);
    EXPECT_FALSE(latestOf(b.reopened(), e.receipt)) << damaged;

    // A journal that cannot be read knows nothing.
    std::filesystem::remove(b.dir.file("prog/ESECUZIONI1.TXT"));
    EXPECT_FALSE(latestOf(b.reopened(), e.receipt));
}

TEST(ExecutionJournal, DigestIsSha256) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(Receipt::of("abc").size, 3u);
}

}  // namespace
}  // namespace q2
