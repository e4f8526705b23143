// The three Custom links against the printer simulator: every way an exchange can end, with
// its result, MsgRisultato and what went over the line, on the fake clock.
#include "drivers/custom/link.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/custom/custom_port.h"
#include "drivers/custom/custom_sim.h"
#include "drivers/custom/link_event.h"
#include "drivers/custom/link_polled.h"
#include "drivers/custom/link_tcp.h"
#include "drivers/custom/protocol.h"
#include "support/answer_fault.h"
#include "support/fault_outcome.h"
#include "support/test_context.h"

namespace q2::custom {
namespace {

using namespace std::string_literals;
using test::CustomAnswer;
using test::CustomSim;
using Kind = CustomAnswer::Kind;

const std::string kBody = CustomSim::replyWith("1009", {{9, "00"}, {11, "ABCDEF"}});

// The printer on a pty and one of the two serial links on the driver's side.
template <class L>
class SerialLinkTest : public ::testing::Test {
public:
    SerialLinkTest() : sim(t.pump), port(t, sim), link(t.ctx) {
        link.setPort(&port.comm);
        link.timing = LinkTiming{5, 3, 10, 1};
    }
    std::int32_t send(bool fRisposta = true) { return link.InviaComando("1", "009", "", fRisposta); }
    // Lets the simulator take what the last exchange left on the line, and forgets it.
    void fresh() {
        t.pump.doEvents();
        sim.clearScripts();
        sim.clearRecord();
    }

    test::TestContext t;
    CustomSim sim;
    test::CustomPort port;
    L link;
};

using EventLinkTest = SerialLinkTest<EventLink>;
using PolledLinkTest = SerialLinkTest<PolledLink>;

// A reply without its ACK is a reply to model 20, and noise to model 40 (FailedExchanges).
template <class T>
void repliesAreAcceptedHoweverTheyArrive(T& f, bool replyWithoutAck) {
    struct Case {
        const char* name;
        CustomAnswer answer;
    };
    std::vector<Case> cases = {
        {"ack and reply in one write", CustomAnswer::reply(kBody)},
        {"ack and reply in two writes", CustomAnswer::reply(kBody).inPieces(2)},
        {"in many pieces", CustomAnswer::reply(kBody).inPieces(6)},
        {"two naks first", CustomAnswer::reply(kBody).withNaks(2)},
    };
    if (replyWithoutAck) cases.push_back({"reply without ack", CustomAnswer::of(Kind::ReplyWithoutAck)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.fresh();
        f.sim.on("1009", c.answer);
        f.t.ctx.MsgRisultato = "prima";
        EXPECT_EQ(f.send(), 0);
        EXPECT_EQ(f.link.BufferRx(), STX + (c.answer.body.empty() ? f.sim.normalReply("1009", "") : kBody));
        EXPECT_EQ(f.t.ctx.MsgRisultato, "prima");
        f.t.pump.doEvents();
        const auto frames = f.sim.frames();
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.answer.naks + 1));
        for (const auto& fr : frames) EXPECT_EQ(fr.raw, "\x02" "000100946\x03"s);
        // Every NAK and the reply are acknowledged.
        EXPECT_EQ(f.sim.acks(), c.answer.naks + 1);
    }
}

TEST_F(EventLinkTest, RepliesAreAcceptedHoweverTheyArrive) { repliesAreAcceptedHoweverTheyArrive(*this, true); }
TEST_F(PolledLinkTest, RepliesAreAcceptedHoweverTheyArrive) { repliesAreAcceptedHoweverTheyArrive(*this, false); }

struct Failure {
    const char* name;
    CustomAnswer answer;
    std::int32_t result;
    const char* message;  // nullptr: left as it was
    std::size_t sends;
};

template <class T>
void failures(T& f, const std::vector<Failure>& cases) {
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        f.fresh();
        f.sim.on("1009", c.answer);
        f.t.ctx.MsgRisultato = "prima";
        EXPECT_EQ(f.send(), c.result);
        EXPECT_EQ(f.t.ctx.MsgRisultato, c.message ? c.message : "prima");
        EXPECT_EQ(f.sim.commandsOf("1009").size(), c.sends);
        // Whatever was left on the line does not spoil the next exchange.
        f.sim.clearScripts();
        EXPECT_EQ(f.send(), 0);
    }
}

TEST_F(EventLinkTest, FailedExchanges) {
    failures(*this, {
        {"silence", CustomAnswer::of(Kind::Silence), 60, nullptr, 1},
        {"ack then silence", CustomAnswer::of(Kind::AckOnly), 60, nullptr, 1},
        {"nak to every send", CustomAnswer::reply().withNaks(100), 1, "Superato il massimo numero di tentativi", 4},
        {"etx without stx", CustomAnswer::rawBytes("\x06zz\x03"), 10, nullptr, 1},
        {"noise only", CustomAnswer::rawBytes("zz"), 60, nullptr, 1},
        {"ack then nak", CustomAnswer::rawBytes("\x06"), 60, nullptr, 1},
        {"error 03", CustomAnswer::error("03"), 10, "Valore non valido", 1},
        {"error 54", CustomAnswer::error("54"), 70, nullptr, 1},
        {"error 99", CustomAnswer::error("99"), 1, "Errore 99", 1},
    });
}

TEST_F(PolledLinkTest, FailedExchanges) {
    failures(*this, {
        {"silence", CustomAnswer::of(Kind::Silence), 60, nullptr, 1},
        {"ack then silence", CustomAnswer::of(Kind::AckOnly), 60, nullptr, 1},
        {"nak to every send", CustomAnswer::reply().withNaks(100), 1, "Superato il massimo numero di tentativi", 4},
        // Bytes that are no ACK (a reply too, here) leave no answer to the frame.
        {"noise only", CustomAnswer::rawBytes("zz"), 60, "Ricevuti da ECR caratteri anomali", 1},
        {"reply without ack", CustomAnswer::of(Kind::ReplyWithoutAck), 60, "Ricevuti da ECR caratteri anomali", 1},
        {"etx without stx", CustomAnswer::rawBytes("\x06zz\x03"), 60, nullptr, 1},
        {"error 03", CustomAnswer::error("03"), 10, "Valore non valido", 1},
        {"error 54", CustomAnswer::error("54"), 70, nullptr, 1},
        {"error 99", CustomAnswer::error("99"), 1, "Errore 99", 1},
    });
}

TEST_F(EventLinkTest, AnUnusableReplyIsAcknowledgedAndEmptied) {
    sim.on("1009", CustomAnswer::rawBytes("\x06zz\x03"));
    EXPECT_EQ(send(), 10);
    EXPECT_EQ(link.BufferRx(), "");
    t.pump.doEvents();
    EXPECT_EQ(sim.acks(), 1);
}

TEST_F(PolledLinkTest, AnUnusableReplyIsRefusedWithNakAndAwaitedAgain) {
    sim.on("1009", CustomAnswer::rawBytes("\x06zz\x03"));
    EXPECT_EQ(send(), 60);
    t.pump.doEvents();
    const auto events = sim.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "nak"), 1) << ::testing::PrintToString(events);
}

TEST_F(PolledLinkTest, NoiseAheadOfTheAckIsPassedOver) {
    sim.on("1009", CustomAnswer::reply(kBody).afterNoise("\xFFz"));
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(link.BufferRx(), STX + kBody);
}

TEST_F(PolledLinkTest, NoiseAloneIsFlaggedAndStaysAfterASuccess) {
    // Noise the poll reads alone, then the answer to the send after it.
    sim.on("1009", CustomAnswer::rawBytes("zz").withNaks(0), 1);
    sim.on("1009", CustomAnswer::reply(kBody));
    t.ctx.MsgRisultato.clear();
    EXPECT_EQ(send(), 60);
    EXPECT_EQ(t.ctx.MsgRisultato, "Ricevuti da ECR caratteri anomali");
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(t.ctx.MsgRisultato, "Ricevuti da ECR caratteri anomali");
}

template <class T>
void timeOutsLastTheirWholeLength(T& f, std::int64_t shortest, std::int64_t longest) {
    f.sim.on("1009", CustomAnswer::of(Kind::Silence));
    // The wall clock jumping back must neither end nor stretch the wait.
    const int jumper = f.t.pump.add([&f] { f.t.clock.setSecondsSinceMidnight(1.0); });
    const std::int64_t start = f.t.clock.monotonic;
    EXPECT_EQ(f.send(), 60);
    const std::int64_t elapsed = f.t.clock.monotonic - start;
    EXPECT_GE(elapsed, shortest);
    EXPECT_LE(elapsed, longest);
    f.t.pump.remove(jumper);
}

// TIMOUT 5: more than five whole seconds, that is up to six.
TEST_F(EventLinkTest, TimeOutIsMeasuredOnMonotonicTime) { timeOutsLastTheirWholeLength(*this, 6'000, 6'100); }
TEST_F(PolledLinkTest, TimeOutIsMeasuredOnMonotonicTime) { timeOutsLastTheirWholeLength(*this, 6'000, 6'100); }

template <class T>
void clockRequests(T& f) {
    // The printer wants its date: the clock is set and the command goes once more.
    f.t.clock.date = DateTime{2026, 3, 5, 0, 0, 0};
    f.t.clock.setSecondsSinceMidnight(9 * 3600 + 7 * 60);
    f.sim.on("1009", CustomAnswer::error("57"), 1);
    f.sim.on("1009", CustomAnswer::reply(kBody));
    EXPECT_EQ(f.send(), 0);
    EXPECT_EQ(f.sim.commands(), (std::vector<std::string>{"1009/", "2001/0503260907", "1009/"}));
    EXPECT_EQ(f.link.BufferRx(), STX + kBody);

    // A printer that keeps saying the date did not take: three sends in all, then 1.
    f.fresh();
    f.sim.on("1009", CustomAnswer::error("57"));
    f.sim.on("2001", CustomAnswer::reply(CustomSim::replyWith("2001", {{5, "20011"}})));
    EXPECT_EQ(f.send(), 1);
    EXPECT_EQ(f.sim.commandsOf("2001").size(), 3u);
    EXPECT_EQ(f.sim.commandsOf("1009").size(), 1u);

    // A printer that asks for the date in answer to the date: 1, no further request.
    f.fresh();
    f.sim.on("1009", CustomAnswer::error("57"));
    f.sim.on("2001", CustomAnswer::error("57"));
    EXPECT_EQ(f.send(), 1);
    EXPECT_EQ(f.sim.commandsOf("2001").size(), 1u);

    // A printer that asks again after the date was set: 1, and the command is not sent a third time.
    f.fresh();
    f.sim.on("1009", CustomAnswer::error("57"));
    EXPECT_EQ(f.send(), 1);
    EXPECT_EQ(f.sim.commandsOf("1009").size(), 2u);
    EXPECT_EQ(f.t.ctx.MsgRisultato, "Errore 57");
}

TEST_F(EventLinkTest, ErrorFiftySevenSetsTheClockAndSendsTheCommandOnceMore) { clockRequests(*this); }
TEST_F(PolledLinkTest, ErrorFiftySevenSetsTheClockAndSendsTheCommandOnceMore) { clockRequests(*this); }

template <class T>
void ackAloneWhenNoReplyIsDue(T& f) {
    f.sim.on("7008", CustomAnswer::reply());
    EXPECT_EQ(f.link.InviaComando("7", "008", "1", false), 0);
    f.t.pump.doEvents();
    // The lone ACK of the drawer is acknowledged too.
    EXPECT_EQ(f.sim.acks(), 1);
}

TEST_F(EventLinkTest, AnAckIsEnoughWithoutAReply) { ackAloneWhenNoReplyIsDue(*this); }
TEST_F(PolledLinkTest, AnAckIsEnoughWithoutAReply) { ackAloneWhenNoReplyIsDue(*this); }

TEST_F(EventLinkTest, ALateReplyIsDrainedBeforeTheNextCommand) {
    sim.on("1009", CustomAnswer::of(Kind::Silence), 1);
    EXPECT_EQ(send(), 60);
    sim.clearScripts();
    sim.inject("\x06\x02" + CustomSim::replyWith("1009", {{9, "77"}}) + "\x03");
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(link.BufferRx(), STX + CustomSim::replyWith("1009", {{9, "00"}}));
}

TEST_F(EventLinkTest, RispostaReceivesTheReplyDataAndAPortNotOpenIsTheLinksOwnError) {
    std::string risposta = "-";
    sim.on("1104", CustomAnswer::reply(CustomSim::replyWith("1104", {{9, "0041"}})));
    EXPECT_EQ(link.InviaComando("1", "104", "", true, &risposta), 0);
    EXPECT_EQ(risposta.substr(0, 4), "0041");
    std::string vuota;
    EXPECT_EQ(link.InviaComando("1", "104", "", true, &vuota), 0);
    EXPECT_EQ(vuota, "");

    // The serial control refusing the frame is a run-time error of the command (1), and
    // nothing of it left: no switch may pass it over.
    port.comm.setPortOpen(false);
    t.ctx.delivery.reset();
    EXPECT_EQ(send(), codice::ErroreGenerico);
    EXPECT_TRUE(t.ctx.delivery.notSent());
    EXPECT_EQ(t.ctx.MsgRisultato.rfind("Errore interno: ", 0), 0u) << t.ctx.MsgRisultato;
    EXPECT_NE(t.logText().find("InviaComando ERRORE: "), std::string::npos);
}

TEST_F(EventLinkTest, StateCheckReadsCharactersNineAndTen) {
    EXPECT_EQ(link.VerificaStato(), 0);
    sim.stato1011 = "01";
    EXPECT_EQ(link.VerificaStato(), 200);
    sim.on("1011", CustomAnswer::error("99"));
    EXPECT_EQ(link.VerificaStato(), 1);
}

// ---------------------------------------------------------------------------------------
// TCP

class TcpLinkTest : public ::testing::Test {
protected:
    TcpLinkTest() : sim(CustomSim::Tcp{}) {
        t.clock.realGraceMs = 50;
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = sim.port();
        link = std::make_unique<TcpLink>(t.ctx);
        link->timing = LinkTiming{5, 3, 1, 1};
        link->connettiAllaCreazione();
    }
    std::int32_t send(bool fRisposta = true) { return link->InviaComando("1", "009", "", fRisposta); }

    test::TestContext t;
    CustomSim sim;
    std::unique_ptr<TcpLink> link;
};

TEST_F(TcpLinkTest, RepliesAreAcceptedWithBothEnds) {
    const Failure cases[] = {
        {"ack and reply", CustomAnswer::reply(kBody), 0, nullptr, 1},
        {"in pieces", CustomAnswer::reply(kBody).inPieces(3), 0, nullptr, 1},
        {"reply without ack", [] { auto a = CustomAnswer::reply(kBody); a.kind = Kind::ReplyWithoutAck; return a; }(),
         0, nullptr, 1},
    };
    ASSERT_TRUE(link->fConnesso());
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearScripts();
        sim.clearRecord();
        sim.on("1009", c.answer);
        EXPECT_EQ(send(), 0);
        EXPECT_EQ(link->BufferRx(), STX + kBody + ETX);
        EXPECT_EQ(sim.commandsOf("1009").size(), 1u);
    }
}

TEST_F(TcpLinkTest, FailedExchanges) {
    const Failure cases[] = {
        // A silent printer may have taken the frame: it is not sent again blind.
        {"silence", CustomAnswer::of(Kind::Silence), 60, nullptr, 1},
        {"nak then silence", CustomAnswer::rawBytes("\x15"), 60, nullptr, 4},
        // A frame the printer has taken is never sent again.
        {"ack then silence", CustomAnswer::of(Kind::AckOnly), 60, nullptr, 1},
        {"error 03", CustomAnswer::error("03"), 310, "Valore non valido", 1},
        {"error 54", CustomAnswer::error("54"), 70, nullptr, 1},
        {"error 99", CustomAnswer::error("99"), 1, "Errore 99", 1},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        sim.clearScripts();
        sim.clearRecord();
        sim.on("1009", c.answer);
        t.ctx.MsgRisultato = "prima";
        const std::int64_t start = t.clock.monotonic;
        EXPECT_EQ(send(), c.result);
        EXPECT_EQ(t.ctx.MsgRisultato, c.message ? c.message : "prima");
        EXPECT_EQ(sim.commandsOf("1009").size(), c.sends);
        // TIMOUT 5 hundredths: each attempt lasts the whole second its clock allowed.
        if (c.result == 60) {
            EXPECT_GE(t.clock.monotonic - start, static_cast<std::int64_t>(c.sends) * 1000);
        }
        sim.clearScripts();
        EXPECT_EQ(send(), 0);
    }
}

// The reply does not cut, but the printer has answered the frame: it is not sent again, the
// command fails at the attempt's end as a time-out (no reply came that could be cut).
TEST_F(TcpLinkTest, AStrayEtxAheadOfTheReplyFailsTheCommandWithoutSendingItAgain) {
    sim.on("1009", CustomAnswer::rawBytes("\x03\x02" + kBody + "\x03"), 1);
    sim.on("1009", CustomAnswer::reply(kBody));
    EXPECT_EQ(send(), 60);
    EXPECT_EQ(sim.commandsOf("1009").size(), 1u);
    // The next command goes on a clean line.
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(link->BufferRx(), STX + kBody + ETX);
}

TEST_F(TcpLinkTest, AnAckIsAcknowledgedAtOnce) {
    sim.on("7008", CustomAnswer::reply());
    EXPECT_EQ(link->InviaComando("7", "008", "1", false), 0);
    sim.on("1009", CustomAnswer::reply(kBody));
    EXPECT_EQ(send(), 0);
    EXPECT_TRUE(sim.awaitAcks(2));
}

TEST_F(TcpLinkTest, ErrorFiftySevenIsShownAndFailsWithoutEndingTheProgram) {
    sim.on("1009", CustomAnswer::error("57"));
    t.ui.expect("Il registratore di cassa richiede l'immissione di data ed ora. Impossibile proseguire.");
    EXPECT_EQ(send(), 1);
    EXPECT_EQ(t.ctx.MsgRisultato, "Il registratore di cassa richiede l'immissione di data ed ora. Impossibile proseguire.");
    EXPECT_TRUE(t.ui.allAnswered());
    EXPECT_TRUE(sim.commandsOf("2001").empty());
}

TEST_F(TcpLinkTest, TheConnectionIsOpenedAgainWhenItHasGoneOrWithResync) {
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(sim.connections(), 1);
    sim.dropConnection();
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(sim.connections(), 2);

    link->resync = true;
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(sim.connections(), 4);
}

// An answer that did not come whole may still come on the connection its command went out on,
// where the next command, the same as this one, would take it for its own: the next command
// goes out on a new connection, and gets its own answer.
TEST_F(TcpLinkTest, AnAnswerNotReadWholeIsNeverTakenForTheNextCommands) {
    using test::Fault;
    const std::pair<Fault, std::int32_t> rows[] = {{Fault::Flood, 10}, {Fault::Late, 60}, {Fault::Cut, 60}};
    sim.faults.useClock(t.clock);
    sim.faults.setLate(std::chrono::milliseconds(test::kLateMs));
    sim.faults.setFloodLimit(std::size_t{8} << 20);
    for (const auto& [fault, code] : rows) {
        SCOPED_TRACE(test::faultName(fault));
        sim.on("1009", CustomAnswer::reply(kBody));
        sim.faults.arm(fault, "1009");
        EXPECT_EQ(send(), code);
        EXPECT_TRUE(sim.faults.fired());
        const int before = sim.connections();
        // The late answer falls due on the old connection before the next command.
        t.clock.advance(test::kLateMs / 1000.0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(send(), 0);
            EXPECT_EQ(link->BufferRx(), STX + kBody + ETX);
        }
        EXPECT_EQ(sim.connections(), before + 1);
        sim.faults.disarm();
    }
}

TEST(TcpLinkRefused, NoConnectionGivesTwoAndSendsNothing) {
    test::TestContext t;
    // A port nobody listens on.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    t.ctx.cfg.CfgIP = "127.0.0.1";
    t.ctx.cfg.CfgTcpPort = ntohs(a.sin_port);
    TcpLink link(t.ctx);
    link.connettiAllaCreazione();
    EXPECT_FALSE(link.fConnesso());
    t.ctx.MsgRisultato = "prima";
    EXPECT_EQ(link.InviaComandoVerifica("1", "011", "", "00", 200), 2);
    EXPECT_EQ(link.InviaComando("1", "009", "", true), 2);
    EXPECT_EQ(t.ctx.MsgRisultato, "prima");
    EXPECT_FALSE(link.fConnesso());
}

}  // namespace
}  // namespace q2::custom
