// The Epson drivers in the real binary: one headless server per sequence, talking to the
// printer simulators of the driver tests - the serial printers (models 25 and 46) on a
// pseudo-terminal named in [PORTS], the web printer (model 30) on a loopback port. Each
// sequence drops its receipts one at a time, as a till does, and after each one checks
// the result file, what the printer received, the query answers, LASTSCO and the boxes.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/epson/epson_serial_sim.h"
#include "drivers/epson/protocol.h"
#include "drivers/epson/web_sim.h"
#include "drivers/epson/web_xml.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "support/loopback_relay.h"
#include "app/e2e_sequence.h"
#include "app/unpluggable_epson.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace q2::test::web_xml;
using q2::cp;
using q2::fitted;
using q2::test::EpsonSerialSim;
using q2::test::EpsonWebSim;
using q2::test::boxesIn;
using q2::test::crlf;
using q2::test::deliver;
using q2::test::exchanged;
using q2::test::kAbsent;
using q2::test::LoopbackRelay;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::TempDir;
using q2::test::WebReply;

using q2::test::e2e::kDone;
using q2::test::e2e::kNonFiscale;
using q2::test::e2e::Printer;
using q2::test::e2e::run;
using q2::test::e2e::Sent;

// The serial printer on the master side of a pty, answering from its own thread. Its
// commands read "<class>/<command>/<data>", as in the driver tests.
class SerialPrinter : public Printer {
public:
    SerialPrinter(int model, std::string section)
        : model_(model), section_(std::move(section)), sim_(pump_, model == 25 ? 8 : 10) {
        sim_.runOnThread();
    }
    ~SerialPrinter() override { sim_.stopThread(); }

    Sent take() override {
        return sim_.paused([this] {
            for (const auto& f : sim_.frames) EXPECT_TRUE(f.checksumOk) << f.raw;
            Sent out = sim_.commands();
            sim_.clearRecord();
            return out;
        });
    }
    std::string iniLines() const override {
        return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n[" + std::to_string(model_) + "]\n" + section_;
    }
    std::string settingsLines() const override { return "COMPORT=3\n"; }
    // Spoils the answer to a chosen command ("<class>/<command>/<data>" holds the match).
    q2::test::AnswerFault& faults() { return sim_.faults; }
    // How the printer answers the next `times` frames of a kind ("1080").
    void on(const std::string& kind, q2::test::EpsonAnswer answer, int times = 1) {
        sim_.paused([&] { sim_.on(kind, std::move(answer), times); });
    }
    // The printer is stuck: it reads nothing more, and what the server writes waits on the line.
    void freeze() { sim_.stopThread(); }
    // It goes on: first its late answer to the `kind` of command it was left with, then it
    // reads what waited on the line and answers it. Returns once it has read one frame of it.
    void thaw(const std::string& kind) {
        sim_.inject("\x06\x02" + sim_.normalReply(kind) + "\x03");
        sim_.runOnThread();
        ASSERT_TRUE(q2::test::waitUntil([&] { return sim_.paused([&] { return !sim_.frames.empty(); }); }, 20s));
    }

private:
    int model_;
    std::string section_;
    q2::CallbackPump pump_;  // never run: the thread polls
    EpsonSerialSim sim_;
};

// The web printer's service on a loopback port. Its commands are the posted command XML.
class WebPrinter : public Printer {
public:
    explicit WebPrinter(std::string section) : section_(std::move(section)) {
        // The closure and document numbers the printer adds to the answer of a receipt.
        sim.on("<printerFiscalReceipt>", WebReply::ok("<addInfo><zRepNumber>12</zRepNumber>"
                                                      "<fiscalReceiptNumber>345</fiscalReceiptNumber></addInfo>"));
    }
    Sent take() override {
        sim.settle();
        Sent out = sim.commands();
        sim.clear();
        return out;
    }
    std::string iniLines() const override { return "[30]\n" + section_; }
    std::string settingsLines() const override {
        return "COMPORT=0\nIP=127.0.0.1\nTCPPORT=" + std::to_string(sim.port()) + "\n";
    }

    EpsonWebSim sim;

private:
    std::string section_;
};

// ---------------------------------------------------------------------------------------
// The serial printers' frames, written out as the driver tests write them.

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Sale or adjustment data with the 32-character text.
std::string sale32(const std::string& d, const std::string& rest) { return "01" + fitted(d, 32) + rest; }
std::string pay84(const std::string& desc, const std::string& cents, const std::string& code) {
    return "1/084/01" + fitted(desc, 20) + cents + code;
}
// A text line of a non-fiscal document: label and amount in `width` characters.
std::string nf(const std::string& label, const std::string& amount, std::size_t width) {
    return "1/064/011" + q2::alignedRight(label, amount, width);
}
std::string display(const std::string& a, const std::string& b) {
    return "1/062/012" + fitted(a, 20) + fitted(b, 20) + "01";
}
// With the display on, each text line of a non-fiscal document goes to the display first.
Sent shownAndPrinted(const Sent& frames) {
    Sent out;
    const std::string line = "1/064/011";
    for (const std::string& f : frames) {
        if (f.rfind(line, 0) == 0) out.push_back(display(f.substr(line.size(), 20), ""));
        out.push_back(f);
    }
    return out;
}

const std::string kProbe = "1/138/01", kSerial = "3/217/01";

// The sale of the serial sequences: discounts on lines and on the subtotal, a lottery code
// and several kinds of payment.
const std::string kVenditaSeriale =
    "N,1,AB12CD34\n"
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


TEST(EpsonEndToEnd, RtSerialPrinter) {
    SerialPrinter printer(46, "TIMOUT=2\nINTERMSGDELAY=0\nDISPLAYON=1\n");
    const std::string close[] = {"1/087/01", "2/052/", "1/070/01"};
    run(printer,
        {.model = "46",
         // The server starts in RT mode: the check asks for nothing more.
         .startup = {"1/074/01"},
         .steps = {
             // A void document pays in cash the running total the driver holds, which only a
             // receipt or return opening sets back to zero: the void comes first.
             // The serial number is read once, before the first document.
             {.name = "annullamento di un documento di un'altra stampante",
              .receipt = "*,05/05/2024,34,12,10.00,99MEX000001\nR,1,10.00,X,R1\nT,10.00,CONTANTE\n-\n",
              .sent = {kProbe, kSerial, "1/078/0140001VOID 0012 0034 05052024 99MEX000001",
                       "1/081/" + sale32("X", "0001000000001000011"), display("X              10", "X"),
                       pay84("CONTANTE", "000001000", "1001"), close[0], close[1], close[2]},
              .lastSco = "00420124\n"},
             {.name = "reso",
              .receipt = "/,05/05/2024,34,12,99MEY012345\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
              .sent = {"1/078/0140101REFUND 0012 0034 05052024 99MEY012345",
                       "1/081/" + sale32("X", "0001000000000500011"), display("X              5", "X"),
                       pay84("CONTANTE", "000000500", "1001"), close[0], close[1], close[2]}},
             {.name = "vendita con sconti, lotteria e pagamenti diversi",
              .receipt = kVenditaSeriale,
              .sent = {display("", ""), "1/085/01",
                       "1/080/" + sale32("VINO ROSSO", "0002000000000500031"),
                       "1/083/" + sale32("Sconto  10%", "0000001000031"), display("VINO ROSSO     10", "Sconto  10%"),
                       "1/080/" + sale32("PANE", "0001000000000300011"),
                       "1/083/" + sale32("Sconto 0.5", "0000000500011"), display("PANE           3", "Sconto 0.5"),
                       "1/080/" + sale32("OLIO", "0001000000000400021"),
                       "1/083/" + sale32("Magg. 1", "0000001005021"), display("OLIO           4", "Magg. 1"),
                       "1/086/01000", "1/026/010500", "1/135/01AB12CD34        0000",
                       pay84("ASSEGNI", "000000200", "0001"), pay84("PAGAM.ELETTRONICO", "000000300", "2011"),
                       pay84("CREDITO", "000000100", "2001"), pay84("Ticket rest.", "000000100", "4021"),
                       "1/051/01", pay84("CONTANTE", "000000000", "1001"), close[0], close[1], close[2]}},
             // Every line of the document is shown on the customer display as it prints.
             {.name = "documento non fiscale",
              .receipt = kNonFiscale,
              .sent = shownAndPrinted({"1/063/01", "/049/01", "1/064/011Testo libero", "1/064/011n. 2 X 5,00",
                                       nf("Sconto 10% ", "-1,00", 21), "1/064/011VINO" + blanks(24) + "9,00",
                                       nf("Subtotale", "9,00", 20), "1/064/011CONTANTE" + blanks(19) + "20,00",
                                       "1/064/011RESTO" + blanks(22) + "11,00", "1/065/01"})},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO\n",
              .sent = {kSerial, "1/070/01"},
              .query = "MAT: 99MEY012345\nNUM: 0125\nTOT: ERR NOT_SUPPORTED\n\n"},
             {.name = "display", .receipt = "§,1,Ciao,Mondo\n", .sent = {display("Ciao", "Mondo")}},
             {.name = "cassetto", .receipt = "X\n", .sent = {display("Apertura cassetto", ""), "1/050/01"}},
             {.name = "rapporti",
              .receipt = "A\nM\n",
              .sent = {display("Stampa rapporti IVA", "in corso..."), "2/003/0100",
                       display("Stampa rapporti IVA", "terminata"), display("Stampa rapporto reparti", "in corso..."),
                       "2/003/00", display("Stampa rapporto reparti", "terminata")}},
             {.name = "chiusura fiscale",
              .receipt = "C\n",
              .sent = {display("Chiusura fiscale", "in corso..."), "3/002/01",
                       display("Chiusura fiscale", "terminata")}},
         }});
}

TEST(EpsonEndToEnd, FiscalSerialPrinter) {
    SerialPrinter printer(25, "TIMOUT=2\nINTERMSGDELAY=0\n");
    run(printer,
        {.model = "25",
         .config = "IN_RT_MODE=0\n",
         .startup = {"1/074/01"},
         .steps = {
             {.name = "vendita con sconti e pagamenti diversi",
              .receipt = "N,1\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\nS,-5%\nT,2.00,ASSEGNI\n"
                         "T,3.00,BANCOMAT\nT,1.00,CREDITO\nT,2.00,TR,3\nT,0,CONTANTE\n-\n",
              // The FP printer takes line discounts on department 1.
              .sent = {"1/085/01", "1/080/" + sale32("VINO ROSSO", "0002000000000500031"),
                       "1/083/" + sale32("Sconto  10%", "0000001000011"),
                       "1/080/" + sale32("PANE", "0001000000000300011"),
                       "1/083/" + sale32("Sconto 0.5", "0000000500011"), "1/086/01000", "1/026/010500",
                       "1/044/01000000200", "1/036/01000000300", "1/045/0101000000100", "1/045/0102000000200",
                       "1/051/01", "1/036/01000000000", "1/087/01"}},
             {.name = "documento non fiscale",
              .receipt = kNonFiscale,
              .sent = {"1/063/01", "/049/01", "1/064/011Testo libero", "1/064/011n. 2 X 5,00",
                       nf("Sconto 10% ", "-1,00", 21), "1/064/011VINO" + blanks(24) + "9,00",
                       nf("Subtotale", "9,00", 20), "1/064/011CONTANTE" + blanks(19) + "20,00",
                       "1/064/011RESTO" + blanks(22) + "11,00", "1/065/01"}},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO\n",
              .sent = {kSerial},
              .query = "012345\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n"},
             {.name = "display spento", .receipt = "§,1,Ciao,Mondo\n"},
             {.name = "cassetto", .receipt = "X\n", .sent = {"1/050/01"}},
             {.name = "rapporti", .receipt = "A\nM\n", .sent = {"2/003/0100", "2/003/00"}},
             {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"3/002/01"}},
         }});
}

// A payment model 25 has no tender for fails the receipt where it stands: neither the payment
// of the rest nor the close goes out, so the printer never ends the receipt as paid without
// it, and the client reads which payment it was. FP260 opens its receipt with the first sale
// line and FP90 with 085; the driver has no command that would cancel it.
TEST(EpsonEndToEnd, FiscalSerialPrinterRefusesAPaymentItHasNoTenderFor) {
    // FP260 prints 25 characters of a description.
    const std::string vino = "1/080/" + sale32("VINO", "0001000000001000011");
    const std::string vino25 = "1/080/01" + fitted("VINO", 25) + "0001000000001000011";
    const std::string motivo = "Funzione non supportata";
    for (const auto& [modello, vendita] :
         {std::pair<std::string, Sent>{"FP90", {"1/085/01", vino}}, {"FP260", {vino25}}}) {
        SCOPED_TRACE(modello);
        SerialPrinter printer(25, "TIMOUT=2\nINTERMSGDELAY=0\nMODEL=" + modello + "\n");
        run(printer, {.model = "25",
                      .config = "IN_RT_MODE=0\n",
                      .startup = {"1/074/01"},
                      .steps = {{.name = "pagamento senza totalizzatore",
                                 .receipt = "N,1\nR,1,10.00,VINO,R1\nT,4.00,SN\nT,0,CONTANTE\n-\n",
                                 .result = "VER=1.0\nRESULT= 1\nMSG=" + motivo + "\n",
                                 .sent = vendita,
                                 .boxes = {motivo, "Si desidera annullare l'emissione dello scontrino?"},
                                 .keptAsErr = true,
                                 .logged = "Riga Totale non eseguita 'T,4.00,SN': " + motivo}}});
    }
}

// Headless without a terminal nobody can let a payment go: the printer's line hangs up in the
// middle of its answer to the payment (the printers' internal error, 1), the receipt fails
// there (the log names the payment line), and the close never goes out (the printer would end
// the receipt as paid).
TEST(EpsonEndToEnd, RtSerialPrinterWithoutAnOperatorSendsNoCloseAfterAnUnconfirmedPayment) {
    SerialPrinter printer(46, "TIMOUT=2\nINTERMSGDELAY=0\n");
    const std::string payment = pay84("CONTANTE", "000000250", "1001");
    run(printer,
        {.model = "46",
         .startup = {"1/074/01"},
         .steps = {{.name = "pagamento senza risposta",
                    .receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n",
                    .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE GENERICO!\n",
                    .sent = {kProbe, kSerial, "1/085/01", "1/080/" + sale32("ACQUA", "0001000000000250011"), payment},
                    .boxes = {"ERRORE GENERICO!", "Si desidera annullare l'emissione dello scontrino?"},
                    .before = [&] { printer.faults().arm(q2::test::Fault::Closed, "1/084/"); },
                    .keptAsErr = true}}});
}

// The printer's own answers to a sale, as a technician tries them with quilmera2-sim: out of
// paper (error 01) the sale counts as done, as the printer's table has it, and the receipt is
// closed; refused (error 11, out of sequence) the receipt fails at the sale and nothing after
// it goes out.
TEST(EpsonEndToEnd, RtSerialPrinterOutOfPaperOrRefusingASale) {
    SerialPrinter printer(46, "TIMOUT=2\nINTERMSGDELAY=0\n");
    const std::string sale = "1/080/" + sale32("ACQUA", "0001000000000250011");
    const std::string payment = pay84("CONTANTE", "000000250", "1001");
    run(printer,
        {.model = "46",
         .startup = {"1/074/01"},
         .steps = {{.name = "vendita senza carta",
                    .receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n",
                    .result = kDone,
                    .sent = {kProbe, kSerial, "1/085/01", sale, payment, "1/087/01", "2/052/", "1/070/01"},
                    .lastSco = "00420124\n",
                    .before = [&] { printer.faults().arm(q2::test::Fault::PaperOut, "1/080/"); }},
                   {.name = "vendita rifiutata",
                    .receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n",
                    .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI SEQUENZA COMANDI!\n",
                    .sent = {"1/085/01", sale},
                    .boxes = {"ERRORE DI SEQUENZA COMANDI!", "Si desidera annullare l'emissione dello scontrino?"},
                    .lastSco = "00420124\n",
                    .before = [&] { printer.faults().arm(q2::test::Fault::Refuse, "1/080/"); },
                    .keptAsErr = true}}});
}

// The printer gets stuck with a receipt's sale (it took the frame and answers nothing more):
// the receipt fails with the time-out. A receipt dropped while it is still stuck fails too,
// and the printer gets nothing of it that books: only the status request, so that once the
// printer goes on, with its late answer to the sale, it does not open that receipt as well.
// The next receipt goes out once the printer has answered a status request of its own, and
// prints as written.
class EpsonStuckPrinter : public ::testing::TestWithParam<int> {};

TEST_P(EpsonStuckPrinter, AReceiptDroppedWhileThePrinterIsStuckSendsItNothingThatBooks) {
    const int model = GetParam();
    SerialPrinter printer(model, "TIMOUT=2\n");
    const std::string timeout = "VER=1.0\nRESULT= 1\nMSG=TIMEOUT: verificare connessione\n";
    const std::vector<std::string> boxes = {"ERRORE DI TIMEOUT!", "Si desidera annullare l'emissione dello scontrino?"};
    const Sent identity = model == 46 ? Sent{kProbe, kSerial} : Sent{};
    const std::string stato = "1/074/01";
    const std::string acqua = "1/080/" + sale32("ACQUA", "0001000000000250011");
    const std::string pane = "1/080/" + sale32("PANE", "0001000000000400011");
    const Sent pagamento = model == 46 ? Sent{"1/051/01", pay84("CONTANTE", "000000000", "1001"), "1/087/01",
                                              "2/052/", "1/070/01"}
                                       : Sent{"1/051/01", "1/036/01000000000", "1/087/01"};
    Sent stampato = {stato, stato, "1/085/01", pane};
    stampato.insert(stampato.end(), pagamento.begin(), pagamento.end());
    run(printer,
        {.model = std::to_string(model),
         .config = model == 25 ? "IN_RT_MODE=0\n" : "",
         .startup = {stato},
         .steps = {{.name = "la stampante si blocca sulla vendita",
                    .receipt = "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n",
                    .result = timeout,
                    .sent = [&] {
                        Sent s = identity;
                        s.insert(s.end(), {"1/085/01", acqua});
                        return s;
                    }(),
                    .boxes = boxes,
                    .before = [&] { printer.on("1080", q2::test::EpsonAnswer::of(q2::test::EpsonAnswer::Kind::Silence)); },
                    .keptAsErr = true},
                   {.name = "uno scontrino mentre e' bloccata",
                    .receipt = "N\nR,1,3.00,CAFFE,R1\nT,0,CONTANTE\n-\n",
                    .result = timeout,
                    .sent = {},
                    .boxes = boxes,
                    .before = [&] { printer.freeze(); },
                    .keptAsErr = true},
                   // The status request left on the line reaches the printer once it goes on:
                   // it books nothing.
                   {.name = "ripartita, lo scontrino dopo",
                    .receipt = "N\nR,1,4.00,PANE,R1\nT,0,CONTANTE\n-\n",
                    .sent = stampato,
                    .lastSco = model == 46 ? "00420124\n" : kAbsent,
                    .before = [&] { printer.thaw("1080"); }}}});
}

INSTANTIATE_TEST_SUITE_P(SerialModels, EpsonStuckPrinter, ::testing::Values(25, 46),
                         [](const ::testing::TestParamInfo<int>& info) { return "model" + std::to_string(info.param); });

// A line that echoes every byte the server writes (a half-duplex adapter): the receipt prints
// with each frame sent once, and a sale the printer refuses (error 11) fails the receipt as on
// a clean line. Taken as the reply, the echo of each frame answered RESULT= 0 while the printer
// took nothing, and hid its refusal.
TEST(EpsonEndToEnd, RtSerialPrinterOnAnEchoingLine) {
    SerialPrinter printer(46, "TIMOUT=2\nINTERMSGDELAY=0\n");
    const std::string sale = "1/080/" + sale32("ACQUA", "0001000000000250011");
    const std::string payment = pay84("CONTANTE", "000000250", "1001");
    run(printer,
        {.model = "46",
         .startup = {"1/074/01"},
         .steps = {{.name = "linea che ripete ogni byte",
                    .receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n",
                    .result = kDone,
                    .sent = {kProbe, kSerial, "1/085/01", sale, payment, "1/087/01", "2/052/", "1/070/01"},
                    .lastSco = "00420124\n",
                    .before = [&] { printer.faults().arm(q2::test::Fault::Echo); }},
                   {.name = "vendita rifiutata su una linea che ripete",
                    .receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n",
                    .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI SEQUENZA COMANDI!\n",
                    .sent = {"1/085/01", sale},
                    .boxes = {"ERRORE DI SEQUENZA COMANDI!", "Si desidera annullare l'emissione dello scontrino?"},
                    .lastSco = "00420124\n",
                    .before = [&] { printer.on("1080", q2::test::EpsonAnswer::error("11")); },
                    .keptAsErr = true}}});
}

// The serial printer behind a link in the file system, as a USB adapter's stable name.
class UnpluggablePrinter : public Printer {
public:
    explicit UnpluggablePrinter(std::string section) : section_(std::move(section)) {}

    Sent take() override {
        return line_.sim().paused([this] {
            Sent out = line_.sim().commands();
            line_.sim().clearRecord();
            return out;
        });
    }
    std::string iniLines() const override { return "[PORTS]\nCOM3=" + line_.path() + "\n[46]\n" + section_; }
    std::string settingsLines() const override { return "COMPORT=3\n"; }

    void unplug() { line_.unplug(); }
    void plugIn() { line_.plugIn(); }

private:
    std::string section_;
    q2::test::UnpluggableEpson line_;
};

// The adapter of the RT printer is pulled between two receipts and plugged back: while it is
// gone a receipt is answered as a lost connection; once it is back the port is opened again
// under its name and the next receipt prints.
TEST(EpsonEndToEnd, RtSerialPrinterComesBackAfterItsLineWasLost) {
    UnpluggablePrinter printer("TIMOUT=2\nINTERMSGDELAY=0\n");
    const std::string receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,2.50,CONTANTE\n-\n";
    const Sent printed = {"1/085/01", "1/080/" + sale32("ACQUA", "0001000000000250011"),
                          pay84("CONTANTE", "000000250", "1001"), "1/087/01", "2/052/", "1/070/01"};
    Sent first = {kProbe, kSerial};
    first.insert(first.end(), printed.begin(), printed.end());
    const std::string lost = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n";
    const std::vector<std::string> lostBoxes = {"ERRORE DI CONNESSIONE!",
                                                "Si desidera annullare l'emissione dello scontrino?"};
    run(printer,
        {.model = "46",
         .startup = {"1/074/01"},
         .steps = {
             {.name = "prima dello scollegamento", .receipt = receipt, .sent = first, .lastSco = "00420124\n"},
             {.name = "adattatore scollegato",
              .receipt = receipt,
              .result = lost,
              .sent = {},
              .boxes = lostBoxes,
              .before = [&] { printer.unplug(); },
              .keptAsErr = true},
             {.name = "ancora scollegato",
              .receipt = receipt,
              .result = lost,
              .sent = {},
              .boxes = lostBoxes,
              .keptAsErr = true},
             {.name = "adattatore ricollegato",
              .receipt = receipt,
              .sent = printed,
              .before = [&] { printer.plugIn(); }},
         }});
}

// ---------------------------------------------------------------------------------------
// The web printer's command XML is written out as the driver tests write it.

TEST(EpsonEndToEnd, WebPrinter) {
    WebPrinter printer("TIMEOUT=3\n");
    printer.sim.on("command=\"2052\"", WebReply::data("01230007"));
    printer.sim.on("command=\"1070\"", WebReply::data("010346"));
    run(printer,
        {.model = "30",
         .config = "WR_STATO_RT_ON_VOID=1\n",
         .startup = {command(dio("1138", "01")), command(dio("3217", "01")), command(dio("1074", "01"))},
         .steps = {
             {.name = "annullamento di un documento di questa stampante",
              .receipt = "*,03/02/2024,345,12\n",
              .sent = {command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 77XAB123456\" "
                               "timeout=\"10000\" />"),
                       command(dio("2052", "01")), "<printerCommand><directIO command=\"1070\" data=\"01\"/></printerCommand>"},
              .lastSco = "00080346\n"},
             {.name = "vendita con sconti, lotteria e pagamenti diversi",
              .receipt = "N,,LOTT1234\nR,2,1.25,Acqua & limone,R3\nR,1,10,PANE,R1,-10%\nR,1,10,VINO,R2,+1.5\n"
                         "S,-10%\nT,5,CONTANTE\nT,2,ASSEGNI\nT,3,CARTACREDITO\nT,6,TR,3\n-\n",
              .sent = {kB + dio("1080", "01" + pad("Acqua e limone", 32) + "0002000" + "000000125" + "03" + "1") +
                       disp("Acqua e limone 2,5", pad("Acqua e limone", 32)) +
                       dio("1080", "01" + pad("PANE", 32) + "0001000" + "000001000" + "01" + "1") +
                       dio("1083", "01" + pad("Sconto  10%", 32) + "000000100" + "0011") +
                       disp("PANE           10", "Sconto  10%") +
                       dio("1080", "01" + pad("VINO", 32) + "0001000" + "000001000" + "02" + "1") +
                       dio("1083", "01" + pad("Magg. 1.5", 32) + "000000150" + "5011") +
                       disp("VINO           10", "Magg. 1.5") + dio("1026", "011000") +
                       dio("1135", "01LOTT1234        0000") + tot("Assegni", "2,00", "1", "0", "2") +
                       tot("Pagam.Elettron.", "3,00", "2", "1", "2") + tot("Contante", "5,00", "0", "0", "2") +
                       tot("Ticket restaurant", "2,00", "4", "03", "1") + kE},
              .lastSco = "00120345\n"},
             {.name = "documento non fiscale",
              .receipt = "N,-\nR,3,1.50,PANE,R1\nD,Grazie\nS\nT,10,CONTANTE\n-\n",
              .sent = {kBnf + normal("n. 3 X 1,50") + normal(pad("PANE", 27) + " 4,50") + normal("Grazie") +
                       normal("") + normal("Subtotale       4,50") + normal("") + normal("CONTANTE") + kEnf}},
             {.name = "reso",
              .receipt = "/,03/02/2024,345,12,,ABCDEFGH\nR,2,1.25,Acqua,R3\nT,2.50,CONTANTE\n-\n",
              .sent = {"<printerFiscalReceipt><printRecMessage  operator=\"1\" messageType=\"4\" "
                       "message=\"REFUND 0012 0345 03022024 77XAB123456\" font=\"1\" index=\"1\" />"
                       "<printRecRefund operator=\"1\" justification=\"1\" department=\"3\" unitPrice=\"1,25\" "
                       "quantity=\"2,000\" description=\"Acqua\"/>" +
                       dio("1135", "01ABCDEFGH        0000") + kZeroCash + kE}},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO\n",
              .query = "MAT: ERR ERR NOT_SUPPORTED\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n"},
             {.name = "display", .receipt = "§,1,Pane & latte,\"Totale 3,50\"\n",
              .sent = {command(disp("Pane e latte", "Totale 3,50"))}},
             {.name = "cassetto", .receipt = "X\n", .sent = {command("<openDrawer operator=\"01\" />")}},
             {.name = "rapporti",
              .receipt = "A\nM\n",
              .sent = {"<printerFiscalReport><displayText operator=\"1\" data=\"Chiusura non fiscale\" />"
                       "<printXReport operator=\"1\" /></printerFiscalReport>",
                       command(dio("2003", "01"))}},
             {.name = "chiusura fiscale",
              .receipt = "C\n",
              .sent = {"<printerFiscalReport><displayText operator=\"1\" data=\"Chiusura fiscale\" />"
                       "<printZReport operator=\"1\" /></printerFiscalReport>"}},
         }});
}

// The printer's web service behind a relay that can go away: the server then finds the
// connection refused.
class RefusingWebPrinter : public WebPrinter {
public:
    RefusingWebPrinter() : WebPrinter("TIMEOUT=3\n"), relay_(std::make_unique<LoopbackRelay>(sim.port())) {}
    std::string settingsLines() const override {
        return "COMPORT=0\nIP=127.0.0.1\nTCPPORT=" + std::to_string(port_) + "\n";
    }
    void refuse() { relay_.reset(); }

private:
    std::unique_ptr<LoopbackRelay> relay_;
    int port_ = relay_->port();
};

// A printer that refuses the connection got nothing of the receipt: its failed request's 1 is
// marked as never sent, and AUTOIGNORE_ERR_GENERIC never answers such a receipt as done, one
// receipt after another.
TEST(EpsonEndToEnd, WebPrinterRefusingTheConnectionIsNeverPassedOverUnderAutoIgnoreErrGeneric) {
    RefusingWebPrinter printer;
    const q2::test::e2e::Step refused = {
        .name = "connessione rifiutata",
        .receipt = "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n",
        .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE GENERICO!\n",
        .boxes = {"ERRORE GENERICO!", "Si desidera annullare l'emissione dello scontrino?"},
        .before = [&] { printer.refuse(); },
        .keptAsErr = true};
    q2::test::e2e::Step again = refused;
    again.name = "di nuovo";
    run(printer, {.model = "30",
                  .config = "AUTOIGNORE_ERR_GENERIC=1\n",
                  .startup = {command(dio("1138", "01")), command(dio("3217", "01")), command(dio("1074", "01"))},
                  .steps = {refused, again}});
}

// A refund line whose quantity the printer's quantity field cannot hold, and a sale line whose
// quantity has no amount at all, are refused: the document they belong to is never posted.
TEST(EpsonEndToEnd, WebPrinterRefusesQuantitiesItsFieldsCannotHold) {
    WebPrinter printer("TIMEOUT=3\n");
    const std::string refused = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n";
    const std::string manyPieces = "R,10000,1.25,Acqua,R3", noAmount = "R," + std::string(41, '9') + ",1.25,Acqua,R3";
    const std::vector<std::string> boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"};
    run(printer,
        {.model = "30",
         .startup = {command(dio("1138", "01")), command(dio("3217", "01")), command(dio("1074", "01"))},
         .steps = {
             {.name = "reso di diecimila pezzi",
              .receipt = "/,03/02/2024,345,12\n" + manyPieces + "\nT,2.50,CONTANTE\n-\n",
              .result = refused,
              .sent = {},
              .boxes = boxes,
              .keptAsErr = true,
              .logged = "Riga non eseguita '" + manyPieces + "': Valori non validi"},
             {.name = "vendita di una quantita' senza importo",
              .receipt = "N\n" + noAmount + "\nT,0,CONTANTE\n-\n",
              .result = refused,
              .sent = {},
              .boxes = boxes,
              .keptAsErr = true,
              .logged = "Riga non eseguita '" + noAmount + "': Valori non validi"},
             {.name = "reso di due pezzi",
              .receipt = "/,03/02/2024,345,12\nR,2,1.25,Acqua,R3\nT,2.50,CONTANTE\n-\n",
              .sent = {"<printerFiscalReceipt><printRecMessage  operator=\"1\" messageType=\"4\" "
                       "message=\"REFUND 0012 0345 03022024 77XAB123456\" font=\"1\" index=\"1\" />"
                       "<printRecRefund operator=\"1\" justification=\"1\" department=\"3\" unitPrice=\"1,25\" "
                       "quantity=\"2,000\" description=\"Acqua\"/>" +
                       kZeroCash + kE},
              .lastSco = "00120345\n"},
         }});
}

// The web printer takes no surcharge by amount on the subtotal: a receipt holding one is
// refused before anything of it is posted, naming the line; a percentage is taken.
TEST(EpsonEndToEnd, WebPrinterRefusesAnAmountSurchargeOnTheSubtotal) {
    WebPrinter printer("TIMEOUT=3\n");
    run(printer,
        {.model = "30",
         .startup = {command(dio("1138", "01")), command(dio("3217", "01")), command(dio("1074", "01"))},
         .steps = {
             {.name = "maggiorazione per importo sul subtotale",
              .receipt = "N\nR,1,2.50,Acqua,R3\nS,2\nT,0,CONTANTE\n-\n",
              .result = "VER=1.0\nRESULT= 1\nMSG=Funzione non supportata 'S,2'\n",
              .sent = {},
              .boxes = {"Funzione non supportata\nS,2", "Si desidera annullare l'emissione dello scontrino?"},
              .keptAsErr = true},
         }});
}

// A sale description and a text line that carry a whole frame (a fiscal closure), at
// cleaning level 0: the printer gets the sale and the text with their control bytes gone,
// each in its own well-formed frame, and no frame of the text's own.
TEST(EpsonEndToEnd, AReceiptTextCarryingAFrameSendsNoCommandOfItsOwn) {
    SerialPrinter printer(46, "TIMOUT=2\nINTERMSGDELAY=0\nCLEAN_CHARS_LEVEL=0\n");
    const std::string frame = "\x03\x02" "01E3002" "01" "\x03";
    run(printer,
        {.model = "46",
         .startup = {"1/074/01"},
         .steps = {{.name = "testi con una trama",
                    .receipt = "N\nR,1,1.50,PA" + frame + "NE,R1\nD,Gra" + frame + "zie\nT,0,CONTANTE\n-\n",
                    .sent = {kProbe, kSerial, "1/085/01", "1/080/" + sale32("PA01E300201NE", "0001000000000150011"),
                             "1/078/0140001Gra01E300201zie", "1/051/01", pay84("CONTANTE", "000000000", "1001"),
                             "1/087/01", "2/052/", "1/070/01"},
                    .lastSco = "00420124\n"}}});
}

}  // namespace
