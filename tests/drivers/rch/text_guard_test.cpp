// Client texts against the command languages of the RCH registers: every kind of text an
// operation carries, with each byte that could end a frame or a field, at the cleaning
// levels that leave the text alone. What reaches the register is exactly the commands the
// operation means, each well framed with the text inside its own field, or nothing and 310.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/rch/keycode_protocol.h"
#include "keycode_bench.h"
#include "rch_bench.h"
#include "support/control_bytes.h"

namespace q2 {
namespace {

using test::eur;
using test::KeycodeBench;
using test::RchBench;

const DateTime kData{2024, 5, 7, 0, 0, 0};


// Texts that try to end the field, the frame or the command early, or to start another.
const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        "AB",
        std::string("A\0B", 3),
        "A\x02" "B",
        "A\x03" "B",
        "A\x06" "B",
        "A\x15" "B",
        "A\rB",
        "A\nB",
        "A\tB",
        "A\x1b" "B",
        "A\x7f" "B",
        "A)B",
        "A(B",
        "A/B",
        "A\"B",
        "A)/$99999/(B",
        "A\x03\x02" "01003N=c000\x03" "B",
        "A'B",
        "A;B",
        "A\x83" "B",
        "A\x99" "B",
        "A\xE0" "B",
    };
    return texts;
}

// ---------------------------------------------------------------------------------------
// PRINTF (models 34, 41, 22)

// One command the operation means: its body begins with `prefix`; when `field` is set the
// rest is one text field, "/(" text ")", followed by `suffix`.
struct Expected {
    std::string prefix;
    bool field = false;
    std::string suffix;
};
Expected exactly(std::string body) { return {std::move(body), false, ""}; }
Expected withField(std::string prefix, std::string suffix = "") { return {std::move(prefix), true, std::move(suffix)}; }

struct PrintfKind {
    const char* name;
    // The text goes in as it stands (codes, references): refused when it would not fit.
    bool raw;
    std::function<std::int32_t(RchBench&, const std::string&)> run;
    std::vector<Expected> sent;
    std::vector<std::string> sentWhenRefused;  // bodies of a refused line (key switches only)
    bool onda = true;                          // model 22 offers it too
    // Characters of the definition's own syntax ("R1=desc,rate,index"), not of the command
    // language: texts holding them are not this kind's texts.
    std::string syntax = "";
};

// Model 41 opens a receipt without putting the key to R first.
std::vector<PrintfKind> printfKinds(bool tcp) {
    const std::string q = "\"";
    std::vector<Expected> lottery = {withField("=" + q + "/?L/$1")};
    if (!tcp) lottery.insert(lottery.begin(), exactly("=C1"));
    return {
        {"sale description", false,
         [](RchBench& b, const std::string& t) {
             const std::int32_t r = b.reg.InviaRiga(1, eur(1), 1, t, eur(0), 0);
             b.reg.InviaSubtotale(eur(0), 0);
             return r;
         },
         {withField("=R1/$100"), exactly("=S")}, {}},
        {"free text line", false, [](RchBench& b, const std::string& t) { return b.reg.InviaTesto(t); },
         {withField("=" + q)}, {}},
        {"header line", false, [](RchBench& b, const std::string& t) { return b.reg.InviaIntestazione({t}); },
         {exactly("=C4"), withField(">>/?H/$1"), exactly("=C1")}, {}},
        {"courtesy line", false, [](RchBench& b, const std::string& t) { return b.reg.InviaCourtesy({t, "X"}); },
         {exactly("=C4"), withField(">>/?t/$1"), exactly(">>/?t/$2/(X)"), exactly("=C1")}, {}},
        {"tax code", true, [](RchBench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); },
         {withField("=" + q + "/?C")}, {}},
        {"lottery code", true,
         [](RchBench& b, const std::string& t) {
             std::int32_t n = 0;
             std::string code = t;
             return b.reg.InviaAperturaScontrino(n, code);
         },
         lottery, {}},
        {"barcode", true,
         [](RchBench& b, const std::string& t) {
             const std::int32_t r = b.reg.InviaBarcodeEx("EAN13", 10, true, t);
             b.reg.InviaChiusuraScontrinoNF(0);
             return r;
         },
         {withField("=" + q + "/$2"), exactly("=o")},
         {"=o"},
         false},
        {"serial number of a void", true,
         [](RchBench& b, const std::string& t) { return b.reg.AnnullaDocumento(kData, 12, 5, eur(1), t, ""); },
         {withField("=k/&070524/!0/[5/]12")},
         {},
         false},
        {"serial number of a return", true,
         [](RchBench& b, const std::string& t) { return b.reg.InviaAperturaPraticaReso(kData, 12, 5, t, ""); },
         {withField("=r/&070524/[5/]12")},
         {},
         false},
        {"tender description", true,
         [](RchBench& b, const std::string& t) { return b.reg.ImpostaReparti({"T1=" + t}); },
         {exactly("=C4"), withField(">T1/?A/$1/&1/[0"), exactly("=C1")},
         {"=C4", "=C1"},
         true,
         "="},
        {"department description", true,
         [](RchBench& b, const std::string& t) { return b.reg.ImpostaReparti({"R1=" + t + ",22,1"}); },
         {exactly("=C4"), exactly(">>/?V/$1/*2200"), withField(">R1/?A/*1", "/&9999999/[0/]0"), exactly("=C1")},
         {"=C4", "=C1"},
         true,
         "=,"},
    };
}

// The text field at the front of `rest`: "/(" text ")" with nothing in the text that could
// end it or the frame; the rest must be `suffix`.
void expectField(const std::string& rest, const std::string& suffix) {
    ASSERT_GE(rest.size(), 3u + suffix.size()) << rest;
    EXPECT_EQ(rest.substr(0, 2), "/(") << rest;
    const std::string text = rest.substr(2, rest.size() - 2 - suffix.size() - 1);
    EXPECT_EQ(rest.substr(rest.size() - suffix.size() - 1), ")" + suffix) << rest;
    EXPECT_EQ(text.find(')'), std::string::npos) << rest;
    EXPECT_FALSE(test::hasControlByte(text)) << rest;
}

void checkPrintf(RchBench& b, bool onda) {
    for (const PrintfKind& kind : printfKinds(b.tcp != nullptr)) {
        if (onda && !kind.onda) continue;
        for (const std::string& text : hostileTexts()) {
            if (text.find_first_of(kind.syntax) != std::string::npos) continue;
            SCOPED_TRACE(std::string(kind.name) + " with " + ::testing::PrintToString(text));
            b.clear();
            const std::int32_t result = kind.run(b, text);
            const bool refuse = kind.raw && (test::hasControlByte(text) || text.find(')') != std::string::npos);
            const std::vector<std::string> bodies = b.sent();
            b.locked([&] {
                for (const auto& frame : b.engine.frames) EXPECT_TRUE(frame.valid) << frame.raw;
                EXPECT_EQ(b.engine.frames.size(), bodies.size());
                return 0;
            });
            if (refuse) {
                EXPECT_EQ(result, codice::ValoriNonValidi);
                EXPECT_EQ(bodies, kind.sentWhenRefused);
                continue;
            }
            EXPECT_EQ(result, 0);
            ASSERT_EQ(bodies.size(), kind.sent.size()) << ::testing::PrintToString(bodies);
            for (std::size_t i = 0; i < bodies.size(); ++i) {
                const Expected& e = kind.sent[i];
                if (!e.field) {
                    EXPECT_EQ(bodies[i], e.prefix);
                    continue;
                }
                ASSERT_EQ(bodies[i].rfind(e.prefix, 0), 0u) << bodies[i];
                expectField(bodies[i].substr(e.prefix.size()), e.suffix);
            }
        }
    }
}

TEST(RchTextGuard, PrintfSerialAtEachCleaningLevel) {
    for (const char* level : {"0", "1", "9"}) {
        SCOPED_TRACE(level);
        RchBench b(34, std::string("CLEAN_CHARS_LEVEL=") + level + "\r\n");
        checkPrintf(b, false);
    }
}

TEST(RchTextGuard, PrintfOverTcp) {
    RchBench b(RchBench::Tcp{}, "CLEAN_CHARS_LEVEL=0\r\n", true);
    b.t.ctx.fModoRT = true;
    checkPrintf(b, false);
}

TEST(RchTextGuard, PrintfOnda) {
    RchBench b(22, "CLEAN_CHARS_LEVEL=0\r\n");
    checkPrintf(b, true);
}

// At level 0 a control byte of a printed text prints as a blank; the rest stays as it came.
TEST(RchTextGuard, PrintedTextsKeepTheirPrintableCharacters) {
    RchBench b(34, "CLEAN_CHARS_LEVEL=0\r\nTO_UPPER=0\r\n");
    b.reg.InviaTesto("Pane\x03" "fresco\t(1 kg)");
    b.reg.InviaRiga(1, eur(1), 1, "Latte\r\nintero", eur(0), 0);
    b.reg.InviaRigaOmaggio();
    EXPECT_EQ(b.sent(), (std::vector<std::string>{"=\"/(Pane fresco  1 kg)", "=R1/$100/&1/(Latte  intero)"}));
}

// ---------------------------------------------------------------------------------------
// Key codes (models 4 and 18)

struct KeycodeKind {
    const char* name;
    bool refusesControls;  // the text goes into the sale record's field as it stands
    // A code: sent whole or refused (310) before anything goes, never typed in part.
    std::function<std::int32_t(KeycodeBench&, const std::string&)> run;
    std::size_t commands;
    bool code = false;
};

TEST(RchTextGuard, KeyCodes) {
    const KeycodeKind kinds[] = {
        {"free text", false, [](KeycodeBench& b, const std::string& t) { return b.reg.InviaTesto(t); }, 1},
        {"sale description", false,
         [](KeycodeBench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(1), 1, t, eur(0), 0); }, 1},
        {"description of a return line", false,
         [](KeycodeBench& b, const std::string& t) { return b.reg.InviaRiga(-1, eur(1), 1, t, eur(0), 0); }, 1},
        {"tax code", false,
         [](KeycodeBench& b, const std::string& t) {
             // The subtotal a sale line left owed goes out first, out of the count.
             b.reg.InviaSubtotale(eur(0), 0);
             b.clear();
             if (const std::int32_t r = b.reg.InviaCodiceFiscale(t); r != 0) return r;
             Currency a = eur(1);
             std::int16_t n = 0;
             return b.reg.InviaTotale(a, "C", n);
         },
         5, true},
    };
    for (int model : {4, 18}) {
        KeycodeBench b(model);
        for (const KeycodeKind& kind : kinds) {
            for (const std::string& text : hostileTexts()) {
                SCOPED_TRACE(std::to_string(model) + " " + kind.name + " with " + ::testing::PrintToString(text));
                b.clear();
                const std::int32_t result = kind.run(b, text);
                const std::vector<std::string> commands = b.sent();
                for (const std::string& e : b.sim.engine.events) {
                    EXPECT_NE(e.rfind("bad bcc", 0), 0u) << e;
                    EXPECT_NE(e.rfind("junk", 0), 0u) << e;
                }
                if (kind.code && !rch::keycode::TestoTuttoTipizzabile(text)) {
                    EXPECT_EQ(result, codice::ValoriNonValidi);
                    EXPECT_TRUE(commands.empty());
                    continue;
                }
                if (kind.refusesControls && test::hasControlByte(text)) {
                    EXPECT_EQ(result, codice::ValoriNonValidi);
                    EXPECT_TRUE(commands.empty());
                    continue;
                }
                EXPECT_EQ(result, 0);
                ASSERT_EQ(commands.size(), kind.commands) << ::testing::PrintToString(commands);
                for (const std::string& c : commands) {
                    if (c.rfind("110 r", 0) == 0) {
                        // "r", 20 characters of description, 8 digits, a blank, 2 digits.
                        EXPECT_EQ(c.size(), 4u + 32u) << c;
                        EXPECT_FALSE(test::hasControlByte(c)) << c;
                        // Read in 7 bits, a byte from 80h up would be another character.
                        for (char ch : c) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u) << c;
                        continue;
                    }
                    ASSERT_EQ(c.rfind("100 u", 0), 0u) << c;
                    EXPECT_EQ(c.find_first_not_of("0123456789", 5), std::string::npos) << c;
                }
            }
        }
    }
}

}  // namespace
}  // namespace q2
