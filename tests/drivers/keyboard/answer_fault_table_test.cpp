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

// What the register does on a line that echoes (a half-duplex adapter hands back every byte we
// write, ahead of the answer).
enum class Register { Live, Dead, Refusing };
const char* nameOf(Register r) { return r == Register::Live ? "live" : r == Register::Dead ? "dead" : "refusing"; }

// Our own message coming back is no answer, on every Sweda model: with a live register the
// receipt goes through, each message once; a register that stays silent at the sale fails it
// with 2, and one that refuses it with its error (the clear sent after it), where its own
// message read as the answer gave 0 for a sale the register never took.
TEST(SwedaAnswerFaults, AMessageTheLineEchoesIsNoAnswer) {
    for (int model : {2, 11, 21, 24}) {
        for (Register state : {Register::Live, Register::Dead, Register::Refusing}) {
            SCOPED_TRACE(std::to_string(model) + " " + nameOf(state));
            SwedaBench b(model);
            b.sim.errorsWithE = model == 24;
            b.sim.faults.arm(Fault::Echo);
            const std::string sale = model == 2 ? "KR250R1" : "KX250R1";
            if (state == Register::Dead) b.sim.on(sale, std::vector<std::string>{});
            if (state == Register::Refusing) b.sim.on(sale, model == 24 ? "E1\r" : "DE1\r");
            const auto [result, ran] = receipt(b.driver(), "sale", [] {});
            EXPECT_TRUE(b.sim.faults.fired());
            EXPECT_EQ(result, state == Register::Live ? 0 : state == Register::Dead ? 2 : 1);
            EXPECT_EQ(ran, state == Register::Live ? 3 : 1);
            const std::vector<std::string> sent = b.sent();
            EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [&](const std::string& m) { return m.starts_with(sale); }),
                      1);
            if (state == Register::Refusing) {
                ASSERT_FALSE(sent.empty());
                EXPECT_EQ(sent.back().substr(2), "CL");
            }
        }
    }
}

// Noise beside the register's answer: a Sweda answer is read to the end of the piece that
// brings it, so bytes after its CR leave the line not ended and the wait answers 2; the
// message went once.
TEST(SwedaAnswerFaults, NoiseAfterTheAnswerLeavesItNotEnded) {
    SwedaBench b;
    const auto [result, ran] =
        receipt(b.driver(), "sale", [&] { b.sim.faults.arm(Fault::NoiseBeside, "KR250R1ACQUA"); });
    EXPECT_TRUE(b.sim.faults.fired());
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ran, 1);
    const std::vector<std::string> sent = b.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "KR250R1ACQUA"), 1);
}

// Our own frame coming back is no answer: its key codes hold bytes that read as ACK (6) and ETX
// (3), and taken for a data frame it completed the wait and the sale went again. With a live
// register the receipt goes through, every frame once and every data frame's ACK taken for
// ours; a register that stays silent at the sale fails it with 2, one that refuses it with 1,
// the frame written once. The serial number comes back through the echo, and the closure's
// fixed wait still needs the register's ACK.
TEST(SferaAnswerFaults, AFrameTheLineEchoesIsNoAnswer) {
    const std::string sale = keyFrame({1, 0x0D, 6, 0x0C, 3, 0x4B});
    const std::string closure = keyFrame({0x03, 0x0E, 0x1D, 0x1A, 0x1A, 0x01, 0x0E});
    for (Register state : {Register::Live, Register::Dead, Register::Refusing}) {
        SCOPED_TRACE(nameOf(state));
        SferaBench b;
        b.sim.faults.arm(Fault::Echo);
        EXPECT_EQ(b.reg.GetSerialNo(), "99SFA12345");
        EXPECT_TRUE(b.sim.faults.fired());
        if (state == Register::Dead) b.sim.on(sale, std::vector<SferaSim::Piece>{});
        if (state == Register::Refusing) b.sim.on(sale, std::string(1, '\x07'));
        std::int32_t n = 0;
        ASSERT_EQ(b.driver().InviaAperturaScontrino(n), 0);
        EXPECT_EQ(b.driver().InviaRiga(1, Currency::fromDouble(6.3), 1, "ACQUA", Currency{}, 0),
                  state == Register::Live ? 0 : state == Register::Dead ? 2 : 1);
        std::vector<std::string> sent = b.sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), sale), 1);
        if (state != Register::Live) {
            EXPECT_EQ(sent.back(), sale) << "nothing after the sale";
            continue;
        }
        Currency amount{};
        std::int16_t num = 0;
        EXPECT_EQ(b.driver().InviaTotale(amount, "C", num), 0);
        EXPECT_EQ(b.driver().InviaChiusuraScontrino(0), 0);
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
        b.sim.on(closure, std::vector<SferaSim::Piece>{});
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 2);
        sent = b.sent();
        for (const std::string& f : sent) EXPECT_EQ(std::count(sent.begin(), sent.end(), f), f == closure ? 2 : 1);
        EXPECT_EQ(b.sim.acks, 1) << "the serial number's data frame acknowledged, once";
        EXPECT_EQ(b.sim.badFrames, 0);
    }
}

// A register's data frame beside the ACK of a frame that wants none, or noise beside it: the
// ACK alone answers, and the frame is never written again, since the register may have
// taken it. A data frame whose end swallows the ACK as its check byte leaves the frame
// unanswered: 2, never a second sale.
TEST(SferaAnswerFaults, BytesBesideTheAnswerNeverSendTheFrameAgain) {
    const std::string ack(1, '\x06');
    const std::string stray = std::string("\x02*K\x03", 4);
    struct Case {
        const char* name;
        std::vector<SferaSim::Piece> answer;  // empty: noise beside the simulator's own ACK
        std::int32_t result;
    };
    const Case cases[] = {
        {"noise beside the ACK", {}, 0},
        {"a data frame, then the ACK", {{stray + "`"}, {ack}}, 0},
        {"the ACK, then a data frame", {{ack}, {stray + "`"}}, 0},
        {"a data frame without its check byte, then the ACK", {{stray}, {ack}}, 2},
        {"a data frame without its check byte and the ACK in one write", {{stray + ack}}, 2},
    };
    const std::string sale = keyFrame({1, 0x0D, 2, 0x0C, 5, 0x4B});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SferaBench b;
        if (c.answer.empty())
            b.sim.faults.arm(Fault::NoiseBeside, sale);
        else
            b.sim.on(sale, c.answer, 1);
        const auto [result, ran] = receipt(b.driver(), "sale", [] {});
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ran, c.result == 0 ? 3 : 1);
        const std::vector<std::string> sent = b.sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), sale), 1);
    }
}

}  // namespace
}  // namespace q2::test
