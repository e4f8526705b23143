// Receipt text holding a control byte, in every kind of text the Olivetti ELA 2.0 driver
// (model 15) sends: the register receives exactly the frames the operation means, each well
// formed with the text inside its own field, or nothing at all and the operation answers 310
// with nothing booked or kept.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

TEST(Ela20TextGuard, SendsNoControlByteOfAnyText) {
    const std::vector<TextKind<Ela20Bench>> kinds = {
        {"sale description",
         [](Ela20Bench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(2.5), 1, t, eur(0), 0); }, {}},
        {"free text line", [](Ela20Bench& b, const std::string& t) { return b.reg.InviaTesto(t); }, {}},
        {"fiscal code", [](Ela20Bench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); }, {}},
        {"display line", [](Ela20Bench& b, const std::string& t) { return b.reg.Display(t, "Cassa 2", 3); },
         [](const std::string& shown) {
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
            b.clear();
            const Currency total = b.driver().TotaleScontrino();
            const std::int32_t r = kind.send(b, carrying(c));
            b.t.pump.doEvents();
            if (!kind.intended) {
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_TRUE(b.sim.frames.empty());
                EXPECT_EQ(b.driver().TotaleScontrino().raw, total.raw);
                EXPECT_EQ(b.driver().CodiceCliente(), "");
            } else {
                EXPECT_EQ(r, codice::Fatto);
                EXPECT_EQ(b.sent(), kind.intended(test::kCarriedLeft));
            }
            onlyWholeFrames(b.sim);
        }
    }
}

}  // namespace
}  // namespace q2
