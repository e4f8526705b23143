// The Olivetti GES/RT drivers in the real binary: one headless server per sequence, talking
// to the register simulator of the driver tests - on a pseudo-terminal named in [PORTS]
// (models 16, 35, 43) or on a loopback port (models 36, 44). Each sequence drops its
// receipts one at a time, as a till does, and after each one checks the result file, the
// commands the register received, the query answers, LASTSCO and the boxes.
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_rt/olivetti_sim.h"
#include "e2e_sequence.h"
#include "olivetti_till.h"
#include "platform/event_pump.h"

namespace {

using q2::test::OlivettiSim;
using q2::test::e2e::run;
using q2::test::e2e::Sent;
using q2::test::e2e::Sequence;

const char* const kWaitPrint = "ATTENDERE IL TERMINE DELLA STAMPA PRIMA DI PROSEGUIRE!!!";

bool overTcp(int model) { return model == 36 || model == 44; }

// The register on its own thread, on a pty or a loopback port.
class Register : public q2::test::e2e::Printer {
public:
    Register(int model, std::string section)
        : model_(model),
          section_(std::move(section)),
          sim_(pump_, overTcp(model) ? OlivettiSim::Transport::Tcp : OlivettiSim::Transport::Serial) {
        sim_.runOnThread();
    }
    ~Register() override { sim_.stopThread(); }

    // The commands received since the last call, "<command>|<field>...", in order.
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
    std::string iniLines() const override {
        return (overTcp(model_) ? "" : "[PORTS]\nCOM3=" + sim_.slavePath() + "\n") + "[" + std::to_string(model_) +
               "]\n" + section_;
    }
    std::string settingsLines() const override {
        if (overTcp(model_)) return "COMPORT=0\nIP=127.0.0.1\nTCPPORT=" + std::to_string(sim_.port()) + "\n";
        return "COMPORT=3\n";
    }
    OlivettiSim& sim() { return sim_; }

private:
    int model_;
    std::string section_;
    q2::CallbackPump pump_;  // never run: the thread polls
    OlivettiSim sim_;
};

// A sequence on a register of the model. The links write no result file of their own: the
// till reads each receipt's result as the first result file that comes.
void runOn(int model, const std::string& section, Sequence seq) {
    Register reg(model, section);
    seq.model = std::to_string(model);
    run(reg, seq);
}

// A sale line as the receipt file gives it: the description reaches the driver with a blank
// each side, and goes to the register that way.
std::string sale(const std::string& cmd, const std::string& dept, const std::string& desc, const std::string& price,
                 const std::string& qty) {
    return cmd + "|1||" + dept + "||1| " + desc + " |" + price + "|" + qty + "|||||";
}
std::string text(const std::string& line) { return "112|" + line + "|0|1|3"; }

std::string today() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%d%m%Y", &local);
    return buf;
}

const std::string kVendita =
    "N,,AB12CD34\n"
    "R,2,5.00,VINO ROSSO,R3,-10%\n"
    "R,1,3.00,PANE,R1,-0.50\n"
    "R,1,4.00,OLIO,R2,+1.00\n"
    "S,-5%\n"
    "T,2.00,ASSEGNI\n"
    "T,3.00,BANCOMAT\n"
    "T,1.00,CREDITO\n"
    "T,2.00,TR,2\n"
    "T,0,CONTANTE\n"
    "-\n";

const std::string kNonFiscale =
    "N,-\n"
    "D,Testo libero\n"
    "R,2,5.00,VINO,R1,-10%\n"
    "S\n"
    "T,20.00,CONTANTE\n"
    "-\n";

const Sent kCounters = {"1302|10|40", "1302|10|30"};

// A receipt whose first line holds a number its field cannot hold: 310, the log naming that
// line, nothing sent.
q2::test::e2e::Step refused(const char* name, const std::string& receipt) {
    return {.name = name,
            .receipt = receipt,
            .result = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n",
            .sent = {},
            .boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"},
            .keptAsErr = true,
            .logged = "Riga non eseguita '" + receipt.substr(0, receipt.find('\n')) + "': Valori non validi"};
}
Sent plus(Sent a, const Sent& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(OlivettiEndToEnd, RtRegisterOnTheSerialPort) {
    runOn(35, "",
          {.startup = {"1033"},
         .steps = {
             // The receipt's lottery code and a gift line are what this register cannot carry:
             // the receipt is refused before anything of it goes out.
             {.name = "codice lotteria: non supportato, lo scontrino e' rifiutato",
              .receipt = kVendita,
              .result = "VER=1.0\nRESULT= 1\nMSG=Funzione non supportata 'N,,AB12CD34'\n",
              .sent = {},
              .boxes = {"Funzione non supportata\nN,,AB12CD34", "Si desidera annullare l'emissione dello scontrino?"},
              .keptAsErr = true},
             {.name = "omaggio: non supportato, lo scontrino e' rifiutato",
              .receipt = "N\nR,1,5.00,VINO,R3\nO\nT,0,CONTANTE\n-\n",
              .result = "VER=1.0\nRESULT= 1\nMSG=Funzione non supportata 'O'\n",
              .sent = {},
              .boxes = {"Funzione non supportata\nO", "Si desidera annullare l'emissione dello scontrino?"},
              .keptAsErr = true},
             {.name = "vendita con sconti, subtotale e pagamenti diversi",
              .receipt = "N" + kVendita.substr(kVendita.find('\n')),
              .sent = plus({"1020|1||", sale("1021", "3", "VINO ROSSO", "5.00", "2"), "1025|1|0|SCONTO 10%|10",
                            sale("1021", "1", "PANE", "3.00", "1"), "1025|2|0|SCONTO ASS.|.5",
                            sale("1021", "2", "OLIO", "4.00", "1"), "1025|4|0|MAGG. ASS.|1", "1028",
                            "1025|1|0|SCONTO 5%|5", "1030|2|1||2.00", "1030|4|1||3.00", "1030|5|1||1.00",
                            "1030|2|1||2.00", "1030|1|1"},
                           kCounters),
              .lastSco = "01240045\n"},
             {.name = "documento non fiscale",
              .receipt = kNonFiscale,
              .sent = {"1320|2", text("Testo libero"), text("   2 x " + std::string(" VINO ") + std::string(18, ' ') + "     5,00"),
                       text("     - SCONTO 1.00"), text("PAGAMENTO: 20,00"), "1321"}},
             {.name = "annullamento",
              .receipt = "*,05/03/2024,7,1\n",
              .sent = {"1062|4|1||00010007|05032024", "1062|1|1||00010007|05032024"}},
             {.name = "reso con la matricola di un altro registratore",
              .receipt = "/,05/03/2024,7,1,99MEY012345\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
              .sent = plus({"1069|4|00010007|05032024||1|99MEY012345", "1069|1|00010007|05032024||1|99MEY012345",
                            "1020|2", sale("1021", "1", "X", "5.00", "1"), "1030|1|1"},
                           kCounters)},
             {.name = "codice fiscale, barcode, cassetto e display",
              .receipt = "N\nP,RSSMRA80A01H501U\nR,1,15.00,LIBRO,R7\nB,EAN13,80,1,8001234567890\nT,0,CONTANTE\n-\n",
              .sent = plus({"1020|1||", "1032|RSSMRA80A01H501U", sale("1021", "7", "LIBRO", "15.00", "1"),
                            "122|1|8001234567890|1", "1030|1|1"},
                           kCounters)},
             {.name = "cassetto", .receipt = "X\n", .sent = {"1029|1"}},
             {.name = "una descrizione che porta una trama la stampa come testo",
              .receipt = "N\nR,1,2.00,PANE\x03\x02$108100EE\x03,R1\nT,0,CONTANTE\n-\n",
              .sent = plus({"1020|1||", sale("1021", "1", "PANE  $108100EE ", "2.00", "1"), "1030|1|1"}, kCounters)},
             {.name = "una tabulazione nella descrizione si stampa come spazio",
              .receipt = "N\nR,1,2.00,PANE\tNERO,R1\nT,0,CONTANTE\n-\n",
              .sent = plus({"1020|1||", sale("1021", "1", "PANE NERO", "2.00", "1"), "1030|1|1"}, kCounters)},
             refused("annullamento di una chiusura di cinque cifre", "*,05/03/2024,34,10012\n"),
             refused("annullamento di un documento negativo", "*,05/03/2024,-1,12\n"),
             refused("reso di una chiusura negativa", "/,05/03/2024,-34,12\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n"),
             {.name = "display",
              .receipt = "§,3,Buongiorno,Cassa 2\n",
              .sent = {"312|1|Buongiorno", "312|2|Cassa 2", "212|1|Buongiorno", "212|2|Cassa 2"}},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO,mat\n",
              .sent = {"1302|1"},
              .query = "72MU1234567\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\nmat: ERR NOT_SUPPORTED\n\n"},
             {.name = "giornale IVA", .receipt = "A\n", .sent = {"1080|1"}},
             {.name = "rapporto totali", .receipt = "M\n", .sent = {"1080|4"}},
             {.name = "giornale elettronico", .receipt = "@,0\n", .sent = {"1385"}, .boxes = {kWaitPrint}},
             {.name = "ristampa dell'ultimo scontrino",
              .receipt = "2\n",
              .sent = {"1302|10|30", "1380|" + today() + "|1|" + today() + "|9|1|45|46|1"}},
             {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"1080|10", "1081"}},
         }});
}

TEST(OlivettiEndToEnd, Rt15RegisterOverTcp) {
    runOn(44, "FISCCLOSEMODE=CMD1080\nARROTONDAMENTI=1\n",
          {.startup = {"1064", "5300|1", "1302|1", "1033"},
         .steps = {
             {.name = "vendita con lotteria, righe speciali e arrotondamento del contante",
              .receipt = "N,,AB12CD34\nR,3,2.00,ACQUA,R1,-10%\nO\nU,10\nV,25.5\nQ,5\nT,2.00,ASSEGNI\nT,3.00,CM\n"
                         "T,12.52,CONTANTE\n-\n",
              .sent = plus({"1322|2", sale("1021", "1", "ACQUA", "2.00", "3"), "1025|1|0|SCONTO 10%|10",
                            "1327|5.40||3", "1327|10.00|BUONO MONOUSO|1", "1327|25.50|STORNO ACCONTO|2",
                            "1329|5.00|620", "1032|2", "1032|||AB12CD34", "1329|2.00|21|ASSEGNO|0",
                            "1329|12.50|11|CONTANTE|0", "1329|3.00|51|NON RISC.MERCE|0", "1323", "1302|10|40"},
                           kCounters),
              .lastSco = "01240045\n"},
             {.name = "reso di un documento di questo registratore",
              .receipt = "/,05/03/2024,7,1,72MU1234567\nR,1,5.00,X,R1\nT,0,CONTANTE\n-\n",
              .sent = plus({"5369|4|00010007|05032024||1", "5369|1|00010007|05032024||1", "1322|2|2",
                            sale("1021", "1", "X", "5.00", "1"), "1329||11", "1323", "1302|10|40"},
                           kCounters)},
             {.name = "annullamento",
              .receipt = "*,05/03/2024,8,1\n",
              .sent = {"5368|4|1||00010008|05032024", "5368|1|1||00010008|05032024"}},
             refused("annullamento di una chiusura di cinque cifre", "*,05/03/2024,34,10012\n"),
             refused("annullamento di un documento negativo", "*,05/03/2024,-1,12\n"),
             refused("reso di una chiusura negativa",
                     "/,05/03/2024,-34,12,99MEY012345\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n"),
             {.name = "una tabulazione nella descrizione si stampa come spazio",
              .receipt = "N\nR,1,2.00,PANE\tNERO,R1\nT,0,CONTANTE\n-\n",
              .sent = plus({"1322|2", sale("1021", "1", "PANE NERO", "2.00", "1"), "1329||11", "1323", "1302|10|40"},
                           kCounters)},
             {.name = "chiusura con il solo comando di lettura", .receipt = "C\n", .sent = {"1080|10"}},
         }});
}

TEST(OlivettiEndToEnd, GesRegisterAndRtRegisterOverTcp) {
    runOn(16, "MODELLO=NETTUNA500\n",
          {.startup = {"1033"},
         .steps = {
             {.name = "vendita con codice fiscale e totale sui display",
              .receipt = "N\nP,01234567890\nR,1,10.00,PANE,R1,-10%\nT,0,CONTANTE\n-\n",
              .sent = {"1020|1||", sale("1021", "1", "PANE", "10.00", "1"), "1025|1|1||10.00",
                       text("****************"), text("Part. IVA"), text("01234567890"), text("****************"),
                       "1030|1|1", "1302|10|1", "312|1|Totale 12,50", "312|2|            ", "212|1|Totale 12,50",
                       "212|2|            "}},
         }});
    runOn(36, "",
          {.startup = {"1033"},
           .startupBoxes = {"Inizio lettura INI", "Termine lettura INI"},
           .steps = {
               {.name = "vendita",
                .receipt = "N\nR,1,1.50,CAFFE,R1\nT,0,BANCOMAT\n-\n",
                .sent = plus({"1020|1||", sale("1021", "1", "CAFFE", "1.50", "1"), "1030|4|1"}, kCounters),
                .lastSco = "01240045\n"},
           },
           .args = {"/DBG"}});
}

// The register closed the connection between two receipts: the next send is refused before
// any byte of it leaves. That line never reached the register, so AUTOIGNORE never passes it
// over: the receipt fails with the time-out, nothing of it sent, and the next one connects
// again and prints.
TEST(OlivettiEndToEnd, ASendRefusedOnAClosedConnectionIsNeverPassedOverUnderAutoIgnore) {
    struct Case {
        int model;
        Sent startup;
        Sent printed;
    };
    const Case cases[] = {
        {36, {"1033"}, plus({"1020|1||", sale("1021", "1", "CAFFE", "1.50", "1"), "1030|4|1"}, kCounters)},
        {44, {"1064", "5300|1", "1302|1", "1033"},
         plus({"1322|2", sale("1021", "1", "CAFFE", "1.50", "1"), "1329||11", "1323", "1302|10|40"}, kCounters)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Register reg(c.model, "");
        run(reg, {.model = std::to_string(c.model),
                  .config = "AUTOIGNORE=1\n",
                  .startup = c.startup,
                  .steps = {
                      {.name = "connessione chiusa dal registratore",
                       .receipt = "N\nR,1,1.50,CAFFE,R1\nT,0,BANCOMAT\n-\n",
                       .result = "VER=1.0\nRESULT= 1\nMSG=TIMEOUT: verificare connessione\n",
                       .boxes = {"ERRORE DI TIMEOUT!", "Si desidera annullare l'emissione dello scontrino?"},
                       .before = [&] { reg.sim().paused([&] { reg.sim().dropConnection(); }); },
                       .keptAsErr = true},
                      {.name = "di nuovo collegato",
                       .receipt = "N\nR,1,1.50,CAFFE,R1\nT,0,BANCOMAT\n-\n",
                       .sent = c.printed,
                       .lastSco = "01240045\n"},
                  }});
    }
}

// ---------------------------------------------------------------------------------------
// Answers the register did not give, and the result file between receipts

using q2::test::Fault;
using q2::test::OlivettiAnswer;
using q2::test::e2e::resultLineOf;
using q2::test::e2e::SilentTill;

int countOf(const Sent& sent, const std::string& prefix) {
    int n = 0;
    for (const std::string& s : sent) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// The idle server checks the register again and again and writes no result file; a till that
// drops receipts as the README says reads each receipt's own result, success or failure,
// however long it leaves the server idle in between.
TEST(OlivettiEndToEnd, TheIdleServerWritesNoResultAndEachReceiptGetsItsOwn) {
    using namespace std::chrono_literals;
    Register reg(35, "");
    SilentTill till("35", reg.iniLines(), reg.settingsLines(), 1);
    ASSERT_TRUE(till.started) << till.log();
    // Three checks of the idle server, however slowly the machine runs.
    int checks = 0;
    EXPECT_TRUE(q2::test::waitUntil(
        [&] {
            checks += countOf(reg.take(), "1033");
            return checks >= 3;
        },
        30s))
        << checks << " checks";
    EXPECT_FALSE(till.resultThere());

    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const bool refused = i % 2 == 1;
        // The register refuses the sale of every other receipt.
        if (refused) reg.sim().paused([&] { reg.sim().on("1021", OlivettiAnswer::status("3"), 1); });
        const std::string result = till.deliver("N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n");
        EXPECT_EQ(resultLineOf(result), refused ? "RESULT= 1" : "RESULT= 0") << result;
        const Sent sent = reg.take();
        EXPECT_EQ(countOf(sent, "1030|"), refused ? 0 : 1);
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(till.resultThere());
    }
}

// A payment answered by noise or by the answer to another command was not made: the receipt
// fails, the register gets neither the payment again nor a close, and the next receipt is
// paid and closed as it is written. Noise alone is known only once the attempt's wait is
// over: it runs on one register, the answer of another command on every one.
TEST(OlivettiEndToEnd, APaymentTheRegisterDidNotConfirmFailsTheReceipt) {
    for (int model : {16, 35, 36, 43, 44}) {
        SCOPED_TRACE(model);
        const bool rt15 = model == 43 || model == 44;
        const std::string payment = rt15 ? "1329|" : "1030|";
        Register reg(model, "");
        SilentTill till(std::to_string(model), reg.iniLines(), reg.settingsLines());
        ASSERT_TRUE(till.started) << till.log();
        reg.take();
        for (Fault fault : {Fault::Noise, Fault::Foreign}) {
            if (fault == Fault::Noise && model != 36) continue;
            SCOPED_TRACE(q2::test::faultName(fault));
            reg.sim().paused([&] { reg.sim().faults.arm(fault, payment); });
            const std::string result = till.deliver("N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n");
            EXPECT_EQ(resultLineOf(result), "RESULT= 1") << result;
            const Sent sent = reg.take();
            EXPECT_EQ(countOf(sent, payment), 1);
            EXPECT_EQ(countOf(sent, "1323"), 0);
        }
        EXPECT_EQ(till.deliver("N\nR,1,20.00,CENA,R1\nT,0,CONTANTE\n-\n"), q2::test::exchanged(q2::test::e2e::kDone));
        const Sent sent = reg.take();
        EXPECT_EQ(countOf(sent, payment), 1);
        EXPECT_EQ(countOf(sent, "1323"), rt15 ? 1 : 0);
    }
}

// The register's own answers at a sale, as a technician tries them with quilmera2-sim: out of
// paper (status "7") and a refusal (a status of no condition the driver knows). The receipt
// fails at that sale with the code's message and nothing after it reaches the register; the
// next receipt is done.
TEST(OlivettiEndToEnd, PaperOutAndARefusedSaleFailTheReceipt) {
    for (int model : {35, 36}) {
        SCOPED_TRACE(model);
        Register reg(model, "");
        SilentTill till(std::to_string(model), reg.iniLines(), reg.settingsLines());
        ASSERT_TRUE(till.started) << till.log();
        reg.take();
        for (const auto& [fault, message] : {std::pair{Fault::PaperOut, "Verificare carta scontrino"},
                                             std::pair{Fault::Refuse, "ERRORE GENERICO!"}}) {
            SCOPED_TRACE(q2::test::faultName(fault));
            reg.sim().paused([&] { reg.sim().faults.arm(fault, "1021|"); });
            const std::string result = till.deliver("N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n");
            EXPECT_EQ(result, q2::test::exchanged(std::string("VER=1.0\nRESULT= 1\nMSG=") + message + "\n"));
            const Sent sent = reg.take();
            EXPECT_EQ(countOf(sent, "1021|"), 1);
            EXPECT_EQ(countOf(sent, "1030|"), 0);
        }
        EXPECT_EQ(till.deliver("N\nR,1,20.00,CENA,R1\nT,0,CONTANTE\n-\n"), q2::test::exchanged(q2::test::e2e::kDone));
    }
}

// Out of paper at a sale, headless without a terminal and silent mode off: nobody is there to
// answer the box "Controllare la carta ... premere OK", so the server decides as in silent
// mode: the sale fails with 30, the receipt is answered RESULT= 1 and kept as its copy, and
// nothing after the sale reaches the register; the next receipt prints.
TEST(OlivettiEndToEnd, PaperOutWithNobodyAtTheServerFailsTheReceipt) {
    for (int model : {35, 44}) {
        SCOPED_TRACE(model);
        const bool rt15 = model == 44;
        Register reg(model, "");
        const std::string vendita = "N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n";
        const std::string apertura = rt15 ? "1322|2" : "1020|1||";
        const Sent chiusura = rt15 ? Sent{"1329||11", "1323", "1302|10|40"} : Sent{"1030|1|1"};
        run(reg,
            {.model = std::to_string(model),
             .startup = rt15 ? Sent{"1064", "5300|1", "1302|1", "1033"} : Sent{"1033"},
             .steps = {
                 {.name = "carta finita alla vendita",
                  .receipt = vendita,
                  .result = "VER=1.0\nRESULT= 1\nMSG=Verificare carta scontrino\n",
                  .sent = {apertura, sale("1021", "1", "ACQUA", "2.50", "1")},
                  .boxes = {"Verificare carta scontrino", "Si desidera annullare l'emissione dello scontrino?"},
                  .before = [&reg] { reg.sim().paused([&reg] { reg.sim().faults.arm(Fault::PaperOut, "1021|"); }); },
                  .keptAsErr = true,
                  .logged = "Riga non eseguita 'R,1,2.50,ACQUA,R1': Verificare carta scontrino"},
                 {.name = "lo scontrino dopo",
                  .receipt = "N\nR,1,20.00,CENA,R1\nT,0,CONTANTE\n-\n",
                  .sent = plus(plus({apertura, sale("1021", "1", "CENA", "20.00", "1")}, chiusura), kCounters),
                  .lastSco = "01240045\n"},
             }});
    }
}

// The serial register pulled out in the middle of a receipt: the serial control failed, and
// the command ends through the link's error exit.
TEST(OlivettiEndToEnd, ASerialRegisterThatGoesAwayFailsTheLine) {
    Register reg(35, "");
    SilentTill till("35", reg.iniLines(), reg.settingsLines());
    ASSERT_TRUE(till.started) << till.log();
    reg.sim().paused([&] { reg.sim().faults.arm(Fault::Closed, "1021|"); });
    const std::string result = till.deliver("N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n");
    EXPECT_EQ(result, q2::test::exchanged("VER=1.0\nRESULT= 1\nMSG=ERRORE GENERICO!\n"));
}

// Noise just before and just after the register's answer to every line: the register did
// take the receipt, and the till is told so.
TEST(OlivettiEndToEnd, NoiseBesideTheAnswersLeavesTheReceiptDone) {
    for (int model : {35, 36}) {
        SCOPED_TRACE(model);
        Register reg(model, "");
        SilentTill till(std::to_string(model), reg.iniLines(), reg.settingsLines());
        ASSERT_TRUE(till.started) << till.log();
        reg.take();
        for (const char* match : {"1021|", "1030|"}) {
            SCOPED_TRACE(match);
            reg.sim().paused([&] { reg.sim().faults.arm(Fault::NoiseBeside, match); });
            EXPECT_EQ(till.deliver("N\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n"),
                      q2::test::exchanged(q2::test::e2e::kDone));
            const Sent sent = reg.take();
            EXPECT_EQ(countOf(sent, "1021|"), 1);
            EXPECT_EQ(countOf(sent, "1030|"), 1);
        }
    }
}

// The register gets stuck with a receipt's sale (it took the frame and answers nothing more):
// the receipt fails with the time-out. A receipt dropped while it is still stuck fails too,
// and the register gets nothing of it that books: only the status request "1033", so that once
// it goes on, with its late answer to the sale, it does not open that receipt as well. The
// next receipt goes out once the register has answered a status request of its own (the late
// answers before it name other commands and are not taken for it), and prints as written.
class OlivettiStuckRegister : public ::testing::TestWithParam<int> {};

TEST_P(OlivettiStuckRegister, AReceiptDroppedWhileTheRegisterIsStuckSendsItNothingThatBooks) {
    using namespace std::chrono_literals;
    const int model = GetParam();
    Register reg(model, "");
    SilentTill till(std::to_string(model), reg.iniLines(), reg.settingsLines());
    ASSERT_TRUE(till.started) << till.log();
    reg.take();
    const std::string apertura = model == 43 ? "1322|2" : "1020|1||";
    const Sent pagamento = model == 43   ? plus({"1329||11", "1323", "1302|10|40"}, kCounters)
                           : model == 35 ? plus({"1030|1|1"}, kCounters)
                                         : Sent{"1030|1|1"};
    const std::string timeout = q2::test::exchanged("VER=1.0\nRESULT= 1\nMSG=TIMEOUT: verificare connessione\n");

    reg.sim().paused([&] { reg.sim().on("1021", OlivettiAnswer::of(OlivettiAnswer::Kind::Silence), 1); });
    EXPECT_EQ(till.deliver("N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n"), timeout);
    EXPECT_EQ(reg.take(), (Sent{apertura, sale("1021", "1", "ACQUA", "2.50", "1")}));

    // Stuck: it reads nothing more, and what the server writes waits on the line.
    reg.sim().stopThread();
    EXPECT_EQ(till.deliver("N\nR,1,3.00,CAFFE,R1\nT,0,CONTANTE\n-\n"), timeout);

    // It goes on: its late answer to the sale, then it reads what waited and answers it.
    reg.sim().inject("\x06" + reg.sim().frameBytes("1021", {"0"}));
    reg.sim().runOnThread();
    ASSERT_TRUE(q2::test::waitUntil([&] { return reg.sim().paused([&] { return !reg.sim().frames.empty(); }); }, 20s));
    EXPECT_EQ(reg.take(), Sent{"1033"});

    EXPECT_EQ(till.deliver("N\nR,1,4.00,PANE,R1\nT,0,CONTANTE\n-\n"), q2::test::exchanged(q2::test::e2e::kDone));
    EXPECT_EQ(reg.take(), plus({"1033", apertura, sale("1021", "1", "PANE", "4.00", "1")}, pagamento));
}

INSTANTIATE_TEST_SUITE_P(SerialModels, OlivettiStuckRegister, ::testing::Values(16, 35, 43),
                         [](const ::testing::TestParamInfo<int>& info) { return "model" + std::to_string(info.param); });

}  // namespace
