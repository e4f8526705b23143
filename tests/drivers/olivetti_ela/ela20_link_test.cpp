// Every way an ELA 2.0 exchange ends, against the register on a pty and on the fake clock:
// replies with and without ACK, in pieces, after XON or XOFF, with bytes after the ETX, NAKs,
// an unlisted first character, another echo, the statuses, a line that echoes, silence over
// the three windows, XOFF restarting a window within the exchange's limit, replies too short
// to read, frames that cannot be built, stale input, and a port that is missing, closed or
// gone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_ela/ela20_bench.h"
#include "drivers/olivetti_ela/ela20_link.h"
#include "platform/serial_control.h"

namespace q2 {
namespace {

using test::Ela20Bench;
using test::OlivettiAnswer;
using Kind = OlivettiAnswer::Kind;
using Frames = std::vector<std::string>;
using olivetti::ela20::Link;

const std::string XON(1, '\x11');
const std::string XOFF(1, '\x13');
const std::string kNoise = std::string(test::kBesideNoise);
constexpr std::int64_t kThreeWindows = Link::kFinestre * Link::kFinestraMs;

struct Exchange {
    const char* name;
    OlivettiAnswer answer;
    std::int32_t result;
    int framesWritten;
    std::int64_t elapsedMs;  // on the fake clock
    // On a line that echoes: our frame comes back ahead of the reply, our ACK after it.
    bool echoes = false;
};

TEST(Ela20Link, EndsEachExchangeAsTheRegisterAnswers) {
    const Exchange cases[] = {
        {"ACK and reply together", OlivettiAnswer::status("0"), 0, 1, 0},
        {"ACK, then the reply", OlivettiAnswer::status("0").as(Kind::AckThenReply), 0, 1, 0},
        {"reply without ACK", OlivettiAnswer::status("0").as(Kind::ReplyWithoutAck), 0, 1, 0},
        {"reply in pieces", OlivettiAnswer::status("0").inPieces(5), 0, 1, 0},
        {"XON first", OlivettiAnswer::status("0").first(XON), 0, 1, 0},
        {"XOFF first", OlivettiAnswer::status("0").first(XOFF), 0, 1, 0},
        {"bytes after the ETX", OlivettiAnswer::status("0").then("\x03zz"), 0, 1, 0},
        {"empty status", OlivettiAnswer::status(""), 0, 1, 0},
        {"key in local position", OlivettiAnswer::status("999"), 2, 1, 0},
        {"error status 41", OlivettiAnswer::status("41"), 1, 1, 0},
        {"echo 1301 for 1300", OlivettiAnswer::status("0").withEcho("1301"), 10, 1, 0},
        // Bytes that are none of the link's marks are a noisy line's: the frame beside them is
        // judged; nothing but such bytes is no reply once the windows are over.
        {"noise before and after the reply", OlivettiAnswer::status("0").first(kNoise).then(kNoise), 0, 1, 0},
        {"an unlisted byte before the reply", OlivettiAnswer::status("0").first("A"), 0, 1, 0},
        {"noise before an error status", OlivettiAnswer::status("41").first(kNoise + XON), 1, 1, 0},
        {"nothing but an ETX", OlivettiAnswer::rawBytes("\x03"), 10, 1, kThreeWindows},
        {"nothing but noise", OlivettiAnswer::rawBytes(kNoise), 10, 1, kThreeWindows},
        // The frame is written once; only a NAK has it written again.
        {"silence", OlivettiAnswer::of(Kind::Silence), 60, 1, kThreeWindows},
        {"ACK, then silence", OlivettiAnswer::of(Kind::AckOnly), 60, 1, kThreeWindows},
        // Our own request handed back is no reply to it: the register's is judged.
        {"reply on a line that echoes", OlivettiAnswer::status("0"), 0, 1, 0, true},
        {"empty status on a line that echoes", OlivettiAnswer::status(""), 0, 1, 0, true},
        {"error status on a line that echoes", OlivettiAnswer::status("41"), 1, 1, 0, true},
        {"silence on a line that echoes", OlivettiAnswer::of(Kind::Silence), 60, 1, kThreeWindows, true},
    };
    for (const Exchange& c : cases) {
        SCOPED_TRACE(c.name);
        Ela20Bench b;
        if (c.echoes) b.sim.faults.arm(test::Fault::Echo);
        b.sim.on("1300", c.answer);
        const std::int64_t start = b.now();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), c.result);
        EXPECT_EQ(b.sent(), Frames(static_cast<std::size_t>(c.framesWritten), "1300"));
        EXPECT_EQ(b.now() - start, c.elapsedMs);
        b.t.pump.doEvents();
        // Every complete reply got exactly one ACK, and nothing else was acknowledged.
        EXPECT_EQ(b.sim.repliesAwaitingAck, 0);
        EXPECT_EQ(b.sim.extraAcks, 0);
    }
}

TEST(Ela20Link, ANakHasTheSameFrameWrittenAgainWithinTheWindows) {
    Ela20Bench b;
    b.sim.on("1302", OlivettiAnswer::of(Kind::Nak), 2);
    EXPECT_EQ(b.reg.GetSerialNo(), "72MU1234567");
    ASSERT_EQ(b.sim.frames.size(), 3u);
    for (const auto& f : b.sim.frames) EXPECT_EQ(f.raw, b.sim.frames[0].raw);
    EXPECT_EQ(b.sent(), (Frames{"1302|1", "1302|1", "1302|1"}));

    // A NAK does not restart the window: NAKs after 1 s and 2 s, then silence, end with the
    // third window at 9 s.
    b.clear();
    b.sim.on("1302", OlivettiAnswer::of(Kind::Nak).pausing(1000), 2);
    b.sim.on("1302", OlivettiAnswer::of(Kind::Silence));
    const std::int64_t start = b.now();
    EXPECT_EQ(b.reg.GetSerialNo(), "");
    EXPECT_EQ(b.sent().size(), 3u);
    EXPECT_EQ(b.now() - start, kThreeWindows);
}

// A NAK the line made of a byte just ahead of the register's ACK and reply, or after its ACK,
// is no refusal: the register took the frame, and the frame goes once. A NAK that no ACK went
// before and nothing of the register's follows within a few bytes' time has it written again.
TEST(Ela20Link, WhatFollowsANakDecidesWhetherTheFrameGoesAgain) {
    const std::string NAK(1, '\x15');
    const std::string ACK(1, '\x06');
    struct Case {
        const char* name;
        OlivettiAnswer answer;
        int times;  // of the scripted answer; the register answers the rest normally
        std::int32_t result;
        int framesWritten;
    };
    const Case cases[] = {
        {"a NAK just ahead of the ACK and the reply", OlivettiAnswer::status("0").justAhead(NAK), 1, 0, 1},
        {"a NAK, then the ACK and the reply", OlivettiAnswer::status("0").first(NAK), 1, 0, 1},
        {"a NAK, then the reply alone", OlivettiAnswer::status("0").as(Kind::ReplyWithoutAck).first(NAK), 1, 0, 1},
        {"a NAK and noise, then the ACK and the reply", OlivettiAnswer::status("0").first(NAK + kNoise), 1, 0, 1},
        {"a NAK just ahead of an error status", OlivettiAnswer::status("41").justAhead(NAK), 1, 1, 1},
        // The register's ACK came first: it took the frame, whatever follows.
        {"the ACK, a NAK, then the reply", OlivettiAnswer::status("0").as(Kind::ReplyWithoutAck).first(ACK + NAK), 1, 0, 1},
        {"the ACK, a NAK, then nothing", OlivettiAnswer::of(Kind::Silence).first(ACK + NAK), 1, 60, 1},
        {"a NAK alone", OlivettiAnswer::of(Kind::Nak), 1, 0, 2},
        {"a NAK and noise alone", OlivettiAnswer::rawBytes(NAK + kNoise), 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela20Bench b;
        // The pty hands over the simulator's next write on the system's time: the wait after
        // a NAK gives it that time before the fake clock moves on.
        b.t.clock.realGraceMs = 50;
        b.sim.on("1341", c.answer, c.times);
        EXPECT_EQ(b.reg.InviaRiga(1, test::eur(2.5), 1, "ACQUA", {}, 0), c.result);
        EXPECT_EQ(b.sent().size(), static_cast<std::size_t>(c.framesWritten));
        b.t.pump.doEvents();
        EXPECT_EQ(b.sim.repliesAwaitingAck, 0);
        EXPECT_EQ(b.sim.extraAcks, 0);
    }
}

TEST(Ela20Link, AnXoffRestartsTheWindowWithinTenTimesTheExchange) {
    struct Case {
        const char* name;
        OlivettiAnswer answer;
        std::int64_t elapsedMs;
    };
    const Case cases[] = {
        // XOFF after 2.5 s: the first window ends 3 s later, then two more.
        {"XOFF, then silence", OlivettiAnswer::of(Kind::Silence).first(XOFF).pausing(2500), 2500 + kThreeWindows},
        {"XON changes nothing", OlivettiAnswer::of(Kind::Silence).first(XON).pausing(2500), kThreeWindows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela20Bench b;
        b.sim.on("1300", c.answer, 1);
        const std::int64_t start = b.now();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
        EXPECT_EQ(b.now() - start, c.elapsedMs);
    }

    // A register that keeps sending XOFF never holds the exchange past ten times its length.
    Ela20Bench b;
    b.sim.on("1300", OlivettiAnswer::rawBytes(std::string(60, '\x13')).inPieces(60).pausing(2900), 1);
    const std::int64_t start = b.now();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    EXPECT_GE(b.now() - start, Link::kLimiteMs);
    EXPECT_LT(b.now() - start, Link::kLimiteMs + 2900);
    EXPECT_EQ(Link::kLimiteMs, 90000);
    EXPECT_EQ(b.sent().size(), 1u);
}

TEST(Ela20Link, AReplyThatCannotBeReadIsAnErrorAfterItsAck) {
    const std::pair<const char*, std::string> cases[] = {
        {"six characters: no body", "\x06\x02" "0000\x03"},
        {"a length character below the blank", std::string("\x06\x02$1300\x1F" "00000\x03")},
    };
    for (const auto& [name, raw] : cases) {
        SCOPED_TRACE(name);
        Ela20Bench b;
        b.sim.on("1300", OlivettiAnswer::rawBytes(raw));
        try {
            b.reg.VerificaRegistratoreConnesso();
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), errnum::InvalidCall);
        }
        b.t.pump.doEvents();
        EXPECT_EQ(b.sim.acks, 1);
    }
}

TEST(Ela20Link, AFrameThatCannotBeBuiltSendsNothing) {
    Ela20Bench b;
    // Longer than a field holds: invalid values.
    EXPECT_EQ(b.reg.InviaTesto(std::string(224, 'A')), 310);
    // A sum above the register's signed 16-bit reckoning: an error that ends the operation.
    try {
        b.reg.InviaTesto(std::string(200, '\xFF'));
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), errnum::Overflow);
    }
    EXPECT_TRUE(b.sent().empty());
    EXPECT_EQ(b.reg.InviaTesto(std::string(223, 'A')), 0);
    EXPECT_EQ(b.sent().size(), 1u);
}

TEST(Ela20Link, StaleInputIsDroppedBeforeTheFrame) {
    for (bool delivered : {false, true}) {
        SCOPED_TRACE(delivered ? "already received" : "still on the line");
        Ela20Bench b;
        b.sim.inject("\x06\x02$1302!0 +99XX0000000" "0000\x03old");
        // The receive event may have taken it already, or it may still wait on the port.
        if (delivered) b.t.pump.doEvents();
        EXPECT_EQ(b.reg.GetSerialNo(), "72MU1234567");
        EXPECT_EQ(b.sent(), (Frames{"1302|1"}));
    }
}

// Without a port the command is an error; a port that is not open is the line lost.
TEST(Ela20Link, WithoutAWorkingPortTheCommandIsAnError) {
    Ela20Bench b;
    b.driver().setCommObj(nullptr);
    EXPECT_THROW(b.driver().VerificaRegistratoreConnesso(), RunError);
    b.driver().setCommObj(&b.comm);
    b.comm.setPortOpen(false);
    EXPECT_EQ(b.driver().VerificaRegistratoreConnesso(), codice::Connessione);
    EXPECT_TRUE(b.sent().empty());
}

// A line whose device goes away once the frame is written: the receive event meets the
// failure, and the command that waits ends with it instead of waiting out its windows.
class LineThatFails : public SerialControl {
public:
    using SerialControl::SerialControl;
    std::string Ingresso() override {
        if (gone) throw RunError(commerr::ReadError, "Error reading comm device: device hung up");
        return "";
    }
    void Uscita(const std::string&) override { gone = true; }
    std::int16_t EventoComm() const override { return 2; }
    bool gone = false;
};

TEST(Ela20Link, AFailureMetByTheReceiveEventEndsTheCommand) {
    test::TestContext t;
    LineThatFails line(t.ctx.iniPath(), t.clock);
    Link link(t.ctx);
    link.setPort(&line);
    const int poller = t.pump.add([&] {
        if (line.gone && line.OnComm) line.OnComm();
    });
    // The line, not the register, failed.
    EXPECT_EQ(link.InviaComando("1300", 0), codice::Connessione);
    EXPECT_LT(t.clock.monotonicMs() - 1'000'000, kThreeWindows);
    t.pump.remove(poller);
    link.setPort(nullptr);
    EXPECT_FALSE(line.OnComm);
}

}  // namespace
}  // namespace q2
