// Every way an Olivetti exchange ends, on the serial link (model 35 on a pty) and on the
// TCP link (model 36 on a loopback port), on the fake clock: replies with and without ACK,
// in pieces, after XON or XOFF, NAKs, silence, an ACK and then silence, garbage, a wrong
// echo, bytes after the ETX, stale input, the status table with its boxes, and the TCP
// connection refused, dropped and made again. No exchange writes the result file: that is
// the receipt's own.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "olivetti_bench.h"
#include "platform/operator_ui.h"
#include "platform/tcp_socket.h"
#include "support/nobody_at_server.h"

namespace q2 {
namespace {

using test::OlivettiAnswer;
using test::OlivettiBench;
using Kind = OlivettiAnswer::Kind;
using Frames = std::vector<std::string>;

const std::string XON(1, '\x11');
const std::string XOFF(1, '\x13');
const std::string kNoise = std::string(test::kBesideNoise);
const char* const kPaperBox = "Controllare la carta sul registratore di cassa e premere OK per proseguire";

std::int64_t elapsedMs(OlivettiBench& b, std::int64_t since) { return b.t.clock.monotonicMs() - since; }

struct Exchange {
    const char* name;
    OlivettiAnswer answer;
    std::int32_t result;
    int framesSent;
    std::int64_t elapsedMs;  // at least this long, and not a pass longer; -1: not checked
};

// The connection check ("1033") against each scripted answer, on both links; `echoing`: on a
// line that hands back every byte the driver writes.
void runExchanges(int model, const std::vector<Exchange>& cases, bool echoing = false) {
    for (const Exchange& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on model " + std::to_string(model));
        OlivettiBench b(model);
        if (echoing) b.sim.faults.arm(test::Fault::Echo);
        b.sim.on("1033", c.answer);
        const std::int64_t start = b.t.clock.monotonicMs();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), c.result);
        EXPECT_EQ(static_cast<int>(b.sent().size()), c.framesSent);
        EXPECT_EQ(b.result(), "<none>");
        if (c.elapsedMs >= 0) {
            EXPECT_GE(elapsedMs(b, start), c.elapsedMs);
            EXPECT_LE(elapsedMs(b, start), c.elapsedMs + 300);
        }
        b.t.pump.doEvents();
        // Every complete reply got exactly one ACK, and nothing else was acknowledged.
        EXPECT_EQ(b.sim.repliesAwaitingAck, 0);
        EXPECT_EQ(b.sim.extraAcks, 0);
    }
}

std::vector<Exchange> commonCases(std::int64_t timeoutMs) {
    return {
        {"ACK and reply together", OlivettiAnswer::status("0"), 0, 1, -1},
        {"ACK, then the reply", OlivettiAnswer::status("0").as(Kind::AckThenReply), 0, 1, -1},
        {"reply without ACK", OlivettiAnswer::status("0").as(Kind::ReplyWithoutAck), 0, 1, -1},
        {"reply in pieces", OlivettiAnswer::status("0").inPieces(4), 0, 1, -1},
        {"XON first", OlivettiAnswer::status("0").first(XON), 0, 1, -1},
        {"XOFF first", OlivettiAnswer::status("0").first(XOFF), 0, 1, -1},
        {"bytes after the ETX", OlivettiAnswer::status("0").then("\x03zz"), 0, 1, -1},
        // A frame the register did not answer may have been carried out: it is never sent
        // again, with or without the register's ACK.
        {"silence", OlivettiAnswer::of(Kind::Silence), 60, 1, timeoutMs},
        {"ACK, then silence", OlivettiAnswer::of(Kind::AckOnly), 60, 1, timeoutMs},
        // Bytes that are none of the link's marks are a noisy line's: the frame beside them is
        // judged; nothing but such bytes is unreadable once the attempt is over.
        {"noise before and after the reply", OlivettiAnswer::status("0").first(kNoise).then(kNoise), 0, 1, -1},
        {"noise before a reply in pieces", OlivettiAnswer::status("0").first("A" + kNoise).inPieces(3), 0, 1, -1},
        {"noise before an XOFF", OlivettiAnswer::status("0").first(kNoise + XOFF), 0, 1, -1},
        {"nothing but a byte A", OlivettiAnswer::rawBytes("A"), 10, 1, timeoutMs},
        {"wrong echo", OlivettiAnswer::status("0").withEcho("1034"), 10, 1, -1},
        {"key in local position", OlivettiAnswer::status("999"), 2, 1, -1},
        {"unknown status", OlivettiAnswer::status("3"), 1, 1, -1},
        {"paper near end", OlivettiAnswer::status("10"), 0, 1, -1},
        // An answer that never ends is a protocol error once it is longer than any reply.
        {"no end", OlivettiAnswer::rawBytes("\x06\x02$1033" + std::string(4000, '0')), 10, 1, -1},
    };
}

TEST(OlivettiSerialLink, EndsEachExchangeAsTheRegisterAnswers) { runExchanges(35, commonCases(10000)); }

TEST(OlivettiTcpLink, EndsEachExchangeAsTheRegisterAnswers) { runExchanges(36, commonCases(5000)); }

// A reply has the layout of our command (its code, then its fields): on a line that echoes,
// our own frame handed back is never taken for the register's answer, nor our ACK for its.
TEST(OlivettiSerialLink, OnALineThatEchoesOnlyTheRegistersAnswerIsJudged) {
    const std::vector<Exchange> cases = {
        {"ACK and reply together", OlivettiAnswer::status("0"), 0, 1, -1},
        {"ACK, then the reply", OlivettiAnswer::status("0").as(Kind::AckThenReply), 0, 1, -1},
        {"reply in pieces", OlivettiAnswer::status("0").inPieces(4), 0, 1, -1},
        {"silence", OlivettiAnswer::of(Kind::Silence), 60, 1, 10000},
        {"ACK, then silence", OlivettiAnswer::of(Kind::AckOnly), 60, 1, 10000},
        {"unknown status", OlivettiAnswer::status("3"), 1, 1, -1},
        {"key in local position", OlivettiAnswer::status("999"), 2, 1, -1},
    };
    for (int model : {16, 35, 43}) runExchanges(model, cases, true);
}

TEST(OlivettiSerialLink, NaksThenAReplySendTheFrameThreeTimes) {
    OlivettiBench b(35);
    b.sim.on("1033", OlivettiAnswer::of(Kind::Nak), 2);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), (Frames{"1033", "1033", "1033"}));
    b.clear();
    b.sim.on("1033", OlivettiAnswer::of(Kind::Nak));
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    EXPECT_EQ(b.sent().size(), 3u);
}

TEST(OlivettiSerialLink, SilenceTakesOneAttemptOfTheConfiguredLength) {
    struct Case {
        const char* section;
        std::int64_t total;
    };
    for (const Case& c : {Case{"", 10000}, Case{"TIMEOUT=3\r\n", 10000}, Case{"TIMEOUT=25\r\n", 25000}}) {
        SCOPED_TRACE(c.section);
        OlivettiBench b(35, c.section);
        b.sim.on("1033", OlivettiAnswer::of(Kind::Silence));
        const std::int64_t start = b.t.clock.monotonicMs();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
        EXPECT_EQ(elapsedMs(b, start), c.total);
        EXPECT_EQ(b.sent().size(), 1u);
    }
}

TEST(OlivettiSerialLink, AnXoffRestartsTheAttemptWithinALimit) {
    OlivettiBench b(35);
    // XOFF after 8 s, the reply 8 s later: past the first 10 s, within 10 s of the XOFF.
    b.sim.on("1033", OlivettiAnswer::status("0").first(XOFF).pausing(8000), 1);
    const std::int64_t start = b.t.clock.monotonicMs();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent().size(), 1u);
    EXPECT_EQ(elapsedMs(b, start), 16000);

    // A register that keeps sending XOFF never holds the exchange past ten times its length.
    b.clear();
    b.sim.on("1033", OlivettiAnswer::rawBytes(std::string(60, '\x13')).inPieces(60).pausing(9000), 1);
    b.sim.on("1033", OlivettiAnswer::of(Kind::Silence));
    const std::int64_t again = b.t.clock.monotonicMs();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    EXPECT_GE(elapsedMs(b, again), 300000);
    EXPECT_LT(elapsedMs(b, again), 310000);
}

// The simulator's register asking for time as long as the link lets it (quilmera2-sim
// --ask-time with --late): an XOFF a second before each wait of the link would end, and the
// answer 5 s before the link's cap on one command (ten times three waits), which the link
// takes. On the serial line an answer that comes after the cap, a second or a millisecond, is
// not taken, however many XOFFs came: the command times out at the cap itself. Over TCP the
// read begun after the last XOFF before the cap keeps the socket's limit (5 s): an answer
// that comes within it is taken, and one that comes later is not.
TEST(OlivettiLink, ARegisterAskingForTimeIsWaitedForUpToTheCap) {
    constexpr std::int64_t kReadLimitMs = 5000;
    for (const auto& [model, waitS] : {std::pair{35, 10}, std::pair{36, 5}, std::pair{44, 10}}) {
        const bool tcp = model != 35;
        const std::int64_t capMs = 30LL * waitS * 1000;
        for (const std::int64_t afterCapMs :
             {std::int64_t{-5000}, std::int64_t{1}, std::int64_t{1000}, std::int64_t{6000}}) {
            const std::int64_t lateMs = capMs + afterCapMs;
            const std::int64_t everyMs = (waitS - 1) * 1000;
            // Over TCP the last read begun before the cap starts after the last XOFF before it
            // and the link's pause, and lasts its limit, or until the register's next XOFF.
            const std::int64_t lastAsk = (capMs - 1) / everyMs * everyMs;
            const std::int64_t readEnd =
                std::min(lastAsk + olivetti::TcpLink::kPausaMs + kReadLimitMs, lastAsk + everyMs);
            const bool pastCap = afterCapMs > 0;
            const bool taken = !pastCap || (tcp && lateMs < readEnd);
            SCOPED_TRACE("model " + std::to_string(model) + ", answer at the cap " + std::to_string(afterCapMs) + " ms");
            OlivettiBench b(model);
            b.sim.faults.useClock(b.t.clock);
            b.sim.faults.answerLateFrom(std::chrono::milliseconds(lateMs));
            b.sim.faults.askForTimeEvery(std::chrono::milliseconds(everyMs), XOFF);
            const std::int64_t start = b.t.clock.monotonicMs();
            EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), taken ? 0 : 60);
            EXPECT_EQ(b.sent().size(), 1u);
            if (taken) {
                EXPECT_GE(elapsedMs(b, start), lateMs);
                EXPECT_LT(elapsedMs(b, start), pastCap ? lateMs + 100 : capMs);
                // Every XOFF the register sent before its answer.
                EXPECT_EQ(b.sim.faults.timesAskedForTime(), (lateMs - 1) / everyMs);
            } else if (!tcp) {
                EXPECT_EQ(elapsedMs(b, start), capMs);
            } else {
                // An XOFF that ends that read restarts nothing past the cap.
                EXPECT_EQ(elapsedMs(b, start), readEnd);
            }
        }
    }
}

// The simulator's register away for a connection check and asking for time all the while
// (quilmera2-sim --away with --ask-time): an XOFF a second before each wait of the link would
// end, and no answer, until a second before the link's cap. The check fails at the cap itself
// on the serial line, every XOFF having held it; over TCP once the read begun after the last
// XOFF has waited the socket's whole limit (5 s). The register, back, answers the next one.
TEST(OlivettiLink, ARegisterAwayAskingForTimeFailsTheCheckAtTheCap) {
    for (const auto& [model, waitS] : {std::pair{35, 10}, std::pair{36, 5}, std::pair{44, 10}}) {
        SCOPED_TRACE("model " + std::to_string(model));
        const std::int64_t capMs = 30LL * waitS * 1000;
        const std::int64_t everyMs = (waitS - 1) * 1000;
        OlivettiBench b(model);
        b.sim.faults.useClock(b.t.clock);
        b.sim.faults.askForTimeEvery(std::chrono::milliseconds(everyMs), XOFF);
        b.sim.faults.awayFrom(std::chrono::milliseconds(capMs - 1000), "1033");
        const std::int64_t start = b.t.clock.monotonicMs();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
        const std::int64_t lastAsk = (capMs - 1000 - 1) / everyMs * everyMs;
        EXPECT_EQ(elapsedMs(b, start), model == 35 ? capMs : lastAsk + olivetti::TcpLink::kPausaMs + 5000);
        EXPECT_EQ(b.sent().size(), 1u);
        EXPECT_EQ(b.sim.faults.timesAskedForTime(), (capMs - 1000 - 1) / everyMs);
        const std::int64_t again = b.t.clock.monotonicMs();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        EXPECT_LT(elapsedMs(b, again), waitS * 1000);
    }
}

TEST(OlivettiSerialLink, StaleInputIsDrainedBeforeTheFrame) {
    OlivettiBench b(35);
    b.sim.inject("\x06\x02$1033!0" "0000\x03old");
    EXPECT_EQ(b.reg.GetSerialNo(), "72MU1234567");
    EXPECT_EQ(b.sent(), (Frames{"1302|1"}));
}

TEST(OlivettiSerialLink, BytesAfterTheEtxNeverShiftTheFields) {
    OlivettiBench b(35);
    b.sim.on("1302", OlivettiAnswer::reply({"0", "", "72MU7654321"}).then("\x21X"), 1);
    EXPECT_EQ(b.reg.GetSerialNo(), "72MU7654321");
}

TEST(OlivettiSerialLink, AFrameThatCannotBeBuiltSendsNothing) {
    OlivettiBench b(35);
    b.t.ctx.MaxTextLen = 400;
    EXPECT_EQ(b.reg.InviaTesto(std::string(224, 'A')), 310);  // longer than a field holds
    EXPECT_EQ(b.reg.InviaTesto(std::string(200, '\xFF')), 1);   // the serial sum overflows
    EXPECT_TRUE(b.sent().empty());
    EXPECT_EQ(b.reg.InviaTesto(std::string(223, 'A')), 0);
}

TEST(OlivettiTcpLink, ALongBodyNeedsNoSum) {
    OlivettiBench b(36);
    b.t.ctx.MaxTextLen = 400;
    EXPECT_EQ(b.reg.InviaTesto(std::string(200, '\xFF')), 0);
    EXPECT_EQ(b.sent().size(), 1u);
}

// Without a port, or with one not open, the command fails through the error exit, marked as
// never sent: no switch passes it over.
TEST(OlivettiSerialLink, WithoutAPortEveryCommandFails) {
    OlivettiBench b(35);
    b.driver().setCommObj(nullptr);
    b.t.ctx.delivery.reset();
    EXPECT_EQ(b.driver().VerificaRegistratoreConnesso(), 1);
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    b.driver().setCommObj(&b.comm);
    // A port that is not open fails the command through the error exit.
    b.comm.setPortOpen(false);
    b.t.ctx.delivery.reset();
    EXPECT_EQ(b.driver().VerificaRegistratoreConnesso(), codice::ErroreGenerico);
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    EXPECT_TRUE(b.sent().empty());
}

// A reply frame whose fields cannot be split (no field at all, a length character below the
// blank) is acknowledged and fails the command through the error exit, on both links.
TEST(OlivettiLink, AReplyThatCannotBeSplitEndsThroughTheErrorExit) {
    for (int model : {35, 36}) {
        for (const std::string& frame : {std::string("\x06\x02\x03"), std::string("\x06\x02\x01xx0000\x03")}) {
            SCOPED_TRACE(model);
            OlivettiBench b(model);
            b.sim.on("1033", OlivettiAnswer::rawBytes(frame));
            EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::ErroreGenerico);
            b.t.pump.doEvents();
            EXPECT_EQ(b.sim.acks, 1);
        }
    }
}

TEST(OlivettiLink, StatusFortyOneIsDoneExceptOnTheGesRegister) {
    for (int model : {16, 35, 36, 43, 44}) {
        SCOPED_TRACE(model);
        OlivettiBench b(model);
        b.sim.on("1033", OlivettiAnswer::status("41"));
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), model == 16 ? 1 : 0);
    }
}

TEST(OlivettiLink, PaperAndCoverStatusesShowTheirBoxesOrAnswerAtOnceWhenSilent) {
    struct Case {
        const char* campo1;
        const char* campo4;
        std::vector<std::string> boxes;
        std::int32_t result;
        std::int32_t silentResult;
    };
    const Case cases[] = {
        {"6", "", {"Chiudere il coperchio del registratore di cassa e premere OK per proseguire"}, 0, 1},
        {"7", "", {kPaperBox}, 0, 30},
        {"11", "", {kPaperBox}, 0, 30},
        {"8", "000100",
         {"Controllare il coperchio dell'alloggiamento carta sul registratore di cassa e premere OK per proseguire"},
         0, 1},
        {"8", "0000", {}, 1, 1},
    };
    // Nobody at the server is silent mode, or the headless server without a terminal (silent
    // mode off): either way no box is shown that nobody would answer.
    enum class Who { Operator, SilentMode, NoTerminal };
    for (const Case& c : cases) {
        for (Who who : {Who::Operator, Who::SilentMode, Who::NoTerminal}) {
            SCOPED_TRACE(std::string(c.campo1) + "/" + c.campo4 +
                         (who == Who::SilentMode ? " silent" : who == Who::NoTerminal ? " no terminal" : ""));
            OlivettiBench b(35);
            b.silent(who == Who::SilentMode);
            if (who == Who::NoTerminal) test::leaveTheServer(b.t.ui);
            b.sim.on("1033", OlivettiAnswer::status(c.campo1, c.campo4), 1);
            if (who == Who::Operator)
                for (const std::string& box : c.boxes) b.t.ui.expect(box);
            EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), who == Who::Operator ? c.result : c.silentResult);
            EXPECT_EQ(b.result(), "<none>");
            if (who != Who::Operator) {
                EXPECT_TRUE(b.t.ui.shown.empty()) << b.t.ui.shown.front().text;
            }
        }
    }
}

TEST(OlivettiLink, PaperEndOnReportsAsksForTheAcknowledgement) {
    OlivettiBench b(35, "SYSMODALMSG=1.0\r\n");
    b.sim.on("1080", OlivettiAnswer::status("998"), 1);
    b.t.ui.expect(kPaperBox);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_TRUE(b.t.ui.shown.back().systemModal);
    EXPECT_EQ(b.sent(), (Frames{"1080|4", "1099"}));

    b.clear();
    b.silent(true);
    b.sim.on("1080", OlivettiAnswer::status("998"), 1);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 30);
    EXPECT_EQ(b.sent(), (Frames{"1080|4"}));

    // Nobody at the server without silent mode: the same, and no box.
    b.clear();
    b.silent(false);
    test::leaveTheServer(b.t.ui);
    const std::size_t shown = b.t.ui.shown.size();
    b.sim.on("1080", OlivettiAnswer::status("998"), 1);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 30);
    EXPECT_EQ(b.sent(), (Frames{"1080|4"}));
    EXPECT_EQ(b.t.ui.shown.size(), shown);
}

TEST(OlivettiTcpLink, AskedToRetryWhenTheRegisterCannotBeReachedAtCreation) {
    OlivettiBench b(36, "", true, [](OlivettiBench& bench) {
        bench.sim.refuseConnections();
        for (int i = 0; i < 2; ++i) bench.t.ui.expect("Non riesco a collegarmi al registratore di cassa. Riprovo?", IDYES);
        bench.t.ui.expect("Non riesco a collegarmi al registratore di cassa. Riprovo?", IDNO);
        bench.t.ui.expect("Quilmera2 prosegue ugualmente, ma potrebbe non essere in grado di emettere scontrini");
    });
    EXPECT_FALSE(b.driver().tcpLink()->fConnesso);
    // Unreachable before a command: 2, nothing else, and marked as never sent.
    b.t.ctx.delivery.reset();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 2);
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    EXPECT_EQ(b.result(), "<none>");
    b.sim.acceptConnections();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(b.driver().tcpLink()->fConnesso);
}

TEST(OlivettiTcpLink, ADroppedConnectionIsMadeAgainAfterTheFailedExchange) {
    OlivettiBench b(36);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sim.connections, 1);
    b.sim.dropConnection();
    // The closed connection ends the exchange at once, as the failing exchange it is: 60,
    // and the send it refused before any byte left marks the command as never sent.
    const std::int64_t start = b.t.clock.monotonicMs();
    b.t.ctx.delivery.reset();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    EXPECT_LT(elapsedMs(b, start), 1000);
    EXPECT_FALSE(b.driver().tcpLink()->fConnesso);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_FALSE(b.t.ctx.delivery.notSent());
    EXPECT_EQ(b.sim.connections, 2);
}

TEST(OlivettiTcpLink, AnUnknownStatusOrSilentCoverOpenStartsANewConnection) {
    for (const auto& [campo1, campo4] : {std::pair{"3", ""}, std::pair{"8", "000100"}, std::pair{"8", ""}}) {
        SCOPED_TRACE(std::string(campo1) + "/" + campo4);
        OlivettiBench b(36);
        b.silent(true);
        b.sim.on("1033", OlivettiAnswer::status(campo1, campo4), 1);
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 1);
        EXPECT_FALSE(b.driver().tcpLink()->fConnesso);
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        EXPECT_EQ(b.sim.connections, 2);
    }
    // A silent cover status "6" keeps the connection.
    OlivettiBench b(36);
    b.silent(true);
    b.sim.on("1033", OlivettiAnswer::status("6"), 1);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 1);
    EXPECT_TRUE(b.driver().tcpLink()->fConnesso);
}

TEST(OlivettiTcpLink, TimeoutZeroMakesOnePassPerAttempt) {
    OlivettiBench b(36, "TIMEOUT=0\r\nMAXREADIDLEMS=700\r\n");
    b.sim.on("1033", OlivettiAnswer::of(Kind::Silence));
    const std::int64_t start = b.t.clock.monotonicMs();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    EXPECT_EQ(b.sent().size(), 1u);
    // One read of 700 ms, and the attempt is over: no pause after it; the drain before the
    // send does not wait.
    EXPECT_EQ(elapsedMs(b, start), 700);
}

// Each read waits the socket's whole limit, however near the end of the attempt it begins:
// an answer that comes inside it is this command's, also after the attempt's end, and one
// that comes after it is not waited for. With a 5-second TIMEOUT and reads of 3 seconds the
// second read begins at 3.1 seconds (after the pause) and lasts until 6.1.
TEST(OlivettiTcpLink, AReadBegunWithinTheAttemptTakesTheAnswerThatComesInIt) {
    struct Case {
        std::int64_t answerAtMs;
        std::int32_t result;
        std::int64_t elapsedMs;
    };
    const Case cases[] = {
        {4000, 0, 4000},   // within the attempt
        {5500, 0, 5500},   // after the attempt's end, inside the read begun before it
        {6000, 0, 6000},
        {6200, 60, 6100},  // after that read: the attempt is over
    };
    for (const int model : {36, 44}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("model " + std::to_string(model) + ", answer at " + std::to_string(c.answerAtMs) + " ms");
            OlivettiBench b(model, "TIMEOUT=5\r\nMAXREADIDLEMS=3000\r\n");
            b.sim.faults.useClock(b.t.clock);
            b.sim.faults.answerLateFrom(std::chrono::milliseconds(c.answerAtMs));
            const std::int64_t start = b.t.clock.monotonicMs();
            EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), c.result);
            EXPECT_EQ(elapsedMs(b, start), c.elapsedMs);
            EXPECT_EQ(b.sent().size(), 1u);
        }
    }
}

TEST(OlivettiTcpLink, StaleDataIsDroppedAndTheReadLimitRestored) {
    OlivettiBench b(36);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    b.sim.inject("\x02$1033!0\x03");
    EXPECT_EQ(b.reg.GetSerialNo(), "72MU1234567");
    EXPECT_EQ(b.driver().tcpLink()->socket().MaxInattivitaLetturaMs, 5000);
}

}  // namespace
}  // namespace q2
