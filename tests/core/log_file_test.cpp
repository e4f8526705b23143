#include "core/log_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/operator_ui.h"
#include "support/fake_clock.h"
#include "support/file_opens.h"
#include "support/no_inotify_instance.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

using test::FakeClock;
using test::TempDir;

// An operator whose answer can act first (for example remove the cause of the failure).
class AnsweringUi : public OperatorUi {
public:
    std::function<int(const MessageBoxRequest&)> answer = [](const MessageBoxRequest&) { return IDNO; };
    std::vector<MessageBoxRequest> shown;
    int messageBox(const MessageBoxRequest& r) override {
        shown.push_back(r);
        return answer(r);
    }
};

// A line of 30 bytes, CR LF included.
std::string line30(char c) { return std::string(28, c) + "\r\n"; }

// The file after `lines` are appended to it one by one, each after the size limit has cut
// a file longer than the limit: the oldest bytes up to and including the first CR (and an
// LF after it) at or after position length - max + 1.
std::string appendedOneByOne(std::string file, const std::vector<std::string>& lines, std::size_t max) {
    for (const std::string& l : lines) {
        if (max > 0 && file.size() > max) {
            const std::size_t cr = file.find('\r', file.size() - max + 1);
            std::size_t keep = file.size();
            if (cr != std::string::npos) keep = cr + 1 < file.size() && file[cr + 1] == '\n' ? cr + 2 : cr + 1;
            file.erase(0, keep);
        }
        file += l + "\r\n";
    }
    return file;
}

// `n` lines of 0 to 80 characters, some holding a CR of their own.
std::vector<std::string> someLines(std::size_t n) {
    std::vector<std::string> lines;
    unsigned seed = 7;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string l(seed % 81, static_cast<char>('a' + i % 26));
        if (i % 37 == 5 && !l.empty()) l[l.size() / 2] = '\r';
        lines.push_back(l);
    }
    return lines;
}

class LogFileTest : public ::testing::Test {
protected:
    FakeClock clock;
    AnsweringUi ui;
    TempDir dir;
    clsLogFile log{clock, &ui};
    std::string path = dir.file("TEST.LOG");

    void SetUp() override {
        log.FileName = path;
        log.Active = true;
    }
};

TEST_F(LogFileTest, NewObjectWritesNothing) {
    clsLogFile fresh(clock, &ui);
    EXPECT_FALSE(fresh.WriteLine("riga"));
    fresh.FileName = path;
    EXPECT_FALSE(fresh.WriteLine("riga"));
    EXPECT_FALSE(dir.exists("TEST.LOG"));
    EXPECT_FALSE(fresh.LastError());
}

TEST_F(LogFileTest, InactiveLogNeitherWritesNorCuts) {
    dir.write("TEST.LOG", line30('a') + line30('b'));
    log.Active = false;
    log.MaxLogLength = 10;
    EXPECT_FALSE(log.WriteLine("riga"));
    EXPECT_EQ(dir.read("TEST.LOG"), line30('a') + line30('b'));
}

TEST_F(LogFileTest, WritesLinesAndSeparator) {
    EXPECT_TRUE(log.WriteLine("prima"));
    EXPECT_TRUE(log.WriteLine("seconda", true));
    EXPECT_EQ(dir.read("TEST.LOG"), "prima\r\n" + std::string(79, '-') + "\r\nseconda\r\n");
}

TEST_F(LogFileTest, TimeStampFormat) {
    struct Case {
        double seconds;
        std::string expected;
    };
    const Case cases[] = {
        {36000.0, "14/12/2026 10:00:00 - 36000,0 - testo\r\n"},
        {36000.25, "14/12/2026 10:00:00 - 36000,25 - testo\r\n"},
        {36000.256, "14/12/2026 10:00:00 - 36000,26 - testo\r\n"},
        {3723.5, "14/12/2026 01:02:03 - 3723,5 - testo\r\n"},
    };
    log.PrintTimeStamp = true;
    for (const Case& c : cases) {
        clock.setSecondsSinceMidnight(c.seconds);
        ASSERT_TRUE(log.WriteLine("testo", false, true));
        EXPECT_EQ(dir.read("TEST.LOG"), c.expected) << c.seconds;
    }
}

TEST_F(LogFileTest, SeparatorIsNeverTimeStamped) {
    log.PrintTimeStamp = true;
    ASSERT_TRUE(log.WriteLine("x", true));
    EXPECT_EQ(dir.read("TEST.LOG"), std::string(79, '-') + "\r\n14/12/2026 10:00:00 - 36000,0 - x\r\n");
}

TEST_F(LogFileTest, NoLimitLetsTheFileGrow) {
    std::string big(5000, 'z');
    dir.write("TEST.LOG", big);
    ASSERT_TRUE(log.WriteLine("riga"));
    EXPECT_EQ(dir.read("TEST.LOG"), big + "riga\r\n");
}

TEST_F(LogFileTest, SizeLimitCutsAtLineBoundary) {
    const std::string a = line30('a'), b = line30('b'), c = line30('c'), d = line30('d'), e = line30('e');
    struct Case {
        const char* name;
        std::string content;
        std::int32_t max;
        std::string kept;
    };
    const Case cases[] = {
        {"exactly at the limit", a + b + c, 90, a + b + c},
        {"one byte over", a + b + c, 89, b + c},
        {"150 bytes, limit 100", a + b + c + d + e, 100, c + d + e},
        {"cut inside a last line ended by CR LF", a + b + c, 20, ""},
        {"cut inside a last line without line end", a + b + "cccc", 2, ""},
        {"CR alone ends a line", a + "bbbb\rBBBB\r\n" + c, 41, "BBBB\r\n" + c},
        {"CR without LF at the very end", a + "bb\r", 4, ""},
    };
    log.MaxLogLength = 0;
    for (const Case& k : cases) {
        dir.write("TEST.LOG", k.content);
        log.MaxLogLength = k.max;
        ASSERT_TRUE(log.WriteLine("NEW")) << k.name;
        EXPECT_EQ(dir.read("TEST.LOG"), k.kept + "NEW\r\n") << k.name;
    }
}

TEST_F(LogFileTest, LinesWrittenTogetherEndAsWrittenOneByOne) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file yet
        std::int32_t max;
        std::vector<std::string> lines;
        bool alsoByWriteLine;  // small enough to compare with WriteLine calls too
    };
    const Case cases[] = {
        {"no limit, past the block size", line30('a'), 0, someLines(60000), false},
        {"limit 100 over 30-byte lines", line30('a') + line30('b') + line30('c') + line30('d') + line30('e'), 100,
         std::vector<std::string>(12, std::string(28, 'n')), true},
        {"no file yet, lines with CRs of their own", std::nullopt, 1000, someLines(400), true},
        {"lines longer than the limit", line30('a'), 40, {std::string(50, 'x'), std::string(60, 'y'), "z"}, true},
        {"a file over its limit without a line end", std::string(500, 'q'), 100, someLines(30), true},
        {"past the block size, then cut", std::nullopt, 1500000, someLines(45000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = appendedOneByOne(c.file.value_or(""), c.lines, static_cast<std::size_t>(c.max));
        std::filesystem::remove(path);
        if (c.file) dir.write("TEST.LOG", *c.file);
        log.MaxLogLength = c.max;
        std::size_t next = 0;
        ASSERT_TRUE(log.WriteLines([&](std::string& riga) {
            if (next == c.lines.size()) return false;
            riga = c.lines[next++];
            return true;
        }));
        EXPECT_EQ(dir.read("TEST.LOG"), expected);

        if (!c.alsoByWriteLine) continue;
        std::filesystem::remove(path);
        if (c.file) dir.write("TEST.LOG", *c.file);
        for (const std::string& l : c.lines) ASSERT_TRUE(log.WriteLine(l));
        EXPECT_EQ(dir.read("TEST.LOG"), expected);
    }
}

// A receipt of a hundred thousand lines copied into a full log: the file is opened to read
// the part a cut keeps and to write the result, not once or twice per line. The opens are
// counted through inotify, or as they are made where no instance is left.
TEST_F(LogFileTest, LinesWrittenTogetherOpenTheFileAFewTimes) {
    for (const bool instanceLeft : {true, false}) {
        SCOPED_TRACE(instanceLeft ? "inotify instance left" : "no inotify instance left");
        std::optional<test::NoInotifyInstance> none;
        if (!instanceLeft) none.emplace();
        dir.write("TEST.LOG", std::string(99990, 'o') + "\r\n");
        clsLogFile copy(clock, &ui);
        copy.FileName = path;
        copy.Active = true;
        copy.MaxLogLength = 100000;
        copy.PrintTimeStamp = true;
        test::FileOpens opens(path);
        int left = 100000;
        ASSERT_TRUE(copy.WriteLines([&](std::string& riga) {
            riga = "R,1,2.50,ACQUA MINERALE,R1";
            return left-- > 0;
        }));
        EXPECT_GT(opens.count(), 0) << "the count sees the opens";
        EXPECT_LE(opens.count(), 2);
        const std::string text = dir.read("TEST.LOG");
        EXPECT_LE(text.size(), 100000u + 60) << "over the limit by one line at most";
        EXPECT_EQ(text.substr(text.size() - 28), "R,1,2.50,ACQUA MINERALE,R1\r\n");
    }
}

// A full log traced into line by line (a flooding register with DEBUG=1) is cut before
// every line: after each one it holds whole lines, the newest, and passes its limit by that
// line at most. Its bytes are read once, then taken from what this log wrote last: one open
// a line, to write the file. The opens are counted through inotify, or as they are made
// where no instance is left.
TEST_F(LogFileTest, AFullLogIsCutBeforeEveryLine) {
    const std::string old = std::string(48, '#') + "\r\n";  // 50 bytes
    std::string full;
    for (int i = 0; i < 2000; ++i) full += old;  // 100 000 bytes: the limit
    for (const bool instanceLeft : {true, false}) {
        SCOPED_TRACE(instanceLeft ? "inotify instance left" : "no inotify instance left");
        std::optional<test::NoInotifyInstance> none;
        if (!instanceLeft) none.emplace();
        dir.write("TEST.LOG", full);
        clsLogFile traced(clock, &ui);
        traced.FileName = path;
        traced.Active = true;
        traced.MaxLogLength = 100000;
        test::FileOpens opens(path);
        const int lines = 2500;
        int reads = 0;  // the test's own
        std::string expected = full;
        for (int i = 0; i < lines; ++i) {
            const std::string riga = std::string(40 + i % 9, static_cast<char>('a' + i % 26));
            ASSERT_TRUE(traced.WriteLine(riga));
            expected = appendedOneByOne(expected, {riga}, 100000);
            if (i % 250 == 0 || i == 1 || i == lines - 1) {
                const std::string text = dir.read("TEST.LOG");
                ++reads;
                ASSERT_EQ(text, expected) << "after line " << i;
                ASSERT_LE(text.size(), 100000u + riga.size() + 2) << "after line " << i;
            }
        }
        EXPECT_EQ(expected.find('#'), std::string::npos);
        EXPECT_GT(opens.count(), 0) << "the count sees the opens";
        EXPECT_LE(opens.count(), lines + 1 + reads);
    }
}

// The copy kept of the file stands for it only while nobody else has touched it: a file
// changed, replaced or removed between two lines is cut as it now stands.
TEST_F(LogFileTest, AFileChangedByAnotherIsCutAsItStands) {
    const std::string a = line30('a'), b = line30('b'), c = line30('c'), d = line30('d');
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string expected;  // after the next line "NEW"
    };
    const auto rewriteInPlace = [&] {
        // Same size and file, other bytes, a later time.
        const auto before = std::filesystem::last_write_time(path);
        std::string text = dir.read("TEST.LOG");
        std::replace(text.begin(), text.end(), 'b', 'x');
        std::replace(text.begin(), text.end(), 'c', 'y');
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
    };
    const Case cases[] = {
        {"lines appended", [&] { dir.write("TEST.LOG", dir.read("TEST.LOG") + d); },
         "OLD\r\n" + d + "NEW\r\n"},
        {"replaced by another file of the same size",
         [&] {
             std::string text = dir.read("TEST.LOG");
             std::filesystem::remove(path);
             dir.write("TEST.LOG", std::string(text.size() - 2, 'z') + "\r\n");
         },
         "NEW\r\n"},
        {"rewritten in place", rewriteInPlace, std::string(28, 'y') + "\r\nOLD\r\nNEW\r\n"},
        {"removed", [&] { std::filesystem::remove(path); }, "NEW\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        log.MaxLogLength = 0;
        dir.write("TEST.LOG", a + b + c);
        log.MaxLogLength = 64;
        ASSERT_TRUE(log.WriteLine("OLD"));  // cut to b and c, then OLD: 65 bytes, cut at the next line
        ASSERT_EQ(dir.read("TEST.LOG"), b + c + "OLD\r\n");
        k.change();
        ASSERT_TRUE(log.WriteLine("NEW"));
        EXPECT_EQ(dir.read("TEST.LOG"), k.expected);
    }
}

TEST_F(LogFileTest, NoLinesWriteNothing) {
    EXPECT_FALSE(log.WriteLines([](std::string&) { return false; }));
    EXPECT_FALSE(dir.exists("TEST.LOG"));
}

TEST_F(LogFileTest, ClearFileEmptiesInsteadOfCutting) {
    dir.write("TEST.LOG", line30('a') + line30('b'));
    log.MaxLogLength = 40;
    ASSERT_TRUE(log.WriteLine("solo", false, true));
    EXPECT_EQ(dir.read("TEST.LOG"), "solo\r\n");
}

TEST_F(LogFileTest, SilentFailureGivesUpWithoutAsking) {
    log.FileName = dir.file("missing/TEST.LOG");
    log.Silent = true;
    EXPECT_FALSE(log.WriteLine("riga"));
    EXPECT_TRUE(ui.shown.empty());
    ASSERT_TRUE(log.LastError());
    EXPECT_NE(log.LastError()->number(), 0);
    EXPECT_FALSE(log.LastError()->description().empty());

    // The next successful line clears the stored failure.
    log.FileName = path;
    EXPECT_TRUE(log.WriteLine("riga"));
    EXPECT_FALSE(log.LastError());
}

TEST_F(LogFileTest, HandlerThatResumesRetriesWithoutAsking) {
    log.FileName = dir.file("missing/TEST.LOG");
    int raised = 0;
    log.GetError = [&](bool& tryResume) {
        EXPECT_FALSE(tryResume);
        ++raised;
        std::filesystem::create_directories(dir.file("missing"));
        tryResume = true;
    };
    EXPECT_TRUE(log.WriteLine("riga"));
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(dir.read("missing/TEST.LOG"), "riga\r\n");
}

TEST_F(LogFileTest, OperatorRetriesAfterRemovingTheCause) {
    log.FileName = dir.file("missing/TEST.LOG");
    ui.answer = [&](const MessageBoxRequest&) {
        std::filesystem::create_directories(dir.file("missing"));
        return IDYES;
    };
    EXPECT_TRUE(log.WriteLine("riga"));
    ASSERT_EQ(ui.shown.size(), 1u);
    ASSERT_TRUE(log.LastError());
    const MessageBoxRequest& box = ui.shown[0];
    EXPECT_EQ(box.id, "log.write-failed");
    EXPECT_EQ(box.buttons, Buttons::YesNo);
    EXPECT_EQ(box.caption, "Quilmera2");
    EXPECT_EQ(box.text, "Errore: " + std::to_string(log.LastError()->number()) + "-" +
                            log.LastError()->description() + ". Riprovo?");
    EXPECT_EQ(dir.read("missing/TEST.LOG"), "riga\r\n");
}

TEST_F(LogFileTest, OperatorGivesUp) {
    log.FileName = dir.file("missing/TEST.LOG");
    ui.answer = [](const MessageBoxRequest&) { return IDNO; };
    EXPECT_FALSE(log.WriteLine("riga"));
    EXPECT_EQ(ui.shown.size(), 1u);
    EXPECT_TRUE(log.LastError());
    EXPECT_FALSE(dir.exists("missing"));
}

}  // namespace
}  // namespace q2
