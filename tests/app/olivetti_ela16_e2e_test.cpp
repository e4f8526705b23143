// The Olivetti ELA 1.6 driver (model 9) in the real binary: one headless server talking to
// the Olivetti field-frame register on a pseudo-terminal named in [PORTS], with the VAT rates
// of its departments in the settings store. Each step drops one receipt as a till does and
// checks the result file, the commands the register received, the query answers and the
// boxes; the department book it keeps comes back in its VAT report.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_rt/olivetti_sim.h"
#include "e2e_sequence.h"
#include "olivetti_till.h"
#include "platform/event_pump.h"

namespace {

using q2::test::OlivettiAnswer;
using q2::test::OlivettiSim;
using q2::test::e2e::run;
using q2::test::e2e::Sent;
using q2::test::e2e::Sequence;

// The register on its own thread, on a pty.
class Register : public q2::test::e2e::Printer {
public:
    explicit Register(std::string section) : section_(std::move(section)), sim_(pump_, OlivettiSim::Transport::Serial) {
        // A line of 7.77 finds the register out of paper, once.
        sim_.on("1325/7,77", OlivettiAnswer::status("7"), 1);
        sim_.runOnThread();
    }
    ~Register() override { sim_.stopThread(); }

    Sent take() override {
        return sim_.paused([this] {
            for (const auto& f : sim_.frames) EXPECT_TRUE(f.sumOk) << f.raw;
            for (const std::string& e : sim_.events) EXPECT_NE(e.rfind("junk", 0), 0u) << e;
            EXPECT_EQ(sim_.extraAcks, 0);
            Sent out = sim_.commands();
            sim_.clearRecord();
            return out;
        });
    }
    std::string iniLines() const override { return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n[9]\n" + section_; }
    std::string settingsLines() const override { return "COMPORT=3\n"; }
    OlivettiSim& sim() { return sim_; }

private:
    std::string section_;
    q2::CallbackPump pump_;  // never run: the thread polls
    OlivettiSim sim_;
};

std::string text(const std::string& line) { return line.empty() ? "112|0|1|3" : "112|" + line + "|0|1|3"; }

// The department and VAT report, with each department's rate line.
Sent report(const std::array<std::string, 8>& rateLines) {
    Sent out = {text(" Giornale Reparti"), text("  ed aliquote IVA"), text(" "), text("  (NON FISCALE)"), text(" ")};
    for (int d = 0; d < 8; ++d) {
        out.push_back(text("Reparto " + std::to_string(d + 1)));
        out.push_back(text(rateLines[static_cast<std::size_t>(d)]));
        out.push_back(text(" "));
    }
    out.push_back(text(" ---------------- "));
    for (int i = 0; i < 9; ++i) out.push_back(text(" "));
    return out;
}

const std::string kVendita =
    "N\n"
    "P,RSSMRA80A01H501U\n"
    "R,2,5.00,VINO ROSSO,R3,-10%\n"
    "R,1,3.00,PANE,R1,-0.50\n"
    "R,1,4.00,OLIO,R2,+1.00\n"
    "R,-1,1.00,RESO,R1\n"
    "S,-5%\n"
    "D,Grazie\n"
    "T,2.00,ASSEGNI\n"
    "T,0,CONTANTE\n"
    "-\n";

const std::string kClose = "1323";
const Sent kAfterClose = {text(""), "115", "912|1|1"};

Sent plus(Sent a, const Sent& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(OlivettiEla16EndToEnd, ReceiptsTheDepartmentBookAndTheClosure) {
    Register reg("OPENDRAWER=1\nOPENEXTENDED=1\nFOOTERROW=1\nCUTTERON=1\nMODORESO=1\n");
    Sequence seq;
    seq.model = "9";
    seq.config = "IN_RT_MODE=0\n";  // a register before RT: a negative quantity is a return line
    seq.files = {{"config/quilmera2/settings.ini", "[OLIVETTIELA16]\nIvaAli0=22.00\nIvaAli1=10.00\nIvaAli2=4.00\n"}};
    seq.startup = {"1300"};
    seq.steps = {
        {.name = "vendita con sconti, reso, subtotale, codice fiscale, testo e pagamenti",
         .receipt = kVendita,
         .sent = plus({"1322|1|2", text("C.F. Cliente"), "112|RSSMRA80A01H501U", text(" "),
                       "1325|10,00| VINO ROSSO |4,00|2x5|0", "1327|1,00|10%",
                       "1325|3,00| PANE |22,00|1x3|0", "1327|0,50", "1325|4,00| OLIO |10,00|1x4|0", "1328|1",
                       "1326|1,00| RESO |22,00|-1x1|0", "1332", "1327|0,78|5%", text("Grazie"), "1329|2,00|ASSEGNO",
                       "1329|0,00|CONTANTE", kClose},
                      kAfterClose)},
        {.name = "resto pagato alla chiusura",
         .receipt = "N\nR,1,2.50,ACQUA,R2\nT,1.00,CONTANTE\n-\n",
         .sent = plus({"1322|1|2", "1325|2,50| ACQUA |10,00|1x2,5|0", "1329|1,00|CONTANTE", "1329", kClose},
                      kAfterClose)},
        {.name = "giornale reparti e aliquote IVA",
         .receipt = "A\n",
         .sent = report({"22,00%       1,42", "10,00%       7,25", " 4,00%       8,55", " 0,00%       0,00",
                         " 0,00%       0,00", " 0,00%       0,00", " 0,00%       0,00", " 0,00%       0,00"})},
        {.name = "rapporto totali", .receipt = "M\n", .sent = {"1333"}},
        {.name = "cassetto", .receipt = "X\n", .sent = {"912|1|1"}},
        {.name = "una descrizione che porta una trama la stampa come testo",
         .receipt = "N\nR,1,2.00,PANE\x03\x02$133400EF\x03,R1\nT,0,CONTANTE\n-\n",
         .sent = plus({"1322|1|2", "1325|2,00| PANE  $133400E|22,00|1x2|0", "1329|0,00|CONTANTE", kClose},
                      kAfterClose)},
        {.name = "display e cortesia senza effetto", .receipt = "§,3,Buongiorno,Cassa 2\n", .sent = {}},
        {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"1333", "1334"}},
        {.name = "giornale dopo la chiusura",
         .receipt = "A\n",
         .sent = report({"22,00%       0,00", "10,00%       0,00", " 4,00%       0,00", " 0,00%       0,00",
                         " 0,00%       0,00", " 0,00%       0,00", " 0,00%       0,00", " 0,00%       0,00"})},
        {.name = "interrogazioni",
         .receipt = "?,MAT,LASTSCO,mat\n",
         .sent = {},
         .query = "MAT: ERR ERR NOT_SUPPORTED\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\nmat: ERR NOT_SUPPORTED\n\n"},
        {.name = "il registratore senza carta rifiuta la riga",
         .receipt = "N\nR,1,7.77,CARTA,R1\nT,0,CONTANTE\n-\n",
         .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE GENERICO!\n",
         .sent = {"1322|1|2", "1325|7,77| CARTA |22,00|1x7,77|0"},
         .boxes = {"Errore  1007 - Ricevuto da ECR:\nCarta terminata o problema carta", "ERRORE GENERICO!",
                   "Si desidera annullare l'emissione dello scontrino?"},
         .keptAsErr = true},
    };
    run(reg, seq);
}

// The register pulled out at the payment: the payment was not made and the link, not the
// register, failed; nothing more reaches the register.
TEST(OlivettiEla16EndToEnd, ARegisterThatGoesAwayAtThePaymentIsALostConnection) {
    Register reg("");
    q2::test::e2e::SilentTill till("9", reg.iniLines(), reg.settingsLines());
    ASSERT_TRUE(till.started) << till.log();
    reg.take();
    reg.sim().paused([&] { reg.sim().faults.arm(q2::test::Fault::Closed, "1329|"); });
    const std::string result = till.deliver("N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n");
    EXPECT_EQ(result, q2::test::exchanged("VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n"))
        << till.log();
}

// A line that echoes every byte the server writes, with AUTOIGNORE_ERR_GENERIC on: our frames
// and the ACK written to the reply before each are skipped, so receipts print with each
// command once and our ACK is never acknowledged again. A close the register does not answer
// is a time-out, never "confirmed" by its own echo: the receipt fails.
TEST(OlivettiEla16EndToEnd, OnALineThatEchoesOurOwnFramesAreNoAnswer) {
    Register reg("");
    reg.sim().paused([&] { reg.sim().faults.echoingLine(); });
    q2::test::e2e::SilentTill till("9", reg.iniLines(), reg.settingsLines(), 100000, "AUTOIGNORE_ERR_GENERIC=1\n");
    ASSERT_TRUE(till.started) << till.log();
    reg.take();
    const std::string receipt = "N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n";
    Sent printed;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(till.deliver(receipt), q2::test::exchanged(q2::test::e2e::kDone)) << till.log();
        const Sent sent = reg.take();
        if (i == 0) printed = sent;
        EXPECT_EQ(sent, printed);
    }
    const auto close = std::find(printed.begin(), printed.end(), kClose);
    ASSERT_NE(close, printed.end());
    reg.sim().paused([&] { reg.sim().faults.arm(q2::test::Fault::Missing, kClose); });
    EXPECT_EQ(q2::test::e2e::resultLineOf(till.deliver(receipt)), "RESULT= 1");
    EXPECT_EQ(reg.take(), Sent(printed.begin(), close + 1));
}

}  // namespace
