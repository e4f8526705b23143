/*
 * Checks reading and writing single INI values by comparing results with the exact bytes of files
 * in temporary directories. Reads run a table of lookups against one shared text, where a sentinel
 * default tells a missing key from an empty one. Writes compare the whole file before and after,
 * then read the value back through the same section and key spelling. The remaining tests cover
 * what surrounds a write: no rewrite for an unchanged value, no leftover files, errno on failure
 * and kept permissions.
 */
#include "platform/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/cp1252.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

using test::TempDir;

// The repeated DUP key, the second [27] and the line without an equals sign are deliberate:
// lookups must stop at the first match and skip what is not a pair. The last section name holds a
// single cp1252 byte, not UTF-8.
const std::string kIni =
    "; impostazioni\r\n"
    "[CONFIG]\r\n"
    "INTERVAL=500\r\n"
    "\r\n"
    "[27]\r\n"
    "  Setting  =  9600,N,8,1  \r\n"
    "TO_UPPER=1\r\n"
    "EMPTY=\r\n"
    "QUOTED=\"  a,b  \"\r\n"
    "half=\"x\r\n"
    "EQ=a=b\r\n"
    "\tTAB\t=\tt\t\r\n"
    ";DEBUG=1\r\n"
    "DUP=first\r\n"
    "DUP=second\r\n"
    "NOVALUE\r\n"
    "[27]\r\n"
    "ONLYSECOND=1\r\n"
    "[\xC8XTRA]\r\n"  // È
    "K=v\r\n";

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

// Blanks around section, key and value are dropped, but a matching pair of quotes protects those
// inside: QUOTED gives two blanks, a,b and two blanks. The lone quote of half stays part of the
// value, and EQ splits at its first equals sign only, giving a=b.
const ReadCase kReads[] = {
    {"CONFIG", "INTERVAL", "500"},
    {"config", "interval", "500"},
    {" 27", "SETTING", "9600,N,8,1"},  // a model number converted with its blank
    {"27", "setting", "9600,N,8,1"},
    {"\t27 ", "Setting", "9600,N,8,1"},
    {"27", "TO_UPPER ", "1"},
    {"27", "EMPTY", ""},
    {"27", "QUOTED", "  a,b  "},
    {"27", "half", "\"x"},
    {"27", "EQ", "a=b"},
    {"27", "TAB", "t"},
    {"27", "DEBUG", "<default>"},       // commented out
    {"27", ";DEBUG", "<default>"},
    {"27", "DUP", "first"},
    {"27", "NOVALUE", "<default>"},
    {"27", "ONLYSECOND", "<default>"},  // only the first [27] counts
    {"27", "INTERVAL", "<default>"},
    {"28", "SETTING", "<default>"},
    {"\xE8xtra", "k", "v"},             // è finds È
};

TEST(IniFile, ReadsWithTheProfileMatchingRules) {
    TempDir dir;
    dir.write("q.ini", kIni);
    for (const ReadCase& c : kReads)
        EXPECT_EQ(ini::getProfileString(c.section, c.key, "<default>", dir.file("q.ini")), c.expected)
            << "[" << c.section << "] " << c.key;
}

TEST(IniFile, ReadsLfOnlyFilesAndALastLineWithoutEnd) {
    TempDir dir;
    dir.write("q.ini", "[A]\nX=1\nY=2");
    EXPECT_EQ(ini::getProfileString("A", "X", "d", dir.file("q.ini")), "1");
    EXPECT_EQ(ini::getProfileString("A", "Y", "d", dir.file("q.ini")), "2");
}

// In the second read the directory is missing too, and an empty default comes back as it is.
TEST(IniFile, MissingFileGivesTheDefault) {
    TempDir dir;
    EXPECT_EQ(ini::getProfileString("CONFIG", "LOG", "Y", dir.file("none.ini")), "Y");
    EXPECT_EQ(ini::getProfileString("CONFIG", "LOG", "", dir.file("none/none.ini")), "");
}

// Both before and after are whole file contents, so a changed byte anywhere else fails the case.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// A replaced line loses its blanks but keeps its key's spelling and line end: "  Interval = 500 "
// becomes "Interval=250". Added lines end in CRLF even in an LF file, and an unfinished last line
// is ended first: "[A]\nK=1" plus NEW gives "[A]\nK=1\r\nNEW=v\r\n".
const WriteCase kWrites[] = {
    {"replaces in place keeping the stored key and the line end",
     "[CONFIG]\r\nA=1\r\n  Interval = 500 \r\nB=2\r\n", "config", "INTERVAL", "250",
     "[CONFIG]\r\nA=1\r\nInterval=250\r\nB=2\r\n"},
    {"replaces in an LF file", "[A]\nK=1\n[B]\nK=2\n", "B", "k", "3", "[A]\nK=1\n[B]\nK=3\n"},
    {"replaces a last line without end", "[A]\nK=1", "A", "K", "2", "[A]\nK=2"},
    {"a section asked with a blank addresses the same section", "[39]\r\nX=1\r\n", " 39", "X", "2",
     "[39]\r\nX=2\r\n"},
    {"appends at the end of its section, before the blank lines",
     "[A]\r\nK=1\r\n\r\n\r\n[B]\r\nK=2\r\n", "A", "NEW", "v", "[A]\r\nK=1\r\nNEW=v\r\n\r\n\r\n[B]\r\nK=2\r\n"},
    {"appends to a last section whose last line has no end", "[A]\nK=1", "A", " NEW ", "v",
     "[A]\nK=1\r\nNEW=v\r\n"},
    {"appends to an empty section", "[A]\r\n[B]\r\n", "A", "K", "v", "[A]\r\nK=v\r\n[B]\r\n"},
    {"adds a missing section at the end", "; c\r\n[A]\r\nK=1\r\n", " MATRICOLA ", "K", "v",
     "; c\r\n[A]\r\nK=1\r\n[MATRICOLA]\r\nK=v\r\n"},
    {"adds a section after a last line without end", "[A]\r\nK=1", "B", "K", "v",
     "[A]\r\nK=1\r\n[B]\r\nK=v\r\n"},
    {"fills an empty file", "", "CONFIG", "PATH", "C:/x", "[CONFIG]\r\nPATH=C:/x\r\n"},
};

TEST(IniFile, WritesChangeOnlyWhatTheyMust) {
    for (const WriteCase& c : kWrites) {
        TempDir dir;
        dir.write("q.ini", c.before);
        EXPECT_TRUE(ini::writeProfileString(c.section, c.key, c.value, dir.file("q.ini"))) << c.name;
        EXPECT_EQ(dir.read("q.ini"), c.after) << c.name;
        EXPECT_EQ(ini::getProfileString(c.section, c.key, "<default>", dir.file("q.ini")), c.value) << c.name;
    }
}

// A value the file holds already, however its key or section is spelled in the call, leaves
// the file as it is: not replaced (the same file, untouched since), its bytes the same.
TEST(IniFile, AValueStoredAlreadyLeavesTheFileAlone) {
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
    };
    // X holds an empty value, so writing an empty string to it must count as no change.
    const std::string before = "[CONFIG]\r\nInterval=500\r\n[39]\r\nX=\r\n";
    const Case cases[] = {
        {"the same value", "CONFIG", "Interval", "500"},
        {"the key in other letters", "config", " INTERVAL ", "500"},
        {"a section asked with a blank", " 39", "X", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("q.ini", before);
        const std::string path = dir.file("q.ini");
        // Set an hour back, so that a rewrite shows in the time however quickly it follows.
        const auto written = std::filesystem::last_write_time(path) - std::chrono::hours(1);
        std::filesystem::last_write_time(path, written);
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // A file put in place by renaming another over it would have a different inode.
        const ino_t inode = st.st_ino;
        EXPECT_TRUE(ini::writeProfileString(c.section, c.key, c.value, path)) << c.name;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, inode) << c.name;
        EXPECT_EQ(std::filesystem::last_write_time(path), written) << c.name;
        EXPECT_EQ(dir.read("q.ini"), before) << c.name;
    }
}

TEST(IniFile, WriteCreatesTheFileAndLeavesNoTemporaryBehind) {
    TempDir dir;
    ASSERT_TRUE(ini::writeProfileString("10", "MATRICOLART", "99MEY012345", dir.file("q.ini")));
    EXPECT_EQ(dir.read("q.ini"), "[10]\r\nMATRICOLART=99MEY012345\r\n");
    ASSERT_TRUE(ini::writeProfileString(" 10", "matricolart", "X", dir.file("q.ini")));
    EXPECT_EQ(dir.read("q.ini"), "[10]\r\nMATRICOLART=X\r\n");

    // A temporary file left beside q.ini would make this 2.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(IniFile, RefusedWriteReportsFalseWithTheSystemReason) {
    TempDir dir;
    dir.write("plain", "x");
    // Cleared so that an older error cannot satisfy the check; the second failure expects a
    // different code, so the first cannot stand in for it.
    errno = 0;
    EXPECT_FALSE(ini::writeProfileString("A", "K", "v", dir.file("plain/q.ini")));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(ini::writeProfileString("A", "K", "v", dir.file("missing/q.ini")));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(dir.read("plain"), "x");
}

TEST(IniFile, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    dir.write("q.ini", "[A]\r\nK=1\r\n");
    // The value must change below, since an equal one would leave the file alone and prove nothing
    // about its mode.
    ASSERT_EQ(chmod(dir.file("q.ini").c_str(), 0640), 0);
    ASSERT_TRUE(ini::writeProfileString("A", "K", "2", dir.file("q.ini")));
    struct stat st{};
    ASSERT_EQ(stat(dir.file("q.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace q2
