// The round trip of a receipt's values through the Olivetti GES/RT drivers: the frames the link
// writes, decoded by the register simulator with the field-frame grammar, give back exactly the
// commands and fields the operation means (the same department, quantity, amount, reference and
// date, each text inside its own field), for numbers inside and outside each field's range and
// for generated texts; or nothing at all and the operation answers 310 with nothing booked.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fields.h"
#include "olivetti_bench.h"
#include "text_guard_cases.h"

namespace q2 {
namespace {

using test::decoded;
using test::eur;
using test::OlivettiBench;
using Decoded = std::vector<std::vector<std::string>>;

const DateTime kMarch5{2024, 3, 5, 14, 30, 0};

// "1062|4|1" as the decoded fields {"1062", "4", "1"}.
std::vector<std::string> fieldsOf(const std::string& frame) {
    std::vector<std::string> out(1);
    for (char c : frame) {
        if (c == '|') out.emplace_back();
        else out.back() += c;
    }
    return out;
}
Decoded framesOf(std::initializer_list<std::string> frames) {
    Decoded out;
    for (const std::string& f : frames) out.push_back(fieldsOf(f));
    return out;
}

std::int32_t openReceipt(OlivettiBench& b) {
    std::int32_t n = 0;
    std::string lotteria;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}
std::int32_t pay(OlivettiBench& b, const std::string& tipo, std::int16_t numero, double importo) {
    Currency a = eur(importo);
    return b.reg.InviaTotale(a, tipo, numero);
}

struct Case {
    const char* name;
    std::vector<int> models;
    std::function<std::int32_t(OlivettiBench&)> send;
    // The frames as the register decodes them; nothing: 310, and nothing sent or booked.
    std::optional<Decoded> intended;
    bool receiptOpen = false;
};

const std::vector<int> kAll{16, 35, 36, 43, 44};
const std::vector<int> kRtLevel{35, 36};
const std::vector<int> kRt15{43, 44};

Decoded voidOf(int model, const std::string& riferimento) {
    const std::string cmd = model >= 43 ? "5368" : "1062";
    return framesOf({cmd + "|4|1||" + riferimento + "|05032024", cmd + "|1|1||" + riferimento + "|05032024"});
}
std::function<std::int32_t(OlivettiBench&)> voiding(std::int16_t chiusura, std::int16_t documento,
                                                    DateTime data = kMarch5) {
    return [=](OlivettiBench& b) { return b.reg.AnnullaDocumento(data, documento, chiusura, eur(0), "", ""); };
}

std::vector<Case> numberCases(int model) {
    const std::vector<int> one{model};
    const float inf = std::numeric_limits<float>::infinity();
    const auto sale = [](float qta, std::int16_t reparto, float sconto = 0) {
        return [=](OlivettiBench& b) { return b.reg.InviaRiga(qta, eur(2.5), reparto, "PANE", eur(0), sconto); };
    };
    std::vector<Case> cases = {
        // Departments: positive numbers.
        {"department 12", one, sale(1, 12), framesOf({"1021|1||12||1|PANE|2.50|1|||||"}), true},
        {"department 0", one, sale(1, 0), std::nullopt, true},
        {"department -3", one, sale(1, -3), std::nullopt, true},
        // Quantities: what the plain form writes in digits.
        {"quantity .25", one, sale(0.25f, 1), framesOf({"1021|1||1||1|PANE|2.50|.25|||||"}), true},
        {"quantity 9999999", one, sale(9999999, 1), framesOf({"1021|1||1||1|PANE|2.50|9999999|||||"}), true},
        {"quantity 1E+07", one, sale(1e7f, 1), std::nullopt, true},
        {"quantity infinite", one, sale(inf, 1), std::nullopt, true},
        {"quantity not a number", one, sale(std::nanf(""), 1), std::nullopt, true},
        // Percentages: the same.
        {"discount 12.5%", one, sale(1, 1, 12.5f),
         framesOf({"1021|1||1||1|PANE|2.50|1|||||", "1025|1|0|SCONTO 12.5%|12.5"}), true},
        {"discount 1E-05%", one, sale(1, 1, 1e-5f), std::nullopt, true},
        {"surcharge 1E-05% on the subtotal", one,
         [](OlivettiBench& b) { return b.reg.InviaSubtotale(eur(0), -1e-5f); }, std::nullopt, true},
    };
    if (model == 16 || model == 35 || model == 36) {
        // "1030" takes a one-digit tender; for tickets the number of tickets is the tender.
        cases.push_back({"tickets 2", one, [](OlivettiBench& b) { return pay(b, "TR", 2, 2); },
                         framesOf({"1030|2|1||2.00"}), true});
        // Model 16 pays a tender from 5 up as cash unless EXTENDED_TOTAL is set.
        cases.push_back({"tickets 12", one, [](OlivettiBench& b) { return pay(b, "TR", 12, 2); },
                         model == 16 ? std::optional<Decoded>(framesOf({"1030|1|1||2.00"})) : std::nullopt, true});
        cases.push_back({"tender -1", one, [](OlivettiBench& b) { return pay(b, "", -1, 2); }, std::nullopt, true});
    } else {
        // One digit goes with "1030", two with "1329".
        cases.push_back({"tender 7", one, [](OlivettiBench& b) { return pay(b, "", 7, 2); },
                         framesOf({"1030|7|1||2.00"}), true});
        cases.push_back({"tender 42", one, [](OlivettiBench& b) { return pay(b, "", 42, 2); },
                         framesOf({"1329|2.00|42||0"}), true});
        cases.push_back({"tender 100", one, [](OlivettiBench& b) { return pay(b, "", 100, 2); }, std::nullopt, true});
        cases.push_back({"tender -1", one, [](OlivettiBench& b) { return pay(b, "", -1, 2); }, std::nullopt, true});
    }
    if (model != 16) {
        // Closure and document numbers: four digits each.
        cases.push_back({"void 1/7", one, voiding(1, 7), voidOf(model, "00010007")});
        cases.push_back({"void 9999/9999", one, voiding(9999, 9999), voidOf(model, "99999999")});
        cases.push_back({"void 0/0", one, voiding(0, 0), voidOf(model, "00000000")});
        cases.push_back({"void of closure 10012", one, voiding(10012, 34), std::nullopt});
        cases.push_back({"void of document 10000", one, voiding(12, 10000), std::nullopt});
        cases.push_back({"void of document -1", one, voiding(12, -1), std::nullopt});
        cases.push_back({"void of closure -34", one, voiding(-34, 12), std::nullopt});
        cases.push_back({"void of the year 12024", one, voiding(1, 7, DateTime{12024, 3, 5}), std::nullopt});
        cases.push_back({"void of the day -1", one, voiding(1, 7, DateTime{2024, 3, -1}), std::nullopt});
        const std::string reso = model >= 43 ? "5369" : "1069";
        cases.push_back({"return 1/7", one,
                         [](OlivettiBench& b) { return b.reg.InviaAperturaPraticaReso(kMarch5, 7, 1, "", ""); },
                         framesOf({reso + "|4|00010007|05032024||1", reso + "|1|00010007|05032024||1",
                                   model >= 43 ? "1322|2|2" : "1020|2"})});
        cases.push_back({"return of document -34", one,
                         [](OlivettiBench& b) { return b.reg.InviaAperturaPraticaReso(kMarch5, -34, 12, "", ""); },
                         std::nullopt});
        // Reprint and journal: document numbers are not negative.
        cases.push_back({"reprint of document 7", one, [](OlivettiBench& b) { return b.reg.RistampaScontrino(kMarch5, 7); },
                         framesOf({"1380|05032024|1|05032024|9|1|7|8|1"})});
        cases.push_back({"reprint of document -5", one,
                         [](OlivettiBench& b) { return b.reg.RistampaScontrino(kMarch5, -5); }, std::nullopt});
        cases.push_back({"journal of documents -1 to 9", one,
                         [](OlivettiBench& b) { return b.reg.StampaDGFE(5, kMarch5, kMarch5, -1, 9); }, std::nullopt});
    }
    return cases;
}

TEST(OlivettiRoundTrip, NumbersGoInTheirFieldsOrNothingGoes) {
    for (int model : kAll) {
        OlivettiBench b(model);
        for (const Case& c : numberCases(model)) {
            SCOPED_TRACE(std::string(c.name) + " on model " + std::to_string(model));
            if (c.receiptOpen) {
                ASSERT_EQ(openReceipt(b), 0);
            }
            b.clear();
            const Currency total = b.driver().TotaleScontrino();
            const std::int32_t r = c.send(b);
            b.t.pump.doEvents();
            if (!c.intended) {
                test::expectRefused(b, r, total);
            } else {
                EXPECT_NE(r, codice::ValoriNonValidi);
                EXPECT_EQ(decoded(b.sim), *c.intended);
            }
            test::onlyWholeFrames(b.sim);
        }
    }
}

// Texts of every byte, generated: a description comes back as its own field, each control
// byte a blank and cut to the text width; a tax code comes back exactly, or is refused with
// nothing sent when it holds a control byte.
TEST(OlivettiRoundTrip, GeneratedTextsStayInTheirOwnFields) {
    test::GeneratedTexts texts(60);
    for (int model : {35, 44}) {
        OlivettiBench b(model);
        ASSERT_EQ(openReceipt(b), 0);
        const std::size_t width = static_cast<std::size_t>(b.t.ctx.MaxTextLen);
        for (int i = 0; i < 150; ++i) {
            const std::string text = texts.next();
            SCOPED_TRACE(testing::PrintToString(text));
            b.clear();
            ASSERT_EQ(b.reg.InviaRiga(2, eur(1.25), 3, text, eur(0), 0), 0);
            b.t.pump.doEvents();
            EXPECT_EQ(decoded(b.sim), (Decoded{{"1021", "1", "", "3", "", "1", controlBytesBlanked(text).substr(0, width),
                                                "1.25", "2", "", "", "", "", ""}}));
            b.clear();
            const std::int32_t r = b.reg.InviaCodiceFiscale(text);
            b.t.pump.doEvents();
            if (hasControlByte(text)) {
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_TRUE(b.sim.frames.empty());
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(decoded(b.sim), (Decoded{{"1032", text}}));
            }
            test::onlyWholeFrames(b.sim);
        }
    }
}

// A sale line of a non-fiscal document is a text line: a price wider than its nine characters
// keeps every digit and the description gives up the room.
TEST(OlivettiRoundTrip, ANonFiscalSaleLineKeepsAWidePriceWhole) {
    OlivettiBench b(35);
    b.t.ctx.fScontrinoNF = true;
    ASSERT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
    b.clear();
    ASSERT_EQ(b.reg.InviaRiga(1, eur(1234567), 1, "PANE", eur(0), 0), 0);
    b.t.pump.doEvents();
    const Decoded frames = decoded(b.sim);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 5u);
    const std::string& riga = frames[0][1];
    EXPECT_EQ(riga.size(), static_cast<std::size_t>(b.t.ctx.MaxTextLen));
    EXPECT_EQ(riga.substr(0, 11), "   1 x PANE");
    EXPECT_EQ(riga.substr(riga.size() - 10), "1234567,00");
}

}  // namespace
}  // namespace q2
