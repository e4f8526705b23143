// Each way the register's answer can go wrong - missing, late, noise, the answer before, cut,
// the line pulled, an answer without end - at a sale, at a payment and at the payment that
// closes the receipt, for the keyboard registers whose protocol answers every message (Sweda,
// SFERA), against their simulators on a pty. The line fails with the one code and message of
// its fault unless the register confirmed it. Their answers ("OK", ACK) name no message, so
// the answer to the message before in the place of a message's own is, on these lines, that
// message's confirmation: the one case that ends confirmed. A Sweda line is any text up to
// CR, so noise without one reads as an answer cut short. A late answer falls due on the
// bench's clock, after the link's wait is over. Both registers answer a message left without
// its answer (silent, late, cut) with 2.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/sfera_bench.h"
#include "drivers/keyboard/sweda_bench.h"
#include "support/answer_fault.h"
#include "support/fault_outcome.h"

namespace q2::test {
namespace {

const Fault kFaults[] = {Fault::Missing, Fault::Late, Fault::Noise, Fault::Foreign,
                         Fault::Cut,     Fault::Closed, Fault::Flood};

// What the protocol makes of `fault`, where it cannot tell the fault itself.
Answer judged(Fault fault, bool swedaLine) {
    if (fault == Fault::Foreign) return Answer::Confirmed;
    if (fault == Fault::Noise && swedaLine) return Answer::Cut;
    return test::answerTo(fault);
}

// A line that went unanswered, on either register: 2, as a lost line is.
const FamilyCodes kUnanswered = {{Answer::Missing, 2}, {Answer::Late, 2}, {Answer::Cut, 2}};

// On SFERA bytes that mean nothing are skipped and the wait runs out: unanswered too.
FamilyCodes sferaUnanswered() {
    FamilyCodes codes = kUnanswered;
    codes[Answer::Unreadable] = 2;
    return codes;
}
const FamilyCodes kSferaUnanswered = sferaUnanswered();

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
    for (int target = 0; target < 3; ++target) {
        for (Fault fault : kFaults) {
            SCOPED_TRACE(std::string(kTargets[target]) + " " + faultName(fault));
            const Answer expected = judged(fault, true);
            const Outcome outcome = outcomeOf(expected, kUnanswered);
            SwedaBench b;
            const std::int64_t late = 30000 + 1000;  // the longest wait, and a second
            b.sim.faults.setLate(std::chrono::milliseconds(late));
            const std::int64_t start = b.t.clock.monotonic;
            const auto [result, ran] = receipt(b.driver(), kTargets[target], [&] { b.sim.faults.arm(fault); });
            EXPECT_EQ(result, outcome.code) << answerName(expected);
            EXPECT_EQ(receiptMessage(b.t.ctx, result), outcome.message);
            EXPECT_TRUE(b.sim.faults.fired());
            if (outcome.code != 0) {
                EXPECT_EQ(ran, target + 1);
                EXPECT_EQ(b.driver().link().answer(), expected == Answer::Late ? Answer::Missing : expected);
            }
            if (fault == Fault::Closed || fault == Fault::Flood) {
                EXPECT_LT(b.t.clock.monotonic - start, 30000) << "a pulled line or a flood waits no more";
            }
        }
    }
}

// The register's own error lines, as quilmera2-sim gives them by hand, on every Sweda model
// (model 24 begins them with "E"): paper out (code 2) fails the line with 30, a refusal (code
// 1) with 1; the driver clears the error with the clear key, and nothing after the line goes.
TEST(SwedaAnswerFaults, PaperOutAndARefusalFailTheirLine) {
    for (int model : {2, 11, 21, 24}) {
        for (int target = 0; target < 3; ++target) {
            for (const auto& [fault, code] : {std::pair{Fault::PaperOut, 30}, std::pair{Fault::Refuse, 1}}) {
                SCOPED_TRACE(std::to_string(model) + " " + kTargets[target] + " " + faultName(fault));
                SwedaBench b(model);
                b.sim.errorsWithE = model == 24;
                const auto [result, ran] = receipt(b.driver(), kTargets[target], [&] { b.sim.faults.arm(fault); });
                EXPECT_TRUE(b.sim.faults.fired());
                EXPECT_EQ(result, code);
                EXPECT_EQ(receiptMessage(b.t.ctx, result), outcomeOf(Answer::Refused, code).message);
                EXPECT_EQ(ran, target + 1);
                const std::vector<std::string> sent = b.sent();
                ASSERT_FALSE(sent.empty());
                EXPECT_EQ(sent.back().substr(2), "CL") << "the error cleared, and nothing after it";
            }
        }
    }
}

TEST(SferaAnswerFaults, ALineIsDoneOnlyWhenTheRegisterAnsweredIt) {
    for (int target = 0; target < 3; ++target) {
        for (Fault fault : kFaults) {
            SCOPED_TRACE(std::string(kTargets[target]) + " " + faultName(fault));
            const Answer expected = judged(fault, false);
            const Outcome outcome = outcomeOf(expected, kSferaUnanswered);
            SferaBench b;
            const std::int64_t late = 5000 + 1000;  // the wait, and a second
            b.sim.faults.setLate(std::chrono::milliseconds(late));
            b.sim.faults.setFloodLimit(1u << 20);
            // An answer before the receipt's, for the foreign one to repeat.
            ASSERT_EQ(b.driver().InviaAperturaCassetto(), 0);
            const std::size_t before = b.sent().size();
            const std::int64_t start = b.t.clock.monotonic;
            const auto [result, ran] = receipt(b.driver(), kTargets[target], [&] { b.sim.faults.arm(fault); });
            EXPECT_EQ(result, outcome.code) << answerName(expected);
            EXPECT_EQ(receiptMessage(b.t.ctx, result), outcome.message);
            EXPECT_TRUE(b.sim.faults.fired());
            if (fault == Fault::Closed || fault == Fault::Flood) {
                EXPECT_LT(b.t.clock.monotonic - start, 5000) << "a pulled line or a flood waits no more";
            }
            if (outcome.code != 0) {
                EXPECT_EQ(ran, target + 1);
                // The frame whose answer was lost went once: it may have been carried out.
                const std::vector<std::string> sent = b.sent();
                ASSERT_GT(sent.size(), before);
                EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), sent.back()), 1);
            }
        }
    }
}

// The register's error byte (07), as quilmera2-sim gives it by hand for a refusal: the driver
// acknowledges it and the line fails with 1, its frame written once; nothing after it goes.
TEST(SferaAnswerFaults, ARefusedLineFails) {
    for (int target = 0; target < 3; ++target) {
        SCOPED_TRACE(kTargets[target]);
        SferaBench b;
        const std::size_t before = b.sent().size();
        const auto [result, ran] = receipt(b.driver(), kTargets[target], [&] { b.sim.faults.arm(Fault::Refuse); });
        EXPECT_TRUE(b.sim.faults.fired());
        EXPECT_EQ(result, 1);
        EXPECT_EQ(receiptMessage(b.t.ctx, result), "ERRORE GENERICO!");
        EXPECT_EQ(ran, target + 1);
        const std::vector<std::string> sent = b.sent();
        ASSERT_GT(sent.size(), before);
        EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), sent.back()), 1);
    }
}

}  // namespace
}  // namespace q2::test
