// The operations of the four Ditron serial classes: what each sends for each argument,
// what it answers, and the values it refuses before anything goes out.
#include <functional>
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

const std::string kPane = "A" + keys({0x13, 6, 3, 0}) + "PANE" + keys({0x38});

struct PayloadCase {
    const char* name;
    std::vector<int> models;
    std::string ini;
    Op op;
    std::vector<std::string> payloads;
};

TEST(DitronOperations, SendTheKeysOfEachArgument) {
    const std::string red0 = "[10]\r\nREDMODE=0\r\n[29]\r\nREDMODE=0\r\n";
    const auto sale = [](float q, double p, int dept, std::string d, double v, float s) {
        return [=](ditron::DitronDriver& x) { x.InviaRiga(q, eur(p), static_cast<std::int16_t>(dept), d, eur(v), s); };
    };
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
        EXPECT_EQ(rig.sim.frames[0].raw, keys({0x10, 0x02, 0x01, 0, 0, 0, 0x41, 0x01, 0x1B, 0x01, 0x0D, 0x05, 0x0A,
                                               0x4C, 0x10, 0x03, 0x16}));
        EXPECT_EQ(rig.sim.frames[1].raw, keys({0x10, 0x02, 0x02, 0, 0, 0, 0x41, 0x13, 0x06, 0x03, 0x00, 0x50, 0x41,
                                               0x4E, 0x45, 0x38, 0x10, 0x03, 0x74}));
        rig.sim.clearRecord();
        rig.driver->InviaSubtotale(Currency{}, 0);
        EXPECT_EQ(rig.sim.frames.at(0).raw.substr(0, 3), keys({0x10, 0x02, 0x03}));
    }
    DitronRig rig(1);
    rig.driver->InviaAperturaCassetto();
    EXPECT_EQ(rig.sim.frames.at(0).raw, keys({0x10, 0x02, 0x01, 0, 0, 0, 0x41, 0x25, 0x10, 0x03, 0x66}));
}

TEST(DitronOperations, RefuseWhatTheKeyboardCannotKeyBeforeSending) {
    using Call = std::function<std::int32_t(ditron::DitronDriver&)>;
    struct Case {
        const char* name;
        Call op;
    };
    const Case refused[] = {
        {"department 0", [](auto& x) { return x.InviaRiga(1, eur(1), 0, "", Currency{}, 0); }},
        {"department -5 (the subtotal key)", [](auto& x) { return x.InviaRiga(1, eur(1), -5, "", Currency{}, 0); }},
        {"negative price", [](auto& x) { return x.InviaRiga(1, eur(-1), 1, "", Currency{}, 0); }},
        {"surcharge keyed as no digit", [](auto& x) { return x.InviaRiga(1, eur(1), 1, "", Currency{}, -0.3f); }},
        {"subtotal keyed as no digit", [](auto& x) { return x.InviaSubtotale(Currency{}, 0.3f); }},
    };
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
        EXPECT_EQ(rig.driver->Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
        EXPECT_EQ(rig.driver->Query("mat"), "mat: ERR NOT_SUPPORTED");
        EXPECT_EQ(rig.driver->Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
    }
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
    EXPECT_EQ(one.driver->profilo().RitardoComando, 0);
}

TEST(DitronOperations, ModelOnePausesAfterItsCommands) {
    DitronRig rig(1, "[1]\r\nCOMMANDDELAY=50\r\n");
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
                for (char c : d)
                    if (static_cast<unsigned char>(c) >= 0x20 && c != '\x7F') printable += c;
                DitronRig clean(s.model, s.ini);
                EXPECT_EQ(r, k.op(*clean.driver, "PA" + printable + "NE"));
                EXPECT_EQ(sent, clean.payloads());
            }
        }
    }
}

}  // namespace
}  // namespace q2::test
