// The PRINTF link against the register simulator: every way an exchange ends, over the
// serial control (models 34 and 22) and over TCP (model 41), on the fake clock.
#include "drivers/rch/printf_link.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/rch/printf_sim.h"
#include "drivers/rch/protocol.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"
#include "rch_bench.h"
#include "support/test_context.h"

namespace q2::rch {
namespace {

using test::PrintfAnswer;
using test::PrintfEngine;
using Kind = PrintfAnswer::Kind;

class RchSerialLink : public ::testing::Test {
protected:
    RchSerialLink()
        : sim(t.pump),
          comm((t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n"), t.ctx.iniPath()),
               t.clock),
          transport(t.ctx),
          link(t.ctx, transport, LinkPolicy{}) {
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setRThreshold(1);
        comm.setPortOpen(true);
        transport.setPort(&comm);
        link.senzaOperatore = [this] { return silent; };
    }
    ~RchSerialLink() override {
        t.pump.remove(poller);
        EXPECT_TRUE(t.ui.allAnswered());
    }

    std::int32_t send(const std::string& body = "K") { return link.InviaComando(kComando, body); }
    void settle() { t.pump.doEvents(); }

    test::TestContext t;
    test::PrintfPtySim sim;
    SerialControl comm;
    SerialTransport transport;
    PrintfLink link;
    bool silent = false;
    int poller = 0;
};

TEST_F(RchSerialLink, AnswersAreAcceptedHoweverTheyArrive) {
    struct Case {
        const char* name;
        PrintfAnswer answer;
        std::size_t sends;
        std::string body;
    };
    const Case cases[] = {
        {"ack and frame", PrintfAnswer{}, 1, "O00000000"},
        {"in pieces", PrintfAnswer{}.inPieces(9), 1, "O00000000"},
        {"frame without ack", PrintfAnswer::of(Kind::WithoutAck), 1, "O00000000"},
        {"four naks first", PrintfAnswer{}.withNaks(4), 5, "O00000000"},
        {"a data answer to a query", PrintfAnswer::data("80ERT123456"), 1, "80ERT123456"},
        {"more follows, then the end", PrintfAnswer::of(Kind::MoreThenOk), 1, "O00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.engine.clearScripts();
        sim.engine.clearRecord();
        const bool query = c.answer.kind == Kind::Data;
        sim.engine.on(query ? "</?m" : "K", c.answer, 1);
        EXPECT_EQ(query ? link.InviaComando(kInterrogazione, "</?m") : send(), 0);
        EXPECT_EQ(link.UltimaRisposta(), c.body);
        EXPECT_EQ(link.StatoLink(), 0);
        settle();
        ASSERT_EQ(sim.engine.frames.size(), c.sends);
        for (const auto& f : sim.engine.frames) {
            EXPECT_TRUE(f.valid);
            EXPECT_EQ(f.raw, sim.engine.frames.front().raw);  // a NAK resends the same frame
        }
        EXPECT_EQ(sim.engine.acks, sim.engine.answerFrames);
    }
}

TEST_F(RchSerialLink, FailedExchangesAndTheirTimeOnTheClock) {
    link.TimeOut = 20;
    link.InterPktDelay = 2;
    struct Case {
        const char* name;
        PrintfAnswer answer;
        std::int32_t result;
        std::size_t sends;
        std::int64_t elapsedMs;  // fake time the exchange took
    };
    const Case cases[] = {
        {"silence", PrintfAnswer::of(Kind::Silence), 60, 1, 20000},
        {"five naks", PrintfAnswer{}.withNaks(5), 1, 5, 4 * 200},
        {"a byte that is no answer", PrintfAnswer::of(Kind::Junk), 10, 1, 0},
        {"ack and a frame without end", PrintfAnswer::of(Kind::AckNoEtx), 60, 1, 20000},
        // A further frame has a TimeOut of its own, and its silence is no success.
        {"more follows, then silence", PrintfAnswer::of(Kind::MoreThenSilence), 60, 1, 20000},
        {"EN", PrintfAnswer::error('N'), 1, 1, 0},
        {"EG", PrintfAnswer::error('G'), 1, 1, 0},
        {"ES", PrintfAnswer::error('S'), 1, 1, 0},
        {"EX", PrintfAnswer::error('X'), 1, 1, 0},
        // Only a query is answered with data: a command so answered got another's answer.
        {"a data answer to a command", PrintfAnswer::data("80ERT123456"), 10, 1, 0},
        // No answer of the protocol is this long.
        {"an endless frame", PrintfAnswer::raw("\x06\x02" "01999N" + std::string(5000, 'O')), 10, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.engine.clearScripts();
        sim.engine.clearRecord();
        sim.engine.on("K", c.answer, 1);
        const std::int64_t start = t.clock.monotonic;
        EXPECT_EQ(send(), c.result);
        EXPECT_EQ(t.clock.monotonic - start, c.elapsedMs);
        EXPECT_EQ(link.StatoLink(), 0);
        settle();
        EXPECT_EQ(sim.engine.frames.size(), c.sends);
        // The next command goes normally.
        EXPECT_EQ(send("S"), 0);
    }
}

TEST_F(RchSerialLink, PaperOut) {
    sim.engine.on("K", PrintfAnswer::of(Kind::Paper), 1);
    t.ui.expect("Controllare carta!", IDCANCEL, "rch.paper-out");
    EXPECT_EQ(send(), 30);
    EXPECT_EQ(t.ui.shown.back().buttons, Buttons::RetryCancel);
    EXPECT_EQ(t.ui.shown.back().icon, Icon::Exclamation);

    // Retry waits for the frame the register sends once it has paper again.
    sim.engine.on("K", PrintfAnswer::of(Kind::Paper), 1);
    t.ui.expect("Controllare carta!", IDRETRY);
    t.ui.onBox = [this](const MessageBoxRequest&) { sim.inject(PrintfEngine::answerFrame("O00000000")); };
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(link.UltimaRisposta(), "O00000000");

    // Retry and nothing more: a time-out, not a success with an empty answer.
    t.ui.onBox = nullptr;
    sim.engine.on("K", PrintfAnswer::of(Kind::Paper), 1);
    t.ui.expect("Controllare carta!", IDRETRY);
    EXPECT_EQ(send(), 60);

    // Silent mode asks nothing.
    silent = true;
    sim.engine.on("K", PrintfAnswer::of(Kind::Paper), 1);
    EXPECT_EQ(send(), 30);
    EXPECT_EQ(t.ui.shown.size(), 3u);
}

TEST_F(RchSerialLink, SequenceDigitsAndTheDrain) {
    for (int i = 0; i < 11; ++i) EXPECT_EQ(send(), 0);
    settle();
    std::string digits;
    for (const auto& f : sim.engine.frames) digits += f.sequence;
    EXPECT_EQ(digits, "12345678901");

    // A late answer left on the line is dropped before the next command goes out.
    sim.inject("\x06" + PrintfEngine::answerFrame("EN"));
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(link.UltimaRisposta(), "O00000000");
}

// The line pulled half way through an answer: no connection, at once, and the same for the
// next command on the line that is gone.
TEST_F(RchSerialLink, ALineHungUpIsNoConnectionAtOnce) {
    link.TimeOut = 20;
    sim.engine.faults.arm(test::Fault::Closed, "=K");
    // The register on a thread of its own pulls the line while the link waits on it.
    t.clock.realGraceMs = 50;
    sim.runOnThread();
    const std::int64_t start = t.clock.monotonic;
    EXPECT_EQ(send(), codice::Connessione);
    EXPECT_LT(t.clock.monotonic - start, 1000);
    EXPECT_TRUE(sim.paused([&] { return sim.hungUp(); }));
    EXPECT_EQ(send(), codice::Connessione);
    EXPECT_EQ(link.StatoLink(), 0);
}

TEST_F(RchSerialLink, ATimeOutOfZeroLooksOnce) {
    link.TimeOut = 0;
    const std::int64_t start = t.clock.monotonic;
    EXPECT_EQ(send(), 60);
    EXPECT_EQ(t.clock.monotonic, start);
}

TEST_F(RchSerialLink, TheOndaFrame) {
    PrintfLink onda(t.ctx, transport, LinkPolicy{FrameKind::Onda, true, false});
    test::PrintfPtySim ondaSim(t.pump, true);
    // Frame layout only: the Onda simulator checks it byte for byte.
    EXPECT_EQ(buildFrame('=', "K", 1, FrameKind::Onda), "\x02" "01003N=K 119\x03");
    test::PrintfEngine engine(true);
    const auto out = engine.feed(*buildFrame('=', "R2/$150/*3/(PANE)", 1, FrameKind::Onda));
    ASSERT_EQ(engine.frames.size(), 1u);
    EXPECT_TRUE(engine.frames[0].valid);
    EXPECT_EQ(engine.frames[0].sequence, " 1");
    EXPECT_EQ(engine.frames[0].body, "R2/$150/*3/(PANE)");
    // A PRINTF frame is not an Onda frame.
    test::PrintfEngine strict(true);
    strict.feed(*buildFrame('=', "K", 1));
    EXPECT_FALSE(strict.frames[0].valid);
}

// ---------------------------------------------------------------------------------------
// TCP

TEST(RchTcpLink, ANewConnectionForEveryCommandByDefault) {
    test::RchBench b(test::RchBench::Tcp{});
    // The RT probe at creation is the first frame, with sequence 1.
    ASSERT_EQ(b.sent().size(), 1u);
    b.locked([&] {
        EXPECT_EQ(b.engine.frames[0].lead, '<');
        EXPECT_EQ(b.engine.frames[0].body, "</?i/*3");
        EXPECT_EQ(b.engine.frames[0].sequence, "1");
        return 0;
    });
    EXPECT_TRUE(b.t.ctx.fModoRT);
    EXPECT_EQ(b.driver().TimeOut(), 30);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.tcp->connections(), 4);  // probe, "K", the serial number, the drawer
    EXPECT_EQ(b.driver().Matricola, "80ERT123456");
    b.expectOneAckPerFrame();
}

TEST(RchTcpLink, AKeptConnectionAndOneClosedByTheRegister) {
    test::RchBench b(test::RchBench::Tcp{}, "CRITICALCONNECTION=0\r\n", false, "[34]\r\nTIME_OUT=7\r\n");
    EXPECT_EQ(b.driver().TimeOut(), 7);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.tcp->connections(), 1);
    b.tcp->closeAfterNextAnswer();
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    b.settle();
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.tcp->connections(), 2);
}

TEST(RchTcpLink, ARefusedConnectionSendsNothing) {
    test::RchBench b(test::RchBench::Tcp{});
    const std::int16_t sequenza = b.driver().link().Sequenza();
    b.tcp->refuse();
    b.clear();
    b.t.ctx.delivery.reset();
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 2);
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    EXPECT_EQ(b.driver().link().Sequenza(), sequenza);
    EXPECT_TRUE(b.sent().empty());
}

// The register closes the connection half way through an answer: a failed exchange, the
// time-out's 60, at once.
TEST(RchTcpLink, AConnectionClosedMidAnswerIsATimeOutAtOnce) {
    test::RchBench b(test::RchBench::Tcp{}, "", false, "[34]\r\nTIME_OUT=20\r\n");
    for (const char* comando : {"=C86", "=K"}) {
        SCOPED_TRACE(comando);
        b.locked([&] {
            b.engine.faults.arm(test::Fault::Closed, comando);
            return 0;
        });
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(std::string(comando) == "=K" ? b.reg.VerificaRegistratoreConnesso() : b.reg.InviaAperturaCassetto(),
                  codice::Timeout);
        EXPECT_LT(b.t.clock.monotonic - start, 1000);
    }
    // The next command connects again.
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
}

TEST(RchTcpLink, NaksSilenceAndErrors) {
    test::RchBench b(test::RchBench::Tcp{}, "", false, "[34]\r\nTIME_OUT=2\r\n");
    struct Case {
        const char* name;
        PrintfAnswer answer;
        std::int32_t result;
        std::size_t sends;
    };
    const Case cases[] = {
        {"four naks", PrintfAnswer{}.withNaks(4), 0, 5},
        {"five naks", PrintfAnswer{}.withNaks(5), 1, 5},
        {"silence", PrintfAnswer::of(Kind::Silence), 60, 1},
        {"frame without ack", PrintfAnswer::of(Kind::WithoutAck), 0, 1},
        {"more follows", PrintfAnswer::of(Kind::MoreThenOk), 0, 1},
        {"more follows, then silence", PrintfAnswer::of(Kind::MoreThenSilence), 60, 1},
        {"ack and a frame without end", PrintfAnswer::of(Kind::AckNoEtx), 60, 1},
        {"in pieces", PrintfAnswer{}.inPieces(5), 0, 1},
        {"ES", PrintfAnswer::error('S'), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.clear();
        b.locked([&] {
            b.engine.clearScripts();
            b.engine.on("C86", c.answer, 1);
            return 0;
        });
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), c.result);
        EXPECT_EQ(b.sent().size(), c.sends);
    }
}

}  // namespace
}  // namespace q2::rch
