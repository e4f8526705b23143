// The serial link of models 26 and 50 against the register on a pty, on the fake clock:
// every way an exchange can end, with its result, the reply members and the line's events.
#include "drivers/micrelec/serial_link.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "micrelec_bench.h"

namespace q2::micrelec {
namespace {

using test::MicrelecAnswer;
using test::MicrelecBench;
using K = MicrelecAnswer::Kind;
using Events = std::vector<std::string>;

class MicrelecSerialLinkTest : public ::testing::TestWithParam<int> {
protected:
    MicrelecSerialLinkTest() : b(GetParam()) { b.clear(); }
    // Sends, then lets the register take what is left on the line (our last ACK).
    std::int32_t send(const std::string& command = "a/") {
        const std::int32_t r = b.link().SendComando(command, 9);
        b.t.pump.doEvents();
        return r;
    }
    test::MicrelecSerialSim& sim() { return *b.serialSim; }
    std::int64_t now() { return b.t.clock.monotonicMs(); }
    MicrelecBench b;
};

INSTANTIATE_TEST_SUITE_P(SerialModels, MicrelecSerialLinkTest, ::testing::Values(26, 50),
                         [](const auto& info) { return "model" + std::to_string(info.param); });

TEST_P(MicrelecSerialLinkTest, OneExchangeCleansAsksSendsAndAcknowledges) {
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(sim().events, (Events{"CAN", "ENQ", "frame a/", "ACK"}));
    EXPECT_TRUE(sim().checksOk);
    EXPECT_EQ(b.link().risposta.campo(0), "12345678");
    EXPECT_EQ(b.link().impostazioni.TimeOut, 10);
}

TEST_P(MicrelecSerialLinkTest, RepliesAreTakenHoweverTheyArrive) {
    for (K kind : {K::Reply, K::AckThenReply, K::WithoutAck}) {
        SCOPED_TRACE(static_cast<int>(kind));
        b.clear();
        sim().clearScripts();
        sim().on("a/", MicrelecAnswer::of(kind));
        EXPECT_EQ(send(), 0);
        EXPECT_EQ(sim().commands(), (std::vector<std::string>{"a/"}));
        // A reply without its ACK keeps its STX: the fields stay where they are.
        EXPECT_EQ(b.link().risposta.campo(2), "MX");
        EXPECT_FALSE(b.link().risposta.fErrore);
        EXPECT_EQ(sim().acks, 1);
    }
}

TEST_P(MicrelecSerialLinkTest, FailedTriesEndInTheirResults) {
    struct Case {
        const char* name;
        std::deque<std::string> enq;
        MicrelecAnswer answer;
        std::int32_t result;
        int enqs, frames;
        std::int64_t atLeastMs;
        // The command never reached the register: no frame of it went out that the
        // register did not refuse, so no switch passes the line over.
        bool notSent;
    };
    const Case cases[] = {
        {"NAK to every ENQ", {"NAK", "NAK", "NAK", "NAK"}, MicrelecAnswer{}, 60, 4, 0, 0, true},
        {"another byte to every ENQ", {"x", "x", "x", "x"}, MicrelecAnswer{}, 60, 4, 0, 0, true},
        {"silence to every ENQ", {"silence", "silence", "silence", "silence"}, MicrelecAnswer{}, 60, 4, 0, 40'000,
         true},
        {"NAK to every frame", {}, MicrelecAnswer::of(K::Nak), 60, 4, 4, 0, true},
        {"ACK and then nothing", {}, MicrelecAnswer::of(K::AckOnly), 60, 4, 4, 40'000, false},
        {"silence after the frame", {}, MicrelecAnswer::of(K::Silence), 60, 4, 4, 40'000, false},
        {"error code on every try", {}, MicrelecAnswer::error("2B"), 60, 4, 4, 20, false},
        // Nothing but a byte that is no answer: 1 once the wait is over (the status poll, a
        // question, is asked again).
        {"nothing but an unexpected byte", {}, MicrelecAnswer::of(K::Garbage), 1, 4, 4, 40'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.clear();
        sim().clearScripts();
        sim().enqAnswers = c.enq;
        sim().on("a/", c.answer);
        const std::int64_t start = now();
        b.t.ctx.delivery.reset();
        EXPECT_EQ(send(), c.result);
        EXPECT_EQ(b.t.ctx.delivery.notSent(), c.notSent);
        EXPECT_EQ(sim().enqs, c.enqs);
        EXPECT_EQ(static_cast<int>(sim().commands().size()), c.frames);
        EXPECT_GE(now() - start, c.atLeastMs);
        sim().enqAnswers.clear();
    }
    // After error replies the caller sees the last one.
    b.clear();
    sim().clearScripts();
    sim().on("a/", MicrelecAnswer::error("05"));
    EXPECT_EQ(send(), 60);
    EXPECT_TRUE(b.link().risposta.fErrore);
}

// A frame the register refused with NAK never reached it as a command: what the next
// try does with the next frame decides whether the command went.
TEST_P(MicrelecSerialLinkTest, AFrameRefusedWithNakLeavesTheCommandToTheNextTry) {
    const std::string command = "7/1/1/TESTO/";
    struct Case {
        const char* name;
        std::deque<std::string> enq;
        MicrelecAnswer then;
        std::int32_t result;
        int frames;
        bool notSent;
    };
    const Case cases[] = {
        {"no ACK to any later ENQ", {"ACK", "NAK", "NAK", "NAK"}, MicrelecAnswer{}, 60, 1, true},
        {"the next frame taken", {}, MicrelecAnswer{}, 0, 2, false},
        {"silence after the next frame", {}, MicrelecAnswer::of(K::Silence), 60, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.clear();
        sim().clearScripts();
        sim().enqAnswers = c.enq;
        sim().on("7/", MicrelecAnswer::of(K::Nak), 1);
        sim().on("7/", c.then);
        b.t.ctx.delivery.reset();
        EXPECT_EQ(send(command), c.result);
        EXPECT_EQ(b.t.ctx.delivery.notSent(), c.notSent);
        EXPECT_EQ(static_cast<int>(sim().commands().size()), c.frames);
        sim().enqAnswers.clear();
    }
}

// A line that still floods when the next command comes keeps that command back: its frame
// never leaves, and the line is not the register's to have taken.
TEST_P(MicrelecSerialLinkTest, ACommandKeptBackByAFloodedLineNeverLeft) {
    sim().faults.setFloodLimit(1u << 20);
    sim().faults.arm(test::Fault::Flood, "7/1/1/TESTO/");
    b.t.ctx.delivery.reset();
    EXPECT_EQ(send("7/1/1/TESTO/"), kAnswerCodes(Answer::TooLong));
    EXPECT_FALSE(b.t.ctx.delivery.notSent()) << "the frame went";
    b.t.ctx.delivery.reset();
    EXPECT_EQ(send("7/1/2/TESTO/"), kAnswerCodes(Answer::TooLong));
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    EXPECT_EQ(sim().commands(), (std::vector<std::string>{"7/1/1/TESTO/"}));
}

// Noise just before and just after a whole reply frame, in the answer to ENQ and to the
// frame: the frame is judged, once, and a command is not sent again.
TEST_P(MicrelecSerialLinkTest, NoiseBesideAWholeReplyIsSkipped) {
    const std::string noise(test::kBesideNoise);
    for (const std::string command : {"a/", "7/1/1/TESTO/"}) {
        SCOPED_TRACE(command);
        b.clear();
        sim().faults.arm(test::Fault::NoiseBeside, command);
        EXPECT_EQ(send(command), 0);
        EXPECT_TRUE(sim().faults.fired());
        EXPECT_EQ(sim().commands(), (std::vector<std::string>{command}));
        EXPECT_EQ(sim().acks, 1);
        if (command == "a/") {
            EXPECT_EQ(b.link().risposta.campo(2), "MX");
        }
    }
    b.clear();
    sim().enqAnswers = {noise + std::string(1, ACK)};
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(sim().enqs, 1);
}

TEST_P(MicrelecSerialLinkTest, BusyCodesRepeatWithoutCountingATryForTenSecondsAtMost) {
    sim().on("a/", MicrelecAnswer::error("1A"), 3);
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(sim().commands().size(), 4u);

    b.clear();
    sim().clearScripts();
    sim().on("a/", MicrelecAnswer::error("0E"));
    const std::int64_t start = now();
    EXPECT_EQ(send(), codice::Occupato);
    EXPECT_GE(now() - start, SerialLink::kLimiteOccupatoMs);
    EXPECT_LE(now() - start, SerialLink::kLimiteOccupatoMs + 1000);
    EXPECT_EQ(sim().commands().size(), 11u);
}

// The simulator's register answering busy as long as the link asks again (quilmera2-sim
// --busy MS): busy until 9 s after its first busy answer, then done, and the command is done;
// busy for 11 s outlasts the link's ten seconds, and the command gives up as busy.
TEST_P(MicrelecSerialLinkTest, ARegisterBusyAsLongAsTheLinkAsksAgainIsWaitedFor) {
    sim().faults.useClock(b.t.clock);
    sim().answerBusy(9000);
    const std::int64_t start = now();
    EXPECT_EQ(send(), 0);
    EXPECT_GE(now() - start, 9000);
    EXPECT_GE(sim().faults.timesAskedForTime(), 2);
    EXPECT_EQ(sim().commands().size(), static_cast<std::size_t>(sim().faults.timesAskedForTime() + 1));

    b.clear();
    sim().answerBusy(11000);
    EXPECT_EQ(send(), codice::Occupato);
}

// A busy spell longer than the link's ten seconds: the link gives the command up as busy and
// begins its next exchange (CAN) with the same command. The register tells the command given
// up, with its busy answers, once that exchange begins, and takes the same text in it as
// another command, busy again from its start, not as the first one come again after its
// spell. A spell that ends in time leaves nothing given up.
TEST_P(MicrelecSerialLinkTest, ACommandGivenUpAsBusyIsToldAndTheNextIsAnotherOne) {
    sim().faults.useClock(b.t.clock);
    sim().answerBusy(9000);
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(send(), 0);
    EXPECT_TRUE(sim().givenUp().empty());

    b.clear();
    sim().answerBusy(10500);
    EXPECT_EQ(send(), codice::Occupato);
    const std::size_t busy = sim().commands().size();
    EXPECT_TRUE(sim().givenUp().empty());
    const std::int64_t start = now();
    EXPECT_EQ(send(), codice::Occupato);
    EXPECT_GE(now() - start, SerialLink::kLimiteOccupatoMs);
    EXPECT_EQ(sim().givenUp(), std::vector<std::string>{"a/, refused 0 times, busy " + std::to_string(busy) + " times"});
}

// The longest way one command goes on a register still working that answers it busy: the ACK
// to the ENQ and the busy reply each 50 ms before the link's 10-s wait for them ends, busy again
// 50 ms before the link's 10 s of asking again (from its first busy reply) end, then the
// exchange again as late, the reply's status saying busy. The link follows it to the end and
// takes the answer: four late waits, the 10 s less 50 ms, and two pauses of a second (after the
// last busy reply, and for the busy status) - 51.75 s. A busy reply 50 ms after those 10 s ends
// the command as busy (200) there.
TEST_P(MicrelecSerialLinkTest, TheLongestBusyPathEndsInTheAnswer) {
    const struct {
        int spellMs;             // how long after its first busy reply the register is busy again
        std::int32_t result;     // what the command comes to
        std::int64_t waitedMs;   // when, after it began
        std::size_t sent;        // times the frame went
    } cases[] = {{9950, 0, 51750, 3}, {10050, codice::Occupato, 29950, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spellMs);
        b.clear();
        sim().faults.useClock(b.t.clock);
        sim().answerLateAck(9950);
        sim().answerBusy(c.spellMs);
        const std::int64_t start = now();
        EXPECT_EQ(send("7/1/1/TESTO/"), c.result);
        EXPECT_EQ(now() - start, c.waitedMs);
        EXPECT_EQ(sim().commands(), std::vector<std::string>(c.sent, "7/1/1/TESTO/"));
        if (c.result == 0) {
            EXPECT_FALSE(b.link().risposta.fErrore);
            EXPECT_FALSE(b.link().risposta.fOccupato);
        }
    }
}

TEST_P(MicrelecSerialLinkTest, StatusBitsPauseOrReportPaper) {
    // Busy: one second's pause, then done.
    sim().on("a/", MicrelecAnswer::device("01"), 1);
    std::int64_t start = now();
    EXPECT_EQ(send(), 0);
    EXPECT_GE(now() - start, 1000);
    EXPECT_FALSE(b.link().risposta.fOccupato);

    // Paper, not silent: the operator is told, the command counts as done.
    b.clear();
    sim().on("a/", MicrelecAnswer::device("04"), 1);
    b.t.ui.expect("Verificare carta");
    EXPECT_EQ(send(), 0);
    EXPECT_TRUE(b.link().risposta.fCarta);

    // Paper in silent mode on an accepted reply: 30 at once, the command is not sent again.
    b.clear();
    b.driver().f_silent = true;
    sim().on("a/", MicrelecAnswer::device("12"), 1);
    EXPECT_EQ(send(), 30);
    EXPECT_EQ(sim().commands().size(), 1u);

    // Paper with an error code: every try, then 30.
    b.clear();
    MicrelecAnswer both = MicrelecAnswer::error("2B");
    both.dispositivo = "04";
    sim().on("a/", both, 4);
    EXPECT_EQ(send(), 30);
    EXPECT_EQ(sim().commands().size(), 4u);
}

TEST_P(MicrelecSerialLinkTest, AShortReplyHasNoDataFields) {
    sim().on("?/", MicrelecAnswer::fields({}));
    EXPECT_EQ(send("?/"), 0);
    EXPECT_FALSE(b.link().risposta.CampiRisposta);
    EXPECT_THROW(b.link().risposta.campo(0), RunError);
}

TEST(MicrelecSerialLink, TheReadyTestUsesTimeoutOnlyUntilTheFirstEnq) {
    MicrelecBench b(26, "TIMEOUT=3\r\n");
    EXPECT_EQ(b.link().impostazioni.TimeOut, 3);
    b.serialSim->on("a/", MicrelecAnswer::error("2B"));
    const std::int64_t start = b.t.clock.monotonicMs();
    EXPECT_TRUE(b.link().AttendiPronto());
    // The first poll takes its tries (well under 3 s); then the limit is 10 s.
    EXPECT_GE(b.t.clock.monotonicMs() - start, 10'000);
    EXPECT_EQ(b.link().impostazioni.TimeOut, 10);
}

TEST(MicrelecSerialLink, ModelFiftySkipsTheReadyTestByDefault) {
    MicrelecBench b(50);
    b.clear();
    EXPECT_FALSE(b.link().AttendiPronto());
    EXPECT_TRUE(b.sim->commands().empty());
    MicrelecBench on(50, "DISABLE_BUSY_TEST=0\r\n");
    on.clear();
    EXPECT_FALSE(on.link().AttendiPronto());
    EXPECT_EQ(on.sim->commands(), (std::vector<std::string>{"a/"}));
}

}  // namespace
}  // namespace q2::micrelec
