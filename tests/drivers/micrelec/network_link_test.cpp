// The network links of models 45, 47 and 49 against the register on a loopback port, on
// the fake clock (the register answers from its own thread within the clock's grace).
#include "drivers/micrelec/network_link.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "micrelec_bench.h"

namespace q2::micrelec {
namespace {

using test::MicrelecAnswer;
using test::MicrelecBench;
using K = MicrelecAnswer::Kind;
using Commands = std::vector<std::string>;

std::int32_t send(MicrelecBench& b, const std::string& command, int parts = 4) {
    return b.link().SendComando(command, parts);
}
std::int64_t now(MicrelecBench& b) { return b.t.clock.monotonicMs(); }

TEST(MicrelecNetworkLink, CommandsGoBareWithOneSlashAtTheEnd) {
    for (int model : {45, 47, 49}) {
        SCOPED_TRACE(model);
        MicrelecBench b(model, model == 47 ? "DISABLE_RX_CKSUM=1\r\n" : "");
        b.clear();
        EXPECT_EQ(send(b, ",/10", 6), 0);
        EXPECT_EQ(send(b, "a/", 9), 0);
        EXPECT_EQ(b.sim->commands(), (Commands{",/10/", "a/"}));
        EXPECT_EQ(b.link().risposta.campo(2), "MX");
    }
}

TEST(MicrelecNetworkLink, TheEdiposWindowJoinsPiecesAndRunsToItsEnd) {
    MicrelecBench b(45, "WAITRX=50\r\n");
    b.clear();
    EXPECT_EQ(dynamic_cast<NetworkLink&>(b.link()).rete.WaitRx, 100);
    b.sim->on("a/", MicrelecAnswer::of(K::Pieces), 1);
    const std::int64_t start = now(b);
    EXPECT_EQ(send(b, "a/", 9), 0);
    EXPECT_GE(now(b) - start, 100);
    EXPECT_EQ(b.link().risposta.campo(0), "12345678");
    EXPECT_EQ(b.link().risposta.campo(2), "MX");
}

TEST(MicrelecNetworkLink, NothingReceivedIsAFailedTry) {
    for (int model : {45, 49}) {
        SCOPED_TRACE(model);
        MicrelecBench b(model);
        b.clear();
        b.sim->on("?/", MicrelecAnswer::of(K::Silence));
        EXPECT_EQ(send(b, "?/"), codice::Timeout);
        EXPECT_EQ(b.sim->commands().size(), 4u);
        EXPECT_FALSE(b.link().risposta.CampiRisposta);
    }
}

TEST(MicrelecNetworkLink, ErrorsAndPaperAsOnTheSerialLink) {
    MicrelecBench b(45);
    b.clear();
    b.sim->on("?/", MicrelecAnswer::error("1A"));
    EXPECT_EQ(send(b, "?/"), codice::Timeout);  // the busy codes are errors like any other here
    EXPECT_EQ(b.sim->commands().size(), 4u);
    EXPECT_TRUE(b.link().risposta.fErrore);

    b.clear();
    b.sim->clearScripts();
    b.sim->on("?/", MicrelecAnswer::device("04"), 1);
    b.t.ui.expect("Verificare carta");
    EXPECT_EQ(send(b, "?/"), 0);

    b.clear();
    b.driver().f_silent = true;
    b.sim->on("?/", MicrelecAnswer::device("04"), 1);
    EXPECT_EQ(send(b, "?/"), 30);
    EXPECT_EQ(b.sim->commands().size(), 1u);
}

TEST(MicrelecNetworkLink, ThePartCountLinkWaitsForTheAnnouncedParts) {
    {
        MicrelecBench b(47);
        b.clear();
        b.tcpSim->checkField = true;
        EXPECT_EQ(send(b, "?/"), 0);  // 00/00/00/12/: five parts with the check field
        EXPECT_EQ(send(b, "9/", 12), 0);
        EXPECT_EQ(b.link().risposta.campo(5), "42");
        // Without the check field the reply stays one part short: one try, 60 after TIMEOUT.
        b.tcpSim->checkField = false;
        b.clear();
        const std::int64_t start = now(b);
        EXPECT_EQ(send(b, "?/"), codice::Timeout);
        EXPECT_GE(now(b) - start, 5000);
        EXPECT_EQ(b.sim->commands().size(), 1u);
        // A reply in two pieces is complete with its second.
        b.tcpSim->checkField = true;
        b.clear();
        b.sim->on("a/", MicrelecAnswer::of(K::Pieces), 1);
        EXPECT_EQ(send(b, "a/", 9), 0);
        EXPECT_EQ(b.link().risposta.campo(2), "MX");
    }
    MicrelecBench b(47, "DISABLE_RX_CKSUM=1\r\n");
    b.clear();
    EXPECT_EQ(send(b, "?/"), 0);
}

// Text that is no reply is unreadable (1); the start of one that stops is a cut reply.
TEST(MicrelecNetworkLink, G100RepliesThatAreNoRepliesAreUnreadable) {
    MicrelecBench b(49);
    const std::pair<const char*, std::int32_t> cases[] = {{"00", codice::Timeout}, {"00/300/0/", codice::ErroreGenerico}};
    for (const auto& [bad, result] : cases) {
        SCOPED_TRACE(bad);
        b.clear();
        b.sim->clearScripts();
        b.sim->on("?/", MicrelecAnswer::rawText(bad));
        EXPECT_EQ(send(b, "?/"), result);
        EXPECT_EQ(b.sim->commands().size(), 4u);
    }
    // An error reply and then a good one: nothing of the first is left.
    b.clear();
    b.sim->clearScripts();
    b.sim->on("?/", MicrelecAnswer::rawText("01/0/0/7/"), 1);
    b.sim->on("?/", MicrelecAnswer::rawText("00/0/0/8/"), 1);
    EXPECT_EQ(send(b, "?/"), 0);
    EXPECT_EQ(*b.link().risposta.CampiRisposta, (std::vector<std::string>{"8", ""}));
}

TEST(MicrelecNetworkLink, AG100ReplyEndsWaitRxAfterItsLastPiece) {
    MicrelecBench b(49);
    b.clear();
    b.sim->on("a/", MicrelecAnswer::of(K::Pieces), 1);
    EXPECT_EQ(send(b, "a/", 9), 0);
    EXPECT_EQ(b.link().risposta.campo(2), "MX");
    // A piece that comes after the reply was judged is thrown away before the next command.
    b.clear();
    b.sim->on("a/", MicrelecAnswer::rawText("00/0/0/1/"), 1);
    EXPECT_EQ(send(b, "a/", 9), 0);
    b.tcpSim->inject("9/9/");
    b.sim->on("?/", MicrelecAnswer::rawText("00/0/0/"), 1);
    EXPECT_EQ(send(b, "?/"), 0);
    EXPECT_FALSE(b.link().risposta.CampiRisposta);
}

TEST(MicrelecNetworkLink, ConnectionsAreMadeAgainWhenLostAndRefusalsAnswerTwo) {
    MicrelecBench b(45);
    b.clear();
    EXPECT_EQ(send(b, "?/"), 0);
    EXPECT_EQ(send(b, "?/"), 0);
    EXPECT_EQ(b.tcpSim->connections(), 1);
    b.sim->on("?/", MicrelecAnswer::of(K::Close), 1);
    send(b, "?/");
    EXPECT_EQ(send(b, "?/"), 0);
    EXPECT_EQ(b.tcpSim->connections(), 2);
    b.tcpSim->refuse();
    EXPECT_EQ(send(b, "?/"), codice::Connessione);

    MicrelecBench r(49, "RESYNC=1\r\n");
    const int atCreation = r.tcpSim->connections();  // the serial number is asked at creation
    EXPECT_EQ(send(r, "?/"), 0);
    EXPECT_EQ(send(r, "?/"), 0);
    EXPECT_EQ(r.tcpSim->connections(), atCreation + 2);
}

}  // namespace
}  // namespace q2::micrelec
