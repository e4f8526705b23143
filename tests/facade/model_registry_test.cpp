// Setting the model number: INI reads, driver creation, serial wiring, width, retry flag,
// unsupported numbers and failures.
#include <algorithm>
#include <set>

#include "facade_fixture.h"

namespace q2::test {
namespace {

using Calls = std::vector<std::string>;

// The error numbers as the fixture's handler writes them into the event sequence: hexNumber prints
// the negative 32-bit number as eight hex digits, so "Errore " plus one of these matches an event
// exactly.
const std::string kPortaMancante = "80040002";
const std::string kNonSupportato = "80040001";

// Cuts a wiring cell into its events, in order: "RThreshold=1|DTREnable=True" gives two. An empty
// cell must give no parts, not one empty part, or the expected sequence would hold an event that
// never comes.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = text.find('|', start);
        // For the last part `bar` is npos; npos minus `start` is still a huge count, which substr
        // cuts back to the end of the text.
        parts.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

// The control settings of each serial model around the port number, the line settings and
// the opening; every section of the INI says DTR=2 and HANDSHACKING=RTS.
struct SerialWiring {
    std::int32_t model;
    // Each of the three cells holds zero or more events joined by '|': between PortOpen=False and
    // CommPort, between Settings and PortOpen=True, and after PortOpen=True. The split is by
    // position because the same setting may come before the opening for one model and after it for
    // another, as RThreshold does for 20 and 1.
    const char* afterClose;
    const char* beforeOpen;
    const char* afterOpen;
};
// Where a model reads the INI, the cell shows the value that comes of it: DTR=2 gives
// DTREnable=True for 14, 20 and 40, and HANDSHACKING=RTS gives Handshaking=2 for 21. Changing the
// keys the wiring test writes means changing these cells too.
const SerialWiring kSerial[] = {
    {1, "", "", "RThreshold=1"},
    {2, "", "", "RThreshold=1"},
    {3, "", "", "RThreshold=1"},
    {4, "", "", "RThreshold=1"},
    {5, "RThreshold=0", "", "RThreshold=0"},
    {7, "", "", "RThreshold=1"},
    {8, "", "", "RThreshold=1|Handshaking=0|InputMode=0"},
    {9, "", "", "RThreshold=1"},
    {10, "", "", "RThreshold=1"},
    {11, "", "", "RThreshold=1"},
    {12, "", "", "RThreshold=1"},
    {13, "", "", "RThreshold=1"},
    {14, "", "DTREnable=True", "RThreshold=1"},
    {15, "", "", "RThreshold=1"},
    {16, "", "Handshaking=0", "RThreshold=0"},
    {17, "", "", "RThreshold=1"},
    {18, "", "", "RThreshold=1"},
    {19, "", "", "RThreshold=1"},
    {20, "", "RThreshold=1|DTREnable=True", "RTSEnable=True"},
    {21, "", "Handshaking=2", "RThreshold=1"},
    {22, "", "", "RThreshold=0"},
    {23, "", "", "RThreshold=0"},
    {24, "", "", "RThreshold=1"},
    {25, "", "Handshaking=2", "RThreshold=0"},
    {26, "", "Handshaking=0", "RThreshold=0"},
    {29, "", "", "RThreshold=1"},
    {33, "", "", "RThreshold=1"},
    {34, "", "", "RThreshold=1"},
    {35, "", "Handshaking=0", "RThreshold=0"},
    {40, "", "RThreshold=1|DTREnable=True", "RTSEnable=True"},
    {43, "", "Handshaking=0", "RThreshold=0"},
    {46, "", "Handshaking=2", "RThreshold=0"},
    {50, "", "Handshaking=0", "RThreshold=0"},
};
// These drivers receive the control, but the facade sets neither port nor line on it, and they
// need no port number.
const std::int32_t kLent[] = {0, 999};
// These drivers never hold the control: their CommObj stays null even when a port number is set.
const std::int32_t kNoControl[] = {27, 30, 31, 32, 36, 39, 41, 44, 45, 47, 49};

// The default width of each model; kWidthKept where MaxTextLen keeps its value.
const std::pair<std::int32_t, std::int16_t> kWidths[] = {
    {0, kWidthKept}, {1, 30},  {2, 20},  {3, 50},  {4, kWidthKept},  {5, 40},  {7, 15},  {8, 30},
    {9, 50},  {10, 30}, {11, 20}, {12, 30}, {13, 30}, {14, 15}, {15, 20}, {16, 20}, {17, 30},
    {18, kWidthKept}, {19, 50}, {20, kWidthKept}, {21, 20}, {22, kWidthKept}, {23, 30}, {24, 20},
    {25, 25}, {26, 20}, {27, kWidthKept}, {29, 30}, {30, 25}, {31, 30}, {32, 30}, {33, 50},
    {34, 40}, {35, 40}, {36, 40}, {39, 30}, {40, kWidthKept}, {41, 40}, {43, 40}, {44, 40},
    {45, 20}, {46, 25}, {47, 20}, {49, 20}, {50, 20}, {999, kWidthKept},
};

// Repeats the same keys under every supported model. `keys` must end with a newline, or the next
// section header would run on from the last key.
std::string everySection(const std::string& keys) {
    std::string ini;
    for (std::int32_t m : supportedModels()) ini += "[" + std::to_string(m) + "]\n" + keys;
    return ini;
}

class ModelRegistry : public FacadeTest {};

// Keeps the tables above in step with the model table: a newly supported model fails here until it
// has an entry in one of the three wiring lists and a width of its own.
TEST_F(ModelRegistry, WiringTablesCoverEverySupportedModel) {
    std::set<std::int32_t> covered;
    for (const SerialWiring& w : kSerial) covered.insert(w.model);
    covered.insert(std::begin(kLent), std::end(kLent));
    covered.insert(std::begin(kNoControl), std::end(kNoControl));
    const auto models = supportedModels();
    EXPECT_EQ(covered, std::set<std::int32_t>(models.begin(), models.end()));
    std::set<std::int32_t> widths;
    for (const auto& w : kWidths) widths.insert(w.first);
    EXPECT_EQ(widths, covered);
}

TEST_F(ModelRegistry, SerialModelsWireTheControlInTheirOrder) {
    writeIni(everySection("DTR=2\nHANDSHACKING=RTS\n"));
    for (const SerialWiring& w : kSerial) {
        SCOPED_TRACE(w.model);
        Quilmera facade(tc.ctx, comm1);
        // The control starts open on another port with other settings, so that the closing shows
        // up as an event; a control that is already closed gives no PortOpen=False.
        comm1.preset(true, 9, "1200,N,8,1");
        events.clear();
        facade.setComPort(3);
        facade.setModelloRegistratore(w.model);

        const std::string cls = capsOf(w.model).className;
        // The driver is created and given the control before the port is touched. For model 20 the
        // whole sequence is: new, CommObj=Comm1, PortOpen=False, CommPort=3, Settings,
        // RThreshold=1, DTREnable=True, PortOpen=True, RTSEnable=True.
        Calls expected{"new " + cls, cls + ".CommObj=Comm1", "PortOpen=False"};
        for (const auto& s : split(w.afterClose)) expected.push_back(s);
        expected.push_back("CommPort=3");
        // everySection wrote no SETTING key, so each model falls back to 9600,N,8,1.
        expected.push_back("Settings=9600,N,8,1");
        for (const auto& s : split(w.beforeOpen)) expected.push_back(s);
        expected.push_back("PortOpen=True");
        for (const auto& s : split(w.afterOpen)) expected.push_back(s);
        EXPECT_EQ(events, expected);
        EXPECT_EQ(facade.driver()->CommObj(), &comm1);
        EXPECT_TRUE(comm1.PortOpen());
    }
}

TEST_F(ModelRegistry, LentAndNetworkModelsLeaveTheControlAlone) {
    for (std::int32_t m : kLent) {
        SCOPED_TRACE(m);
        Quilmera facade(tc.ctx, comm1);
        events.clear();
        facade.setModelloRegistratore(m);  // no port needed
        const std::string cls = capsOf(m).className;
        EXPECT_EQ(events, (Calls{"new " + cls, cls + ".CommObj=Comm1"}));
        EXPECT_EQ(facade.driver()->CommObj(), &comm1);
    }
    for (std::int32_t m : kNoControl) {
        SCOPED_TRACE(m);
        Quilmera facade(tc.ctx, comm1);
        events.clear();
        // A port is set for all of them because 39 counts as a port model although it uses no
        // control; without one it would raise the sequence error.
        facade.setComPort(3);
        facade.setModelloRegistratore(m);
        EXPECT_EQ(events, Calls{std::string("new ") + capsOf(m).className});
        EXPECT_EQ(facade.driver()->CommObj(), nullptr);
    }
}

// One facade goes through all the models, so each step also replaces the driver before it. The two
// flags are set while there is no driver yet, and every new driver must still receive them.
TEST_F(ModelRegistry, WidthRetryAndFlagsFollowEveryModel) {
    reg.set_fNoTest(true);
    reg.set_f_silent(true);
    for (const auto& [model, width] : kWidths) {
        SCOPED_TRACE(model);
        // 77 is no model's default, so finding it afterwards proves that the width was left alone.
        // No INI is written, so the other models show their own defaults.
        tc.ctx.MaxTextLen = 77;
        setModel(model);
        EXPECT_EQ(tc.ctx.MaxTextLen, width == kWidthKept ? 77 : width);
        EXPECT_EQ(reg.CanRetry(), model != 31 && model != 32 && model != 39);
        EXPECT_EQ(reg.ModelloRegistratore(), model);
        ASSERT_NE(fake(), nullptr);
        EXPECT_EQ(fake()->model(), model);
        EXPECT_TRUE(fake()->fNoTest);
        EXPECT_TRUE(fake()->f_silent);
        // Exactly one driver alive means the previous one was destroyed and not just replaced.
        EXPECT_EQ(fakeDrivers().alive, 1);
    }
    setModel(1);
    EXPECT_TRUE(reg.CanRetry());
}

TEST_F(ModelRegistry, ReplacingASerialDriverTakesTheControlBackFirst) {
    setModel(1);
    // Setting the number already in force is not skipped: the driver is torn down and built anew.
    // The port is closed and the control taken from the old driver before that driver is
    // destroyed, and the new one is created only then. PortOpen=False does not come a second time,
    // since the port is closed by now.
    reg.setModelloRegistratore(1);
    EXPECT_EQ(events, (Calls{"PortOpen=False", "DITRON.CommObj=Nothing", "DITRON.CommObj=Comm1", "~DITRON",
                             "new DITRON", "DITRON.CommObj=Comm1", "CommPort=3", "Settings=9600,N,8,1",
                             "PortOpen=True", "RThreshold=1"}));
    EXPECT_EQ(fakeDrivers().alive, 1);
}

// A driver that holds no control skips the closing and the CommObj=Nothing step seen when a serial
// driver is replaced. Model 2 follows each time, so every expected sequence is the case's teardown
// plus the same serial wiring.
TEST_F(ModelRegistry, TeardownOfDriversWithoutAControl) {
    struct Case {
        std::int32_t before;
        Calls teardown;
    };
    const Case cases[] = {
        {31, {"DITRON_WinECR.CommObj=Comm1", "~DITRON_WinECR"}},  // keeps nothing: offered the control, released
        {36, {"~OLIVETTIELAGESRT_IP"}},                            // has no CommObj
        {39, {"DITRON_Streaming.CommObj=Comm1", "~DITRON_Streaming"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        setModel(c.before);
        reg.setModelloRegistratore(2);
        Calls expected = c.teardown;
        for (const char* s : {"new SWEDA", "SWEDA.CommObj=Comm1", "CommPort=3", "Settings=9600,N,8,1",
                              "PortOpen=True", "RThreshold=1"})
            expected.push_back(s);
        EXPECT_EQ(events, expected);
        setModel(36);  // leaves the port closed for the next case
        // Replacing a serial driver by 36 does not close the port by itself, so the control is put
        // back to closed here; an open port would add a PortOpen=False to the next case.
        comm1.preset(false, 3, "9600,N,8,1");
    }
}

TEST_F(ModelRegistry, ANoPortModelOnlyReplacesTheDriver) {
    setModel(1);
    reg.setComPort(0);
    reg.setModelloRegistratore(36);
    // For a model in the no-port set the order is reversed: the new driver is created first and
    // the old one destroyed after it. Port 0 raises no error here.
    EXPECT_EQ(events, (Calls{"new OLIVETTIELAGESRT_IP", "~DITRON"}));
    EXPECT_TRUE(comm1.PortOpen());  // the old driver's port is not closed for a model without one
    EXPECT_TRUE(errori.empty());
}

TEST_F(ModelRegistry, PortModelWithoutPortRaisesTheSequenceErrorAndGoesOn) {
    reg.setComPort(0);
    reg.setModelloRegistratore(1);
    ASSERT_EQ(errori.size(), 1u);
    // 0x80040002 does not fit a positive 32-bit integer: as std::int32_t it is -2147221502, which
    // is the number the handler receives.
    EXPECT_EQ(errori[0].first, static_cast<std::int32_t>(0x80040002u));
    EXPECT_LT(errori[0].first, 0);
    EXPECT_EQ(errori[0].second, "Sequenza errata: Prima di impostare il modello deve essere impostata la porta.");
    // The error comes first and stops nothing: the driver is still created and the control is
    // wired with port 0.
    EXPECT_EQ(events, (Calls{"Errore " + kPortaMancante, "new DITRON", "DITRON.CommObj=Comm1", "CommPort=0",
                             "Settings=9600,N,8,1", "PortOpen=True", "RThreshold=1"}));

    // A port model that uses no control is created all the same.
    Quilmera facade(tc.ctx, comm1);
    // The fixture's handler belongs to `reg`, so this second facade needs one of its own. It
    // records into `errori` only.
    facade.setErrorHandler([this](std::int32_t& n, std::string& d) { errori.emplace_back(n, d); });
    errori.clear();
    tc.ctx.MaxTextLen = 77;
    facade.setModelloRegistratore(39);
    ASSERT_EQ(errori.size(), 1u);
    EXPECT_EQ(errori[0].first, static_cast<std::int32_t>(0x80040002u));
    ASSERT_NE(facade.driver(), nullptr);
    EXPECT_EQ(facade.driver()->CommObj(), nullptr);
    EXPECT_FALSE(facade.CanRetry());
    EXPECT_EQ(tc.ctx.MaxTextLen, 30);
}

// Each number is tried with and without a port, starting from a network driver. A refused number
// still becomes the current model number, while the driver goes and the text width stays as it
// was.
TEST_F(ModelRegistry, UnsupportedNumbersRaiseTheEventAndLeaveNoDriver) {
    for (std::int32_t n : {6, 28, 37, 38, 42, 48, 51, 1000, -1}) {
        for (std::int16_t port : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << "model " << n << " port " << port);
            setModel(31);  // CanRetry off, a network driver current
            tc.ctx.MaxTextLen = 77;
            tc.ctx.fModelloNonSupportato = false;
            reg.setComPort(port);
            reg.setModelloRegistratore(n);
            Calls expectedErrors;
            // With port 0, model 6 raises two errors, the missing port and then the unsupported
            // model. 48 is in the no-port set, so it raises only the second.
            if (port == 0 && n != 48) expectedErrors.push_back("Errore " + kPortaMancante);
            expectedErrors.push_back("Errore " + kNonSupportato);
            // Only the error events are compared, since the sequence also holds the teardown of
            // the driver for 31.
            Calls raised;
            for (const auto& e : events)
                if (e.rfind("Errore", 0) == 0) raised.push_back(e);
            EXPECT_EQ(raised, expectedErrors);
            EXPECT_EQ(errori.back().second, "Registratore non supportato");
            EXPECT_TRUE(tc.ctx.fModelloNonSupportato);
            EXPECT_EQ(reg.driver(), nullptr);
            EXPECT_EQ(fakeDrivers().alive, 0);
            EXPECT_EQ(reg.ModelloRegistratore(), n);
            EXPECT_FALSE(reg.CanRetry());
            EXPECT_EQ(tc.ctx.MaxTextLen, 77);
        }
    }
}

TEST_F(ModelRegistry, UnsupportedNumberAfterASerialDriver) {
    // A port model: the old driver is torn down as for any port model.
    setModel(1);
    reg.setModelloRegistratore(6);
    // The old driver is taken down before the number is refused, so the error is the last event.
    EXPECT_EQ(events, (Calls{"PortOpen=False", "DITRON.CommObj=Nothing", "DITRON.CommObj=Comm1", "~DITRON",
                             "Errore " + kNonSupportato}));

    // 48 is in the no-port set: the control the driver holds is reset before it goes.
    setModel(1);
    reg.setModelloRegistratore(48);
    // The reset closes the port, then puts back port 1 and empty settings. Unlike the teardown for
    // a port model, it does not touch the driver's CommObj.
    EXPECT_EQ(events, (Calls{"PortOpen=False", "CommPort=1", "Settings=", "~DITRON", "Errore " + kNonSupportato}));
    EXPECT_EQ(reg.driver(), nullptr);
}

// These drivers hold no control, so there is nothing to reset: the call must not throw, and the
// driver's end and the error are the only events.
TEST_F(ModelRegistry, Model48AfterANetworkDriverReleasesItAndReportsTheModel) {
    for (std::int32_t network : {36, 31, 39}) {
        SCOPED_TRACE(network);
        setModel(network);
        tc.ctx.fModelloNonSupportato = false;
        EXPECT_NO_THROW(reg.setModelloRegistratore(48));
        EXPECT_EQ(events, (Calls{std::string("~") + capsOf(network).className, "Errore " + kNonSupportato}));
        EXPECT_EQ(reg.driver(), nullptr);
        EXPECT_TRUE(tc.ctx.fModelloNonSupportato);
    }
}

// A model that the table supports but that has no factory is refused with the same error as an
// unknown number; only the log line tells the two apart. Model 1 is set first so that the null
// driver shows the old one was dropped.
TEST_F(ModelRegistry, ModelsWhoseDriverIsNotBuiltAreLoggedAndRefused) {
    struct Case {
        std::int32_t model;
        const char* line;
    };
    const Case cases[] = {
        {34, "Modello 34 (RCH_PRINTF): driver non disponibile in questa versione"},
        {27, "Modello 27 (CUSTOM_IP): driver non disponibile in questa versione"},
        {0, "Modello 0 (DEMO): driver non disponibile in questa versione"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        setModel(1);
        const DriverFactory fake = driverFactory(c.model);
        registerDriverFactory(c.model, nullptr);
        tc.ctx.fModelloNonSupportato = false;
        reg.setModelloRegistratore(c.model);
        // The factory goes back before the checks, so that a failed check cannot leave the model
        // without one for what runs later.
        registerDriverFactory(c.model, fake);
        EXPECT_EQ(reg.driver(), nullptr);
        EXPECT_TRUE(tc.ctx.fModelloNonSupportato);
        EXPECT_EQ(events.back(), "Errore " + kNonSupportato);
        EXPECT_NE(tc.logText().find(c.line), std::string::npos) << tc.logText();
    }
}

// Each entry names the event at which the recording control throws. Model 2 goes through all four
// in this order, so the cases cover a failure at every step of its wiring, both on a fresh facade
// and over an existing driver.
TEST_F(ModelRegistry, AFailingStepReachesTheCallerAtTheFirstSettingAndWhenReplacing) {
    const char* failPoints[] = {"CommPort=3", "Settings=9600,N,8,1", "PortOpen=True", "RThreshold=1"};
    for (bool replacing : {false, true}) {
        for (const char* failPoint : failPoints) {
            SCOPED_TRACE(::testing::Message() << (replacing ? "replacing " : "first ") << failPoint);
            Quilmera facade(tc.ctx, comm1);
            facade.setComPort(3);
            if (replacing) facade.setModelloRegistratore(1);
            comm1.preset(false, 1, "");
            facade.set_fNoTest(true);
            tc.ctx.MaxTextLen = 77;
            comm1.failures.emplace(failPoint, RunError(8010, "The device is not available: /dev/ttyS2"));
            try {
                facade.setModelloRegistratore(2);
                ADD_FAILURE() << "the failure did not reach the caller";
            } catch (const RunError& e) {
                EXPECT_EQ(e.number(), 8010);
            }
            // The planned failure is removed so that it cannot strike again in the next round.
            comm1.failures.clear();
            // What was done stays done; the later steps did not run.
            ASSERT_NE(facade.driver(), nullptr);
            EXPECT_STREQ(facade.driver()->caps().className, "SWEDA");
            // The flags and the width are applied only after the wiring has succeeded: fNoTest was
            // set to true on the facade, yet the driver still has false, and the width is still
            // 77. The driver and the model number are already the new ones.
            EXPECT_FALSE(facade.driver()->fNoTest);
            EXPECT_EQ(tc.ctx.MaxTextLen, 77);
            EXPECT_EQ(facade.ModelloRegistratore(), 2);
        }
    }
}

// The two halves differ because of the order of replacement. A port model closes the port and
// destroys the old driver before creating the new one, so a failed creation leaves nothing behind.
// A no-port model creates first, so the old driver survives the failure.
TEST_F(ModelRegistry, AFailedCreationWhenReplacingLeavesNoDriverAndReachesTheCaller) {
    setModel(1);
    fakeDrivers().creationErrors.emplace(2, RunError(7, "Out of memory"));
    EXPECT_THROW(reg.setModelloRegistratore(2), RunError);
    EXPECT_EQ(reg.driver(), nullptr);
    EXPECT_EQ(fakeDrivers().alive, 0);
    EXPECT_FALSE(comm1.PortOpen());

    // In the no-port set the old driver stays until a new one replaces it.
    setModel(1);
    fakeDrivers().creationErrors.emplace(36, RunError(7, "Out of memory"));
    EXPECT_THROW(reg.setModelloRegistratore(36), RunError);
    ASSERT_NE(reg.driver(), nullptr);
    EXPECT_STREQ(reg.driver()->caps().className, "DITRON");
}

TEST_F(ModelRegistry, LineSettingsComeFromTheModelSection) {
    struct Case {
        const char* ini;
        const char* settings;
    };
    // The [10] case shows that the section of another model is not taken for [1]. A SETTING key
    // that is present but empty counts as a value and gives empty settings, not the default.
    const Case cases[] = {
        {"", "9600,N,8,1"},
        {"[1]\nSETTING=19200,E,7,2\n", "19200,E,7,2"},
        {"[10]\nSETTING=19200,E,7,2\n", "9600,N,8,1"},
        {"[1]\nSETTING=\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(c.ini);
        setModel(36);
        setModel(1);
        EXPECT_EQ(comm1.Settings(), c.settings);
    }
}

// A name that is not matched exactly, an empty value and a missing key all leave Handshaking
// unset, and the trace then shows -1. Model 1 gets the same value in its own section and must not
// set Handshaking at all.
TEST_F(ModelRegistry, HandshakingNamesAreCaseSensitiveAndUsedByModel21Only) {
    struct Case {
        const char* value;  // nullptr: no key
        int handshaking;    // -1: not set
    };
    const Case cases[] = {{"NONE", 0}, {"XONXOFF", 1}, {"RTS", 2}, {"xonxoff", -1},
                          {"Rts", -1}, {"", -1},       {nullptr, -1}};
    tc.ctx.CfgDebug = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        writeIni(c.value ? std::string("[21]\nHANDSHACKING=") + c.value + "\n[1]\nHANDSHACKING=" + c.value + "\n"
                         : "");
        setModel(36);
        comm1.preset(false, 1, "9600,N,8,1");
        reg.setComPort(4);
        // The log keeps growing from case to case, so the search starts where this case begins;
        // otherwise the trace of an earlier one could satisfy it.
        const std::size_t logBefore = tc.logText().size();
        reg.setModelloRegistratore(21);
        const std::string hs = "Handshaking=" + std::to_string(c.handshaking);
        EXPECT_EQ(std::count(events.begin(), events.end(), hs), c.handshaking < 0 ? 0 : 1);
        const std::string log = tc.logText();
        const std::string traced = "        handshaking:" + signedText(c.handshaking) + "\r\n";
        EXPECT_NE(log.find(traced, logBefore), std::string::npos) << log;

        events.clear();
        setModel(36);
        reg.setModelloRegistratore(1);
        for (const auto& e : events) EXPECT_EQ(e.rfind("Handshaking", 0), std::string::npos) << e;
    }
}

TEST_F(ModelRegistry, Model21TracesItsWiringWhileTracingIsOn) {
    writeIni("[21]\nHANDSHACKING=XONXOFF\nSETTING=4800,N,8,1\n");
    tc.ctx.CfgDebug = true;
    reg.setComPort(4);
    reg.setModelloRegistratore(21);
    const std::string log = tc.logText();
    const char* lines[] = {"        mvarCOMPort: 4", "            setting:4800,N,8,1", "        handshaking: 1",
                           "(com: 4:4800,N,8,1; th: 1; hs:1)", " ------------------------------------"};
    // Each search starts at the line found before, so the lines must come in this order, though
    // others may stand between them.
    std::size_t at = 0;
    for (const char* line : lines) {
        std::size_t found = log.find(std::string(line) + "\r\n", at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }

    // Tracing is left off in a context of its own, because the log of `tc` already holds the
    // traced lines.
    TestContext quiet;
    RecordingSerialControl control(quiet.ctx.iniPath(), quiet.clock, events);
    Quilmera facade(quiet.ctx, control);
    facade.setComPort(4);
    facade.setModelloRegistratore(21);
    EXPECT_EQ(quiet.logText().find("mvarCOMPort"), std::string::npos);
}

TEST_F(ModelRegistry, DtrSwitchesOnForAnyNonZeroLeadingNumber) {
    struct Case {
        const char* value;  // nullptr: no key
        bool on;
    };
    // The value counts by the number it begins with: -1 switches on as 1 does, while text without
    // a number, an empty value and a missing key count as zero.
    const Case cases[] = {{"2", true},   {"1", true},  {"-1", true}, {"0", false},
                          {"abc", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        std::string ini;
        if (c.value)
            for (std::int32_t m : {1, 14, 20, 40}) ini += "[" + std::to_string(m) + "]\nDTR=" + c.value + "\n";
        writeIni(ini);
        for (std::int32_t m : {14, 20, 40}) {
            SCOPED_TRACE(::testing::Message() << "model " << m << " DTR " << (c.value ? c.value : "(missing)"));
            setModel(36);
            reg.setModelloRegistratore(m);
            // The three models write DTREnable exactly once in either case, so off is set
            // explicitly and not left to the control. Model 1 has the key too but never touches
            // the line.
            EXPECT_EQ(std::count(events.begin(), events.end(), c.on ? "DTREnable=True" : "DTREnable=False"), 1);
        }
        setModel(36);
        reg.setModelloRegistratore(1);
        for (const auto& e : events) EXPECT_EQ(e.rfind("DTREnable", 0), std::string::npos) << e;
    }
}

TEST_F(ModelRegistry, TextWidthFromMaxTextLen) {
    struct Case {
        const char* value;  // nullptr: no key
        std::int16_t width;
    };
    // Only a missing key, a negative number or one above 32767 gives the default of 30. Text
    // without a number gives 0, not the default. Halves round to the even neighbour: 25.5 gives 26
    // but 24.5 gives 24.
    const Case cases[] = {
        {nullptr, 30}, {"abc", 0},   {"", 0},       {"-5", 30},  {"40000", 30}, {"32767", 32767},
        {"25.5", 26},  {"24.5", 24}, {"12abc", 12}, {"0", 0},    {"44", 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        writeIni(c.value ? std::string("[1]\nMAXTEXTLEN=") + c.value + "\n" : "");
        tc.ctx.MaxTextLen = 77;
        reg.GetMAXTEXTLEN(1, 30);
        EXPECT_EQ(tc.ctx.MaxTextLen, c.width);
        // The width is reset so that the second check proves that setting the model reads the key
        // as well, and does not just find what the direct call left.
        tc.ctx.MaxTextLen = 77;
        setModel(1);
        EXPECT_EQ(tc.ctx.MaxTextLen, c.width);
    }
}

TEST_F(ModelRegistry, Model45FallsBackToTheSectionOf42) {
    struct Case {
        const char* ini;
        std::int16_t width;
    };
    // The section of 45 counts only when it gives something other than the default of 20. In the
    // third case it says 20 outright, which looks the same as no key, so the 32 of [42] wins. With
    // neither section the width is 20.
    const Case cases[] = {
        {"[42]\nMAXTEXTLEN=32\n", 32},
        {"[45]\nMAXTEXTLEN=24\n[42]\nMAXTEXTLEN=32\n", 24},
        {"[45]\nMAXTEXTLEN=20\n[42]\nMAXTEXTLEN=32\n", 32},
        {"", 20},
        {"[42]\nMAXTEXTLEN=abc\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        writeIni(c.ini);
        setModel(45);
        EXPECT_EQ(tc.ctx.MaxTextLen, c.width);
    }
}

TEST_F(ModelRegistry, ModelsWithoutADefaultWidthIgnoreMaxTextLen) {
    writeIni(everySection("MAXTEXTLEN=44\n"));
    // These are the models marked kWidthKept in kWidths; a model given a default width must leave
    // this list.
    for (std::int32_t m : {0, 4, 18, 20, 22, 27, 40, 999}) {
        SCOPED_TRACE(m);
        tc.ctx.MaxTextLen = 77;
        setModel(m);
        EXPECT_EQ(tc.ctx.MaxTextLen, 77);
    }
    // Model 1 reads 44 from the same INI, which shows that the key was there to be read and the
    // models above passed it over.
    setModel(1);
    EXPECT_EQ(tc.ctx.MaxTextLen, 44);
}

}  // namespace
}  // namespace q2::test
