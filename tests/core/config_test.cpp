/*
 * Checks how the configuration is read from two sources, the settings store and an INI file, and
 * how it is saved again. The tests put texts in one source or the other, then call
 * LeggiValoriConfigurazione, which fills the context's cfg along with fModoRT and the exchange
 * file names. Its result tells whether the values suffice to work with (completa) and lists the
 * problems found (mancanze). A text written to a source shows in the context only after that call,
 * so writing comes first. Saving is checked the other way round, from the fields to the text of
 * the settings file.
 */
#include <gtest/gtest.h>

#include "core/config.h"
#include "platform/cp1252.h"
#include "platform/ini_file.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::TestContext;

// GoogleTest builds a new fixture for each test, so every test starts with a context of its own.
// Within one test, settings and fields stay from one read to the next.
class ConfigTest : public ::testing::Test {
protected:
    void setting(const std::string& key, const std::string& value) {
        t.settings.saveSetting(kSettingsApp, "CONFIG", key, value);
    }
    // A failed ASSERT here leaves only this helper: the test is marked failed but goes on.
    void ini(const std::string& key, const std::string& value) {
        ASSERT_TRUE(ini::writeProfileString("CONFIG", key, value, t.ctx.iniPath()));
    }
    // The least that model 0 needs to be complete: a model and a folder. Other models need more,
    // such as an address for 30. Keys set earlier in the same test are left as they are.
    void complete(int model = 0) {
        setting("MODEL", std::to_string(model));
        setting("PATH", t.exchangeDir);
    }
    TestContext t;
};

TEST_F(ConfigTest, MissingIniGivesEveryDefault) {
    complete();
    EsitoLettura e = LeggiValoriConfigurazione(t.ctx);
    EXPECT_TRUE(e.completa);
    const Config& c = t.ctx.cfg;
    EXPECT_EQ(c.CfgInterval, 500);
    EXPECT_EQ(c.CfgCicliCheck, 10);
    EXPECT_TRUE(t.ctx.fModoRT);
    EXPECT_EQ(c.CfgWrStatoRT, 1);
    EXPECT_FALSE(c.CfgSyncMode);
    EXPECT_FALSE(c.CfgSilent);
    EXPECT_TRUE(c.CfgLog);
    EXPECT_FALSE(c.CfgNoTest);
    EXPECT_EQ(c.CfgTcpPort, 9100);
}

// With ID 2 both spellings must give exchangeDir + "/SCONTR2.TXT", with one separator and not two.
TEST_F(ConfigTest, FolderWithOrWithoutFinalSeparatorNamesTheSameFiles) {
    for (std::string folder : {t.exchangeDir, t.exchangeDir + "/"}) {
        complete();
        setting("PATH", folder);
        setting("ID", "2");
        ini("SYNCMODE", "1");
        LeggiValoriConfigurazione(t.ctx);
        EXPECT_EQ(t.ctx.FileScontrino, t.exchangeDir + "/SCONTR2.TXT");
        EXPECT_EQ(t.ctx.FileRes, t.exchangeDir + "/RESULT2.RES");
    }
}

// Switches do not share one rule. SILENT is on only for the exact text "1", so "01" and "1.0"
// leave it off. SYNCMODE goes by the number, and 0.5 counts as on because it is not zero.
// AUTOIGNORE takes 1 but not 2, while DONT_CLOSE takes 3 as well.
TEST_F(ConfigTest, SwitchRules) {
    struct Case {
        const char* key;
        const char* value;
        bool Config::*field;
        bool on;
    } cases[] = {
        {"SILENT", "1", &Config::CfgSilent, true},         {"SILENT", "01", &Config::CfgSilent, false},
        {"SILENT", "1.0", &Config::CfgSilent, false},      {"SYNCMODE", "0.5", &Config::CfgSyncMode, true},
        {"SYNCMODE", "0", &Config::CfgSyncMode, false},    {"AUTOIGNORE", "2", &Config::CfgAutoIgnore, false},
        {"AUTOIGNORE", "1", &Config::CfgAutoIgnore, true}, {"DONT_CLOSE", "3", &Config::CfgDontClose, true},
        {"DEBUGFILESCONTRINO", "1", &Config::CfgDebugFileScontrino, true},
    };
    // The INI file is shared by all rows, so keys of earlier rows are still in it; each row
    // therefore checks only the field of its own key.
    for (const auto& c : cases) {
        complete();
        ini(c.key, c.value);
        LeggiValoriConfigurazione(t.ctx);
        EXPECT_EQ(t.ctx.cfg.*(c.field), c.on) << c.key << "=" << c.value;
    }
    // LOG is on when absent, so finding it off shows that the lower-case "y" was read and not
    // taken as yes.
    setting("LOG", "y");
    LeggiValoriConfigurazione(t.ctx);
    EXPECT_FALSE(t.ctx.cfg.CfgLog);
}

// Every model here needs the folder. Beyond it, 39 is refused with port 0 even when it has an
// address, 30 needs the address but no port, and 45 and 999 need neither. Model -1 stays
// incomplete with both a port and a folder.
TEST_F(ConfigTest, Completeness) {
    struct Case {
        const char* model;
        const char* port;
        const char* ip;
        bool withPath;
        bool completa;
    } cases[] = {
        {"39", "0", "10.0.0.5", true, false},  // needs a port and an address
        {"39", "3", "10.0.0.5", true, true},   {"45", "0", "", true, true},
        {"0", "0", "", false, false},          {"-1", "1", "", true, false},
        {"25", "0", "", true, false},          {"30", "0", "", true, false},
        {"30", "0", "192.168.1.9", true, true}, {"999", "0", "", true, true},
    };
    for (const auto& c : cases) {
        TestContext fresh;
        fresh.settings.saveSetting(kSettingsApp, "CONFIG", "MODEL", c.model);
        fresh.settings.saveSetting(kSettingsApp, "CONFIG", "COMPORT", c.port);
        fresh.settings.saveSetting(kSettingsApp, "CONFIG", "IP", c.ip);
        fresh.settings.saveSetting(kSettingsApp, "CONFIG", "PATH", c.withPath ? fresh.exchangeDir : "");
        EXPECT_EQ(LeggiValoriConfigurazione(fresh.ctx).completa, c.completa) << "model " << c.model;
    }
}

// The first read puts 3 in CfgComPort. The second meets 40000, reports it and leaves the 3, yet
// the port still held does not make the configuration complete.
TEST_F(ConfigTest, OutOfRangeValueMakesItIncompleteAndKeepsThePreviousValue) {
    complete(25);
    setting("COMPORT", "3");
    LeggiValoriConfigurazione(t.ctx);
    setting("COMPORT", "40000");
    EsitoLettura e = LeggiValoriConfigurazione(t.ctx);
    EXPECT_FALSE(e.completa);
    EXPECT_EQ(t.ctx.cfg.CfgComPort, 3);
    ASSERT_FALSE(e.mancanze.empty());
    EXPECT_NE(e.mancanze[0].find("COMPORT=40000"), std::string::npos);
}

// A number too large even for a double (such as 1e999) used to escape the reading as an
// overflow error; found by fuzzing the settings file.
TEST_F(ConfigTest, ANumberTooLargeToReadIsAnUnreadableValue) {
    struct Case {
        bool inIni;  // QUILMERA2.INI, else the settings store
        const char* key;
        const char* value;
    } cases[] = {
        {false, "MODEL", "1e999"},   {false, "TCPPORT", "-2e400"},  {true, "INTERVAL", "1e999"},
        {true, "SYNCMODE", "1e999"}, {true, "IN_RT_MODE", "1E+309"}, {true, "DEBUGFILESCONTRINO", "9e9999"},
    };
    for (const auto& c : cases) {
        TestContext fresh;
        fresh.settings.saveSetting(kSettingsApp, "CONFIG", "MODEL", "0");
        fresh.settings.saveSetting(kSettingsApp, "CONFIG", "PATH", fresh.exchangeDir);
        // Written after the valid MODEL and PATH, so that the MODEL row replaces the 0 saved
        // above.
        if (c.inIni)
            ASSERT_TRUE(ini::writeProfileString("CONFIG", c.key, c.value, fresh.ctx.iniPath()));
        else
            fresh.settings.saveSetting(kSettingsApp, "CONFIG", c.key, c.value);
        // Values other than the defaults, so that one kept can be told from one read.
        Config& cfg = fresh.ctx.cfg;
        cfg.CfgModel = 999;
        cfg.CfgTcpPort = 4242;
        cfg.CfgInterval = 123;
        cfg.CfgSyncMode = true;
        cfg.CfgDebugFileScontrino = true;
        fresh.ctx.fModoRT = false;

        EsitoLettura e;
        ASSERT_NO_THROW(e = LeggiValoriConfigurazione(fresh.ctx)) << c.key;
        EXPECT_FALSE(e.completa) << c.key;
        ASSERT_EQ(e.mancanze.size(), 1u) << c.key;
        EXPECT_EQ(e.mancanze[0], cp("valore non valido: ") + c.key + "=" + c.value);
        const std::string key = c.key;
        // One bad value must not stop the others from being read. For TCPPORT=-2e400 the port
        // stays 4242, while the interval still goes from 123 to its default 500.
        EXPECT_EQ(cfg.CfgModel, key == "MODEL" ? 999 : 0) << key;
        EXPECT_EQ(cfg.CfgTcpPort, key == "TCPPORT" ? 4242 : 9100) << key;
        EXPECT_EQ(cfg.CfgInterval, key == "INTERVAL" ? 123 : 500) << key;
        // The kept value is true and the default false, so the switch is on just in its own row;
        // fModoRT below is the reverse.
        EXPECT_EQ(cfg.CfgSyncMode, key == "SYNCMODE") << key;
        EXPECT_EQ(cfg.CfgDebugFileScontrino, key == "DEBUGFILESCONTRINO") << key;
        EXPECT_EQ(fresh.ctx.fModoRT, key != "IN_RT_MODE") << key;
    }

    // The settings file as the fuzzer left it.
    complete();
    t.tmp.write("config/QUILMERA2/settings.ini",
                "[CONFIG]\r\nMODEL= 30999999999991e399999999\xF2\xF5\xAD\x96\x98\x9E\xC5=Demv/\x87\xB8\xA2\xF2\nMODE");
    EsitoLettura e;
    ASSERT_NO_THROW(e = LeggiValoriConfigurazione(t.ctx));
    EXPECT_FALSE(e.completa);
    ASSERT_FALSE(e.mancanze.empty());
    // Only the start is compared, since bytes that are not ASCII follow the number. The blank
    // after "MODEL=" in the file does not appear in the message.
    EXPECT_EQ(e.mancanze[0].rfind(cp("valore non valido: MODEL=3099"), 0), 0u);
}

// 50000 would not fit a signed 16-bit number, which ends at 32767. The address is set because
// model 30 is incomplete without one.
TEST_F(ConfigTest, TcpPortHoldsEveryPortUpTo65535) {
    complete(30);
    setting("IP", "127.0.0.1");
    setting("TCPPORT", "50000");
    EXPECT_TRUE(LeggiValoriConfigurazione(t.ctx).completa);
    EXPECT_EQ(t.ctx.cfg.CfgTcpPort, 50000);
    setting("TCPPORT", "70000");
    EXPECT_FALSE(LeggiValoriConfigurazione(t.ctx).completa);
}

// 250.5 goes down to 250 and 3.5 up to 4, each to the even neighbour; rounding halves up would
// give 251. The number is taken from the head of "3.5abc".
TEST_F(ConfigTest, NumbersRoundHalvesToEven) {
    complete();
    ini("INTERVAL", "250.5");
    ini("CICLICHECK", "3.5abc");
    LeggiValoriConfigurazione(t.ctx);
    EXPECT_EQ(t.ctx.cfg.CfgInterval, 250);
    EXPECT_EQ(t.ctx.cfg.CfgCicliCheck, 4);
}

TEST_F(ConfigTest, SaveWritesSignedNumbersAndSwitches) {
    Config& c = t.ctx.cfg;
    c.CfgModel = 5;
    c.CfgComPort = 2;
    c.CfgId = -1;
    c.CfgPath = "/srv/cassa";
    c.CfgLog = false;
    c.CfgNoTest = true;
    c.CfgIP = "";
    c.CfgTcpPort = 65000;
    ASSERT_TRUE(SalvaConfigurazione(t.ctx));
    // The settings file keeps the texts as written (a blank before a number that is not negative).
    std::string text = t.tmp.read("config/QUILMERA2/settings.ini");
    for (const char* line : {"MODEL= 5", "COMPORT= 2", "ID=-1", "PATH=/srv/cassa", "LOG=N", "NOTEST=Y", "IP=",
                             "TCPPORT= 65000"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

}  // namespace
}  // namespace q2
