// The Olivetti ELA drivers in the real binary: one headless server per sequence, talking to
// the register simulator of the driver tests on a pseudo-terminal named in [PORTS]. Each
// sequence drops its receipts one at a time, as a till does, and after each one checks the
// result file, the commands the register received, the query answers and the boxes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_ela/ela20_sim.h"
#include "e2e_sequence.h"
#include "olivetti_till.h"
#include "platform/event_pump.h"

namespace {

using q2::test::Ela20Sim;
using q2::test::e2e::run;
using q2::test::e2e::Sent;
using q2::test::e2e::Sequence;

const char* const kWaitPrint = "ATTENDERE IL TERMINE DELLA STAMPA PRIMA DI PROSEGUIRE!!!";

// The ELA 2.0 register on its own thread, on a pty.
class Ela20Register : public q2::test::e2e::Printer {
public:
    explicit Ela20Register(std::string section) : section_(std::move(section)), sim_(pump_) { sim_.runOnThread(); }
    ~Ela20Register() override { sim_.stopThread(); }

    // The commands received since the last call, "<command>|<field>...", in order.
    Sent take() override {
        return sim_.paused([this] {
            EXPECT_TRUE(sim_.sumsFitSigned16());
            for (const std::string& e : sim_.events) EXPECT_NE(e.rfind("junk", 0), 0u) << e;
            EXPECT_EQ(sim_.extraAcks, 0);
            Sent out = sim_.commands();
            sim_.clearRecord();
            return out;
        });
    }
    std::string iniLines() const override { return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n[15]\n" + section_; }
    std::string settingsLines() const override { return "COMPORT=3\n"; }
    Ela20Sim& sim() { return sim_; }

private:
    std::string section_;
    q2::CallbackPump pump_;  // never run: the thread polls
    Ela20Sim sim_;
};

void runEla20(const std::string& section, Sequence seq) {
    Ela20Register reg(section);
    seq.model = "15";
    // The register has no RT mode: returns are sale lines with a negative quantity.
    seq.config = "IN_RT_MODE=0\n" + seq.config;
    run(reg, seq);
}

// A sale line as the receipt file gives it: the description reaches the driver with a blank
// each side, and goes to the register that way.
std::string sale(const std::string& cmd, const std::string& amount, const std::string& desc, const std::string& dept,
                 const std::string& qtyAndPrice) {
    return cmd + "|" + amount + "| " + desc + " ||" + dept + "|" + qtyAndPrice + "|0";
}
std::string text(const std::string& line) { return "112|" + line + "|0|1|3"; }
const std::string kStars(16, '*');

TEST(Ela20EndToEnd, ReceiptsReportsAndQueries) {
    runEla20("", {
        .startup = {"1300"},
        .steps = {
            {.name = "vendita e reso con sconti, maggiorazione, subtotale e pagamenti diversi",
             .receipt = "N\n"
                        "R,2,5.00,VINO ROSSO,R3,-10%\n"
                        "R,1,3.00,PANE,R1,-0.50\n"
                        "R,1,4.00,OLIO,R2,+1.00\n"
                        "R,-1,2.00,VUOTO,R1\n"
                        "S,-10%\n"
                        "T,2.00,ASSEGNI\n"
                        "T,3.00,BANCOMAT\n"
                        "T,1.00,CREDITO\n"
                        "T,0,CONTANTE\n"
                        "-\n",
             .sent = {"1322|2", sale("1341", "10.00", "VINO ROSSO", "3", "2 x 5,00"), "1327|1.00|10%",
                      sale("1341", "3.00", "PANE", "1", "1 x 3,00"), "1327|0.50|",
                      sale("1341", "4.00", "OLIO", "2", "1 x 4,00"), "1328|1.00|",
                      sale("1342", "2.00", "VUOTO", "1", "-1 x 2,00"), "1332", "1327|1.45|10%",
                      "1329|2.00|ASSEGNO", "1329|3.00|BANCOMAT", "1330|1.00|CREDITO", "1329|7.05|CONTANTE",
                      "1323"}},
            {.name = "codice fiscale e resto pagato alla chiusura",
             .receipt = "N\nP,RSSMRA80A01H501U\nR,1,15.00,LIBRO,R7\nT,5.00,CONTANTE\n-\n",
             .sent = {"1322|2", sale("1341", "15.00", "LIBRO", "7", "1 x 15,00"), "1329|5.00|CONTANTE",
                      "1329|0.00|CONTANTE", text(kStars), text("Codice fiscale"), text("RSSMRA80A01H501U"),
                      text(kStars), "1323"}},
            {.name = "documento non fiscale",
             .receipt = q2::test::e2e::kNonFiscale,
             .sent = {"1320|2", text("Testo libero"), sale("1341", "10.00", "VINO", "1", "2 x 5,00"), "1327|1.00|10%",
                      "1332", "1329|20.00|CONTANTE", "1321"}},
            {.name = "cassetto", .receipt = "X\n", .sent = {"912|1"}},
            {.name = "una descrizione che porta una trama la stampa come testo",
             .receipt = "N\nR,1,2.00,PANE\x03\x02$133400EF\x03,R1\nT,0,CONTANTE\n-\n",
             .sent = {"1322|2", sale("1341", "2.00", "PANE  $133400EF ", "1", "1 x 2,00"), "1329|2.00|CONTANTE",
                      "1323"}},
            {.name = "display",
             .receipt = "§,3,Buongiorno,Cassa 2\n",
             .sent = {"312|1|Buongiorno", "312|2|Cassa 2", "212|1|Buongiorno", "212|2|Cassa 2"}},
            {.name = "interrogazioni",
             .receipt = "?,MAT,LASTSCO,mat\n",
             .sent = {"1302|1"},
             .query = "72MU1234567\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\nmat: ERR NOT_SUPPORTED\n\n"},
            {.name = "giornale IVA", .receipt = "A\n", .sent = {"1343", "1344"}},
            {.name = "rapporto totali", .receipt = "M\n", .sent = {"1333"}},
            {.name = "giornale elettronico per numeri",
             .receipt = "@,5,12,40\n",
             .sent = {"1335|12|40|2"},
             .boxes = {kWaitPrint}},
            {.name = "giornale elettronico per date",
             .receipt = "@,6,01/02/2026,28/02/2026\n",
             .sent = {"1335|01022026|28022026"},
             .boxes = {kWaitPrint}},
            {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"1333", "1334"}},
        }});
}

TEST(Ela20EndToEnd, DrawerAndTotalOnTheDisplaysOfThePrt100) {
    runEla20("FORCE_DRAWER=1\nMODELLO=prt100\n", {
        .startup = {"1300"},
        .steps = {
            {.name = "vendita pagata con bancomat",
             .receipt = "N\nR,1,2.50,CAFFE,R1\nT,0,BANCOMAT\n-\n",
             .sent = {"1322|2", sale("1341", "2.50", "CAFFE", "1", "1 x 2,50"), "1329|2.50|BANCOMAT", "912|1",
                      "1302|10|1", "1323", "312|1|Totale 12.50", "312|2|            ", "212|1|Totale 12.50",
                      "212|2|            "}},
        }});
}

// A payment answered by noise or by the answer to another command was not made: the receipt
// fails, the register gets neither the rest as cash nor a close, and the next receipt is paid
// and closed as it is written. One whose answer came whole with noise beside it was made.
TEST(Ela20EndToEnd, APaymentTheRegisterDidNotConfirmFailsTheReceipt) {
    using q2::test::Fault;
    Ela20Register reg("");
    q2::test::e2e::SilentTill till("15", reg.iniLines(), reg.settingsLines(), 100000, "IN_RT_MODE=0\n");
    ASSERT_TRUE(till.started) << till.log();
    reg.take();
    const auto count = [](const Sent& sent, const std::string& prefix) {
        int n = 0;
        for (const std::string& s : sent) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    for (Fault fault : {Fault::Noise, Fault::Foreign}) {
        SCOPED_TRACE(q2::test::faultName(fault));
        reg.sim().paused([&] { reg.sim().faults.arm(fault, "1329|"); });
        const std::string result = till.deliver("N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n");
        EXPECT_EQ(q2::test::e2e::resultLineOf(result), "RESULT= 1") << result;
        const Sent sent = reg.take();
        EXPECT_EQ(count(sent, "1329|"), 1);
        EXPECT_EQ(count(sent, "1323"), 0);
    }
    EXPECT_EQ(till.deliver("N\nR,1,20.00,CENA,R1\nT,0,CONTANTE\n-\n"), q2::test::exchanged(q2::test::e2e::kDone));
    const Sent sent = reg.take();
    EXPECT_EQ(count(sent, "1329|"), 1);
    EXPECT_EQ(count(sent, "1323"), 1);

    // Noise just before and just after the register's answer to the payment: the register
    // took it, and the receipt is paid once, closed and answered done.
    reg.sim().paused([&] { reg.sim().faults.arm(Fault::NoiseBeside, "1329|"); });
    EXPECT_EQ(till.deliver("N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n"), q2::test::exchanged(q2::test::e2e::kDone));
    const Sent beside = reg.take();
    EXPECT_EQ(count(beside, "1329|"), 1);
    EXPECT_EQ(count(beside, "1323"), 1);
}

// A byte the line spoiled into a NAK just ahead of the register's ACK and reply to a sale, a
// payment or the close: the register took the command and answered it, so it goes once and
// the receipt is done. Only a NAK nothing of the register's follows has a frame sent again.
TEST(Ela20EndToEnd, ANakJustAheadOfTheRegistersAnswerSendsNothingAgain) {
    Ela20Register reg("");
    q2::test::e2e::SilentTill till("15", reg.iniLines(), reg.settingsLines(), 100000, "IN_RT_MODE=0\n");
    ASSERT_TRUE(till.started) << till.log();
    reg.take();
    const std::string NAK(1, '\x15');
    const std::string receipt = "N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n";
    const Sent printed = {"1322|2", sale("1341", "2.50", "ACQUA", "1", "1 x 2,50"), "1329|2.50|CONTANTE", "1323"};
    for (const char* command : {"1341", "1329", "1323"}) {
        SCOPED_TRACE(command);
        reg.sim().paused([&] { reg.sim().on(command, q2::test::OlivettiAnswer::status("0").justAhead(NAK), 1); });
        EXPECT_EQ(till.deliver(receipt), q2::test::exchanged(q2::test::e2e::kDone)) << till.log();
        EXPECT_EQ(reg.take(), printed);
    }
    // A NAK alone: the register did not take the sale, which goes again and is booked once.
    reg.sim().paused([&] { reg.sim().on("1341", q2::test::OlivettiAnswer::of(q2::test::OlivettiAnswer::Kind::Nak), 1); });
    EXPECT_EQ(till.deliver(receipt), q2::test::exchanged(q2::test::e2e::kDone)) << till.log();
    EXPECT_EQ(reg.take(), (Sent{"1322|2", sale("1341", "2.50", "ACQUA", "1", "1 x 2,50"),
                                sale("1341", "2.50", "ACQUA", "1", "1 x 2,50"), "1329|2.50|CONTANTE", "1323"}));
}

// A line that echoes every byte the server writes, with AUTOIGNORE_ERR_GENERIC on: our frames
// and the ACK written to the reply before each are skipped, so receipts print with each
// command once and our ACK is never acknowledged again. A close the register does not answer
// is a time-out, never "confirmed" by its own echo: the receipt fails.
TEST(Ela20EndToEnd, OnALineThatEchoesOurOwnFramesAreNoAnswer) {
    using q2::test::Fault;
    Ela20Register reg("");
    reg.sim().paused([&] { reg.sim().faults.echoingLine(); });
    q2::test::e2e::SilentTill till("15", reg.iniLines(), reg.settingsLines(), 100000,
                                   "IN_RT_MODE=0\nAUTOIGNORE_ERR_GENERIC=1\n");
    ASSERT_TRUE(till.started) << till.log();
    reg.take();
    const std::string receipt = "N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n";
    const Sent printed = {"1322|2", sale("1341", "2.50", "ACQUA", "1", "1 x 2,50"), "1329|2.50|CONTANTE", "1323"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(till.deliver(receipt), q2::test::exchanged(q2::test::e2e::kDone)) << till.log();
        EXPECT_EQ(reg.take(), printed);
    }
    reg.sim().paused([&] { reg.sim().faults.arm(Fault::Missing, "1323"); });
    EXPECT_EQ(q2::test::e2e::resultLineOf(till.deliver(receipt)), "RESULT= 1");
    EXPECT_EQ(reg.take(), printed);
    EXPECT_TRUE(reg.sim().paused([&] { return reg.sim().faults.echoing(); }));
}

}  // namespace
