// The Epson serial link against the printer simulator on a pty: every way an exchange can
// end, with its result code, MsgRisultato and what went over the line.
#include "drivers/epson/link.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/ini.h"
#include "drivers/epson/epson_serial_sim.h"
#include "drivers/epson/protocol.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::epson {
namespace {

using test::EpsonAnswer;
using Kind = EpsonAnswer::Kind;

class EpsonLinkTest : public ::testing::TestWithParam<std::size_t> {
protected:
    EpsonLinkTest()
        : sim(t.pump, GetParam()),
          comm((t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n"), t.ctx.iniPath()),
               t.clock),
          link(t.ctx, GetParam()) {
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setHandshaking(2);
        comm.setPortOpen(true);
        link.setPort(&comm);
        link.timing = LinkTiming{10, 3, 0};
    }
    ~EpsonLinkTest() override { t.pump.remove(poller); }

    std::int32_t send() { return link.InviaComando("1", "074", "01"); }
    std::size_t position() const { return GetParam(); }
    // A new case: the simulator takes what the last exchange left on the line, forgets it and
    // what it recorded, and gives `answer` to the next command.
    void nextAnswer(const EpsonAnswer& answer) {
        t.pump.doEvents();
        sim.clearScripts();
        sim.discardPending();
        sim.clearRecord();
        sim.on("1074", answer);
    }

    test::TestContext t;
    test::EpsonSerialSim sim;
    SerialControl comm;
    Link link;
    int poller = 0;
};

INSTANTIATE_TEST_SUITE_P(BothClasses, EpsonLinkTest, ::testing::Values(std::size_t{8}, std::size_t{10}),
                         [](const auto& info) { return info.param == 8 ? "clsEpsonFP" : "EPSON_RT_RS232"; });

TEST_P(EpsonLinkTest, RepliesAreAcceptedHoweverTheyArrive) {
    struct Case {
        const char* name;
        EpsonAnswer answer;
    };
    const std::string body = test::EpsonSerialSim::replyWith({{11, "ABCDEF"}});
    const Case cases[] = {
        {"ack and reply in one piece", EpsonAnswer::reply(body)},
        {"in pieces", EpsonAnswer::reply(body).inPieces(7)},
        {"reply without ack", [&] { auto a = EpsonAnswer::reply(body); a.kind = Kind::ReplyWithoutAck; return a; }()},
        {"ack behind line noise", EpsonAnswer::reply(body).afterNoise("\xFFz")},
        {"noise and pieces", EpsonAnswer::reply(body).afterNoise(std::string("\x00\x00", 2)).inPieces(3)},
        {"two naks first", EpsonAnswer::reply(body).withNaks(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearScripts();
        sim.clearRecord();
        sim.on("1074", c.answer);
        t.ctx.MsgRisultato = "prima";
        EXPECT_EQ(send(), 0);
        EXPECT_EQ(link.BufferRicezione(), STX + body);
        EXPECT_EQ(replyField(link.BufferRicezione(), 11, 6), "ABCDEF");
        EXPECT_EQ(link.StatoLink(), Link::Stato::FrameRicevuto);
        // The link never clears the message of an earlier outcome.
        EXPECT_EQ(t.ctx.MsgRisultato, "prima");
        // Each NAK is acknowledged, then the reply; the same frame goes each time.
        const std::size_t sends = static_cast<std::size_t>(c.answer.naks) + 1;
        ASSERT_EQ(sim.frames.size(), sends);
        for (const auto& f : sim.frames) {
            EXPECT_EQ(f.raw, sim.frames.front().raw);
            EXPECT_TRUE(f.checksumOk);
        }
        t.pump.doEvents();  // let the simulator take the last ACK
        EXPECT_EQ(sim.acks, static_cast<int>(sends));
    }
}

TEST_P(EpsonLinkTest, ANakIsAcknowledgedBeforeTheFrameGoesAgain) {
    sim.on("1074", EpsonAnswer::reply().withNaks(1));
    EXPECT_EQ(send(), 0);
    t.pump.doEvents();
    ASSERT_EQ(sim.events.size(), 5u);
    EXPECT_EQ(sim.events[0], "frame 107401");
    EXPECT_EQ(sim.events[1], "sent NAK");
    EXPECT_EQ(sim.events[2], "ack");
    EXPECT_EQ(sim.events[3], "frame 107401");
    EXPECT_EQ(sim.events[4], "ack");
    EXPECT_EQ(sim.frames[0].sequence, "01");
    EXPECT_EQ(sim.frames[1].sequence, "01");
}

TEST_P(EpsonLinkTest, FailedExchanges) {
    struct Case {
        const char* name;
        EpsonAnswer answer;
        std::int16_t maxRetry;
        std::int32_t result;
        const char* message;  // nullptr: left as it was
        std::size_t sends;
        bool logged;
    };
    const char* const kStato = "Errore su stato interno [01]: contattare assistenza.";
    const Case cases[] = {
        {"silence", EpsonAnswer::of(Kind::Silence), 3, 60, nullptr, 1, false},
        {"ack then silence", EpsonAnswer::of(Kind::AckOnly), 3, 60, nullptr, 1, false},
        {"nak every time", EpsonAnswer::reply().withNaks(100), 3, 1, "status scorretto", 4, false},
        {"nak every time, maxretry 1", EpsonAnswer::reply().withNaks(100), 1, 1, "status scorretto", 2, false},
        {"ack then ack", EpsonAnswer::of(Kind::AckThenAck), 3, 1, kStato, 1, true},
        {"ack then naks", EpsonAnswer::of(Kind::AckThenNak), 3, 1, kStato, 1, true},
        {"etx without stx", EpsonAnswer::rawBytes("\x06zz\x03"), 3, 10, nullptr, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextAnswer(c.answer);
        link.timing.maxRetry = c.maxRetry;
        t.ctx.MsgRisultato = "prima";
        const std::string logBefore = t.logText();
        EXPECT_EQ(send(), c.result);
        EXPECT_EQ(t.ctx.MsgRisultato, c.message ? c.message : "prima");
        EXPECT_EQ(sim.frames.size(), c.sends);
        const std::string logged = t.logText().substr(logBefore.size());
        EXPECT_EQ(logged.find(std::string("InviaComando ERRORE: ") + kStato) != std::string::npos, c.logged);
        if (c.result == 10) {
            EXPECT_EQ(link.BufferRicezione(), "");
            t.pump.doEvents();
            EXPECT_EQ(sim.acks, 1);  // the unreadable reply is acknowledged all the same
        }
        // Whatever was left on the line does not spoil the next exchange.
        sim.clearScripts();
        EXPECT_EQ(send(), 0);
    }
}

// A line that echoes every byte we write (a half-duplex adapter): our frame comes back ahead
// of the printer's answer, our ACKs after its replies and to its NAKs. What we wrote is never
// the answer: taken as the reply, the frame's echo answered 0 for a printer that was silent
// or refused the command. Each command is judged by the printer's own answer, as on a clean line.
TEST_P(EpsonLinkTest, AnEchoOfWhatWeWroteIsNoAnswer) {
    struct Case {
        const char* name;
        EpsonAnswer answer;
        std::int32_t result;
        std::size_t sends;
    };
    const std::string body = test::EpsonSerialSim::replyWith({{11, "ABCDEF"}});
    const Case cases[] = {
        {"reply", EpsonAnswer::reply(body), 0, 1},
        {"reply in pieces", EpsonAnswer::reply(body).inPieces(5), 0, 1},
        {"a nak first", EpsonAnswer::reply(body).withNaks(1), 0, 2},
        {"silence", EpsonAnswer::of(Kind::Silence), 60, 1},
        {"ack then silence", EpsonAnswer::of(Kind::AckOnly), 60, 1},
        {"refused", EpsonAnswer::error("11"), 20, 1},
        {"reply again", EpsonAnswer::reply(body), 0, 1},
    };
    sim.faults.arm(test::Fault::Echo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextAnswer(c.answer);
        EXPECT_EQ(send(), c.result);
        EXPECT_TRUE(sim.faults.fired());
        EXPECT_EQ(sim.frames.size(), c.sends);
        if (c.result == 0) {
            EXPECT_EQ(link.BufferRicezione(), STX + body);
        }
        // Each NAK and each reply acknowledged once, nothing more.
        t.pump.doEvents();
        EXPECT_EQ(sim.acks, c.result == 60 ? 0 : static_cast<int>(c.sends));
    }
}

TEST_P(EpsonLinkTest, ErrorRepliesGiveTheTableResultAndMessage) {
    struct Case {
        const char* code;
        std::int32_t result;
        const char* message;
    };
    const Case cases[] = {
        {"01", 0, "Verificare carta"},
        {"02", 0, "Verificare carta"},
        {"03", 1, "Stampante Off-line"},
        {"09", 1, "Data non valida"},
        {"11", 20, "Errore di sequenza"},
        {"13", 310, "Valore errato"},
        {"14", 300, "Macchina non ancora immatricolata"},
        {"19", 310, "Scritte non valide"},
        {"42", 1, "Errore 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        sim.clearScripts();
        sim.on("1074", EpsonAnswer::error(c.code));
        t.ctx.MsgRisultato.clear();
        EXPECT_EQ(send(), c.result);
        EXPECT_EQ(t.ctx.MsgRisultato, c.message);
        EXPECT_TRUE(isErrorReply(link.BufferRicezione()));
    }

    // The message of an unlisted code names the code where this class reads it, not the
    // characters of the other class.
    sim.clearScripts();
    sim.on("1074", EpsonAnswer::reply(test::EpsonSerialSim::replyWith({{5, "ERR"}, {8, "42"}, {10, "77"}})));
    EXPECT_EQ(send(), 1);
    EXPECT_EQ(t.ctx.MsgRisultato, position() == 8 ? "Errore 42" : "Errore 77");
}

TEST_P(EpsonLinkTest, TimeOutIsMeasuredOnMonotonicTime) {
    sim.on("1074", EpsonAnswer::of(Kind::Silence));
    // The wall clock jumping back must neither end nor stretch the wait.
    const int jumper = t.pump.add([this] { t.clock.setSecondsSinceMidnight(1.0); });
    const std::int64_t start = t.clock.monotonic;
    EXPECT_EQ(send(), 60);
    const std::int64_t elapsed = t.clock.monotonic - start;
    EXPECT_GT(elapsed, 10'000);
    EXPECT_LE(elapsed, 11'000);
    t.pump.remove(jumper);

    link.timing.timeoutSeconds = 1;
    const std::int64_t start2 = t.clock.monotonic;
    EXPECT_EQ(send(), 60);
    EXPECT_GT(t.clock.monotonic - start2, 1'000);
    EXPECT_LE(t.clock.monotonic - start2, 2'000);
}

TEST_P(EpsonLinkTest, PauseBeforeEachCommand) {
    link.timing.interMessageDelay = 25;
    const std::int64_t start = t.clock.monotonic;
    int pollsBeforeFrame = 0;
    const int counter = t.pump.add([&] {
        if (sim.frames.empty()) ++pollsBeforeFrame;
    });
    EXPECT_EQ(send(), 0);
    t.pump.remove(counter);
    EXPECT_GE(t.clock.monotonic - start, 250);
    EXPECT_GE(pollsBeforeFrame, 1);  // the pause yields
}

TEST_P(EpsonLinkTest, LateBytesOfAnEarlierExchangeAreDiscarded) {
    // A stray ACK and a whole stale reply wait on the line; the printer then stays silent.
    sim.inject("\x06\x02" "stale\x03");
    sim.on("1074", EpsonAnswer::of(Kind::Silence));
    link.timing.timeoutSeconds = 1;
    EXPECT_EQ(send(), 60);
}

TEST_P(EpsonLinkTest, SequenceNumbersRunFromOneToNinetyNine) {
    link.timing.timeoutSeconds = 1;
    for (int i = 0; i < 100; ++i) send();
    ASSERT_EQ(sim.frames.size(), 100u);
    EXPECT_EQ(sim.frames[0].sequence, "01");
    EXPECT_EQ(sim.frames[98].sequence, "99");
    EXPECT_EQ(sim.frames[99].sequence, "01");
    for (const auto& f : sim.frames) EXPECT_TRUE(f.checksumOk) << f.raw;
}

TEST_P(EpsonLinkTest, LongFramesGoOutWithTheirChecksum) {
    const std::string dati = "011" + std::string(400, 'z');
    EXPECT_EQ(link.InviaComando("1", "064", dati), 0);
    ASSERT_EQ(sim.frames.size(), 1u);
    EXPECT_TRUE(sim.frames[0].checksumOk);
    EXPECT_EQ(sim.frames[0].dati, dati);
    EXPECT_EQ(sim.frames[0].raw, buildFrame(1, "1", "064", dati));
}

// Without a port, or with one not open, the command is an internal error, and nothing of it
// left: no switch may pass it over.
TEST_P(EpsonLinkTest, PortFailuresBecomeAnInternalError) {
    struct Case {
        const char* name;
        bool closed;  // else: no port at all
    };
    for (const Case c : {Case{"closed port", true}, Case{"no port", false}}) {
        SCOPED_TRACE(c.name);
        if (c.closed) {
            comm.setPortOpen(false);
        } else {
            link.setPort(nullptr);
        }
        const std::string logBefore = t.logText();
        const std::string& msg = t.ctx.MsgRisultato;
        t.ctx.delivery.reset();
        EXPECT_EQ(send(), 1);
        EXPECT_TRUE(t.ctx.delivery.notSent());
        EXPECT_EQ(msg.rfind("Errore interno: ", 0), 0u) << msg;
        EXPECT_EQ(msg.substr(msg.size() - 23), ". Contattare assistenza");
        const std::string descrizione = msg.substr(16, msg.size() - 16 - 23);
        EXPECT_NE(t.logText().substr(logBefore.size()).find("InviaComando ERRORE: " + descrizione), std::string::npos);
        EXPECT_TRUE(sim.frames.empty());
        if (!comm.PortOpen()) comm.setPortOpen(true);
        link.setPort(&comm);
    }
}

TEST_P(EpsonLinkTest, TracesShowEachDirection) {
    t.ctx.CfgDebug = true;
    sim.on("1074", EpsonAnswer::reply().withNaks(1));
    EXPECT_EQ(send(), 0);
    const std::string log = t.logText();
    const std::vector<std::string> sent = RigheDumpHex(buildFrame(1, "1", "074", "01"), false);
    EXPECT_NE(log.find("invio..."), std::string::npos);
    EXPECT_NE(log.find(sent.front()), std::string::npos);
    EXPECT_NE(log.find("ricevuto..."), std::string::npos);
    EXPECT_NE(log.find(RigheDumpHex(std::string(1, NAK), true).front()), std::string::npos);
    EXPECT_NE(log.find("Rx"), std::string::npos);
}

TEST_P(EpsonLinkTest, TheReceiveEventClassifiesToo) {
    // With a receive threshold the control raises OnComm while the link waits; the event
    // reads and classifies what came, as the wait itself would.
    comm.setRThreshold(1);
    int events = 0;
    comm.OnComm = [&] {
        ++events;
        link.mvarCommObj_OnComm();
    };
    sim.on("1074", EpsonAnswer::reply().inPieces(4));
    EXPECT_EQ(send(), 0);
    EXPECT_GE(events, 1);
    EXPECT_EQ(link.BufferRicezione().substr(0, 1), std::string(1, STX));
    link.setPort(nullptr);
    EXPECT_FALSE(static_cast<bool>(comm.OnComm));
    link.setPort(&comm);
    EXPECT_TRUE(static_cast<bool>(comm.OnComm));
}

}  // namespace
}  // namespace q2::epson
