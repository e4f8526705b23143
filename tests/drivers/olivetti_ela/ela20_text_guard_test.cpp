// Receipt text holding a control byte, in every kind of text the Olivetti ELA 2.0 driver
// (model 15) sends: the register receives exactly the frames the operation means, each well
// formed with the text inside its own field, or nothing at all and the operation answers 310
// with nothing booked or kept.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fields.h"
#include "drivers/olivetti_rt/text_guard_cases.h"
#include "ela20_bench.h"

namespace q2 {
namespace {

using test::Ela20Bench;
using test::carrying;
using test::controlBytes;
using test::eur;
using test::onlyWholeFrames;
using test::TextKind;
using Frames = std::vector<std::string>;

// One receipt stays open per kind of text while each control byte is sent inside that text. A kind
// passes either by putting exactly its intended frames on the line or, where it gives no such
// function, by being refused with nothing sent.
TEST(Ela20TextGuard, SendsNoControlByteOfAnyText) {
    const std::vector<TextKind<Ela20Bench>> kinds = {
        // Printed: each control byte a blank.
        {"sale description",
         [](Ela20Bench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(2.5), 1, t, eur(0), 0); },
         [](const std::string& t) { return Frames{"1341|2.50|" + controlBytesBlanked(t) + "||1|1 x 2,50|0"}; }},
        {"free text line", [](Ela20Bench& b, const std::string& t) { return b.reg.InviaTesto(t); },
         [](const std::string& t) { return Frames{"112|" + controlBytesBlanked(t) + "|0|1|3"}; }},
        {"fiscal code", [](Ela20Bench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); }, {}},
        {"display line", [](Ela20Bench& b, const std::string& t) { return b.reg.Display(t, "Cassa 2", 3); },
         [](const std::string& t) {
             // On the display a control byte is dropped, not blanked as in the printed texts, so
             // the shown text gets shorter by each one it held.
             const std::string shown = withoutControlBytes(t);
             // Order counts in this comparison: both lines go out under 312 before either goes out
             // under 212, and the second line is unchanged.
             return Frames{"312|1|" + shown, "312|2|Cassa 2", "212|1|" + shown, "212|2|Cassa 2"};
         }},
    };
    for (const auto& kind : kinds) {
        Ela20Bench b;
        std::int32_t n = 0;
        std::string lotteria;
        ASSERT_EQ(b.reg.InviaAperturaScontrino(n, lotteria), 0);
        for (char c : controlBytes()) {
            SCOPED_TRACE(test::byteName(kind.name, c));
            // Drops the frames of the opening or of the previous byte, so the comparison below
            // sees only this send.
            b.clear();
            const Currency total = b.driver().TotaleScontrino();
            const std::int32_t r = kind.send(b, carrying(c));
            // The simulator runs on this pump, so it gets its turn to take in what is still on the
            // line before its frames are judged.
            b.t.pump.doEvents();
            // An empty function tests false: this is how the fiscal code, given as {}, asks for a
            // refusal.
            if (!kind.intended) {
                test::expectRefused(b, r, total);
                // A refused code must not stay behind in the driver either.
                EXPECT_EQ(b.driver().CodiceCliente(), "");
            } else {
                EXPECT_EQ(r, codice::Fatto);
                EXPECT_EQ(b.sent(), kind.intended(carrying(c)));
            }
            onlyWholeFrames(b.sim);
        }
    }
}

// The round trip: the frames the register decodes hold exactly the fields the operation means,
// for departments, quantities and percentages its fields can and cannot hold and for generated
// texts; or nothing goes, with 310 and nothing booked.
TEST(Ela20RoundTrip, ValuesGoInTheirFieldsOrNothingGoes) {
    using Decoded = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::function<std::int32_t(Ela20Bench&)> send;
        std::optional<Decoded> intended;  // nothing: 310
    };
    // The inner lambda captures by copy because it runs long after this call has returned and its
    // parameters are gone.
    const auto sale = [](float qta, std::int16_t reparto, float sconto) {
        return [=](Ela20Bench& b) { return b.reg.InviaRiga(qta, eur(2.5), reparto, "PANE", eur(0), sconto); };
    };
    const DateTime march5{2024, 3, 5, 0, 0, 0};
    // A negative discount is a surcharge: -150 on 2.50 gives a second frame with 3.75 and " 150%".
    // Not a number needs its own case because it compares false with every bound, so a check for
    // too small or too large alone would let it through.
    const Case cases[] = {
        {"two pieces in department 3", sale(2, 3, 0), Decoded{{"1341", "5.00", "PANE", "", "3", "2 x 2,50", "0"}}},
        {"surcharge 150%", sale(1, 1, -150),
         Decoded{{"1341", "2.50", "PANE", "", "1", "1 x 2,50", "0"}, {"1328", "3.75", " 150%"}}},
        {"department 0", sale(1, 0, 0), std::nullopt},
        {"department -3", sale(1, -3, 0), std::nullopt},
        {"quantity 1E+07", sale(1e7f, 1, 0), std::nullopt},
        {"quantity not a number", sale(std::nanf(""), 1, 0), std::nullopt},
        {"discount 1E-05%", sale(1, 1, 1e-5f), std::nullopt},
        {"surcharge 1E+10%", sale(1, 1, -1e10f), std::nullopt},
        {"surcharge 1E-05% on the subtotal", [](Ela20Bench& b) { return b.reg.InviaSubtotale(eur(0), -1e-5f); },
         std::nullopt},
        {"journal of documents -1 to 9", [=](Ela20Bench& b) { return b.reg.StampaDGFE(5, march5, march5, -1, 9); },
         std::nullopt},
        {"journal of the year 12024",
         [=](Ela20Bench& b) { return b.reg.StampaDGFE(6, DateTime{12024, 3, 5}, march5, 0, 0); }, std::nullopt},
    };
    // All cases and the generated texts share this open receipt, so accepted sales add up in it;
    // the total is therefore read afresh before each send.
    Ela20Bench b;
    std::int32_t n = 0;
    std::string lotteria;
    ASSERT_EQ(b.reg.InviaAperturaScontrino(n, lotteria), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.clear();
        const Currency total = b.driver().TotaleScontrino();
        const std::int32_t r = c.send(b);
        b.t.pump.doEvents();
        test::expectRoundTrip(b, r, total, c.intended);
    }

    test::GeneratedTexts texts(40);
    for (int i = 0; i < 100; ++i) {
        const std::string text = texts.next();
        // PrintToString escapes unprintable bytes, so a failing text can be read in the log.
        SCOPED_TRACE(testing::PrintToString(text));
        b.clear();
        ASSERT_EQ(b.reg.InviaRiga(1, eur(2.5), 1, text, eur(0), 0), 0);
        ASSERT_EQ(b.reg.InviaTesto(text), 0);
        b.t.pump.doEvents();
        // Compared field by field, since sent() joins fields with a bar and a bar inside a
        // generated text could pass for a field boundary. The empty field after the description
        // must be there too, or the department would move up one place.
        EXPECT_EQ(test::decoded(b.sim), (Decoded{{"1341", "2.50", controlBytesBlanked(text), "", "1", "1 x 2,50", "0"},
                                                 {"112", controlBytesBlanked(text), "0", "1", "3"}}));
        onlyWholeFrames(b.sim);
    }
}

}  // namespace
}  // namespace q2
