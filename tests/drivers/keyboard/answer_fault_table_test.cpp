// Each way the register's answer can go wrong - missing, late, noise, the answer before, cut,
// the line pulled, an answer without end - at a sale, at a payment and at the payment that
// closes the receipt, for the keyboard registers whose protocol answers every message (Sweda,
// SFERA), against their simulators on a pty. The line fails unless the register confirmed
// it. Their answers ("OK", ACK) name no message, so the answer to the message before in the
// place of a message's own is, on these lines, that message's confirmation: the one case that
// ends confirmed.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/sfera_bench.h"
#include "drivers/keyboard/sweda_bench.h"
#include "support/answer_fault.h"

namespace q2::test {
namespace {

struct Kind {
    Fault fault;
    std::int32_t result;
};

const char* const kTargets[] = {"sale", "payment", "close"};

// Runs the receipt's lines on `driver`, arming `arm` before the line `target` names; the
// result of the first line that fails (0 when none) and how many lines ran.
std::pair<std::int32_t, int> receipt(BASE& driver, const std::string& target, const std::function<void()>& arm) {
    std::int32_t n = 0;
    if (driver.InviaAperturaScontrino(n) != 0) return {-1, 0};
    const std::vector<std::pair<std::string, std::function<std::int32_t()>>> lines = {
        {"sale", [&] { return driver.InviaRiga(1, Currency::fromDouble(2.5), 1, "ACQUA", Currency{}, 0); }},
        {"payment",
         [&] {
             Currency amount = Currency::fromDouble(1);
             std::int16_t num = 0;
             return driver.InviaTotale(amount, "C", num);
         }},
        {"close",
         [&] {
             Currency amount{};
             std::int16_t num = 0;
             const std::int32_t r = driver.InviaTotale(amount, "C", num);
             return r != 0 ? r : driver.InviaChiusuraScontrino(0);
         }},
    };
    int ran = 0;
    for (const auto& [name, line] : lines) {
        if (name == target) arm();
        ++ran;
        if (const std::int32_t r = line(); r != 0) return {r, ran};
    }
    return {0, ran};
}

TEST(SwedaAnswerFaults, ALineIsDoneOnlyWhenTheRegisterAnsweredIt) {
    const Kind kinds[] = {{Fault::Missing, 2}, {Fault::Late, 2}, {Fault::Noise, 2}, {Fault::Foreign, 0},
                          {Fault::Cut, 2},     {Fault::Closed, 2}, {Fault::Flood, 10}};
    for (int target = 0; target < 3; ++target) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kTargets[target]) + " " + faultName(kind.fault));
            SwedaBench b;
            b.sim.faults.setLate(std::chrono::milliseconds(300));
            const auto [result, ran] =
                receipt(b.driver(), kTargets[target], [&] { b.sim.faults.arm(kind.fault); });
            EXPECT_EQ(result, kind.result);
            EXPECT_TRUE(b.sim.faults.fired());
            if (kind.result != 0) {
                EXPECT_EQ(ran, target + 1);
            }
        }
    }
}

TEST(SferaAnswerFaults, ALineIsDoneOnlyWhenTheRegisterAnsweredIt) {
    const Kind kinds[] = {{Fault::Missing, 2}, {Fault::Late, 2}, {Fault::Noise, 2}, {Fault::Foreign, 0},
                          {Fault::Cut, 2},     {Fault::Closed, 2}, {Fault::Flood, 2}};
    for (int target = 0; target < 3; ++target) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kTargets[target]) + " " + faultName(kind.fault));
            SferaBench b;
            b.sim.faults.setLate(std::chrono::milliseconds(300));
            b.sim.faults.setFloodLimit(1u << 20);
            // An answer before the receipt's, for the foreign one to repeat.
            ASSERT_EQ(b.driver().InviaAperturaCassetto(), 0);
            const std::size_t before = b.sent().size();
            const auto [result, ran] =
                receipt(b.driver(), kTargets[target], [&] { b.sim.faults.arm(kind.fault); });
            EXPECT_EQ(result, kind.result);
            EXPECT_TRUE(b.sim.faults.fired());
            if (kind.result != 0) {
                EXPECT_EQ(ran, target + 1);
                // The frame whose answer was lost went once: it may have been carried out.
                const std::vector<std::string> sent = b.sent();
                ASSERT_GT(sent.size(), before);
                EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), sent.back()), 1);
            }
        }
    }
}

}  // namespace
}  // namespace q2::test
