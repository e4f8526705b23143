/*
 * Runs the writers of LASTSCO and LASTCHIUSURA and the reader of the tender map against a
 * temporary folder. Each test sets fields of the shared context or writes QUILMERA2.INI, makes the
 * call, then compares what is left behind: the file's bytes, the log, the message boxes shown or
 * the numbers stored in the context. The two writers differ on failure, since one shows a box and
 * the other only logs. The map reader either throws on a number out of range or skips it, as its
 * last argument asks.
 */
#include "core/state_files.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_context.h"

namespace q2 {
namespace {

// GoogleTest builds a new fixture for each test, so settings changed in one do not reach the next.
// Time stamps are off because the log is compared as exact text, from its first character.
class StateFilesTest : public ::testing::Test {
protected:
    test::TestContext t;
    void SetUp() override { t.ctx.LogFile->PrintTimeStamp = false; }
};

TEST_F(StateFilesTest, LastScoFollowsWrStatoRt) {
    struct Case {
        std::int16_t wrStatoRT;
        std::string content;  // empty: the old file stays as it was
        const char* trace;
    };
    // 0 writes nothing, 1 and 3 write only the first string, and 2 adds the second on a line of
    // its own.
    const Case cases[] = {
        {0, "", "Richiesta salvataggio LASTSCO\r\nWRITESTATORT=0\r\n"},
        {1, "00120034\r\n", "Richiesta salvataggio LASTSCO\r\nApertura LASTSCO\r\n"},
        {2, "00120034\r\n99MEY000001\r\n", "Richiesta salvataggio LASTSCO\r\nApertura LASTSCO\r\n"},
        {3, "00120034\r\n", "Richiesta salvataggio LASTSCO\r\nApertura LASTSCO\r\n"},
    };
    t.ctx.CfgDebug = true;
    for (const Case& c : cases) {
        // Both files are reset on every pass: the old text tells a file left alone from one
        // rewritten, and the emptied log keeps one case's trace out of the next.
        t.tmp.write("exchange/LASTSCO1.txt", "vecchio\r\n");
        t.tmp.write("prog/QUILMERA2.LOG", "");
        t.ctx.cfg.CfgWrStatoRT = c.wrStatoRT;
        ScriviLastSco(t.ctx, "00120034", "99MEY000001");
        EXPECT_EQ(t.tmp.read("exchange/LASTSCO1.txt"), c.content.empty() ? "vecchio\r\n" : c.content)
            << c.wrStatoRT;
        EXPECT_EQ(t.logText(), c.trace) << c.wrStatoRT;
    }
}

// With no earlier file in place, 0 must not leave even an empty one.
TEST_F(StateFilesTest, ZeroCreatesNoFile) {
    t.ctx.cfg.CfgWrStatoRT = 0;
    ScriviLastSco(t.ctx, "00120034", "");
    EXPECT_FALSE(t.tmp.exists("exchange/LASTSCO1.txt"));
}

TEST_F(StateFilesTest, FolderWithOrWithoutTrailingSeparator) {
    t.ctx.cfg.CfgId = 2;
    for (const std::string& folder : {t.exchangeDir, t.exchangeDir + "/"}) {
        t.ctx.cfg.CfgPath = folder;
        // The text differs by folder form, so the final reads prove that the pass with the
        // trailing separator reached the same file: had it gone elsewhere, 00010001 would still be
        // there.
        ScriviLastSco(t.ctx, "0001" + std::string(folder.back() == '/' ? "0002" : "0001"), "");
        ScriviLastChiusura(t.ctx, folder.back() == '/' ? "0002" : "0001");
    }
    EXPECT_EQ(t.tmp.read("exchange/LASTSCO2.txt"), "00010002\r\n");
    EXPECT_EQ(t.tmp.read("exchange/LASTCHIUSURA2.TXT"), "0002\r\n");
}

TEST_F(StateFilesTest, LastScoFailureIsShownEvenWhenSilent) {
    t.ctx.cfg.CfgSilent = true;
    // The folder does not exist, so the file cannot be opened.
    t.ctx.cfg.CfgPath = t.exchangeDir + "/missing";
    const std::string path = t.exchangeDir + "/missing/LASTSCO1.txt";
    t.ui.expect("", IDOK, "statefiles.lastsco-failed");
    ScriviLastSco(t.ctx, "00120034", "");
    ASSERT_EQ(t.ui.shown.size(), 1u);
    const MessageBoxRequest& box = t.ui.shown[0];
    const std::string head = "Impossibile scrivere il file " + path + "\r\n";
    EXPECT_EQ(box.text.substr(0, head.size()), head);
    EXPECT_GT(box.text.size(), head.size());  // the failure's description follows
    EXPECT_EQ(box.buttons, Buttons::Ok);
    EXPECT_EQ(box.caption, "Quilmera2");
}

// The setting that stops LASTSCO has no effect on this file.
TEST_F(StateFilesTest, LastChiusuraIsWrittenWhateverWrStatoRt) {
    t.ctx.cfg.CfgWrStatoRT = 0;
    ScriviLastChiusura(t.ctx, "0042");
    EXPECT_EQ(t.tmp.read("exchange/LASTCHIUSURA1.TXT"), "0042\r\n");
}

TEST_F(StateFilesTest, LastChiusuraFailureIsLoggedNotThrown) {
    t.ctx.cfg.CfgPath = t.exchangeDir + "/missing";
    EXPECT_NO_THROW(ScriviLastChiusura(t.ctx, "0042"));
    const std::string log = t.logText();
    // rfind from position 0 matches only at the start, so the error must be the log's first text.
    EXPECT_EQ(log.rfind("Errore ", 0), 0u) << log;
    EXPECT_NE(log.find(" scrivendo il file " + t.exchangeDir + "/missing/LASTCHIUSURA1.TXT\r\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(t.ui.shown.empty());
}

// The twelve tender numbers in the order of the tender map's names.
std::array<int, 12> tenders(const TenderNumbers& n) {
    // The tenth place is TR, which the name TK does not fill: the default map's TK:14 leaves it at
    // 0.
    return {n.TotContante, n.TotAssegni, n.TotBancomat, n.TotCarte, n.TotNonPagato, n.TotCM,
            n.TotCS,       n.TotCF,      n.TotSN,       n.TotTR,    n.TotSP,        n.TotBM};
}

TEST_F(StateFilesTest, TenderMap) {
    struct Case {
        const char* iniText;  // section [34] of QUILMERA2.INI
        std::array<int, 12> expected;
    };
    const char* dflt = "CONTANTE:1|ASSEGNI:3|BANCOMAT:5|CARTE:5|NONPAGATO:2|CM:2|CS:11|CF:13|SN:12|TK:14|SP:30|BM:4";
    // Names match in either case and with spaces around them, a later entry replaces an earlier
    // one (CM ends as 5), and an entry without a number gives 0. Text after the digits is dropped
    // (7x gives 7), and halves round to the even number: 2.5 gives 2, 3.5 gives 4.
    const Case cases[] = {
        {"TOTALIZZATORI=contante : 3|TK:14|CM:2|BM", {3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
        {"ALTRO=1", {1, 3, 5, 5, 2, 2, 11, 13, 12, 0, 30, 4}},  // missing key: the default map
        {"TOTALIZZATORI=SN:", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"TOTALIZZATORI=CM:2|cm:5|TR: 7x|CS:2.5|CF:3.5|SP:-1", {0, 0, 0, 0, 0, 5, 2, 4, 0, 7, -1, 0}},
        {"TOTALIZZATORI=niente", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        t.tmp.write("prog/QUILMERA2.INI", std::string("[34]\r\n") + c.iniText + "\r\n");
        t.ctx.tot.TotSN = 99;  // a previous driver's numbers do not survive
        LeggiTotalizzatori(t.ctx, 34, dflt);
        EXPECT_EQ(tenders(t.ctx.tot), c.expected) << c.iniText;
    }
}

// 40000 is above 32767, the largest number a tender can hold, and without the skip option the
// error is thrown to the caller.
TEST_F(StateFilesTest, TenderNumberOutOfRangeReachesTheCaller) {
    t.tmp.write("prog/QUILMERA2.INI", "[34]\r\nTOTALIZZATORI=CONTANTE:1|CARTE:40000\r\n");
    try {
        LeggiTotalizzatori(t.ctx, 34, "");
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), errnum::Overflow);
    }
}

// A driver that reads its map leniently skips only the item that does not fit, keeps the
// others and names the skipped one in the log.
TEST_F(StateFilesTest, TenderNumberOutOfRangeSkippedWhenAsked) {
    struct Case {
        const char* map;
        std::array<int, 12> expected;
        std::vector<std::string> skipped;
    };
    // In the second case CONTANTE keeps its earlier 2 when -40000 is skipped, and 32768 and 32767
    // stand on either side of the upper limit.
    const Case cases[] = {
        {"CONTANTE:99999|CARTE:4|TR:5", {0, 0, 0, 4, 0, 0, 0, 0, 0, 5, 0, 0}, {"CONTANTE:99999"}},
        {"CONTANTE:2|CONTANTE:-40000|SP:32768|BM:32767", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32767},
         {"CONTANTE:-40000", "SP:32768"}},
        // A name the map does not know is skipped before its number is read.
        {"TK:99999|CONTANTE:1", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        t.tmp.write("prog/QUILMERA2.INI", std::string("[34]\r\nTOTALIZZATORI=") + c.map + "\r\n");
        // The log grows across the cases, so its length before the call marks where this call's
        // lines begin.
        const std::string before = t.logText();
        LeggiTotalizzatori(t.ctx, 34, "", OutOfRange::Skip);
        EXPECT_EQ(tenders(t.ctx.tot), c.expected);
        const std::string log = t.logText().substr(before.size());
        std::size_t lines = 0;
        for (char ch : log) lines += ch == '\n';
        // One line per skipped item and no others, so an unknown name such as TK must pass without
        // a trace.
        EXPECT_EQ(lines, c.skipped.size()) << log;
        for (const std::string& item : c.skipped)
            EXPECT_NE(log.find("TOTALIZZATORI [34]: voce ignorata, numero fuori scala: " + item), std::string::npos)
                << log;
    }
}

}  // namespace
}  // namespace q2
