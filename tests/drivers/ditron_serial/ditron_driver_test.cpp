// The operations of the four Ditron serial classes: what each sends for each argument,
// what it answers, and the values it refuses before anything goes out.
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ini.h"
#include "drivers/ditron_serial/ditron_fixture.h"
#include "drivers/ditron_serial/protocol.h"

namespace q2::test {
namespace {

using A = DitronAnswer;
using Op = std::function<void(ditron::DitronDriver&)>;

Currency eur(double v) { return Currency::fromDouble(v); }

// The description print: after 19 comes the text's length plus 2 (6 for the four letters of PANE,
// 2 for an empty text in the cases below), then 3, 0, the text and 56.
const std::string kPane = "A" + keys({0x13, 6, 3, 0}) + "PANE" + keys({0x38});

// One operation and the payloads it must produce, in order, on each listed model; an empty list
// means that nothing at all may go out.
struct PayloadCase {
    const char* name;
    std::vector<int> models;
    std::string ini;
    Op op;
    std::vector<std::string> payloads;
};

TEST(DitronOperations, SendTheKeysOfEachArgument) {
    // Red mode is on by default for models 10 and 29, so the cases that want it off must say so in
    // each model's own section.
    const std::string red0 = "[10]\r\nREDMODE=0\r\n[29]\r\nREDMODE=0\r\n";
    // Builds the operation by copying its arguments: the case table runs it later, after these
    // parameters have gone, and references to them would dangle.
    const auto sale = [](float q, double p, int dept, std::string d, double v, float s) {
        return [=](ditron::DitronDriver& x) { x.InviaRiga(q, eur(p), static_cast<std::int16_t>(dept), d, eur(v), s); };
    };
    // Digits are keyed as 1 to 9, 10 for 0 and 13 for the decimal point, and a department as 74
    // plus its number. So 1 x 1.50 in department 2 reads 1, 27, 1, 13, 5, 10, 76, and the quantity
    // 2.5 is keyed to thousandths as 2.500. A quantity of 0 keys no price: the line priced 9 is
    // just 77, the key of department 3. In red mode the description is programmed before the sale
    // and a quantity of 1 is not keyed.
    const PayloadCase cases[] = {
        {"sale then its description", {1, 10, 17, 29}, red0, sale(1, 1.5, 2, "PANE", 0, 0),
         {"A" + keys({1, 27, 1, 13, 5, 10, 76}), kPane}},
        {"red mode programs the description first", {10, 29}, "", sale(1, 1.5, 2, "PANE", 0, 0),
         {"A" + keys({1, 35, 19, 4}) + "PANE" + keys({145}), "A" + keys({1, 13, 5, 10, 76})}},
        {"red mode, quantity -1", {10}, "", sale(-1, 1.5, 1, "", 0, 0),
         {"A" + keys({1, 35, 19, 0, 145}), "A" + keys({28, 1, 27, 1, 13, 5, 10, 75})}},
        {"quantity 2.5", {1}, "", sale(2.5f, 1, 1, "", 0, 0), {"A" + keys({2, 13, 5, 10, 10, 27, 1, 13, 10, 10, 75})}},
        {"quantity 0", {1}, "", sale(0, 9, 3, "", 1, 0), {"A" + keys({77, 1, 13, 10, 10, 33})}},
        {"line discount 100%", {10}, "", sale(0, 1, 1, "", 0, 100), {"A" + keys({1, 35, 19, 0, 145}),
                                                                  "A" + keys({75, 1, 10, 10, 13, 10, 10, 31})}},
        {"line discount 100%, no description", {1}, "", sale(0, 1, 1, "", 0, 100),
         {"A" + keys({75, 1, 10, 10, 13, 10, 10, 31})}},
        {"model 17 prints even an empty description", {17}, "", sale(0, 1, 1, "", 0, 100),
         {"A" + keys({75, 1, 10, 10, 13, 10, 10, 31}), "A" + keys({19, 2, 3, 0, 56})}},
        {"line surcharge 150%", {1}, "", sale(0, 1, 1, "", 0, -150), {"A" + keys({75, 1, 5, 10, 32})}},
        {"no percentage off red mode", {10, 29}, red0, sale(0, 1, 1, "", 0, 100), {"A" + keys({75})}},
        {"value surcharge", {17}, "", sale(1, 2, 1, "", -0.5, 0), {"A" + keys({1, 27, 2, 13, 10, 10, 75, 10, 13, 5, 10, 34}),
                                                                   "A" + keys({19, 2, 3, 0, 56})}},
        {"subtotal", {1, 10, 17, 29}, "", [](auto& x) { x.InviaSubtotale(Currency{}, 0); }, {"A" + keys({69})}},
        {"subtotal 10%", {1, 10, 17, 29}, "", [](auto& x) { x.InviaSubtotale(Currency{}, 10); },
         {"A" + keys({69, 1, 10, 31})}},
        {"subtotal 100% keys nothing", {1, 17}, "", [](auto& x) { x.InviaSubtotale(eur(-2), -100); },
         {"A" + keys({69, 2, 13, 10, 10, 34})}},
        {"cheque takes the running total", {1, 10, 29}, red0,
         [](auto& x) {
             // Two at 15 make a running total of 30; the zero amount given to InviaTotale is
             // replaced by it, both in the keys (3, 10, 13, 10, 10 before the tender key 51) and
             // in the caller's variable.
             std::int32_t n = 0;
             x.InviaAperturaScontrino(n);
             x.InviaRiga(2, eur(15), 1, "", Currency{}, 0);
             Currency imp{};
             std::int16_t num = 0;
             x.InviaTotale(imp, "A", num);
             EXPECT_EQ(imp, eur(30));
         },
         {"A" + keys({2, 27, 1, 5, 13, 10, 10, 75}), "A" + keys({3, 10, 13, 10, 10, 51})}},
        {"tender keys", {1, 17}, "",
         [](auto& x) {
             // A number other than 0 picks the tender key by itself, against the letter: C with 6,
             // 5 and 2 sends A1, A6 and A2. With 0 the letter decides, and R and B share one key
             // as TR and C share another.
             Currency zero{};
             for (std::int16_t n : {6, 5, 2}) x.InviaTotale(zero, "C", n);
             std::int16_t none = 0;
             for (const char* t : {"R", "B", "N", "TR", "C"}) x.InviaTotale(zero, t, none);
         },
         {"A1", "A6", "A2", "A6", "A6", "A2", "A1", "A1"}},
        {"closure level 2", {1, 10, 29}, "[1]\r\nZREPORTLEVEL=2\r\n[10]\r\nZREPORTLEVEL=2\r\n[29]\r\nZREPORTLEVEL=2\r\n",
         [](auto& x) { EXPECT_EQ(x.InviaChiusuraFiscale(), 0); }, {"A" + keys({17, 49}), "A1", "A" + keys({15})}},
        {"closure level 3", {10}, "[10]\r\nZREPORTLEVEL=3\r\n", [](auto& x) { x.InviaChiusuraFiscale(); },
         {"A" + keys({17, 69, 69, 49, 49}), "A1", "A" + keys({15})}},
        {"closure, model 17 level 2", {17}, "[17]\r\nZREPORTLEVEL=2\r\n", [](auto& x) { x.InviaChiusuraFiscale(); },
         {"A" + keys({17, 69, 49}), "A1", "A" + keys({15})}},
        {"closure, model 17 default", {17}, "", [](auto& x) { x.InviaChiusuraFiscale(); },
         {"A" + keys({17, 69, 69, 49}), "A1", "A" + keys({15})}},
        {"closure level without keys", {1}, "[1]\r\nZREPORTLEVEL=3\r\n",
         [](auto& x) { EXPECT_EQ(x.InviaChiusuraFiscale(), 310); }, {}},
        {"VAT journal", {1, 10, 17, 29}, "", [](auto& x) { x.InviaGiornaleIVA(); },
         {"A" + keys({16, 69, 69, 49}), "A" + keys({15})}},
        {"VAT journal level 1", {17}, "[17]\r\nXREPORTLEVEL=1\r\n", [](auto& x) { x.InviaGiornaleIVA(); },
         {"A" + keys({16, 49}), "A" + keys({15})}},
        {"VAT journal level -1", {17}, "[17]\r\nXREPORTLEVEL=-1\r\n",
         [](auto& x) { EXPECT_EQ(x.InviaGiornaleIVA(), 0); }, {}},
        {"totals report", {1, 10, 17, 29}, "", [](auto& x) { x.InviaRapportoTotali(); },
         {"A" + keys({16, 69, 69, 69, 49}), "A" + keys({15})}},
        {"empty text", {1, 10, 29}, "", [](auto& x) { EXPECT_EQ(x.InviaTesto(std::string()), 0); }, {}},
        {"empty text, model 17", {17}, "", [](auto& x) { x.InviaTesto(std::string()); }, {"A" + keys({19, 2, 3, 0, 56})}},
        {"text upper-cased", {10}, "[10]\r\nTO_UPPER=1\r\nCLEAN_CHARS_LEVEL=1\r\n", [](auto& x) { x.InviaTesto(std::string("pane")); }, {kPane}},
        {"tax code", {1, 10, 17, 29}, "", [](auto& x) { x.InviaCodiceFiscale("RSSMRA80A01H501U"); },
         {"A" + keys({2, 35, 19, 16}) + "RSSMRA80A01H501U" + keys({145})}},
        {"drawer", {1, 10, 17, 29}, "", [](auto& x) { x.InviaAperturaCassetto(); }, {"A" + keys({37})}},
        {"connection check", {1, 10, 29}, "", [](auto& x) { x.VerificaRegistratoreConnesso(); }, {"\x05"}},
        {"connection check with S", {1, 17}, "[1]\r\nUSEENQ=0\r\n", [](auto& x) { x.VerificaRegistratoreConnesso(); },
         {"S"}},
        {"no test", {1, 10, 17, 29}, "",
         [](auto& x) {
             x.fNoTest = true;
             EXPECT_EQ(x.VerificaRegistratoreConnesso(), 0);
         },
         {}},
    };
    for (const PayloadCase& c : cases) {
        for (int model : c.models) {
            // A new rig for each model and case starts with a zero total and an empty record, so
            // no case can lean on the keys of the one before.
            DitronRig rig(model, c.ini);
            c.op(*rig.driver);
            EXPECT_EQ(rig.payloads(), c.payloads) << c.name << ", model " << model;
        }
    }
}

TEST(DitronOperations, FirstFramesGoByteForByte) {
    for (int model : {1, 10, 17, 29}) {
        DitronRig rig(model, "[10]\r\nREDMODE=0\r\n[29]\r\nREDMODE=0\r\n");
        rig.driver->InviaRiga(1, eur(1.5), 2, "PANE", Currency{}, 0);
        ASSERT_EQ(rig.sim.frames.size(), 2u) << model;
        // After 10 02 come the frame's number and three zeros, then the payload and 10 03. The
        // last byte is the XOR of everything from the number on, with the 10 before the closing 03
        // left out: here it comes to 16.
        EXPECT_EQ(rig.sim.frames[0].raw, keys({0x10, 0x02, 0x01, 0, 0, 0, 0x41, 0x01, 0x1B, 0x01, 0x0D, 0x05, 0x0A,
                                               0x4C, 0x10, 0x03, 0x16}));
        EXPECT_EQ(rig.sim.frames[1].raw, keys({0x10, 0x02, 0x02, 0, 0, 0, 0x41, 0x13, 0x06, 0x03, 0x00, 0x50, 0x41,
                                               0x4E, 0x45, 0x38, 0x10, 0x03, 0x74}));
        // Clearing the record forgets the frames but not the driver's numbering, so the next frame
        // carries 03.
        rig.sim.clearRecord();
        rig.driver->InviaSubtotale(Currency{}, 0);
        EXPECT_EQ(rig.sim.frames.at(0).raw.substr(0, 3), keys({0x10, 0x02, 0x03}));
    }
    DitronRig rig(1);
    rig.driver->InviaAperturaCassetto();
    // A new driver numbers from 01 again; in hexadecimal the check byte is 01 ^ 41 ^ 25 ^ 03 = 66.
    EXPECT_EQ(rig.sim.frames.at(0).raw, keys({0x10, 0x02, 0x01, 0, 0, 0, 0x41, 0x25, 0x10, 0x03, 0x66}));
}

TEST(DitronOperations, RefuseWhatTheKeyboardCannotKeyBeforeSending) {
    using Call = std::function<std::int32_t(ditron::DitronDriver&)>;
    struct Case {
        const char* name;
        Call op;
    };
    // These answer 310 before a frame goes out. A department is keyed as 74 plus its number, so -5
    // would give 69, the subtotal key, and the sale would turn into a subtotal; 0.3 percent would
    // be keyed as no digit, leaving the percentage key with nothing before it.
    const Case refused[] = {
        {"department 0", [](auto& x) { return x.InviaRiga(1, eur(1), 0, "", Currency{}, 0); }},
        {"department -5 (the subtotal key)", [](auto& x) { return x.InviaRiga(1, eur(1), -5, "", Currency{}, 0); }},
        {"negative price", [](auto& x) { return x.InviaRiga(1, eur(-1), 1, "", Currency{}, 0); }},
        {"surcharge keyed as no digit", [](auto& x) { return x.InviaRiga(1, eur(1), 1, "", Currency{}, -0.3f); }},
        {"subtotal keyed as no digit", [](auto& x) { return x.InviaSubtotale(Currency{}, 0.3f); }},
    };
    // These exceed a byte and raise an error instead: department 182 would be key 256, one beyond
    // 181 at 255; a tax code's length is keyed as it is, so 256 fails, while a free text's is
    // keyed plus 2, so 254 already does.
    const Case raised[] = {
        {"department 182", [](auto& x) { return x.InviaRiga(1, eur(1), 182, "", Currency{}, 0); }},
        {"tax code of 256", [](auto& x) { return x.InviaCodiceFiscale(std::string(256, 'X')); }},
        {"text of 254", [](auto& x) { return x.InviaTesto(std::string(254, 'X')); }},
        {"description of 256", [](auto& x) { return x.InviaRiga(1, eur(1), 1, std::string(256, 'X'), Currency{}, 0); }},
    };
    for (int model : {1, 10, 17, 29}) {
        for (const Case& c : refused) {
            DitronRig rig(model);
            EXPECT_EQ(c.op(*rig.driver), 310) << c.name << ", model " << model;
            EXPECT_TRUE(rig.sim.frames.empty()) << c.name << ", model " << model;
            EXPECT_EQ(rig.driver->TotaleCorrente(), Currency{}) << c.name;
        }
        for (const Case& c : raised) {
            DitronRig rig(model);
            // The limit is raised above 256 so that the long texts reach the length check uncut.
            rig.t.ctx.MaxTextLen = 300;
            EXPECT_THROW(c.op(*rig.driver), RunError) << c.name << ", model " << model;
            EXPECT_TRUE(rig.sim.frames.empty()) << c.name << ", model " << model;
        }
    }
}

TEST(DitronOperations, AnswerWhatTheRegisterAnswered) {
    struct Case {
        const char* name;
        std::vector<int> models;
        std::string kind;
        A answer;
        std::function<std::int32_t(ditron::DitronDriver&)> op;
        std::int32_t result;
        std::size_t frames;
    };
    const auto closure = [](ditron::DitronDriver& x) { return x.InviaChiusuraFiscale(); };
    // The frame counts tell where each operation stops. A closure whose first command fails ends
    // there, with 1 frame; one whose cash tender goes unanswered still sends the last command, and
    // an unanswered report still sends its second, although the result stays 60. In red mode
    // (models 10 and 29) the description goes first, so when it is unanswered the sale is not
    // sent.
    const Case cases[] = {
        {"closure unanswered", {1, 10, 17, 29}, "closure", A::silence(), closure, 60, 1},
        {"closure refused", {1, 10, 17, 29}, "closure", A::e(1), closure, 40, 1},
        {"closure's cash tender unanswered", {1, 10, 17, 29}, "payment", A::silence(), closure, 60, 3},
        {"VAT journal unanswered", {1, 10, 17, 29}, "report", A::silence(),
         [](auto& x) { return x.InviaGiornaleIVA(); }, 60, 2},
        {"totals report unanswered", {1, 10, 17, 29}, "report", A::silence(),
         [](auto& x) { return x.InviaRapportoTotali(); }, 60, 2},
        {"text unanswered", {1, 10, 17, 29}, "text", A::silence(),
         [](auto& x) { return x.InviaTesto(std::string("CIAO")); }, 60, 1},
        {"refused sale prints no description", {1, 17}, "sale", A::e(0),
         [](auto& x) { return x.InviaRiga(1, eur(1), 1, "PANE", Currency{}, 0); }, 40, 1},
        {"failed sale prints no description", {1, 17}, "sale", A::statusReply(0x08, 4),
         [](auto& x) { return x.InviaRiga(1, eur(1), 1, "PANE", Currency{}, 0); }, 1, 1},
        {"unanswered description", {10, 29}, "description", A::silence(),
         [](auto& x) { return x.InviaRiga(1, eur(1), 1, "PANE", Currency{}, 0); }, 60, 1},
    };
    for (const Case& c : cases) {
        for (int model : c.models) {
            DitronRig rig(model);
            rig.sim.on(c.kind, c.answer);
            EXPECT_EQ(c.op(*rig.driver), c.result) << c.name << ", model " << model;
            EXPECT_EQ(rig.sim.frames.size(), c.frames) << c.name << ", model " << model;
        }
    }
}

TEST(DitronOperations, SerialNumberAndQueries) {
    for (int model : {1, 10, 29}) {
        DitronRig rig(model);
        EXPECT_EQ(rig.driver->GetSerialNo(), "DT12345678");
        rig.sim.on("T", A::serial("AB1"), 1);
        EXPECT_EQ(rig.driver->Query("MAT"), "AB1");
        rig.sim.on("T", A::silence(), 1);
        // An unanswered serial number question gives the text with ERR twice; mat in lower case is
        // not recognised as that question, and is echoed back with ERR once.
        EXPECT_EQ(rig.driver->Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
        EXPECT_EQ(rig.driver->Query("mat"), "mat: ERR NOT_SUPPORTED");
        EXPECT_EQ(rig.driver->Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
    }
    // For model 17 the driver has no serial number question: both calls answer without sending a
    // frame.
    DitronRig rig(17);
    EXPECT_EQ(rig.driver->GetSerialNo(), "");
    EXPECT_EQ(rig.driver->Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
    EXPECT_TRUE(rig.sim.frames.empty());
    EXPECT_EQ(rig.driver->GetOrdineTotali()->size(), 19u);
    EXPECT_EQ(rig.driver->InviaAperturaScontrinoNF(1), 300);
}

TEST(DitronOperations, SettingsComeFromTheirOwnSections) {
    // Model 29 reads [29], not [10]; DEBUG of models 1, 10 and 29 comes from [1] only.
    DitronRig rig(29, "[10]\r\nREDMODE=0\r\nDEBUG=1\r\n[29]\r\nDEBUG=1\r\n");
    EXPECT_TRUE(rig.driver->profilo().fRedMode);
    EXPECT_FALSE(rig.t.ctx.CfgDebug);
    DitronRig one(1, "[1]\r\nDEBUG=1\r\nCOMMANDDELAY=-4\r\n");
    EXPECT_TRUE(one.t.ctx.CfgDebug);
    // A negative delay is read as 0.
    EXPECT_EQ(one.driver->profilo().RitardoComando, 0);
}

TEST(DitronOperations, ModelOnePausesAfterItsCommands) {
    DitronRig rig(1, "[1]\r\nCOMMANDDELAY=50\r\n");
    // Time is read from the test clock, which the driver's pauses move forward, so the length is
    // exact: the setting counts in tens of milliseconds, 50 giving 500.
    const std::int64_t start = rig.t.clock.monotonicMs();
    rig.driver->InviaAperturaCassetto();
    EXPECT_EQ(rig.t.clock.monotonicMs() - start, 500);
    DitronRig eco(10, "[10]\r\nINTER_MSG_DELAY=30\r\n");
    const std::int64_t s2 = eco.t.clock.monotonicMs();
    eco.driver->InviaAperturaCassetto();
    EXPECT_EQ(eco.t.clock.monotonicMs() - s2, 300);
}

TEST(DitronOperations, RtModeIsWarnedAtCreation) {
    TestContext t;
    t.ctx.fModoRT = true;
    // The box is queued before the driver is built because the constructor itself shows it; one
    // box is expected, once.
    t.ui.expect("", IDOK, "services.rt-not-supported");
    DITRON_CASIO d(t.ctx);
    EXPECT_EQ(t.ui.shown.size(), 1u);
}

TEST(DitronOperations, ModelOnePausesAtTheEndOfTheClosureAndTheReports) {
    using Call = std::function<std::int32_t(ditron::DitronDriver&)>;
    struct Case {
        const char* name;
        Call op;
        std::int64_t pausedMs;  // COMMANDDELAY=50: one pause after each command and one at the end
    };
    // The closure sends three commands, so it pauses 3 + 1 times; each report sends two and pauses
    // 2 + 1 times. The pause at the end comes on top of the one that follows the last command.
    const Case cases[] = {
        {"closure", [](auto& x) { return x.InviaChiusuraFiscale(); }, 4 * 500},
        {"VAT journal", [](auto& x) { return x.InviaGiornaleIVA(); }, 3 * 500},
        {"totals report", [](auto& x) { return x.InviaRapportoTotali(); }, 3 * 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DitronRig rig(1, "[1]\r\nCOMMANDDELAY=50\r\n");
        const std::int64_t start = rig.t.clock.monotonicMs();
        c.op(*rig.driver);
        EXPECT_EQ(rig.t.clock.monotonicMs() - start, c.pausedMs);
        DitronRig eco(10);
        const std::int64_t s2 = eco.t.clock.monotonicMs();
        c.op(*eco.driver);
        EXPECT_EQ(eco.t.clock.monotonicMs() - s2, 0);
    }
}

// A text from outside carries the frame's delimiters, and even a whole frame of its own: the
// payloads that reach the register are exactly those of the same text without its control
// bytes, or none at all with 310 for a tax code, which cannot lose a byte.
TEST(DitronTextGuard, NoControlByteOfAClientTextReachesTheRegister) {
    using Call = std::function<std::int32_t(ditron::DitronDriver&, const std::string&)>;
    struct Kind {
        const char* name;
        Call op;
        bool refused;
    };
    const Kind kinds[] = {
        {"description", [](auto& x, const std::string& t) { return x.InviaRiga(1, eur(1.5), 2, t, Currency{}, 0); },
         false},
        {"free text", [](auto& x, const std::string& t) { return x.InviaTesto(t); }, false},
        {"tax code", [](auto& x, const std::string& t) { return x.InviaCodiceFiscale(t); }, true},
    };
    struct Setting {
        int model;
        const char* ini;
    };
    const Setting settings[] = {
        {1, ""}, {10, ""}, {10, "[10]\r\nREDMODE=0\r\n"}, {17, ""}, {29, "[29]\r\nREDMODE=0\r\n"},
    };
    // A complete frame for the drawer: if it got through unchanged inside a description, the
    // register could take it as a command of its own.
    const std::string drawer = ditron::CreaPacchetto(1, "A" + keys({37}));
    const std::string delimiters[] = {"\x10", "\x02", "\x03", "\x05", "\x06", "\x07", "\x15", "\x1B",
                                      std::string(1, '\0'), "\r", "\x7F", drawer};
    for (const Setting& s : settings) {
        for (const Kind& k : kinds) {
            for (const std::string& d : delimiters) {
                SCOPED_TRACE(std::to_string(s.model) + " " + s.ini + k.name + " byte " +
                             std::to_string(static_cast<unsigned char>(d[0])) + " of " + std::to_string(d.size()));
                DitronRig rig(s.model, s.ini);
                const std::int32_t r = k.op(*rig.driver, "PA" + d + "NE");
                const std::vector<std::string> sent = rig.payloads();
                if (k.refused) {
                    EXPECT_EQ(r, codice::ValoriNonValidi);
                    EXPECT_TRUE(rig.sim.frames.empty());
                    continue;
                }
                std::string printable;
                // The same filter written independently of the driver. From the drawer frame it
                // leaves A%f (41, 25 and 66 in hexadecimal), so that text is compared as PAA%fNE.
                for (char c : d)
                    if (static_cast<unsigned char>(c) >= 0x20 && c != '\x7F') printable += c;
                // Comparing with a second driver given the filtered text carries over whatever
                // else the driver does to a text, such as a change of case.
                DitronRig clean(s.model, s.ini);
                EXPECT_EQ(r, k.op(*clean.driver, "PA" + printable + "NE"));
                EXPECT_EQ(sent, clean.payloads());
            }
        }
    }
}

// ---- round trip ----

// A sale as the register's keyboard reads its payload: "A", the negative-quantity key, the
// quantity's digits closed by the multiply key, the price's digits, the department key, the
// percentage's digits closed by its key, the value's digits closed by its key, and nothing
// else. Digits are the keys 1-9, 10 ("0") and 13 (the decimal point).
struct SaleKeys {
    // The optional fields keep apart a number that was not keyed at all from one whose closing key
    // came without digits, which is stored as an empty string and fails later in keyed().
    bool negative = false;
    std::optional<std::string> qty;
    std::string price;
    int department = 0;
    std::optional<std::string> percent;
    int percentKey = 0;
    std::optional<std::string> value;
    int valueKey = 0;
};

// Returns nothing for a payload that is not a sale, which lets checkSaleKeys pick the sale out of
// a mixed list: a description print stops at its 19, a programmed description at 35 after the
// price 1, both below 75, the lowest department key.
std::optional<SaleKeys> readSale(const std::string& payload) {
    if (payload.empty() || payload[0] != 'A') return std::nullopt;
    std::size_t i = 1;
    // Past the end this gives 0, which is no digit and no key, so number() and the tests below
    // stop there without a bounds check of their own.
    auto at = [&](std::size_t k) { return k < payload.size() ? static_cast<unsigned char>(payload[k]) : 0; };
    auto number = [&] {
        std::string digits;
        for (;; ++i) {
            const int b = at(i);
            if (b >= 1 && b <= 9) digits += static_cast<char>('0' + b);
            else if (b == 10) digits += '0';
            else if (b == 13) digits += '.';
            else return digits;
        }
    };
    SaleKeys s;
    if (at(i) == 28) {
        s.negative = true;
        ++i;
    }
    // The first number is the quantity only if the multiply key follows; without it, it is already
    // the price. For 1, 27, 1, 13, 5, 10, 76 this gives quantity "1", price "1.50" and department
    // 2.
    std::string first = number();
    if (at(i) == 27) {
        s.qty = first;
        ++i;
        first = number();
    }
    s.price = first;
    if (at(i) < 75) return std::nullopt;
    s.department = at(i++) - 74;
    // These digits belong to whichever closing key comes next, percentage or value, so they are
    // read before it is known which.
    std::string digits = number();
    if (at(i) == 31 || at(i) == 32) {
        s.percent = digits;
        s.percentKey = at(i++);
        digits = number();
    }
    if (at(i) == 33 || at(i) == 34) {
        s.value = digits;
        s.valueKey = at(i++);
        digits.clear();
    }
    // Digits without a closing key, or a byte left over, make the payload invalid: a sale must be
    // consumed to its last byte.
    if (!digits.empty() || i != payload.size()) return std::nullopt;
    return s;
}

// A keyed decimal number ("1.50") as a value; nothing for anything but digits and one point.
std::optional<double> keyed(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    // The front and back checks also refuse a lone point, so std::stod is given at least one digit
    // and does not throw for lack of one.
    if (text.find('.') != text.rfind('.') || text.front() == '.' || text.back() == '.') return std::nullopt;
    return std::stod(text);
}

// A positive percentage or value is a discount and a negative one a surcharge; a negative quantity
// is keyed as its magnitude behind the negative key.
struct Sale {
    float qty;
    double price;
    std::int16_t department;
    float percent = 0;
    double value = 0;
};

std::string show(const Sale& s) {
    return "qty " + ::testing::PrintToString(s.qty) + " price " + std::to_string(s.price) + " dept " +
           std::to_string(s.department) + " perc " + ::testing::PrintToString(s.percent) + " val " +
           std::to_string(s.value);
}

// The sale payload read back gives the quantity, price, department and discounts meant.
void checkSaleKeys(const std::vector<std::string>& sent, const Sale& s, bool redMode) {
    std::optional<SaleKeys> got;
    int sales = 0;
    for (const std::string& p : sent)
        if (auto k = readSale(p)) {
            got = k;
            ++sales;
        }
    // A second sale payload would ring the goods twice, so exactly one is required.
    ASSERT_EQ(sales, 1);
    EXPECT_EQ(got->negative, s.qty < 0);
    // Zero is keyed as the bare department; in red mode a quantity of 1 is left out, but -1 is
    // keyed, behind the negative key.
    const bool withQty = s.qty != 0 && !(redMode && s.qty == 1.0f);
    ASSERT_EQ(got->qty.has_value(), withQty);
    if (withQty) {
        const std::optional<double> q = keyed(*got->qty);
        ASSERT_TRUE(q) << *got->qty;
        EXPECT_GT(*q, 0);
        EXPECT_NEAR(*q, std::fabs(s.qty), 0.0005);
    }
    const std::optional<double> price = keyed(got->price);
    ASSERT_TRUE(price) << got->price;
    EXPECT_EQ(std::llround(*price * 100), std::llround(s.price * 100));
    EXPECT_EQ(got->department, s.department);
    if (got->percent) {
        const std::optional<double> p = keyed(*got->percent);
        ASSERT_TRUE(p) << *got->percent;
        EXPECT_NEAR(*p, std::fabs(s.percent), 0.5);
        EXPECT_GT(*p, 0);
        EXPECT_EQ(got->percentKey, s.percent > 0 ? 31 : 32);
    } else {
        // Only a percentage the register's rules leave out (100 and beyond) has no digits.
        EXPECT_TRUE(s.percent == 0 || std::fabs(s.percent) >= 100) << s.percent;
    }
    ASSERT_EQ(got->value.has_value(), s.value != 0);
    if (got->value) {
        const std::optional<double> v = keyed(*got->value);
        ASSERT_TRUE(v) << *got->value;
        EXPECT_EQ(std::llround(*v * 100), std::llround(std::fabs(s.value) * 100));
        EXPECT_EQ(got->valueKey, s.value > 0 ? 33 : 34);
    }
}

// Numbers inside and outside each field, generated and named: each sale is read back from
// its keys exactly, or answers 310 (or the overflow the keyboard raises) with nothing sent.
TEST(DitronRoundTrip, SaleKeysReadBackAsMeant) {
    struct Setting {
        int model;
        const char* ini;
        bool redMode;
    };
    const Setting settings[] = {
        {1, "", false}, {10, "", true}, {10, "[10]\r\nREDMODE=0\r\n", false}, {17, "", false}, {29, "", true},
    };
    // The named sales hold the edges: department 181 is the last key (255), 0.001 the smallest
    // quantity and 0.0004 lies below it; 0 and -5 are departments without a key of their own.
    std::vector<Sale> sales = {
        {1, 1.5, 1}, {2, 1.5, 12}, {1.5f, 2, 3, 10}, {-2, 3, 2, -10, 0.5}, {0.001f, 1, 1}, {9999999, 1, 181},
        {0.0004f, 1, 1}, {-0.0001f, 1, 1}, {1, -1, 1}, {1, 1, 0}, {1, 1, -5}, {1, 1, 1, 100}, {1, 1, 1, 100.5f},
        {1, 1, 1, -0.3f}, {1, 1, 1, 0, -0.5}, {3, 1234.56, 7, 5, 1},
    };
    // A fixed seed and a plain remainder give the same sales on every platform; the standard fixes
    // mt19937's sequence but not the results of its distributions.
    std::mt19937 gen(20240305);
    auto pick = [&](int n) { return static_cast<std::size_t>(gen() % static_cast<unsigned>(n)); };
    const float qtys[] = {1, 2, 0.5f, 1.25f, 0.001f, 0.0004f, -1, -3, 123456};
    const double prices[] = {0, 0.01, 1.5, 999.99, -2};
    const std::int16_t departments[] = {1, 5, 12, 181, 0, -1};
    const float percents[] = {0, 0, 10, 99.5f, 100, 150, -5, -0.4f, -250};
    const double values[] = {0, 0, 0.5, 12.34, -1};
    for (int i = 0; i < 25; ++i)
        sales.push_back({qtys[pick(9)], prices[pick(5)], departments[pick(6)], percents[pick(9)], values[pick(5)]});

    for (const Setting& st : settings) {
        // One driver serves all the sales of a setting, so a refused sale must leave nothing
        // behind that shows in the keys of the next.
        DitronRig rig(st.model, st.ini);
        int sent = 0, refused = 0;
        for (const Sale& s : sales) {
            SCOPED_TRACE("model " + std::to_string(st.model) + " " + st.ini + show(s));
            rig.sim.clearRecord();
            std::int32_t r = -1;
            bool raised = false;
            try {
                r = rig.driver->InviaRiga(s.qty, eur(s.price), s.department, "X", eur(s.value), s.percent);
            } catch (const RunError&) {
                raised = true;
            }
            // Either form of refusal counts, provided no frame went out: half a sale on the
            // register would be worse than none.
            if (raised || r == codice::ValoriNonValidi) {
                ++refused;
                EXPECT_TRUE(rig.sim.frames.empty());
                continue;
            }
            ASSERT_EQ(r, 0);
            ++sent;
            checkSaleKeys(rig.payloads(), s, st.redMode);
        }
        // Without these floors the test would also pass if the driver refused everything or
        // nothing.
        EXPECT_GT(sent, 10);
        EXPECT_GT(refused, 5);
    }
    // The quantities no field of thousandths holds: refused on every model, nothing sent.
    for (const Setting& st : settings) {
        // 0.0004 is 0.4 thousandths and rounds to 0; keyed, it would be a quantity of nothing.
        // Unlike a true 0, which keys the bare department, it must be refused.
        for (float q : {0.0004f, -0.0001f, 1e-7f}) {
            DitronRig rig(st.model, st.ini);
            EXPECT_EQ(rig.driver->InviaRiga(q, eur(1), 1, "X", Currency{}, 0), codice::ValoriNonValidi) << q;
            EXPECT_TRUE(rig.sim.frames.empty());
        }
    }
}

}  // namespace
}  // namespace q2::test

