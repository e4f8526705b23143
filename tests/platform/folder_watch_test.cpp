#include "platform/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "support/no_inotify_instance.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

bool ready(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// What a watch sees can be tested only where the user has an inotify instance left (other
// processes may hold them all); where none is, the timer stands in, tested on its own below.
bool instanceLeft() {
    test::TempDir tmp;
    return FolderWatch(tmp.path()).watching();
}

TEST(FolderWatch, ARemovedOrRenamedFileMakesItReady) {
    if (!instanceLeft()) GTEST_SKIP() << "no inotify instance left to the user";
    test::TempDir tmp;
    tmp.write("RESULT1.RES", "VER=1.0\r\n");
    tmp.write("other.txt", "x");
    FolderWatch watch(tmp.path());
    ASSERT_GE(watch.descriptor(), 0);
    EXPECT_FALSE(ready(watch.descriptor()));

    std::filesystem::remove(tmp.file("RESULT1.RES"));
    EXPECT_TRUE(ready(watch.descriptor()));
    watch.drain();
    EXPECT_FALSE(ready(watch.descriptor()));

    std::filesystem::rename(tmp.file("other.txt"), tmp.file("elsewhere.txt"));
    EXPECT_TRUE(ready(watch.descriptor()));
}

TEST(FolderWatch, AMissingFolderGivesNoDescriptor) {
    test::TempDir tmp;
    FolderWatch watch(tmp.file("missing"));
    EXPECT_EQ(watch.descriptor(), -1);
    EXPECT_FALSE(watch.watching());
    watch.drain();  // harmless
}

// Without an instance a waiter still waits on one descriptor: a timer that wakes it to look
// again, ready once per turn, its turns taken by drain(). A folder's changes go unseen.
TEST(FolderWatch, WithoutAnInstanceATimerWakesTheWaiter) {
    test::TempDir tmp;
    tmp.write("RESULT1.RES", "VER=1.0\r\n");
    test::NoInotifyInstance none;
    FolderWatch watch(tmp.path());
    EXPECT_EQ(watch.descriptor(), -1);
    EXPECT_FALSE(watch.watching());
    const int wake = watch.wakeDescriptor();
    ASSERT_GE(wake, 0);
    EXPECT_EQ(watch.wakeDescriptor(), wake);
    SystemClock clock;
    for (int turn = 0; turn < 2; ++turn) {
        const std::int64_t start = clock.monotonicMs();
        // A tenth of a second on an idle machine; only a timer that never fires takes this long.
        EXPECT_TRUE(clock.waitForInput({{wake, POLLIN}}, 10'000));
        EXPECT_LT(clock.monotonicMs() - start, 5'000);
        std::filesystem::remove(tmp.file("RESULT1.RES"));
        EXPECT_FALSE(watch.drain()) << "a turn of the timer is no change";
        EXPECT_FALSE(ready(wake));
        tmp.write("RESULT1.RES", "VER=1.0\r\n");
    }
}

// A till's writes of SCONTR1.TXT, step by step, as the watch of its folder sees them.
struct Till {
    test::TempDir tmp;
    int writer = -1;  // a descriptor the till keeps open
    int second = -1;  // another one for writing
    int reader = -1;
    FolderWatch* watch = nullptr;  // the watch of its folder, for a look between two steps

    ~Till() {
        if (writer >= 0) ::close(writer);
        if (second >= 0) ::close(second);
        if (reader >= 0) ::close(reader);
    }
    std::string path(const std::string& name = "SCONTR1.TXT") const { return tmp.file("exchange/" + name); }
    void openForWriting(const std::string& name = "SCONTR1.TXT", int flags = O_CREAT | O_TRUNC) {
        writer = ::open(path(name).c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
        ASSERT_GE(writer, 0);
    }
    void write(const std::string& bytes) { ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void closeWriter() {
        ::close(writer);
        writer = -1;
    }
    void openForReading() { reader = ::open(path().c_str(), O_RDONLY | O_CLOEXEC); }
    void closeReader() {
        ::close(reader);
        reader = -1;
    }
};

using Writer = FolderWatch::Writer;

struct Step {
    const char* what;
    std::function<void(Till&)> act;
    Writer expected;
};

// Whether the writer of a receipt is done, after each of a till's steps: done once the file
// was closed after its last write, or renamed in whole, and nobody has it open; a writer at
// work is waited for. A handle still open on a file nobody wrote since, the watch cannot tell
// from a writer's, nor what it did not see arrive. Two opens with no look between come as one
// event: the watch cannot see that until a close too many proves it, and from then on that
// file is unknown. A file renamed in from another folder is taken as whole: a handle opened on
// it there shows only when its close comes.
TEST(FolderWatch, TellsWhenTheWriterOfAFileIsDone) {
    if (!instanceLeft()) GTEST_SKIP() << "no inotify instance left to the user";
    const std::string receipt = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";
    struct Case {
        const char* name;
        std::function<void(Till&)> before;  // before the watch starts
        std::vector<Step> steps;
    };
    const auto renamedIn = [&](Till& t) {
        t.tmp.write("SCONTR1.TMP", receipt);
        std::filesystem::rename(t.tmp.file("SCONTR1.TMP"), t.path());
    };
    const Case cases[] = {
        {"written in place and closed",
         {},
         {{"created", [](Till& t) { t.openForWriting(); }, Writer::Writing},
          {"half written", [](Till& t) { t.write("N,1\r\n"); }, Writer::Writing},
          {"closed", [&](Till& t) { t.write(receipt.substr(5)), t.closeWriter(); }, Writer::Done}}},
        {"opened twice with a look between, closed one after the other",
         {},
         {{"created", [](Till& t) { t.openForWriting(); }, Writer::Writing},
          {"opened again",
           [](Till& t) { t.second = ::open(t.path().c_str(), O_WRONLY | O_CLOEXEC); }, Writer::Writing},
          {"written, one closed", [&](Till& t) { t.write(receipt), t.closeWriter(); }, Writer::Unknown},
          {"the other closed", [](Till& t) { ::close(t.second), t.second = -1; }, Writer::Done}}},
        {"opened twice with no look between, closed one after the other",
         {},
         {{"opened twice and written",
           [&](Till& t) {
               t.openForWriting();
               t.second = ::open(t.path().c_str(), O_WRONLY | O_CLOEXEC);
               t.write(receipt);
           },
           Writer::Writing},
          // The one open event stood for both: the second handle cannot be seen yet.
          {"one closed", [](Till& t) { t.closeWriter(); }, Writer::Done},
          {"the other closed", [](Till& t) { ::close(t.second), t.second = -1; }, Writer::Unknown},
          {"written and closed again",
           [](Till& t) { t.openForWriting("SCONTR1.TXT", O_APPEND), t.write("D,X\r\n"), t.closeWriter(); },
           Writer::Unknown}}},
        {"written under another name and renamed in",
         {},
         {{"temporary file written",
           [&](Till& t) { t.openForWriting("SCONTR1.TMP"), t.write(receipt), t.closeWriter(); }, Writer::Unknown},
          {"renamed in",
           [](Till& t) { std::filesystem::rename(t.path("SCONTR1.TMP"), t.path()); }, Writer::Done}}},
        {"written in another folder and renamed in",
         [&](Till& t) { t.tmp.write("SCONTR1.TMP", receipt); },
         {{"renamed in",
           [](Till& t) { std::filesystem::rename(t.tmp.file("SCONTR1.TMP"), t.path()); }, Writer::Done}}},
        {"renamed in while its writer still has it open",
         {},
         {{"renamed in", [&](Till& t) {
               t.openForWriting("SCONTR1.TMP"), t.write(receipt.substr(0, 5));
               std::filesystem::rename(t.path("SCONTR1.TMP"), t.path());
           }, Writer::Unknown},
          {"written on", [&](Till& t) { t.write(receipt.substr(5)); }, Writer::Writing},
          {"closed", [](Till& t) { t.closeWriter(); }, Writer::Done}}},
        {"renamed in from another folder while its writer still has it open",
         {},
         {{"renamed in",
           [&](Till& t) {
               t.writer = ::open(t.tmp.file("SCONTR1.TMP").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
               t.write(receipt);
               std::filesystem::rename(t.tmp.file("SCONTR1.TMP"), t.path());
           },
           Writer::Done},
          // A close the watch saw no open for: a handle it could not see.
          {"closed", [](Till& t) { t.closeWriter(); }, Writer::Unknown}}},
        {"opened again and written after it was renamed in",
         {},
         {{"renamed in", renamedIn, Writer::Done},
          {"opened to append", [](Till& t) { t.openForWriting("SCONTR1.TXT", O_APPEND); }, Writer::Unknown},
          {"appended", [](Till& t) { t.write("D,X\r\n"); }, Writer::Writing},
          {"closed", [](Till& t) { t.closeWriter(); }, Writer::Done}}},
        {"held open by a reader",
         {},
         {{"renamed in", renamedIn, Writer::Done},
          {"opened to read", [](Till& t) { t.openForReading(); }, Writer::Unknown},
          {"read and closed", [](Till& t) { t.closeReader(); }, Writer::Done}}},
        {"there before the watch",
         [&](Till& t) { t.tmp.write("exchange/SCONTR1.TXT", receipt); },
         {{"looked at", [](Till&) {}, Writer::Unknown},
          {"appended and closed",
           [](Till& t) { t.openForWriting("SCONTR1.TXT", O_APPEND), t.write("D,X\r\n"), t.closeWriter(); },
           Writer::Unknown}}},
        {"renamed within the folder from a name there before the watch",
         [&](Till& t) { t.tmp.write("exchange/SCONTR1.TMP", receipt); },
         {{"renamed", [](Till& t) { std::filesystem::rename(t.path("SCONTR1.TMP"), t.path()); }, Writer::Unknown}}},
        {"removed after it was renamed in",
         {},
         {{"renamed in", renamedIn, Writer::Done},
          {"removed", [](Till& t) { std::filesystem::remove(t.path()); }, Writer::Unknown}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Till till;
        std::filesystem::create_directories(till.tmp.file("exchange"));
        if (c.before) c.before(till);
        FolderWatch watch(till.tmp.file("exchange"), FolderWatch::Follows::Writers);
        ASSERT_TRUE(watch.watching());
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            step.act(till);
            const auto version = files::identityOf(till.path());
            EXPECT_EQ(watch.writerOf("SCONTR1.TXT", version.value_or(files::Identity{})), step.expected);
        }
    }
}

// After the reader has decided on a version, the read counts only when nothing but its own
// open came for the file meanwhile.
TEST(FolderWatch, TellsWhetherAFileWasTouchedSinceItWasAskedAbout) {
    if (!instanceLeft()) GTEST_SKIP() << "no inotify instance left to the user";
    const struct {
        const char* name;
        std::function<void(Till&)> meanwhile;
        bool untouched;
    } cases[] = {
        {"nothing", [](Till&) {}, true},
        {"the reader's own open", [](Till& t) { t.openForReading(); }, true},
        {"the reader's open and another",
         [](Till& t) {
             t.openForReading();
             t.second = ::open(t.path().c_str(), O_RDONLY | O_CLOEXEC);
         },
         true},  // one event for two opens: the watch cannot tell them apart
        {"the reader's open, a look, then another",
         [](Till& t) {
             t.openForReading();
             t.watch->drain();
             t.second = ::open(t.path().c_str(), O_RDONLY | O_CLOEXEC);
         },
         false},
        {"written", [](Till& t) { t.openForWriting("SCONTR1.TXT", O_APPEND), t.write("D,X\r\n"); }, false},
        {"another file renamed over it",
         [](Till& t) {
             t.tmp.write("exchange/OTHER.TXT", "N,1\r\n");
             std::filesystem::rename(t.path("OTHER.TXT"), t.path());
         },
         false},
        {"another file of the folder written", [](Till& t) { t.tmp.write("exchange/OTHER.TXT", "x"); }, true},
        {"the folder renamed away",
         [](Till& t) { std::filesystem::rename(t.tmp.file("exchange"), t.tmp.file("moved")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Till till;
        std::filesystem::create_directories(till.tmp.file("exchange"));
        FolderWatch watch(till.tmp.file("exchange"), FolderWatch::Follows::Writers);
        till.watch = &watch;
        till.tmp.write("SCONTR1.TMP", "N,1\r\n");
        std::filesystem::rename(till.tmp.file("SCONTR1.TMP"), till.path());
        ASSERT_EQ(watch.writerOf("SCONTR1.TXT", *files::identityOf(till.path())), Writer::Done);
        c.meanwhile(till);
        EXPECT_EQ(watch.untouchedSinceAsked("SCONTR1.TXT"), c.untouched);
        EXPECT_FALSE(watch.untouchedSinceAsked("OTHER.TXT"));  // not the one it was asked about
    }
    // A watch that does not follow writers cannot tell.
    test::TempDir tmp;
    FolderWatch removals(tmp.path());
    removals.writerOf("SCONTR1.TXT", files::Identity{});
    tmp.write("SCONTR1.TXT", "x");
    EXPECT_TRUE(removals.untouchedSinceAsked("SCONTR1.TXT"));
}

// On a pump, the watch takes its events at each of the pump's turns, and a wait wakes for
// them: two opens with a turn between are two, and the second handle holds the file back.
TEST(FolderWatch, OnAPumpTakesItsEventsAtEveryTurn) {
    if (!instanceLeft()) GTEST_SKIP() << "no inotify instance left to the user";
    const std::string receipt = "N,1\r\n-\r\n";
    for (const bool onPump : {true, false}) {
        SCOPED_TRACE(onPump ? "on a pump" : "without a pump");
        Till till;
        std::filesystem::create_directories(till.tmp.file("exchange"));
        CallbackPump pump;
        FolderWatch watch(till.tmp.file("exchange"), FolderWatch::Follows::Writers, onPump ? &pump : nullptr);
        till.openForWriting();
        pump.doEvents();
        till.second = ::open(till.path().c_str(), O_WRONLY | O_CLOEXEC);
        pump.doEvents();
        till.write(receipt);
        till.closeWriter();
        const auto version = files::identityOf(till.path()).value();
        EXPECT_EQ(watch.writerOf("SCONTR1.TXT", version), onPump ? Writer::Unknown : Writer::Done);
        ::close(till.second);
        till.second = -1;
        const auto closed = files::identityOf(till.path()).value();
        EXPECT_EQ(watch.writerOf("SCONTR1.TXT", closed), onPump ? Writer::Done : Writer::Unknown);
    }

    // A change of the folder ends a wait at once, and the wait leaves nothing unread.
    test::TempDir tmp;
    CallbackPump pump;
    FolderWatch watch(tmp.path(), FolderWatch::Follows::Writers, &pump);
    SystemClock clock;
    tmp.write("SCONTR1.TXT", "x");
    const std::int64_t start = clock.monotonicMs();
    EXPECT_TRUE(pump.waitUntil(clock, start + 10'000));
    EXPECT_LT(clock.monotonicMs() - start, 5'000);
    EXPECT_FALSE(ready(watch.descriptor()));
}

// Done holds for the version the watch saw finished, not for one that came after it unseen.
TEST(FolderWatch, DoneOnlyForTheVersionItSawFinished) {
    if (!instanceLeft()) GTEST_SKIP() << "no inotify instance left to the user";
    test::TempDir tmp;
    std::filesystem::create_directories(tmp.file("exchange"));
    FolderWatch watch(tmp.file("exchange"), FolderWatch::Follows::Writers);
    tmp.write("SCONTR1.TXT", "N,1\r\n");
    std::filesystem::rename(tmp.file("SCONTR1.TXT"), tmp.file("exchange/SCONTR1.TXT"));
    const files::Identity closed = *files::identityOf(tmp.file("exchange/SCONTR1.TXT"));
    files::Identity other = closed;
    other.size += 1;
    EXPECT_EQ(watch.writerOf("SCONTR1.TXT", other), Writer::Unknown);
    EXPECT_EQ(watch.writerOf("SCONTR1.TXT", closed), Writer::Done);
}

// Where the watch cannot tell: a watch of removals only, a folder that is gone.
TEST(FolderWatch, CannotTellWithoutFollowingWriters) {
    if (!instanceLeft()) GTEST_SKIP() << "no inotify instance left to the user";
    test::TempDir tmp;
    std::filesystem::create_directories(tmp.file("exchange"));
    FolderWatch removals(tmp.file("exchange"));
    FolderWatch writers(tmp.file("exchange"), FolderWatch::Follows::Writers);
    tmp.write("SCONTR1.TXT", "N,1\r\n");
    std::filesystem::rename(tmp.file("SCONTR1.TXT"), tmp.file("exchange/SCONTR1.TXT"));
    const files::Identity version = *files::identityOf(tmp.file("exchange/SCONTR1.TXT"));
    EXPECT_EQ(removals.writerOf("SCONTR1.TXT", version), Writer::Unknown);
    EXPECT_EQ(writers.writerOf("SCONTR1.TXT", version), Writer::Done);

    std::filesystem::rename(tmp.file("exchange"), tmp.file("moved"));
    EXPECT_EQ(writers.writerOf("SCONTR1.TXT", version), Writer::Unknown);
    EXPECT_FALSE(writers.watching());
}

}  // namespace
}  // namespace q2
