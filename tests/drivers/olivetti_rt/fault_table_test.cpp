// Every way an answer can be spoiled on its way back from the register - missing, late,
// noise, another command's answer, cut, the line hung up or the connection closed, an answer
// without end, and a whole answer with noise beside it - at a sale, a payment and the close, for every Olivetti GES/RT model (16, 35
// and 43 on a pty, 36 and 44 on loopback TCP). A receipt run by the executor through the
// real link fails whenever the register did not confirm a line, the spoiled command is never
// sent again, and nothing after it that changes the fiscal record goes out.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/executor.h"
#include "drivers/fault_table.h"
#include "olivetti_bench.h"
#include "platform/cp1252.h"
#include "support/nobody_at_server.h"

namespace q2 {
namespace {

using test::Fault;
using test::OlivettiBench;

const std::string kReceipt = "R,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";

bool rt15(int model) { return model == 43 || model == 44; }

int framesStartingWith(const std::vector<std::string>& sent, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(sent.begin(), sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

// Runs the receipt file as the server does, silent (nobody at the till).
bool runReceipt(OlivettiBench& b, const std::string& receipt) {
    b.t.writeReceipt(receipt);
    b.t.openReceipt();
    const bool done = EseguiScontrino(b.t.ctx);
    b.t.ctx.scontrino.release();
    return done;
}

// Who stands for nobody at the till: silent mode, or the headless front end without a
// terminal (silent mode off), which answers every box by itself.
enum class Nobody { SilentMode, NoTerminal };

OlivettiBench& prepared(OlivettiBench& b, Nobody nobody = Nobody::SilentMode) {
    const bool silentMode = nobody == Nobody::SilentMode;
    b.t.ctx.cfg.CfgSilent = silentMode;
    b.silent(silentMode);
    if (!silentMode) test::leaveTheServer(b.t.ui);
    b.sim.faults.useClock(b.t.clock);
    b.sim.faults.setLate(std::chrono::milliseconds(test::kLateMs));
    b.sim.faults.setFloodLimit(1u << 20);
    return b;
}

// The fault table of kReceipt on `model`, nobody at the till; the next receipt is paid and
// closed as written.
test::FaultTable<OlivettiBench> tableOn(int model, Nobody nobody = Nobody::SilentMode) {
    test::FaultTable<OlivettiBench> table;
    table.make = [model, nobody] {
        auto b = std::make_unique<OlivettiBench>(model);
        prepared(*b, nobody);
        return b;
    };
    table.faults = [](OlivettiBench& b) -> test::AnswerFault& { return b.sim.faults; };
    table.receipt = kReceipt;
    table.next = "R,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    return table;
}

TEST(OlivettiFaultTable, AReceiptWhoseLineTheRegisterDidNotConfirmFails) {
    for (int model : {16, 35, 36, 43, 44}) {
        SCOPED_TRACE("model " + std::to_string(model));
        const std::string payment = rt15(model) ? "1329|" : "1030|";
        test::FaultTable<OlivettiBench> table = tableOn(model);
        table.points = {{"sale", "1021|", 1, "", {payment}, "'R,1,2.50,ACQUA,R1'"},
                        {"payment", payment, 1, "", rt15(model) ? std::vector<std::string>{"1323"} : std::vector<std::string>{},
                         "'T,2.50,CONTANTE'"}};
        // The RT 1.5 register closes the receipt with a command of its own; the others close it
        // with the payment that covers the total.
        if (rt15(model)) table.points.push_back({"close", "1323", 1, "", {}, "'-'"});
        // A whole reply with noise beside it is the register's answer.
        table.faultsToRun.push_back(Fault::NoiseBeside);
        // The serial control failing under a command ends it through the error exit.
        if (model == 16 || model == 35 || model == 43)
            table.exceptions.push_back({Fault::Closed, test::FaultOutcome{Answer::LineLost, 1, "ERRORE GENERICO!"}});
        // A connection the register drops is only a failing exchange: the time-out's 60.
        else
            for (test::FaultPoint& point : table.points) {
                const test::FaultOutcome timeOut{Answer::LineLost, 60, "TIMEOUT: verificare connessione"};
                point.exceptions.push_back({Fault::Closed, point.name == "payment" ? test::atPayment(timeOut) : timeOut});
            }
        table.run();
    }
}

// The register's own answers, as quilmera2-sim gives them by hand: paper out (status "7")
// fails the line with 30 when nobody is at the till, a refusal (a status of no condition the
// driver knows) with 1; nothing after it goes out. Nobody at the till is silent mode, and
// just as much the headless server without a terminal: the paper box, which nobody would
// answer, is never shown there, and the line is not taken as done.
TEST(OlivettiFaultTable, PaperOutAndARefusalFailTheirLine) {
    for (Nobody nobody : {Nobody::SilentMode, Nobody::NoTerminal}) {
        for (int model : {16, 35, 36, 43, 44}) {
            SCOPED_TRACE(std::string(nobody == Nobody::SilentMode ? "silent mode" : "no terminal") + ", model " +
                         std::to_string(model));
            const std::string payment = rt15(model) ? "1329|" : "1030|";
            test::FaultTable<OlivettiBench> table = tableOn(model, nobody);
            table.points = {{"sale", "1021|", 1, "", {payment}, "'R,1,2.50,ACQUA,R1'"}};
            if (rt15(model)) table.points.push_back({"close", "1323", 1, "", {}, "'-'"});
            table.faultsToRun = {Fault::PaperOut, Fault::Refuse};
            table.exceptions = {{Fault::PaperOut, test::outcomeOf(Answer::Refused, 30)},
                                {Fault::Refuse, test::outcomeOf(Answer::Refused, 1)}};
            table.run();
        }
    }
}

TEST(OlivettiFaultTable, TheSameReceiptUnspoiledIsDone) {
    for (int model : {16, 35, 36, 43, 44}) {
        SCOPED_TRACE(model);
        OlivettiBench b(model);
        EXPECT_TRUE(runReceipt(prepared(b), kReceipt));
        EXPECT_EQ(framesStartingWith(b.sent(), rt15(model) ? "1329|" : "1030|"), 1);
    }
}

// The receipt after one whose payment failed starts afresh: it is paid and closed as
// written, and nothing of the failed one goes with it.
TEST(OlivettiFaultTable, AFailedPaymentLeavesNothingToTheNextReceipt) {
    for (int model : {16, 35, 36, 43, 44}) {
        for (Fault fault : {Fault::Noise, Fault::Foreign, Fault::Missing}) {
            SCOPED_TRACE("model " + std::to_string(model) + ", " + test::faultName(fault));
            OlivettiBench b(model);
            prepared(b).sim.faults.arm(fault, rt15(model) ? "1329|" : "1030|");
            EXPECT_FALSE(runReceipt(b, (rt15(model) ? "N,,ABCD1234\r\n" : "") + kReceipt));
            EXPECT_TRUE(b.sim.faults.fired());
            b.t.pump.doEvents();
            b.clear();
            EXPECT_TRUE(runReceipt(b, "R,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n")) << b.t.ctx.MsgRisultato;
            const std::vector<std::string> sent = b.sent();
            EXPECT_EQ(framesStartingWith(sent, "1021|"), 1);
            EXPECT_EQ(framesStartingWith(sent, "1032|"), 0);  // no lottery code of the failed receipt
            if (rt15(model)) {
                EXPECT_EQ(framesStartingWith(sent, "1323"), 1);
            }
        }
    }
}

}  // namespace
}  // namespace q2
