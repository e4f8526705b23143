// Receipt text holding a control byte, in every kind of text the Olivetti ELA 1.6 driver
// (model 9) sends: the register receives exactly the frames the operation means, each well
// formed with the text inside its own field, or nothing at all and the operation answers 310
// with nothing booked or kept.
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fields.h"
#include "drivers/olivetti_rt/text_guard_cases.h"
#include "ela16_bench.h"

namespace q2 {
namespace {

using test::Ela16Bench;
using test::carrying;
using test::controlBytes;
using test::eur;
using test::onlyWholeFrames;
using test::TextKind;
using Frames = std::vector<std::string>;

TEST(Ela16TextGuard, SendsNoControlByteOfAnyText) {
    const std::vector<TextKind<Ela16Bench>> kinds = {
        // Printed: each control byte a blank, the description cut to its fifteen characters.
        {"sale description",
         [](Ela16Bench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(2.5), 1, t, eur(0), 0); },
         [](const std::string& t) { return Frames{"1325|2,50|" + controlBytesBlanked(t) + "|0,00|1x2,5|0"}; }},
        {"free text line", [](Ela16Bench& b, const std::string& t) { return b.reg.InviaTesto(t); },
         [](const std::string& t) { return Frames{"112|" + controlBytesBlanked(t) + "|0|1|3"}; }},
        {"fiscal code", [](Ela16Bench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); }, {}},
        // This register has no display: nothing goes, whatever the text.
        {"display line", [](Ela16Bench& b, const std::string& t) { return b.reg.Display(t, "Cassa 2", 3); },
         [](const std::string&) { return Frames{}; }},
    };
    for (const auto& kind : kinds) {
        Ela16Bench b;
        ASSERT_EQ(b.open(), 0);
        for (char c : controlBytes()) {
            SCOPED_TRACE(test::byteName(kind.name, c));
            b.idle();
            b.clear();
            const Currency total = b.driver().TotaleScontrino();
            const auto departments = b.driver().TotaliReparto();
            const std::int32_t r = kind.send(b, carrying(c));
            b.idle();
            if (!kind.intended) {
                test::expectRefused(b, r, total);
                EXPECT_EQ(b.driver().TotaliReparto(), departments);
            } else {
                EXPECT_EQ(r, codice::Fatto);
                EXPECT_EQ(b.sent(), kind.intended(carrying(c)));
            }
            onlyWholeFrames(b.sim);
            EXPECT_TRUE(b.errors.empty());
        }
    }
}

// The round trip: the frames the register decodes hold exactly the fields the operation means,
// for quantities and percentages its fields can and cannot hold and for generated texts; or
// nothing goes, with 310 and nothing booked.
TEST(Ela16RoundTrip, ValuesGoInTheirFieldsOrNothingGoes) {
    using Decoded = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::function<std::int32_t(Ela16Bench&)> send;
        std::optional<Decoded> intended;  // nothing: 310
    };
    const auto sale = [](float qta, float sconto) {
        return [=](Ela16Bench& b) { return b.reg.InviaRiga(qta, eur(2.5), 2, "PANE", eur(0), sconto); };
    };
    const Case cases[] = {
        {"two pieces", sale(2, 0), Decoded{{"1325", "5,00", "PANE", "0,00", "2x2,5", "0"}}},
        {"discount 12.5%", sale(2, 12.5f),
         Decoded{{"1325", "5,00", "PANE", "0,00", "2x2,5", "0"}, {"1327", "0,63", "12.5%"}}},
        {"quantity 1E+07", sale(1e7f, 0), std::nullopt},
        {"quantity infinite", sale(std::numeric_limits<float>::infinity(), 0), std::nullopt},
        {"discount 1E-05%", sale(1, 1e-5f), std::nullopt},
        {"surcharge 1E-05% on the subtotal", [](Ela16Bench& b) { return b.reg.InviaSubtotale(eur(0), -1e-5f); },
         std::nullopt},
    };
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.idle();
        b.clear();
        const Currency total = b.driver().TotaleScontrino();
        const std::int32_t r = c.send(b);
        b.idle();
        test::expectRoundTrip(b, r, total, c.intended);
    }

    test::GeneratedTexts texts(40);
    for (int i = 0; i < 100; ++i) {
        const std::string text = texts.next();
        SCOPED_TRACE(testing::PrintToString(text));
        b.idle();
        b.clear();
        ASSERT_EQ(b.reg.InviaRiga(1, eur(2.5), 1, text, eur(0), 0), 0);
        ASSERT_EQ(b.reg.InviaTesto(text), 0);
        b.idle();
        // The description takes its first fifteen characters; an empty one leaves no field.
        const std::string description = controlBytesBlanked(text).substr(0, 15);
        Decoded intended{{"1325", "2,50", description, "0,00", "1x2,5", "0"}, {"112", controlBytesBlanked(text), "0", "1", "3"}};
        if (description.empty()) intended[0].erase(intended[0].begin() + 2);
        if (text.empty()) intended[1].erase(intended[1].begin() + 1);
        EXPECT_EQ(test::decoded(b.sim), intended);
        onlyWholeFrames(b.sim);
    }
}

}  // namespace
}  // namespace q2
