// Receipt text holding a control byte, in every kind of text the Olivetti ELA 1.6 driver
// (model 9) sends: the register receives exactly the frames the operation means, each well
// formed with the text inside its own field, or nothing at all and the operation answers 310
// with nothing booked or kept.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
        {"sale description",
         [](Ela16Bench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(2.5), 1, t, eur(0), 0); }, {}},
        {"free text line", [](Ela16Bench& b, const std::string& t) { return b.reg.InviaTesto(t); }, {}},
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
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_TRUE(b.sim.frames.empty());
                EXPECT_EQ(b.driver().TotaleScontrino().raw, total.raw);
                EXPECT_EQ(b.driver().TotaliReparto(), departments);
            } else {
                EXPECT_EQ(r, codice::Fatto);
                EXPECT_EQ(b.sent(), kind.intended(test::kCarriedLeft));
            }
            onlyWholeFrames(b.sim);
            EXPECT_TRUE(b.errors.empty());
        }
    }
}

}  // namespace
}  // namespace q2
