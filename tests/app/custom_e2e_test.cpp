// The Custom drivers in the real binary: one headless server per sequence, talking to the
// Custom printer simulator of the driver tests - models 20 and 40 on a pseudo-terminal named in
// [PORTS], model 27 on a loopback port. Each sequence drops its receipts one at a time, as a
// till does, and after each one checks the result file, the frames the printer received, the
// query answers, LASTSCO, LASTCHIUSURA and the boxes.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_sequence.h"
#include "core/fields.h"
#include "drivers/custom/custom_sim.h"
#include "platform/event_pump.h"
#include "support/server_output.h"

namespace {

using q2::alignedRight;
using q2::fitted;
using q2::test::CustomSim;
using q2::test::kAbsent;

using q2::test::e2e::Sent;
using q2::test::e2e::kNonFiscale;

// The printer on a pty (models 20 and 40) or on a loopback port (model 27), on its own thread.
class Printer : public q2::test::e2e::Printer {
public:
    Printer(int model, std::string section) : model_(model), section_(std::move(section)) {
        if (model == 27) {
            sim = std::make_unique<CustomSim>(CustomSim::Tcp{});
        } else {
            sim = std::make_unique<CustomSim>(pump_);
            sim->runOnThread();
        }
        // A journal whose second line of the last receipt carries its total.
        sim->giornale[121] = fitted("TOTALE", 22) + "  1.234,50";
    }
    ~Printer() override { sim->stopThread(); }

    Sent take() override {
        for (const auto& f : sim->frames()) EXPECT_TRUE(f.checksumOk) << f.raw;
        Sent out = sim->commands();
        sim->clearRecord();
        return out;
    }
    std::string iniLines() const override {
        return "[PORTS]\nCOM3=" + sim->slavePath() + "\n[" + std::to_string(model_) + "]\n" + section_;
    }
    std::string settingsLines() const override {
        if (model_ == 27) return "COMPORT=0\nIP=127.0.0.1\nTCPPORT=" + std::to_string(sim->port()) + "\n";
        return "COMPORT=3\n";
    }

    std::unique_ptr<CustomSim> sim;

private:
    int model_;
    std::string section_;
    q2::CallbackPump pump_;  // never run: the thread polls
};

using q2::test::e2e::run;

// ---------------------------------------------------------------------------------------
// Frames, as the driver tests write them.

std::string text(const std::string& t) {
    return "1" + std::string(t.size() < 10 ? "0" : "") + std::to_string(t.size()) + t;
}
std::string sale(char kind, const std::string& dept, const std::string& d, const std::string& cents) {
    return std::string("3101/") + kind + dept + "22" + fitted(d, 22) + cents;
}
std::string display(const std::string& a, const std::string& b) { return "7007/" + fitted(a, 20) + fitted(b, 20); }
const Sent kStateFile = {"1003/", "1104/"};
const std::string kLastSco = "00420123\n";
const std::string kJournalBox = "Attendere il termine della stampa prima di proseguire.";

const std::string kVendita =
    "N,1,AB12CD34\n"
    "R,2,5.00,VINO ROSSO,R3,-10%\n"
    "R,1,3.00,PANE,R1,-0.50\n"
    "S,-5%\n"
    "T,2.00,ASSEGNI\n"
    "T,3.00,BANCOMAT\n"
    "T,2.00,TR,2\n"
    "T,0,CONTANTE\n"
    "-\n";
const Sent kRigheVendita = {"3002/122" + fitted("2 x 5,00", 22), sale('1', "03", "VINO ROSSO", "000001000"),
                            "3101/30311Sconto  10%000000100", sale('1', "01", "PANE", "000000300"),
                            "3101/30110Sconto 0.5000000050", "3003/", "1003/", "3001/312Sconto 5,00%000000125"};

// `empty`: the RT models print an empty line where model 20 prints none.
Sent nonFiscale(bool empty) {
    Sent s = {"4001/1", "4002/", "4003/" + text("Testo libero"), "4003/" + text("n. 2 X 5,00"),
              "4003/" + text(alignedRight("Sconto 10% ", "-1,00", 21)), "4003/" + text(alignedRight("VINO", "9,00", 32))};
    if (empty) s.push_back("4003/100");
    s.push_back("4003/" + text(alignedRight("Subtotale", "9,00", 20)));
    if (empty) s.push_back("4003/100");
    s.push_back("4003/" + text(alignedRight("CONTANTE", "20,00", 32)));
    s.push_back("4003/" + text(alignedRight("RESTO", "11,00", 32)));
    s.push_back("4004/");
    return s;
}

const std::string kSection = "TIMOUT=2\nINTERMSGDELAY=1\nDELAY_FISCLOSE=0.1\n";

TEST(CustomEndToEnd, RtPrinterOverTcp) {
    Printer printer(27, kSection + "DISPLAYON=0\n");
    run(printer,
        {.model = "27",
         .config = "WR_STATO_RT_ON_VOID=1\n",
         .settings = "ENABLE_ROWS_ON_VOID=1\n",
         // The server starts in RT mode: the check asks for nothing more.
         .startup = {"1009/"},
         .steps = {
             {.name = "vendita con sconti, lotteria e pagamenti diversi",
              .receipt = kVendita,
              .sent = [] {
                  Sent s = {"1008/", "1011/", "3019/08AB12CD34"};
                  s.insert(s.end(), kRigheVendita.begin(), kRigheVendita.end());
                  for (const char* p : {"3007/020007ASSEGNO000000200", "3007/080008BANCOMAT000000300",
                                        "3007/050217TICKET RESTAURANT000000100", "3007/010008CONTANTE000000000",
                                        "3011/", "3015/", "1003/", "1104/"})
                      s.push_back(p);
                  return s;
              }(),
              .lastSco = kLastSco},
             {.name = "documento non fiscale", .receipt = kNonFiscale, .sent = nonFiscale(true)},
             {.name = "annullamento di un documento di un'altra cassa",
              .receipt = "*,05/03/2024,345,12\n",
              .sent = {"1011/", "7101/A00120345050324800", "1011/", "7101/A00120345050324100"}},
             // The register's own document (the check of the file asks whose it is): the state file
             // is written, and the rest of the file is not run.
             {.name = "annullamento di un documento di questa cassa",
              .receipt = "*,05/03/2024,345,12,1.00,CU01234567\nR,1,1.00,X,R1\nT,1.00,CONTANTE\n-\n",
              .sent = {"1008/", "1011/", "7101/A00120345050324810CU01234567", "1011/",
                       "7101/A00120345050324110CU01234567", "1003/", "1104/"}},
             {.name = "reso",
              .receipt = "/,05/03/2024,345,12,CU99999999\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
              .sent = {"1011/", "7101/R00120345050324010CU99999999", "7101/R00120345050324810CU99999999",
                       sale('1', "01", "X", "000000500"), "3011/", "3015/", "1003/", "1104/"}},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO\n",
              .sent = {"1008/", "1004/", "8006/000000570057", "8004/000000120", "8004/000000121"},
              .query = "CU01234567\nNUM: 57\nTOT:   1234.50\n\n"},
             {.name = "rapporti", .receipt = "A\nM\n", .sent = {"2103/", "2003/"}},
             {.name = "stampa del giornale",
              .receipt = "@,2,01/03/2024,31/03/2024\n",
              .sent = {"8001/0103243103240"},
              .boxes = {kJournalBox}},
             {.name = "ristampa", .receipt = "2\n", .sent = {"4007/"}},
             {.name = "intestazione",
              .receipt = "I\nNEGOZIO\nVia Roma 1\n",
              .sent = {"6302/1132" + fitted("NEGOZIO", 32), "6302/2132" + fitted("Via Roma 1", 32), "6301/2"}},
             {.name = "cassetto", .receipt = "X\n", .sent = {"7008/1"}},
             {.name = "codice a barre",
              .receipt = "N,-\nB,EAN13,3,1,8001234567890\n-\n",
              .sent = {"4001/1", "4002/", "3021/1230138001234567890", "4004/"}},
             // The RT models keep no closure file.
             {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"2102/", "2002/"}, .lastChiusura = kAbsent},
         }});
}

TEST(CustomEndToEnd, RtPrinterOnTheSerialPort) {
    Printer printer(40, kSection + "DISPLAYON=1\n");
    run(printer,
        {.model = "40",
         .startup = {"1009/"},
         .steps = {
             {.name = "vendita",
              .receipt = "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n",
              .sent = {"1008/", display("", ""), "1011/", sale('1', "01", "ACQUA", "000000250"),
                       display("ACQUA       2,5", ""), "3007/010000000000000",
                       display(alignedRight("", "0,00", 20), alignedRight("RESTO: ", "0,00", 20)), "3011/", "3015/",
                       "1003/", "1104/"},
              .lastSco = kLastSco},
             {.name = "display", .receipt = "§,1,Ciao,Mondo\n", .sent = {display("Ciao", "Mondo")}},
             {.name = "cassetto", .receipt = "X\n", .sent = {display("Apertura cassetto", ""), "7008/1"}},
             {.name = "reso senza riferimento",
              .receipt = "/,05/03/2024,ABC\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
              .sent = {display("", ""), "1011/", "7114/R02ND050324", sale('1', "01", "X", "000000500"),
                       display("X           5", ""), "3011/", "3015/", "1003/", "1104/"}},
             {.name = "chiusura fiscale",
              .receipt = "C\n",
              .sent = {display("Chiusura fiscale", "in corso..."), "2102/", "2002/",
                       display("Chiusura fiscale", "terminata")},
              .lastChiusura = kAbsent},
         }});
}

TEST(CustomEndToEnd, FiscalPrinterOnTheSerialPort) {
    Printer printer(20, kSection);
    run(printer,
        {.model = "20",
         .startup = {"1009/"},
         .steps = {
             {.name = "vendita con pagamenti descritti",
              .receipt = "N,1\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\nS,-5%\nT,2.00,ASSEGNI\n"
                         "T,3.00,BANCOMAT\nT,0,CONTANTE\n-\n",
              .sent = [] {
                  Sent s = {"1011/"};
                  s.insert(s.end(), kRigheVendita.begin(), kRigheVendita.end());
                  for (const char* p : {"3004/07Assegno000000200", "3006/08Bancomat000000300",
                                        "3004/08Contante000000000", "3011/", "3012/100", "3015/", "1003/", "1104/"})
                      s.push_back(p);
                  return s;
              }(),
              .lastSco = kLastSco},
             {.name = "documento non fiscale", .receipt = kNonFiscale, .sent = nonFiscale(false)},
             {.name = "annullamento",
              .receipt = "*,05/03/2024,345,12\n",
              .sent = {"1011/", "7101/A001203450503240", "1011/", "7101/A001203450503241"}},
             {.name = "interrogazioni", .receipt = "?,MAT\n", .sent = {"1008/"}, .query = "MAT: CU01234567\n\n"},
             {.name = "ristampa dal giornale",
              .receipt = "2\n",
              .sent = {"1004/", "8006/000000570057", "8004/000000120", "8004/000000121", "8004/000000122", "4001/1",
                       "4002/", "4003/" + text("COPIA SCONTRINO"), "4003/" + text("RIGA 120"),
                       "4003/" + text("TOTALE                  1.234,50"), "4003/" + text("RIGA 122"), "4004/"}},
             {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"2102/", "2002/", "1104/"}, .lastChiusura = "0041\n"},
         }});
}

// The answer to a line goes wrong on its way back, over TCP and on the serial port: the
// receipt fails at that line, nothing after it goes out, and the next receipt starts on a
// clean line (over TCP on a new connection when the printer closed the old one).
const char* const kBlocco =
    "Registratore probabilmente in blocco.\n1 - Chiudere Quilmera2\n"
    "2 - Spengere e riaccendere il registratore di cassa\n"
    "3 - Emettere manualmente uno scontrino (anche di un solo centesimno) direttamente sul registratore di cassa\n"
    "4 - Riavviare Quilmera2";
const std::string kAnnullare = "Si desidera annullare l'emissione dello scontrino?";

std::string failed(const std::string& msg) { return "VER=1.0\nRESULT= 1\nMSG=" + msg + "\n"; }

TEST(CustomEndToEnd, AnAnswerThatGoesWrongFailsTheReceipt) {
    using q2::test::Fault;
    for (const int model : {27, 40}) {
        SCOPED_TRACE(model);
        Printer printer(model, kSection + "DISPLAYON=0\n");
        CustomSim& sim = *printer.sim;
        sim.faults.setFloodLimit(std::size_t{4} << 20);
        const std::string receipt = "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n";
        const std::string vendita = sale('1', "01", "ACQUA", "000000250");
        const std::string pagamento = model == 27 ? "3007/010008CONTANTE000000000" : "3007/010000000000000";
        auto arm = [&sim](Fault f, const std::string& match) { return [&sim, f, match] { sim.faults.arm(f, match); }; };
        // A serial port that fails under a command is the link's own error; a connection
        // that closes, the connection's.
        const std::string perso = model == 27 ? "ERRORE DI CONNESSIONE!" : "ERRORE GENERICO!";
        std::vector<q2::test::e2e::Step> steps = {
            {.name = "risposta mancante alla vendita",
             .receipt = receipt,
             .result = failed("TIMEOUT: verificare connessione"),
             .sent = {"1008/", "1011/", vendita},
             .boxes = {kBlocco, "ERRORE DI TIMEOUT!", kAnnullare},
             .before = arm(Fault::Missing, "3101/"),
             .keptAsErr = true},
            {.name = "risposta di un altro comando alla chiusura",
             .receipt = receipt,
             .result = failed("ERRORE DI PROTOCOLLO!"),
             .sent = {"1011/", vendita, pagamento, "3011/", "3015/", "1003/", "1104/"},
             .boxes = {kBlocco, "ERRORE DI PROTOCOLLO!", kAnnullare},
             .lastSco = kLastSco,
             .before = arm(Fault::Foreign, "3015/"),
             .keptAsErr = true},
            // Every command comes back ahead of its answer: the printer's answers are judged.
            {.name = "linea che ripete ogni comando",
             .receipt = receipt,
             .sent = {"1011/", vendita, pagamento, "3011/", "3015/", "1003/", "1104/"},
             .lastSco = kLastSco,
             .before = arm(Fault::Echo, "")},
            // The printer's own refusal, as quilmera2-sim gives it by hand (error frame 99).
            {.name = "vendita rifiutata",
             .receipt = receipt,
             .result = failed("ERRORE GENERICO!"),
             .sent = {"1011/", vendita},
             .boxes = {kBlocco, "ERRORE GENERICO!", kAnnullare},
             .before = arm(Fault::Refuse, "3101/"),
             .keptAsErr = true},
            {.name = "connessione persa al pagamento",
             .receipt = receipt,
             .result = failed(perso),
             .sent = {"1011/", vendita, pagamento},
             .boxes = {kBlocco, perso, kAnnullare},
             .before = arm(Fault::Closed, "3007/"),
             .keptAsErr = true},
        };
        // Over TCP the next command opens a new connection. A flood comes last: it fills the
        // connection for as long as it lasts.
        if (model == 27) {
            steps.push_back({.name = "di nuovo regolare",
                             .receipt = receipt,
                             .sent = {"1011/", vendita, pagamento, "3011/", "3015/", "1003/", "1104/"}});
            steps.push_back({.name = "risposta senza fine alla vendita",
             .receipt = receipt,
             .result = failed("ERRORE DI PROTOCOLLO!"),
             .sent = {"1011/", vendita},
             .boxes = {kBlocco, "ERRORE DI PROTOCOLLO!", kAnnullare},
             .before = arm(Fault::Flood, "3101/"),
             .keptAsErr = true});
        }
        run(printer, {.model = std::to_string(model), .startup = {"1009/"}, .steps = steps});
    }
}

// A sale description and a text line that carry a whole frame (a fiscal closure), at
// cleaning level 0: the printer gets the sale and the text with their control bytes gone,
// each in its own well-formed frame, and no frame of the text's own.
TEST(CustomEndToEnd, AReceiptTextCarryingAFrameSendsNoCommandOfItsOwn) {
    Printer printer(40, kSection + "CLEAN_CHARS_LEVEL=0\n");
    const std::string frame = "\x03\x02" "0002002" "02" "\x03";
    run(printer,
        {.model = "40",
         .startup = {"1009/"},
         .steps = {{.name = "testi con una trama",
                    .receipt = "N\nR,1,2.50,AC" + frame + "QUA,R1\nD,Gra" + frame + "zie\nT,0,CONTANTE\n-\n",
                    .sent = {"1008/", "1011/", sale('1', "01", "AC000200202QUA", "000000250"),
                             "3002/" + text("Gra000200202zie"), "3007/010000000000000", "3011/", "3015/", "1003/",
                             "1104/"},
                    .lastSco = kLastSco}}});
}

}  // namespace
