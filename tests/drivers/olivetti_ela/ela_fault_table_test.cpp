// Every way an answer can be spoiled on its way back from the register - missing, late,
// noise, another command's answer, cut, the line hung up, an answer without end, and on the
// ELA 2.0 a whole answer with noise beside it - at a sale, a payment and the close, for the
// ELA 2.0 (model 15) and ELA 1.6 (model 9) registers on a pty. A receipt run by the executor through the real link fails whenever the register did
// not confirm a line, the spoiled command is never sent again, and nothing after it that
// changes the fiscal record goes out; the receipt after it starts afresh.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/executor.h"
#include "drivers/fault_table.h"
#include "ela16_bench.h"
#include "ela20_bench.h"
#include "platform/cp1252.h"

namespace q2 {
namespace {

using test::Fault;

const std::string kReceipt = "R,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";

int framesStartingWith(const std::vector<std::string>& sent, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(sent.begin(), sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

template <class Bench>
bool runReceipt(Bench& b, const std::string& receipt) {
    b.t.writeReceipt(receipt);
    b.t.openReceipt();
    const bool done = EseguiScontrino(b.t.ctx);
    b.t.ctx.scontrino.release();
    return done;
}

template <class Bench>
Bench& prepared(Bench& b) {
    b.t.ctx.cfg.CfgSilent = true;
    b.reg.set_f_silent(true);
    b.sim.faults.useClock(b.t.clock);
    b.sim.faults.setLate(std::chrono::milliseconds(test::kLateMs));
    b.sim.faults.setFloodLimit(1u << 20);
    return b;
}

// The receipt's table: faults at its sale, its payment and its close, on a quiet line or on
// one that echoes from the start.
template <class Bench>
test::FaultTable<Bench> receiptTable(const std::string& sale, bool echoing = false) {
    test::FaultTable<Bench> table;
    table.make = [echoing] {
        auto b = std::make_unique<Bench>();
        prepared(*b);
        if (echoing) b->sim.faults.echoingLine();
        return b;
    };
    table.faults = [](Bench& b) -> test::AnswerFault& { return b.sim.faults; };
    table.receipt = kReceipt;
    table.next = "R,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    table.points = {{"sale", sale, 1, "", {"1329|"}, "'R,1,2.50,ACQUA,R1'"},
                    {"payment", "1329|", 1, "", {"1323"}, "'T,2.50,CONTANTE'"},
                    {"close", "1323", 1, "", {}, "'-'"}};
    return table;
}

// `extraFaults`: kinds this register's table runs beyond every fault.
template <class Bench>
void runTable(const std::string& sale, std::vector<Fault> extraFaults = {}) {
    test::FaultTable<Bench> table = receiptTable<Bench>(sale);
    table.faultsToRun.insert(table.faultsToRun.end(), extraFaults.begin(), extraFaults.end());
    table.run();

    // Unspoiled, the same receipt is done; after a failed payment the next receipt is paid
    // and closed as written.
    Bench b;
    EXPECT_TRUE(runReceipt(prepared(b), kReceipt)) << b.t.ctx.MsgRisultato;
    b.clear();
    b.sim.faults.arm(Fault::Noise, "1329|");
    EXPECT_FALSE(runReceipt(b, kReceipt));
    b.clear();
    EXPECT_TRUE(runReceipt(b, "R,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n"));
    const std::vector<std::string> sent = b.sent();
    EXPECT_EQ(framesStartingWith(sent, "1329|"), 1);
    EXPECT_EQ(framesStartingWith(sent, "1323"), 1);
}

// A whole reply with noise beside it is the register's answer: the receipt is done.
TEST(Ela20FaultTable, AReceiptWhoseLineTheRegisterDidNotConfirmFails) {
    runTable<test::Ela20Bench>("1341|", {Fault::NoiseBeside});
}

TEST(Ela16FaultTable, AReceiptWhoseLineTheRegisterDidNotConfirmFails) { runTable<test::Ela16Bench>("1325|"); }

// The register's own answers, as quilmera2-sim gives them by hand: the ELA 2.0 knows only its
// refusal (a status other than 0 and 999: 1); the ELA 1.6 also its paper (status 7), each told
// to the operator with the register's message, and the line fails with 1, never done.
TEST(ElaFaultTable, PaperOutAndARefusalFailTheirLine) {
    {
        test::FaultTable<test::Ela20Bench> table;
        table.make = [] {
            auto b = std::make_unique<test::Ela20Bench>();
            prepared(*b);
            return b;
        };
        table.faults = [](test::Ela20Bench& b) -> test::AnswerFault& { return b.sim.faults; };
        table.receipt = kReceipt;
        table.next = "R,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n";
        table.points = {{"sale", "1341|", 1, "", {"1329|"}, "'R,1,2.50,ACQUA,R1'"}, {"close", "1323", 1, "", {}, "'-'"}};
        table.faultsToRun = {Fault::Refuse};
        table.exceptions = {{Fault::Refuse, test::outcomeOf(Answer::Refused, 1)}};
        table.run();
    }
    struct Case {
        Fault fault;
        std::string event;
    } cases[] = {{Fault::PaperOut, "1007 Ricevuto da ECR:\r\nCarta terminata o problema carta"},
                 {Fault::Refuse, "1099 Ricevuto da ECR:\r\nErrore registratore di cassa"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(test::faultName(c.fault));
        test::Ela16Bench b;
        prepared(b).sim.faults.arm(c.fault, "1325|");
        EXPECT_FALSE(runReceipt(b, kReceipt));
        EXPECT_TRUE(b.sim.faults.fired());
        EXPECT_EQ(b.t.ctx.MsgRisultato, "ERRORE GENERICO!");
        EXPECT_EQ(b.errors, std::vector<std::string>{c.event});
        const std::vector<std::string> sent = b.sent();
        EXPECT_EQ(framesStartingWith(sent, "1325|"), 1);
        EXPECT_EQ(framesStartingWith(sent, "1329|"), 0);
    }
}

// On a line that echoes, each frame comes back just behind the echo of the ACK we wrote to the
// reply before it. Both are ours and are skipped: receipts print as on a clean line, each
// command once, our own ACK never acknowledged again; a sale the register refuses fails the
// receipt there. Taken as the reply, the frame's own fields read as a refusal of every sale,
// or "confirmed" a payment and a close the register never answered.
template <class Bench>
void runOnEchoingLine(const std::string& sale) {
    const std::string next = "R,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    Bench clean;
    ASSERT_TRUE(runReceipt(prepared(clean), kReceipt)) << clean.t.ctx.MsgRisultato;
    ASSERT_TRUE(runReceipt(clean, next)) << clean.t.ctx.MsgRisultato;
    const std::vector<std::string> printed = clean.sent();

    struct Case {
        const char* name;
        bool refused;  // the register refuses the sale of the first receipt
    };
    for (const Case c : {Case{"two receipts", false}, Case{"a refused sale, then a receipt", true}}) {
        SCOPED_TRACE(c.name);
        Bench b;
        prepared(b).sim.faults.echoingLine();
        if (c.refused) b.sim.faults.arm(Fault::Refuse, sale);
        EXPECT_EQ(runReceipt(b, kReceipt), !c.refused) << b.t.ctx.MsgRisultato;
        if (c.refused) {
            EXPECT_TRUE(b.sim.faults.fired());
            EXPECT_EQ(b.t.ctx.MsgRisultato, "ERRORE GENERICO!");
            EXPECT_EQ(framesStartingWith(b.sent(), sale), 1);
            EXPECT_EQ(framesStartingWith(b.sent(), "1329|"), 0) << "nothing after the refused sale";
            b.clear();
        }
        EXPECT_TRUE(runReceipt(b, next)) << b.t.ctx.MsgRisultato;
        // Our last ACK and its echo cross while the server is idle.
        for (int i = 0; i < 4; ++i) b.t.pump.doEvents();
        if (!c.refused) {
            EXPECT_EQ(b.sent(), printed);
        } else {
            const std::vector<std::string> sent = b.sent();
            EXPECT_EQ(framesStartingWith(sent, sale), 1);
            EXPECT_EQ(framesStartingWith(sent, "1329|"), 1);
            EXPECT_EQ(framesStartingWith(sent, "1323"), 1);
        }
        EXPECT_EQ(b.sim.extraAcks, 0) << "our own ACK acknowledged again";
        EXPECT_TRUE(b.sim.faults.echoing());
    }
}

TEST(Ela20FaultTable, OnALineThatEchoesOurFramesAndAcksAreNoReply) { runOnEchoingLine<test::Ela20Bench>("1341|"); }

TEST(Ela16FaultTable, OnALineThatEchoesOurFramesAndAcksAreNoReply) { runOnEchoingLine<test::Ela16Bench>("1325|"); }

// On a line that echoes, our own frame handed back with a byte changed, at a sale, a payment
// or the close, is still ours: the register read the frame as it was sent and its own answer
// says done, so the receipt is done and the next one starts a receipt of its own. Taken as the
// answer, its fields read as the register's refusal of a line it had booked, and the next
// receipt went into the one left open. A stale answer (another command's) ahead of our echo
// is dropped and the line's own answer judged, on the ELA 1.6; the ELA 2.0 fails a line whose
// reply echoes another command at once (`staleFails`). In place of the line's own answer, or
// late, it fails the line as on a quiet line. The next receipt goes through.
template <class Bench>
void runGarbledOrStaleOnAnEchoingLine(const std::string& sale, bool staleFails) {
    test::FaultTable<Bench> table = receiptTable<Bench>(sale, true);
    if (staleFails) {
        for (test::FaultPoint& point : table.points) {
            // The sale is the receipt's first command: no answer came before it to be stale.
            if (point.name == "sale") continue;
            const test::FaultOutcome foreign = test::expectedOutcome(Fault::Foreign);
            point.exceptions = {{Fault::Stale, point.named.rfind("'T,", 0) == 0 ? test::atPayment(foreign) : foreign}};
        }
    }
    table.faultsToRun = {Fault::GarbledEcho, Fault::Stale, Fault::Foreign, Fault::Late};
    table.run();
}

TEST(Ela20FaultTable, AGarbledEchoOrAStaleAnswerOnAnEchoingLineIsNoAnswer) {
    runGarbledOrStaleOnAnEchoingLine<test::Ela20Bench>("1341|", true);
}

TEST(Ela16FaultTable, AGarbledEchoOrAStaleAnswerOnAnEchoingLineIsNoAnswer) {
    runGarbledOrStaleOnAnEchoingLine<test::Ela16Bench>("1325|", false);
}

// A frame that never left whole (here the port not open under it) reached no register: with
// both switches on, the line still fails and nothing of the receipt is sent. A frame that
// left whole and was answered is not marked so, whatever was written after it (our ACK).
template <class Bench>
void runWithTheSwitches() {
    Bench b;
    prepared(b);
    b.t.ctx.cfg.CfgAutoIgnore = true;
    b.t.ctx.cfg.CfgAutoIgnoreErrGeneric = true;
    b.comm.setPortOpen(false);
    b.t.ctx.delivery.reset();
    EXPECT_NE(b.driver().VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    EXPECT_FALSE(runReceipt(b, kReceipt)) << b.t.ctx.MsgRisultato;
    EXPECT_TRUE(b.sent().empty());
    b.comm.setPortOpen(true);
    b.clear();
    b.t.ctx.delivery.reset();
    EXPECT_EQ(b.driver().VerificaRegistratoreConnesso(), 0);
    EXPECT_FALSE(b.t.ctx.delivery.notSent());
    EXPECT_TRUE(runReceipt(b, kReceipt)) << b.t.ctx.MsgRisultato;
}

TEST(Ela20FaultTable, AFrameThatNeverLeftIsNeverPassedOver) { runWithTheSwitches<test::Ela20Bench>(); }

TEST(Ela16FaultTable, AFrameThatNeverLeftIsNeverPassedOver) { runWithTheSwitches<test::Ela16Bench>(); }

}  // namespace
}  // namespace q2
