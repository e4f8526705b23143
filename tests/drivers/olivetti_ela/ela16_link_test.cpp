// Every way an ELA 1.6 exchange ends, against the register simulator on a pty and on the
// fake clock: the register's statuses and the error events they raise, replies that answer
// another request, come in pieces or twice, XOFF restarting the wait and the limit on that,
// silence, a line that echoes, a port that cannot be written, and the box of an error event
// that holds the receive handler.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ela16_bench.h"
#include "support/server_process.h"

namespace q2 {
namespace {

using test::Ela16Bench;
using test::OlivettiAnswer;
using test::OlivettiSim;
using Kind = OlivettiAnswer::Kind;
using Lines = std::vector<std::string>;

const std::string kXoff = "\x13";
const std::string kTimeoutEvent = "60 Timeout attendendo risposta";

std::string ecrEvent(int status, const std::string& message) {
    return std::to_string(1000 + status) + " Ricevuto da ECR:\r\n" + message;
}

TEST(Ela16Link, TheStatusOfTheReplyGivesTheResultAndTheEvent) {
    struct Case {
        std::string status;
        std::int32_t result;
        Lines events;
        // On a line that echoes: our frame comes back ahead of the reply, our ACK after it.
        bool echoes = false;
    };
    const Case cases[] = {
        {"0", 0, {}},
        {"", 0, {}},
        {"10", 0, {}},
        {"12", 0, {}},
        {"6", 1, {ecrEvent(6, "Coperchio aperto")}},
        {"7", 1, {ecrEvent(7, "Carta terminata o problema carta")}},
        {"2", 1, {ecrEvent(2, "Comando non gestito")}},
        {"999", 2, {ecrEvent(999, "Verificare posizione chiave!")}},
        {"42", 1, {ecrEvent(42, "Errore registratore di cassa")}},
        {"0", 0, {}, true},
        {"", 0, {}, true},
        {"6", 1, {ecrEvent(6, "Coperchio aperto")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("status '" + c.status + "'" + (c.echoes ? " on a line that echoes" : ""));
        Ela16Bench b;
        if (c.echoes) b.sim.faults.arm(test::Fault::Echo);
        b.sim.on("1300", OlivettiAnswer::status(c.status));
        const std::int64_t start = b.now();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), c.result);
        EXPECT_EQ(b.errors, c.events);
        EXPECT_EQ(b.sent(), Lines{"1300"});
        EXPECT_TRUE(b.sim.frames.at(0).sumOk);
        b.idle();
        EXPECT_EQ(b.sim.acks, 1);
        EXPECT_EQ(b.sim.extraAcks, 0);
        EXPECT_LT(b.now() - start, 1000);
        EXPECT_TRUE(b.driver().link().fRispostaRicevuta());
        EXPECT_EQ(b.driver().link().EcoAtteso(), "");
    }
}

TEST(Ela16Link, ConnectionCheckFramesAsTheRegisterExpects) {
    Ela16Bench b;
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sim.frames.at(0).raw, std::string("\x02$130000E8\x03"));
    b.reg.set_fNoTest(true);
    b.driver().fNoTest = true;
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), Lines{"1300"});
}

// The wait runs its eleven seconds whatever comes in place of the reply (its own may still
// follow), and then says what came: nothing, another command's reply, noise.
TEST(Ela16Link, WaitsElevenSecondsOnSilenceOrOnAReplyToAnotherCommand) {
    struct Case {
        const char* name;
        OlivettiAnswer answer;
        int acks;
        std::int32_t result;
        bool echoes = false;
    };
    const Case cases[] = {
        {"silence", OlivettiAnswer::of(Kind::Silence), 0, codice::Timeout},
        {"a reply that echoes another code", OlivettiAnswer::status("0").withEcho("1301"), 1, codice::Protocollo},
        {"a NAK", OlivettiAnswer::of(Kind::Nak), 0, codice::Timeout},
        {"noise without a frame", OlivettiAnswer::rawBytes("abc\x15"), 0, codice::Protocollo},
        // Our own request handed back is no reply to it.
        {"silence on a line that echoes", OlivettiAnswer::of(Kind::Silence), 0, codice::Timeout, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela16Bench b;
        if (c.echoes) b.sim.faults.arm(test::Fault::Echo);
        b.sim.on("1300", c.answer);
        const std::int64_t start = b.now();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), c.result);
        EXPECT_EQ(b.now() - start, 11000);
        EXPECT_EQ(b.errors, Lines{kTimeoutEvent});
        EXPECT_EQ(b.sent(), Lines{"1300"});  // nothing is sent again
        EXPECT_EQ(b.sim.acks, c.acks);
        EXPECT_EQ(b.sim.extraAcks, 0);
    }
}

TEST(Ela16Link, NoiseBeforeTheReplyIsPassedOver) {
    Ela16Bench b;
    b.sim.on("1300", OlivettiAnswer::status("0").first("zz\x15\x11"));
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(b.errors.empty());
    b.idle();
    EXPECT_EQ(b.sim.acks, 1);
}

TEST(Ela16Link, XoffStartsTheWaitAgain) {
    Ela16Bench b;
    b.sim.on("1300", OlivettiAnswer::of(Kind::Silence).first(kXoff).pausing(8000));
    const std::int64_t start = b.now();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::Timeout);
    // Eleven seconds after the XOFF, which came eight seconds into the wait.
    EXPECT_EQ(b.now() - start, 19000);
    EXPECT_EQ(b.errors, Lines{kTimeoutEvent});
}

TEST(Ela16Link, XoffAfterXoffNeverHoldsAWaitBeyondTenTimesItsLength) {
    Ela16Bench b;
    b.sim.on("1300", OlivettiAnswer::rawBytes(std::string(20, '\x13')).inPieces(20).pausing(10000));
    const std::int64_t start = b.now();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::Timeout);
    EXPECT_EQ(b.now() - start, 110000);
}

TEST(Ela16Link, XoffThenTheReplyEndsTheWait) {
    Ela16Bench b;
    b.sim.on("1300", OlivettiAnswer::status("0").first(kXoff).pausing(9000));
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(b.errors.empty());
}

TEST(Ela16Link, AReplySplitOverTwoEventsIsHandledWhenItsEndArrives) {
    Ela16Bench b;
    b.sim.on("1300", OlivettiAnswer::status("7").inPieces(2));
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::ErroreGenerico);
    EXPECT_EQ(b.errors, Lines{ecrEvent(7, "Carta terminata o problema carta")});
    b.idle();
    EXPECT_EQ(b.sim.acks, 1);
    EXPECT_EQ(b.driver().link().BufferRicezione(), "");
}

TEST(Ela16Link, ARepeatedReplyIsAcknowledgedAndIgnored) {
    Ela16Bench b;
    OlivettiSim& sim = b.sim;
    sim.on("1300", OlivettiAnswer::status("6").then(sim.frameBytes("1300", {"6"})));
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::ErroreGenerico);
    b.idle();
    EXPECT_EQ(b.errors, Lines{ecrEvent(6, "Coperchio aperto")});  // raised once
    EXPECT_EQ(sim.acks, 2);
}

// A reply that came after its request gave up is thrown away before the next request goes
// out, even one to the same code: the next request is answered by its own reply alone.
TEST(Ela16Link, ALateReplyToTheSameCodeIsThrownAwayBeforeTheNextRequest) {
    Ela16Bench b;
    b.sim.on("1300", OlivettiAnswer::of(Kind::Silence), 1);
    b.sim.on("1300", OlivettiAnswer::status("6"), 1);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::Timeout);
    b.sim.inject(b.sim.frameBytes("1300", {"0"}));
    ASSERT_TRUE(test::waitUntil([&] { return b.comm.ByteInAttesa() > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::ErroreGenerico);
    b.idle();
    EXPECT_EQ(b.sent(), (Lines{"1300", "1300"}));
    EXPECT_EQ(b.sim.acks, 1);  // its own reply only
}

// A request that could not be written has no reply to wait for: a port that is not open is
// the line lost.
TEST(Ela16Link, APortThatCannotBeWrittenRaisesEventTwoAndFailsAtOnce) {
    Ela16Bench b;
    b.comm.setPortOpen(false);
    const std::int64_t start = b.now();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::Connessione);
    EXPECT_EQ(b.now() - start, 0);
    EXPECT_EQ(b.errors, (Lines{"2 Errore nella trasmissione del comando"}));
}

TEST(Ela16Link, ATextTheFrameCannotCarryIsRefusedAndNothingIsSent) {
    Ela16Bench b;
    EXPECT_EQ(b.reg.InviaTesto(std::string(223, 'A')), 0);
    EXPECT_EQ(b.reg.InviaTesto(std::string(224, 'A')), codice::ValoriNonValidi);
    // A printed text's frame ends print as blanks; a code holding one is refused.
    EXPECT_EQ(b.reg.InviaTesto("TOTALE\x03\x02$1334007D\x03"), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA\x03\x02$1334007D\x03"), codice::ValoriNonValidi);
    EXPECT_EQ(b.sent(), (Lines{test::text(std::string(223, 'A')), test::text("TOTALE  $1334007D ")}));
    EXPECT_TRUE(b.errors.empty());
}

TEST(Ela16Link, TheBoxOfAnEventHoldsTheHandlerWhichIsNotEnteredAgain) {
    Ela16Bench b;
    b.boxes = true;
    b.sim.on("1300", OlivettiAnswer::status("999"));
    int acksWhileShown = -1;
    b.t.ui.onBox = [&](const MessageBoxRequest&) {
        // The register repeats its reply while the operator reads the box; the pump runs.
        b.sim.inject(b.sim.frameBytes("1300", {"999"}));
        for (int i = 0; i < 3; ++i) b.t.pump.doEvents();
        acksWhileShown = b.sim.acks;
    };
    b.t.ui.expect("Errore 1999 - Ricevuto da ECR:\r\nVerificare posizione chiave!", IDOK, "test.error-event");
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::Connessione);
    b.idle();
    EXPECT_EQ(acksWhileShown, 0);  // the ACK waits for the box
    EXPECT_EQ(b.sim.acks, 2);      // then both frames are acknowledged
    EXPECT_EQ(b.errors.size(), 1u);
    EXPECT_EQ(b.t.ui.shown.size(), 1u);
}

}  // namespace
}  // namespace q2
