#include "platform/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace q2 {
namespace {

bool ready(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

TEST(FolderWatch, ARemovedOrRenamedFileMakesItReady) {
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

// A till's writes of SCONTR1.TXT, step by step, as the watch of its folder sees them.
struct Till {
    test::TempDir tmp;
    int writer = -1;  // a descriptor the till keeps open
    int second = -1;  // another one for writing
    int reader = -1;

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

// Whether the writer of a receipt is done, after each of a till's steps: done only once the
// file was renamed in whole and nobody opened it since; a writer at work is waited for. A
// file the watch saw opened it cannot vouch for: the kernel merges two identical consecutive
// open events, so the close of the one open it saw may leave a second one unseen. What the
// watch did not see arrive, it cannot tell either.
TEST(FolderWatch, TellsWhenTheWriterOfAFileIsDone) {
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
          {"closed", [&](Till& t) { t.write(receipt.substr(5)), t.closeWriter(); }, Writer::Unknown}}},
        {"opened twice at once, one handle closed",
         {},
         {{"opened twice and written",
           [&](Till& t) {
               t.openForWriting();
               t.second = ::open(t.path().c_str(), O_WRONLY | O_CLOEXEC);
               t.write(receipt);
           },
           Writer::Writing},
          {"one closed, the other still open", [](Till& t) { t.closeWriter(); }, Writer::Unknown}}},
        {"written under another name and renamed in",
         {},
         {{"temporary file written",
           [&](Till& t) { t.openForWriting("SCONTR1.TMP"), t.write(receipt), t.closeWriter(); }, Writer::Unknown},
          {"renamed in",
           [](Till& t) { std::filesystem::rename(t.path("SCONTR1.TMP"), t.path()); }, Writer::Unknown}}},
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
          {"closed", [](Till& t) { t.closeWriter(); }, Writer::Unknown}}},
        {"opened again and written after it was renamed in",
         {},
         {{"renamed in", renamedIn, Writer::Done},
          {"opened to append", [](Till& t) { t.openForWriting("SCONTR1.TXT", O_APPEND); }, Writer::Unknown},
          {"appended", [](Till& t) { t.write("D,X\r\n"); }, Writer::Writing},
          {"closed", [](Till& t) { t.closeWriter(); }, Writer::Unknown}}},
        {"held open by a reader",
         {},
         {{"renamed in", renamedIn, Writer::Done},
          {"opened to read", [](Till& t) { t.openForReading(); }, Writer::Unknown},
          {"read and closed", [](Till& t) { t.closeReader(); }, Writer::Unknown}}},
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

// Done holds for the version the watch saw finished, not for one that came after it unseen.
TEST(FolderWatch, DoneOnlyForTheVersionItSawFinished) {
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
