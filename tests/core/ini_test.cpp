/*
 * Checks reading and writing INI values, the debug switch taken from them, and the trace and hex
 * dump lines that the switch lets through. The fixture's tests write a small INI file into a
 * temporary program folder, call the functions on the context's INI path and compare results or
 * the exact log text. The dump tests need no context: they call RigheDumpHex directly and pin its
 * columns, control character names and length limit.
 */
#include "core/ini.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_context.h"

namespace q2 {
namespace {

class IniTest : public ::testing::Test {
protected:
    test::TestContext t;
    std::string ini = t.ctx.iniPath();

    // Without time stamps the log text is predictable, so tests can compare it whole.
    void SetUp() override { t.ctx.LogFile->PrintTimeStamp = false; }
    void writeIni(const std::string& text) { t.tmp.write("prog/QUILMERA2.INI", text); }
};

TEST_F(IniTest, ReadsAtMost254Characters) {
    const std::string value(300, 'v');
    writeIni("[CONFIG]\r\nLUNGA=" + value + "\r\n");
    EXPECT_EQ(LeggiIni("LUNGA", "", ini, "CONFIG"), value.substr(0, 254));
}

TEST_F(IniTest, SectionAndKeyMatchLooselyAndMissingGivesDefault) {
    writeIni("[27]\r\nTO_UPPER=1\r\nCLEAN_CHARS_LEVEL = 3 \r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Blanks around section, key and value do not count, nor does the key's case: " 27" finds
    // [27], and " 3 " is read as "3".
    const Case cases[] = {
        {" 27", "TO_UPPER", "1"},          {"27", "TO_UPPER", "1"},
        {"27", "TO_UPPER ", "1"},          {" 27", "clean_chars_level", "3"},
        {"28", "TO_UPPER", "default"},     {"27", "MANCANTE", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeggiIni(c.key, "default", ini, c.section), c.expected) << "[" << c.section << "] " << c.key;
    EXPECT_EQ(LeggiIni("TO_UPPER", "default", t.ctx.programDir + "/NONCE.INI", "27"), "default");
}

TEST_F(IniTest, WrittenValueIsReadBackUnderEitherSectionSpelling) {
    ASSERT_TRUE(ScriviIni("MATRICOLART", "99MEY000001", ini, " 39", t.ctx.log()));
    EXPECT_EQ(LeggiIni("MATRICOLART", "", ini, "39"), "99MEY000001");
    EXPECT_EQ(t.logText(), "");
}

TEST_F(IniTest, RefusedWriteIsReportedAndLogged) {
    // The folder does not exist, so the file cannot be created and the write must fail.
    const std::string badPath = t.ctx.programDir + "/missing/QUILMERA2.INI";
    EXPECT_FALSE(ScriviIni("MODEL", "1", badPath, "CONFIG", t.ctx.log()));
    const std::string logged = t.logText();
    EXPECT_EQ(logged.rfind("Errore ", 0), 0u) << logged;
    EXPECT_NE(logged.find(" scrivendo il file INI " + badPath + "\r\n"), std::string::npos) << logged;
    EXPECT_FALSE(ScriviIni("MODEL", "1", badPath, "CONFIG"));  // no log given: only the result
}

TEST_F(IniTest, DebugIsOnOnlyForExactlyOne) {
    struct Case {
        const char* iniText;
        bool before;
        bool expected;
    };
    // The flag's earlier value is set in each case to show that it is overwritten: with DEBUG
    // missing, a flag that was on goes off. "10" starts with 1 but is still not on.
    const Case cases[] = {
        {"[ 10]\r\nDEBUG=1\r\n", false, true},
        {"[10]\r\nDEBUG=Y\r\n", false, false},
        {"[10]\r\nDEBUG=10\r\n", true, false},
        {"[10]\r\n", true, false},
    };
    for (const Case& c : cases) {
        writeIni(c.iniText);
        t.ctx.CfgDebug = c.before;
        LeggiDebug(t.ctx, " 10");
        EXPECT_EQ(t.ctx.CfgDebug, c.expected) << c.iniText;
    }
}

TEST_F(IniTest, TraceLinesOnlyWhileDebugIsOn) {
    ScriviDebug(t.ctx, "spento", t.ctx.log());
    ScriviDumpHex(t.ctx, "spento", t.ctx.log(), false);
    EXPECT_EQ(t.logText(), "");

    t.ctx.CfgDebug = true;
    ScriviDebug(t.ctx, "acceso", t.ctx.log());
    ScriviDumpHex(t.ctx, "", t.ctx.log(), false);
    EXPECT_EQ(t.logText(), "acceso\r\n ---> NESSUN MESSAGGIO <--- \r\n");
}

TEST(DumpHexTest, LineLayout) {
    struct Case {
        const char* name;
        std::string text;
        bool received;
        std::vector<std::string> lines;
    };
    const std::string blanks12(12, ' ');
    // A full line has 61 characters: eight hex cells of 3 (24), a 5-character arrow, then eight
    // text cells of 4 (32). Short lines are padded to the same width, so nine characters give a
    // second line with one filled cell. The STX literal is split because A and 1 are hex digits
    // and would otherwise join the escape.
    const Case cases[] = {
        {"empty", "", false, {" ---> NESSUN MESSAGGIO <--- "}},
        {"STX A 1 ETX",
         "\x02" "A1\x03",
         false,
         {"02 41 31 03 " + blanks12 + " --> STX A   1   ETX " + std::string(16, ' ')}},
        {"received marker", "A", true, {"41 " + std::string(21, ' ') + " <-- A   " + std::string(28, ' ')}},
        {"nine characters",
         "ABCDEFGH\r",
         false,
         {"41 42 43 44 45 46 47 48  --> A   B   C   D   E   F   G   H   ",
          "0D " + std::string(21, ' ') + " --> CR  " + std::string(28, ' ')}},
        {"blank, tab, 127 and above",
         std::string(" \t\x7f\x80\xe8\xff", 6),
         false,
         {"20 09 7F 80 E8 FF" + std::string(8, ' ') + "--> " + "    TAB .   .   .   .   " + std::string(8, ' ')}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = RigheDumpHex(c.text, c.received);
        EXPECT_EQ(lines, c.lines) << c.name;
        // The line for an empty message is a fixed text, not in the column layout.
        if (c.text.empty()) continue;
        for (const std::string& l : lines) EXPECT_EQ(l.size(), 61u) << c.name;
    }
}

TEST(DumpHexTest, ControlCharacterNames) {
    const char* names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "TAB", "LF",
                             "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                             "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    for (int code = 0; code < 32; ++code) {
        // Built by count and character, since code 0 in a C string would end it and give an empty
        // message.
        const std::string line = RigheDumpHex(std::string(1, static_cast<char>(code)), false).at(0);
        std::string name = names[code];
        name.resize(4, ' ');
        // The first text cell starts at column 29, after 24 columns of hex and 5 of arrow.
        EXPECT_EQ(line.substr(29, 4), name) << code;
    }
}

// 32760 characters fill exactly 4095 lines of eight. One more needs a 4096th line, and the error
// text takes its place, so the last character is not dumped.
TEST(DumpHexTest, LongestTextThePositionCounterAllows) {
    const std::vector<std::string> whole = RigheDumpHex(std::string(32760, 'x'), false);
    EXPECT_EQ(whole.size(), 4095u);
    EXPECT_EQ(whole.back().substr(0, 3), "78 ");

    const std::vector<std::string> cut = RigheDumpHex(std::string(32761, 'x'), false);
    ASSERT_EQ(cut.size(), 4096u);
    EXPECT_EQ(cut.back(), "ERRORE HEX--> Overflow");
}

}  // namespace
}  // namespace q2
