// Every way an exchange with a Ditron register can end, for the three classes that read
// from the receive event and for the polled model 17, against the simulator on a pty.
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/ditron_serial/ditron_fixture.h"
#include "drivers/ditron_serial/protocol.h"
#include "support/fault_outcome.h"

namespace q2::test {
namespace {

using A = DitronAnswer;

std::string statusFrame(int seq, int status = 0, int numero = 0) {
    return DitronSim::frame(seq, "S" + keys({status, numero}));
}

// Each fault's result as the register's tables give it: a wait that ends without a framed
// reply of the frame's own is a time-out, whatever came in its place (nothing, half a reply,
// characters without a frame start). Another frame's reply, a flood and a line lost, which
// the tables do not name, keep the codes every family gives them.
FaultOutcome ditronOutcome(Fault fault) {
    const std::pair<Fault, std::int32_t> codes[] = {
        {Fault::Missing, 60}, {Fault::Late, 60},   {Fault::Noise, 60}, {Fault::Foreign, 10},
        {Fault::Cut, 60},     {Fault::Closed, 2}, {Fault::Flood, 10},
    };
    for (const auto& [f, code] : codes)
        if (f == fault) return outcomeOf(answerTo(fault), code);
    ADD_FAILURE() << "no code for " << faultName(fault);
    return expectedOutcome(fault);
}

class DitronLinkTest : public ::testing::TestWithParam<int> {
protected:
    int model() const { return GetParam(); }
    bool polled() const { return model() == 17; }
};

INSTANTIATE_TEST_SUITE_P(AllModels, DitronLinkTest, ::testing::Values(1, 10, 17, 29),
                         [](const auto& info) { return "model" + std::to_string(info.param); });

TEST_P(DitronLinkTest, EachAnswerGivesItsCode) {
    struct Case {
        const char* name;
        A answer;
        std::int32_t event, casio;  // result of the classes on the receive event, of model 17
        std::vector<std::string> errors;  // raised by the receive-event classes
    };
    const Case cases[] = {
        {"plain status", A::statusReply(), 0, 0, {}},
        {"critical", A::statusReply(0x04, 5), 1, 1, {"10 Errore critico registratore n. 5"}},
        {"both bits", A::statusReply(0x0C, 7), 1, 1, {"10 Errore critico registratore n. 7"}},
        {"error", A::statusReply(0x08, 12), 1, 1, {"10 Errore registratore n. 12"}},
        {"E reply", A::e(1), 40, 40, {}},
        {"T reply", A::serial("X"), 0, 10, {}},
        {"reply of no kind a command draws", A::rawBytes("\x06" + DitronSim::frame(1, "Z")), 10, 10, {}},
        {"noise alone", A::rawBytes("xyzxyz"), 60, 60, {}},
        {"half a reply", A::rawBytes(statusFrame(1).substr(0, 6)), 60, 60, {}},
        {"in pieces", A::statusReply().inPieces(6), 0, 0, {}},
        {"garbage first", A::statusReply().withoutAck().afterNoise("xyzxyzxyz"), 0, 0, {}},
        {"stray DLE ETX first", A::statusReply().withoutAck().afterNoise("\x10\x03"), 0, 0, {}},
        {"silence", A::silence(), 60, 60, {}},
        {"lone ACK", A::rawBytes("\x06"), 60, 60, {}},
        {"lone BEL", A::rawBytes("\x07"), 60, 40,
         {"10 Il registratore ha restituito un errore di ricezione dati. Questo potrebbe essere causato da "
          "errori nei dati o da problemi di collegamento"}},
        {"lone ESC", A::rawBytes("\x1B"), 60, 60,
         {"10 Il registratore ha restituito una segnalazione di SKIP. Questo significa che \xE8 occupato o ha "
          "problemi di collegamento"}},
        {"NAK then status", A::rawBytes("\x15" + statusFrame(1)), 0, 10, {"10 Il registratore ha ritornato NAK"}},
        {"NAK, ACK and status", A::rawBytes("\x15\x06" + statusFrame(1)), 0, 0, {"10 Il registratore ha ritornato NAK"}},
        {"ESC then status", A::rawBytes("\x1B" + statusFrame(1)), 0, 60,
         {"10 Il registratore ha restituito una segnalazione di SKIP. Questo significa che \xE8 occupato o ha "
          "problemi di collegamento"}},
    };
    for (const Case& c : cases) {
        DitronRig rig(model());
        rig.sim.on("*", c.answer);
        const std::int64_t start = rig.t.clock.monotonicMs();
        EXPECT_EQ(rig.driver->InviaAperturaCassetto(), polled() ? c.casio : c.event) << c.name;
        if (!polled()) {
            EXPECT_EQ(rig.errors, c.errors) << c.name;
        }
        // More than 10 whole seconds: 11 s on the monotonic clock.
        if (c.answer.kind == A::Kind::Silence) {
            EXPECT_EQ(rig.t.clock.monotonicMs() - start, 11000) << c.name;
        }
        EXPECT_EQ(rig.sim.frames.size(), 1u) << c.name;
    }
}

// Without a port nothing of the frame leaves: the generic error, marked as never sent, so that
// no switch passes the line over. A port not open is the line lost (2).
TEST_P(DitronLinkTest, WithoutAPortNothingIsSentAndTheLineSaysSo) {
    DitronRig rig(model());
    rig.driver->setCommObj(nullptr);
    rig.t.ctx.delivery.reset();
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 1);
    EXPECT_TRUE(rig.t.ctx.delivery.notSent());
    EXPECT_EQ(rig.t.ctx.MsgRisultato.rfind("Errore interno: ", 0), 0u) << rig.t.ctx.MsgRisultato;
    EXPECT_TRUE(rig.sim.frames.empty());
}

TEST_P(DitronLinkTest, ADoubledSequenceByteIsReadBack) {
    DitronRig rig(model());
    for (int i = 0; i < 15; ++i) ASSERT_EQ(rig.driver->InviaAperturaCassetto(), 0);
    rig.sim.on("closure", A::statusReply(0x08, 3), 1);
    // The 16th frame carries 10h doubled, and so does the register's reply.
    EXPECT_EQ(rig.driver->InviaChiusuraFiscale(), 1);
    EXPECT_EQ(rig.sim.frames[15].raw, keys({0x10, 0x02, 0x10, 0x10, 0, 0, 0, 0x41, 0x11, 0x45, 0x45, 0x31, 0x10,
                                             0x03, 0x72}).substr(0, rig.sim.frames[15].raw.size() - 6) +
                                          rig.sim.frames[15].raw.substr(rig.sim.frames[15].raw.size() - 6));
    EXPECT_EQ(rig.sim.frames[15].raw.substr(0, 4), keys({0x10, 0x02, 0x10, 0x10}));
    EXPECT_EQ(rig.sim.frames.size(), 16u);  // a closure refused sends nothing more
}

TEST_P(DitronLinkTest, ALateReplyNeverAnswersTheNextCommand) {
    DitronRig rig(model());
    rig.sim.on("drawer", A::silence(), 1);
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 60);
    rig.sim.inject(keys({0x06}) + statusFrame(1, 0x08, 12));
    rig.sim.on("drawer", A::e(2), 1);
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 40);
    EXPECT_TRUE(rig.errors.empty());
}

// A line that echoes every frame back: our own frame coming back carries this frame's sequence
// byte, but it is no reply (the register never answers with the frame it was sent). Taken as
// the reply, a keyboard command's echo read as a reply of an unknown kind and the status
// request's as a status without errors.
TEST_P(DitronLinkTest, AnEchoOfTheFrameIsNoReply) {
    DitronRig rig(model(), "[1]\r\nUSEENQ=0\r\n");
    rig.sim.faults.arm(Fault::Echo);
    EXPECT_EQ(rig.driver->VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(rig.sim.faults.fired());
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 0);
    // The echo alone confirms nothing, and the register's own answer is judged.
    rig.sim.on("drawer", A::silence(), 1);
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 60);
    rig.sim.on("drawer", A::e(1), 1);
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 40);
    rig.sim.on("drawer", A::statusReply(0x08, 12), 1);
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 1);
    EXPECT_EQ(rig.sim.frames.size(), 5u) << "each frame went out once";
}

TEST_P(DitronLinkTest, PortBytesPassUntranslated) {
    DitronRig rig(model());
    // 0Dh, 0Ah, 11h, 13h and 1Ch keys and length bytes, and the 03h before a text, go as they are.
    std::string testo(15, 'T');  // its length byte is 11h
    rig.driver->InviaTesto(testo);
    rig.driver->InviaRiga(-1, Currency::fromDouble(10.5), 2, "", Currency{}, 0);
    ASSERT_GE(rig.sim.frames.size(), 2u);
    EXPECT_TRUE(rig.sim.frames[0].bccOk);
    EXPECT_EQ(rig.sim.frames[0].payload, "A" + keys({0x13, 0x11, 3, 0}) + testo + keys({0x38}));
    bool keyed = false;
    for (const auto& f : rig.sim.frames)
        keyed = keyed || (f.payload.find(keys({0x0D, 0x05, 0x0A})) != std::string::npos &&
                          f.payload.find(keys({0x1C})) != std::string::npos);
    EXPECT_TRUE(keyed);
}

// The lines of a receipt after its opening: a sale, a payment of 1 and the payment of the
// rest that closes it. The result of the first that fails (0 when none) and how many ran.
std::pair<std::int32_t, std::size_t> runLines(DitronRig& rig) {
    const std::vector<std::function<std::int32_t()>> lines = {
        [&] { return rig.driver->InviaRiga(1, Currency::fromDouble(2.5), 1, "ACQUA", Currency{}, 0); },
        [&] {
            Currency amount = Currency::fromDouble(1);
            std::int16_t num = 0;
            return rig.driver->InviaTotale(amount, "C", num);
        },
        [&] {
            Currency amount{};
            std::int16_t num = 0;
            return rig.driver->InviaTotale(amount, "C", num);
        },
    };
    std::int32_t result = 0;
    std::size_t ran = 0;
    for (; ran < lines.size() && result == 0; ++ran) result = lines[ran]();
    return {result, ran};
}

// A line that echoes every byte we write, our ACKs included (to the register's ACK on models 1
// and 10, and to each reply): our own ACK coming back is never acknowledged again. Answered,
// it came back again without end, the log rewritten with every turn. A receipt goes through,
// each answer acknowledged as without the echo, and once it is over the line falls quiet.
TEST_P(DitronLinkTest, OurOwnAckComingBackIsNeverAcknowledgedAgain) {
    for (const std::string ini : {"", "[1]\r\nDISABLENESTEDACK=1\r\n"}) {
        SCOPED_TRACE(ini);
        // The same receipt on a clean line: how many ACKs the register is owed.
        int owed = 0;
        {
            DitronRig clean(model(), ini);
            ASSERT_EQ(clean.driver->VerificaRegistratoreConnesso(), 0);
            std::int32_t n = 0;
            ASSERT_EQ(clean.driver->InviaAperturaScontrino(n), 0);
            ASSERT_EQ(runLines(clean), (std::pair<std::int32_t, std::size_t>{0, 3}));
            for (int i = 0; i < 5; ++i) clean.t.pump.doEvents();
            owed = clean.sim.acks;
        }
        DitronRig rig(model(), ini);
        rig.sim.faults.arm(Fault::Echo);
        ASSERT_EQ(rig.driver->VerificaRegistratoreConnesso(), 0);
        std::int32_t n = 0;
        ASSERT_EQ(rig.driver->InviaAperturaScontrino(n), 0);
        EXPECT_EQ(runLines(rig), (std::pair<std::int32_t, std::size_t>{0, 3}));
        for (int i = 0; i < 50; ++i) rig.t.pump.doEvents();
        EXPECT_TRUE(rig.sim.faults.fired());
        EXPECT_EQ(rig.sim.acks, owed) << "our own ACK came back and was acknowledged";
        EXPECT_TRUE(rig.errors.empty());
    }
}

// On a line that echoes, a fault that spoils our own echo (one byte of the sale's frame, or of
// the close's, changed on its way back) or sends a stale answer (another frame's, ahead of our
// echo, in place of the register's own or late) leaves the link as a quiet line does. Our echo,
// spoiled or behind a stale answer, is never the register's answer: the register read the
// frame and its own answer says done. Every ACK is written once for the register's own ACK or reply, never for one that
// may be ours coming back: taken for the register's, it was answered, and its echo again,
// without end, the line flooded while the server waited and idled. Once the receipt is over
// the line falls quiet, and the next receipt goes through.
TEST_P(DitronLinkTest, AGarbledEchoOrAStaleAnswerOnAnEchoingLineCostsWhatAQuietLineCosts) {
    // The same receipt on a line that echoes and is never spoiled: how many ACKs it writes.
    int owed = 0;
    std::size_t perReceipt = 0;  // the frames of one receipt
    {
        DitronRig quiet(model());
        quiet.sim.faults.echoingLine();
        ASSERT_EQ(quiet.driver->VerificaRegistratoreConnesso(), 0);
        perReceipt = quiet.sim.frames.size();
        std::int32_t n = 0;
        ASSERT_EQ(quiet.driver->InviaAperturaScontrino(n), 0);
        ASSERT_EQ(runLines(quiet), (std::pair<std::int32_t, std::size_t>{0, 3}));
        for (int i = 0; i < 20; ++i) quiet.t.pump.doEvents();
        owed = quiet.sim.acks;
        perReceipt = quiet.sim.frames.size() - perReceipt;
    }
    struct Case {
        const char* name;
        Fault fault;
        const char* kind;
        int nth;
        std::pair<std::int32_t, std::size_t> lines;  // the first result that is not 0, and how many ran
    };
    const Case cases[] = {
        {"garbled echo of the sale", Fault::GarbledEcho, "sale", 1, {0, 3}},
        {"garbled echo of the close", Fault::GarbledEcho, "payment", 2, {0, 3}},
        {"stale answer ahead of the sale's echo", Fault::Stale, "sale", 1, {0, 3}},
        {"stale answer ahead of the close's echo", Fault::Stale, "payment", 2, {0, 3}},
        {"stale answer in place of the sale's", Fault::Foreign, "sale", 1, {10, 1}},
        {"stale answer in place of the close's", Fault::Foreign, "payment", 2, {10, 3}},
        {"the sale's answer late", Fault::Late, "sale", 1, {60, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DitronRig rig(model());
        rig.sim.faults.useClock(rig.t.clock);
        rig.sim.faults.setLate(std::chrono::milliseconds(kLateMs));
        rig.sim.faults.echoingLine();
        ASSERT_EQ(rig.driver->VerificaRegistratoreConnesso(), 0);
        rig.sim.faults.arm(c.fault, c.kind, c.nth);
        std::int32_t n = 0;
        ASSERT_EQ(rig.driver->InviaAperturaScontrino(n), 0);
        EXPECT_EQ(runLines(rig), c.lines);
        EXPECT_TRUE(rig.sim.faults.fired());
        // The late answer falls due while the server idles.
        rig.t.clock.advance(2.0 * kLateMs / 1000.0);
        for (int i = 0; i < 20; ++i) rig.t.pump.doEvents();
        const int acks = rig.sim.acks;
        for (int i = 0; i < 50; ++i) rig.t.pump.doEvents();
        EXPECT_EQ(rig.sim.acks, acks) << "the line never falls quiet";
        // One more ACK for the stale reply, acknowledged as the register expects.
        EXPECT_LE(acks, owed + 1);
        const std::size_t frames = rig.sim.frames.size();
        ASSERT_EQ(rig.driver->InviaAperturaScontrino(n), 0);
        EXPECT_EQ(runLines(rig), (std::pair<std::int32_t, std::size_t>{0, 3})) << "the next receipt";
        EXPECT_EQ(rig.sim.frames.size(), frames + perReceipt);
        EXPECT_TRUE(rig.errors.empty());
    }
}

// Each way an answer can go wrong, at a sale, at a payment and at the payment that closes the
// receipt: the line fails with the one code and message of its fault, the receipt stops
// there, and an answer to another frame - the one before, come late - never stands for this
// one's (it is acknowledged and dropped; with no reply of its own the line is answered by
// another command's).
TEST_P(DitronLinkTest, ALineIsDoneOnlyWhenItsOwnAnswerSaysSo) {
    struct Target {
        const char* name;
        const char* kind;
        int nth;
    } targets[] = {{"sale", "sale", 1}, {"payment", "payment", 1}, {"close", "payment", 2}};
    for (const Target& target : targets) {
        for (const Fault fault : kEveryFault) {
            SCOPED_TRACE(std::string(target.name) + " " + faultName(fault));
            const FaultOutcome expected = ditronOutcome(fault);
            DitronRig rig(model());
            rig.sim.faults.useClock(rig.t.clock);
            rig.sim.faults.setLate(std::chrono::milliseconds(kLateMs));
            ASSERT_EQ(rig.driver->VerificaRegistratoreConnesso(), 0);
            rig.sim.faults.arm(fault, target.kind, target.nth);
            std::int32_t n = 0;
            ASSERT_EQ(rig.driver->InviaAperturaScontrino(n), 0);
            const auto [result, failed] = runLines(rig);
            EXPECT_EQ(result, expected.code) << "expected " << answerName(expected.answer);
            EXPECT_EQ(clientMessage(rig.t.ctx, result), expected.message);
            EXPECT_TRUE(rig.sim.faults.fired());
            // The line that failed is the one whose answer was spoiled; nothing went after it.
            EXPECT_EQ(failed, static_cast<std::size_t>(&target - targets) + 1);
            if (!rig.sim.frames.empty()) {
                EXPECT_EQ(DitronSim::kindOf(rig.sim.frames.back().payload), target.kind);
            }
        }
    }
}

// The register's refusal, as quilmera2-sim gives it by hand (a status reply with the error
// bit and its error number): the operator is told "Errore registratore n. 1", and the line it
// refused fails with 1, never taken as done; nothing after it goes out.
TEST_P(DitronLinkTest, ARefusedLineFailsWithTheRegistersErrorNumber) {
    struct Target {
        const char* name;
        const char* kind;
        std::size_t failed;  // the how manieth line
    } targets[] = {{"sale", "sale", 1}, {"payment", "payment", 2}};
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        DitronRig rig(model());
        ASSERT_EQ(rig.driver->VerificaRegistratoreConnesso(), 0);
        rig.sim.faults.arm(Fault::Refuse, target.kind);
        std::int32_t n = 0;
        ASSERT_EQ(rig.driver->InviaAperturaScontrino(n), 0);
        rig.errors.clear();
        const auto [result, failed] = runLines(rig);
        EXPECT_TRUE(rig.sim.faults.fired());
        EXPECT_EQ(result, 1);
        EXPECT_EQ(failed, target.failed);
        EXPECT_EQ(rig.errors, std::vector<std::string>{"10 Errore registratore n. 1"});
        EXPECT_EQ(DitronSim::kindOf(rig.sim.frames.back().payload), target.kind);
    }
}

// Receive-event classes only.
class DitronEventLinkTest : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(EventModels, DitronEventLinkTest, ::testing::Values(1, 10, 29),
                         [](const auto& info) { return "model" + std::to_string(info.param); });

TEST_P(DitronEventLinkTest, TimeInAnErrorBoxDoesNotCountAgainstTheWait) {
    DitronRig rig(GetParam());
    rig.t.reg.errorHandler = [&](std::int32_t&, std::string& d) {
        rig.errors.push_back(d);
        rig.t.clock.advance(20);  // the operator reads the box for 20 s
    };
    rig.sim.on("*", A::rawBytes("\x15" + statusFrame(1)).inPieces(3));
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 0);
    EXPECT_EQ(rig.errors.size(), 1u);
}

TEST_P(DitronEventLinkTest, ALoneNakIsRaisedOnceAndTheWaitGoesOn) {
    DitronRig rig(GetParam());
    rig.sim.on("drawer", A::rawBytes("\x15"), 1);
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 60);
    EXPECT_EQ(rig.errors, std::vector<std::string>{"10 Il registratore ha ritornato NAK"});
    EXPECT_EQ(rig.sim.frames.size(), 1u);
    // The next reception starts fresh.
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 0);
}

TEST_P(DitronEventLinkTest, AcknowledgesAsItsClassDoes) {
    struct Case {
        const char* name;
        std::string ini;
        A answer;
        int acks;  // model 1, 10, 29
        int a1, a10, a29;
    };
    const Case cases[] = {
        {"lone ACK", "", A::rawBytes("\x06"), 0, 1, 1, 0},
        {"ACK and status", "", A::statusReply(), 0, 2, 2, 1},
        {"nested ACK disabled", "[1]\r\nDISABLENESTEDACK=1\r\n", A::statusReply(), 0, 1, 2, 1},
    };
    for (const Case& c : cases) {
        DitronRig rig(GetParam(), c.ini);
        rig.sim.on("*", c.answer);
        rig.driver->InviaAperturaCassetto();
        rig.sim.poll();
        const int want = GetParam() == 1 ? c.a1 : GetParam() == 10 ? c.a10 : c.a29;
        EXPECT_EQ(rig.sim.acks, want) << c.name;
    }
}

TEST_P(DitronEventLinkTest, BytesOfAnotherEventWaitForTheNextDataEvent) {
    DitronRig rig(GetParam());
    rig.sim.inject("\x06\x06\x06");
    ASSERT_EQ(rig.comm->ByteInAttesa(), 3);
    rig.driver->mvarCommObj_OnComm();  // an event other than data received (EventoComm 0)
    // Model 10 takes them into its own buffer; 29 and 1 leave them in the control.
    EXPECT_EQ(rig.comm->ByteInAttesa(), GetParam() == 10 ? 0 : 3);
    rig.sim.poll();
    EXPECT_EQ(rig.sim.acks, 0);
}

TEST(DitronLink, ModelOneShowsTheKeyboardEmulationBoxAndMayIgnoreBel) {
    DitronRig rig(1, "[1]\r\nIGNOREERR=1\r\n");
    rig.t.ui.expect("Verificare ECR: emulazione tastier disattivata", IDOK);
    rig.sim.on("drawer", A::e(3), 1);
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 40);
    ASSERT_EQ(rig.t.ui.shown.size(), 1u);
    EXPECT_EQ(rig.t.ui.shown[0].text, "Verificare ECR: emulazione tastier disattivata");
    rig.sim.on("drawer", A::rawBytes("\x07" + statusFrame(2)), 1);
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 0);
    EXPECT_TRUE(rig.errors.empty());
}

TEST(DitronCasioLink, ALoneNakGetsTheSameFrameFourTimes) {
    DitronRig rig(17);
    rig.sim.on("*", A::rawBytes("\x15"));
    const std::int64_t start = rig.t.clock.monotonicMs();
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 10);
    ASSERT_EQ(rig.sim.frames.size(), 4u);
    for (const auto& f : rig.sim.frames) EXPECT_EQ(f.raw, rig.sim.frames[0].raw);
    EXPECT_EQ(rig.t.clock.monotonicMs() - start, 400);
}

TEST(DitronCasioLink, ALineThatNeverFallsQuietIsGivenUp) {
    DitronRig rig(17);
    bool babble = true;
    const int noise = rig.t.pump.add([&] {
        if (!babble) return;
        rig.sim.inject("z");
        rig.t.clock.advance(0.05);
    });
    rig.sim.inject("z");
    EXPECT_EQ(rig.driver->InviaAperturaCassetto(), 60);
    EXPECT_TRUE(rig.sim.frames.empty());
    babble = false;
    rig.t.pump.remove(noise);
}

}  // namespace
}  // namespace q2::test
