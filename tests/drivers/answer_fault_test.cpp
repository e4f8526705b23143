// The simulators' shared fault switch: which answer it spoils and what it sends instead.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/answer_fault.h"

namespace q2::test {
namespace {

using namespace std::chrono_literals;
const std::string kAnswer = "ANSWER";

TEST(AnswerFault, SpoilsOnlyTheNthMatchingCommandAndThenDisarms) {
    AnswerFault f;
    f.arm(Fault::Missing, "PAY", 2);
    EXPECT_EQ(f.shape("SALE", kAnswer).now, kAnswer);
    EXPECT_EQ(f.shape("PAY 1", kAnswer).now, kAnswer);
    EXPECT_FALSE(f.fired());
    EXPECT_EQ(f.shape("PAY 2", kAnswer).now, "");
    EXPECT_TRUE(f.fired());
    EXPECT_EQ(f.shape("PAY 3", kAnswer).now, kAnswer);
}

TEST(AnswerFault, EachKindSendsWhatAFaultyLineWould) {
    struct Case {
        Fault fault;
        std::string now;
        bool close;
    } cases[] = {
        {Fault::Noise, "X", false},     {Fault::Foreign, "BEFORE", false}, {Fault::Cut, "ANS", false},
        {Fault::Closed, "ANS", true},   {Fault::Flood, "ANS", false},      {Fault::Missing, "", false},
        {Fault::NoiseBeside, std::string(kBesideNoise) + kAnswer + std::string(kBesideNoise), false},
    };
    for (const Case& c : cases) {
        AnswerFault f;
        f.shape("FIRST", "BEFORE");
        f.arm(c.fault);
        const AnswerFault::Out out = f.shape("SECOND", kAnswer);
        EXPECT_EQ(out.now, c.now) << faultName(c.fault);
        EXPECT_EQ(out.close, c.close) << faultName(c.fault);
        EXPECT_EQ(f.flooding(), c.fault == Fault::Flood) << faultName(c.fault);
    }
}

// An echo is the line's: from the chosen command on it hands every command back, and it
// leaves every answer as it is.
TEST(AnswerFault, AnEchoHandsBackEveryCommandFromTheChosenOne) {
    AnswerFault f;
    f.arm(Fault::Echo, "PAY");
    EXPECT_EQ(f.echo("SALE", "sale bytes"), "");
    EXPECT_EQ(f.shape("SALE", kAnswer).now, kAnswer);
    EXPECT_FALSE(f.fired());
    EXPECT_EQ(f.echo("PAY", "pay bytes"), "pay bytes");
    EXPECT_TRUE(f.fired());
    EXPECT_EQ(f.shape("PAY", kAnswer).now, kAnswer);
    EXPECT_EQ(f.echo("CLOSE", "close bytes"), "close bytes");
    f.disarm();
    EXPECT_EQ(f.echo("CLOSE", "close bytes"), "");
    EXPECT_EQ(faultNamed("echo"), Fault::Echo);
}

// A line that echoes for good hands back every command from the first, alongside whatever
// answer is spoiled or refused, and stays so when that is disarmed.
TEST(AnswerFault, AnEchoingLineEchoesWhateverIsArmed) {
    AnswerFault f;
    f.gives({Fault::Refuse});
    f.echoingLine();
    f.armFromOption("refuse:SALE");
    EXPECT_TRUE(f.echoing());
    EXPECT_EQ(f.echo("OPEN", "open bytes"), "open bytes");
    EXPECT_EQ(f.echo("SALE", "sale bytes"), "sale bytes");
    EXPECT_EQ(f.registerAnswer("SALE"), Fault::Refuse);
    f.disarm();
    EXPECT_EQ(f.echo("CLOSE", "close bytes"), "close bytes");
}

TEST(AnswerFault, ALateAnswerComesWholeWhenItsTimeComes) {
    AnswerFault f;
    f.setLate(500ms);
    f.arm(Fault::Late);
    const auto t0 = AnswerFault::Clock::now();
    EXPECT_EQ(f.shape("CMD", kAnswer, t0).now, "");
    EXPECT_EQ(f.due(t0 + 499ms), "");
    ASSERT_TRUE(f.nextDue());
    EXPECT_EQ(f.due(t0 + 500ms), kAnswer);
    EXPECT_FALSE(f.nextDue());
}

TEST(AnswerFault, AFloodEndsAtItsLimit) {
    AnswerFault f;
    f.setFloodLimit(10000);
    f.arm(Fault::Flood);
    f.shape("CMD", kAnswer);
    std::size_t total = 0;
    while (f.flooding()) total += f.floodChunk(4096).size();
    EXPECT_EQ(total, 10000u);
}

TEST(AnswerFault, ArmsFromTheSimulatorsOption) {
    AnswerFault f;
    f.armFromOption("noise:1030:2");
    EXPECT_EQ(f.shape("1030", kAnswer).now, kAnswer);
    EXPECT_EQ(f.shape("x1030", kAnswer).now, "X");
    f.armFromOption("noise-beside:PAY");
    EXPECT_EQ(f.shape("PAY", kAnswer).now, std::string(kBesideNoise) + kAnswer + std::string(kBesideNoise));
    EXPECT_THROW(f.armFromOption("sideways"), std::invalid_argument);
    EXPECT_THROW(f.armFromOption("late:PAY:many"), std::invalid_argument);
}

// A register away: from the chosen command on it answers nothing at all, whatever the command,
// for its while; answers it held before then still come when due, and once back it answers
// again, late where it is slow. Each step is a command shaped at its time, or (no command)
// what falls due by then.
TEST(AnswerFault, AwayAnswersNothingFromTheChosenCommandForItsWhile) {
    struct Step {
        const char* command;  // nullptr: what due() gives at `atMs`
        int atMs;
        std::string out;
    };
    struct Case {
        const char* late;  // --late, "" for none
        const char* away;  // --away
        std::vector<Step> steps;
    } cases[] = {
        {"", "1000:CHECK:2",
         {{"CHECK 1", 0, kAnswer}, {"SALE", 10, kAnswer}, {"CHECK 2", 20, ""}, {"SALE", 500, ""},
          {"CHECK 3", 1019, ""}, {"CHECK 4", 1020, kAnswer}, {"SALE", 5000, kAnswer}}},
        {"", "1000", {{"SALE", 0, ""}, {"PAY", 999, ""}, {"PAY", 1000, kAnswer}}},
        {"300", "1000:CHECK",
         {{"SALE", 0, ""}, {"CHECK", 100, ""}, {nullptr, 299, ""}, {nullptr, 300, kAnswer}, {"CHECK", 600, ""},
          {nullptr, 1099, ""}, {"CHECK", 1100, ""}, {nullptr, 1399, ""}, {nullptr, 1400, kAnswer}}},
        // Lateness that starts at a command the register was away for starts there all the same.
        {"300:CHECK", "1000:CHECK", {{"CHECK", 0, ""}, {"SALE", 1000, ""}, {nullptr, 1300, kAnswer}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.late) + " " + c.away);
        AnswerFault f;
        if (*c.late) f.answerLateFromOption(c.late);
        f.awayFromOption(c.away);
        EXPECT_FALSE(f.wentAway());
        const auto t0 = AnswerFault::Clock::now();
        for (const Step& step : c.steps) {
            const auto at = t0 + std::chrono::milliseconds(step.atMs);
            if (step.command)
                EXPECT_EQ(f.shape(step.command, kAnswer, at).now, step.out) << step.command << " at " << step.atMs;
            else
                EXPECT_EQ(f.due(at), step.out) << "due at " << step.atMs;
        }
        EXPECT_TRUE(f.wentAway());
    }
    for (const char* wrong : {"", "x", "0:CHECK", "600001", "100:CHECK:many", "100:CHECK:0", "100:CHECK:"}) {
        AnswerFault f;
        EXPECT_THROW(f.awayFromOption(wrong), std::invalid_argument) << wrong;
    }
}

// A register that asks for time does so while it is away too, in place of silence: its bytes
// every while from the command that sent it away on, as long as they come before it is back,
// and no answer to any command meanwhile; once back it answers again, late where it is slow,
// asking for time while such an answer is held as before.
TEST(AnswerFault, AwayARegisterThatAsksForTimeAsksAllTheWhile) {
    AnswerFault f;
    f.answerLateFromOption("300");
    f.askForTimeEvery(400ms, "~");
    f.awayFromOption("1000:CHECK:2");
    const auto t0 = AnswerFault::Clock::now();
    const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    EXPECT_EQ(f.shape("CHECK 1", kAnswer, at(0)).now, "");
    EXPECT_EQ(f.due(at(300)), kAnswer);
    EXPECT_EQ(f.shape("CHECK 2", kAnswer, at(500)).now, "");
    EXPECT_EQ(f.due(at(899)), "");
    EXPECT_EQ(f.due(at(900)), "~");
    EXPECT_EQ(f.shape("SALE", kAnswer, at(1000)).now, "");
    EXPECT_EQ(f.due(at(1300)), "~");
    // Back at 1500: the ask due then is not sent, nor any answer to what came while away.
    EXPECT_EQ(f.due(at(1500)), "");
    EXPECT_FALSE(f.nextDue());
    EXPECT_EQ(f.timesAskedForTime(), 2);
    EXPECT_EQ(f.shape("CHECK 3", kAnswer, at(2000)).now, "");
    EXPECT_EQ(f.due(at(2300)), kAnswer);
    EXPECT_EQ(f.timesAskedForTime(), 2);
}

// The register's own answers are the simulator's to build: the switch only says which command
// gets one, leaves every answer as it is, and is armed by hand only where the simulator gives it.
TEST(AnswerFault, PaperOutAndARefusalNameTheCommandThatGetsThem) {
    struct Case {
        const char* option;
        Fault fault;
    } cases[] = {{"paper-out:PAY:2", Fault::PaperOut}, {"refuse:PAY:2", Fault::Refuse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        AnswerFault f;
        EXPECT_THROW(f.armFromOption(c.option), std::invalid_argument);
        f.gives({Fault::PaperOut, Fault::Refuse});
        f.armFromOption(c.option);
        EXPECT_EQ(f.registerAnswer("SALE"), std::nullopt);
        EXPECT_EQ(f.shape("PAY 1", kAnswer).now, kAnswer);
        EXPECT_EQ(f.registerAnswer("PAY 1"), std::nullopt);
        EXPECT_FALSE(f.fired());
        // A command that cannot get this answer does not count towards it.
        EXPECT_EQ(f.registerAnswer("PAY 2", {}), std::nullopt);
        EXPECT_EQ(f.registerAnswer("PAY 2"), c.fault);
        EXPECT_TRUE(f.fired());
        EXPECT_EQ(f.shape("PAY 2", kAnswer).now, kAnswer);
        EXPECT_EQ(f.registerAnswer("PAY 3"), std::nullopt);
    }
    AnswerFault refusing;
    refusing.gives({Fault::Refuse});
    EXPECT_THROW(refusing.armFromOption("paper-out"), std::invalid_argument);
    EXPECT_NO_THROW(refusing.armFromOption("refuse"));
}

}  // namespace
}  // namespace q2::test
