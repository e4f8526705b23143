// The Micrelec drivers in the real binary: one headless server per sequence, talking to the
// register simulators of the driver tests - the serial registers (models 26 and 50) on a
// pseudo-terminal named in [PORTS], the network registers (45, 47, 49) on a loopback port.
// Each sequence drops its receipts one at a time, as a till does, and after each one checks
// the result file, what the register received (its status polls "a/" left out), the query
// answers, LASTSCO and the boxes.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/micrelec/micrelec_sim.h"
#include "e2e_sequence.h"
#include "platform/event_pump.h"

namespace {

using q2::test::MicrelecRegister;
using q2::test::MicrelecSerialSim;
using q2::test::MicrelecTcpSim;
using q2::test::Fault;
using q2::test::e2e::run;
using q2::test::e2e::Sent;

// A register simulator and the settings that point the server at it.
struct Register : q2::test::e2e::Printer {
    // `section`: the lines of the model's INI section.
    Register(int model, std::string section) : model(model), section(std::move(section)) {
        if (model == 26 || model == 50) {
            serial = std::make_unique<MicrelecSerialSim>(pump);
            serial->runOnThread();
            sim = serial.get();
        } else {
            tcp = std::make_unique<MicrelecTcpSim>();
            sim = tcp.get();
        }
        sim->rateFor(model);
    }
    ~Register() override {
        if (serial) serial->stopThread();
    }
    Sent take() override {
        Sent out = sim->commandsWithoutPolls();
        sim->clearRecord();
        return out;
    }
    std::string iniLines() const override {
        const std::string s = "[" + std::to_string(model == 45 ? 42 : model) + "]\n" + section;
        return serial ? "[PORTS]\nCOM3=" + serial->slavePath() + "\n" + s : s;
    }
    std::string settingsLines() const override {
        return serial ? "COMPORT=3\n" : "COMPORT=0\nIP=127.0.0.1\nTCPPORT=" + std::to_string(tcp->port()) + "\n";
    }

    int model;
    std::string section;
    q2::CallbackPump pump;  // never run: the thread polls
    std::unique_ptr<MicrelecSerialSim> serial;
    std::unique_ptr<MicrelecTcpSim> tcp;
    MicrelecRegister* sim = nullptr;
};

// The connection check at start: the department table, 10 down to 1.
Sent startup(const std::string& query) {
    Sent s = {"?/", "e/"};
    for (int n = 10; n >= 1; --n) s.push_back(query + std::to_string(n) + "/");
    return s;
}

// A sale with line and subtotal discounts, a lottery code, the customer's fiscal code and
// several kinds of payment (the one without amount last).
const std::string kVendita =
    "N,1,AB12CD34\n"
    "P,RSSMRA80A01H501U\n"
    "R,2,5.00,VINO 1/2 LITRO,R3,-10%\n"
    "R,1,3.00,PANE,R1,-0.50\n"
    "S,-5%\n"
    "T,2.00,ASSEGNI\n"
    "T,3.00,BANCOMAT\n"
    "T,2.00,TR,2\n"
    "T,0,CONTANTE\n"
    "-\n";

const Sent kRighe = {"3/S/VINO 1 2 LITRO//2.000/5.00/3/22/", "4/10.00/Sconto //0/0/0/",
                     "3/S/PANE//1.000/3.00/1/22/", "4/0.50/Sconto 0,50//0/0/1/", "4/5.00/Sconto //0/1/0/"};

// Gift, voucher and down-payment lines after a sale line, a barcode and a courtesy text.
const std::string kRigheRT =
    "N\n"
    "R,1,1.50,PANE,R1\n"
    "O\n"
    "U,5\n"
    "V,1\n"
    "B,CODE128,50,1,AB/C\n"
    "T,0,CONTANTE\n"
    "^,Grazie della visita\n"
    "-\n";

Sent plus(Sent a, const Sent& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MicrelecEndToEnd, EdiposSerialRegister) {
    Register reg(26, "DELAY_ON_BUSY=1\n");
    run(reg,
        {.model = "26",
         .config = "WR_STATO_RT_ON_VOID=1\n",
         .startup = startup("d/"),
         .steps = {
             {.name = "vendita con sconti, lotteria, codice fiscale e pagamenti diversi",
              .receipt = kVendita,
              .sent = plus(plus({",/10", "I/AB12CD34/0/"}, kRighe),
                           {"7/1/5/C.F. RSSMRA80A01H501U/", "5/6/2//1.000000//", "5/4/3//1.000000//",
                            "5/3/2//1.000000//2//", "5/1/0//1.000000//", "9/", "i/"}),
              .lastSco = "00080042\n"},
             {.name = "righe RT, barcode e cortesia",
              .receipt = kRigheRT,
              .sent = {",/10", "3/S/PANE//1.000/1.50/1/22/", "3/G/OMAGGIO//1.000/1.50/1/22/",
                       "3/M/BUONO MONOUSO//1.000/5.00/1/22/", "3/B///1/1.00/1/22/", "[/50/2/2/73/4/AB~C/",
                       "j/Grazie della visita///0/", "5/1/0//1.000000//", "9/", "i/"}},
             {.name = "annullamento di un documento di questo registratore",
              .receipt = "*,05/05/2024,34,12\n",
              .sent = {"+/1/05052024/12/34/", "9/", "i/"}},
             {.name = "reso",
              .receipt = "/,05/05/2024,34,12\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
              .sent = {"-/05052024/12/34/", "3/N/X//1.000/5.00/1/22/", "5/1/0////", "9/", "i/"}},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO\n",
              .query = "12MMX345678\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n"},
             {.name = "display", .receipt = "§,1,Ciao,Mondo\n", .sent = {"7/0/1/Ciao/", "7/0/2/Mondo/"}},
             {.name = "cassetto", .receipt = "X\n", .sent = {"q/1/"}},
             {.name = "rapporto", .receipt = "M\n", .sent = {"x/4/1/10/"}},
             {.name = "ristampa", .receipt = "2\n", .sent = {"@/1/1//0/0///1/"}},
             {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"x/7/0/0/", "i/"}, .lastChiusura = "0007\n"},
         }});
}

TEST(MicrelecEndToEnd, G100SerialRegister) {
    Register reg(50, "DELAY_ON_BUSY=1\n");
    run(reg,
        {.model = "50",
         .startup = startup(":/"),
         .steps = {
             {.name = "vendita",
              .receipt = kVendita,
              .sent = plus({"I/AB12CD34/0/", "I/RSSMRA80A01H501U/0", "3/S/VINO 1 2 LITRO//2.000/5.00/3/22/",
                            "4/10.00/Sconto //0/0/0/", "3/S/PANE//1.000/3.00/1/22/", "4/0.50/Sconto 0,50//0/0/1/",
                            "U/", "4/5.00/Sconto //0/1/0/"},
                           {"5/6/2////", "5/4/3////", "5/3/2//////2", "5/1/0////", "9/", "i/"}),
              .lastSco = "00080042\n"},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO\n",
              .sent = {"9/"},
              .query = "12345678\n42\n\n"},
         }});
}

TEST(MicrelecEndToEnd, G100NetworkRegister) {
    Register reg(49, "WAITRX=100\nDELAY_ON_BUSY=1\n");
    run(reg,
        {.model = "49",
         .startup = startup(":/"),
         .steps = {
             {.name = "vendita",
              .receipt = kVendita,
              .sent = plus(plus({",/10/", "I/AB12CD34/0/"}, kRighe),
                           {"7/1/5/C.F. RSSMRA80A01H501U/", "5/6/2//1.000000//", "5/4/3//1.000000//",
                            "5/3/2//1.000000////2/", "5/1/0//1.000000//", "X/", "0/2/"}),
              .lastSco = "00080042\n"},
             {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"x/7/0/0/", "i/"}, .lastChiusura = "0007\n"},
         }});
}

TEST(MicrelecEndToEnd, EdiposNetworkRegisterWithPartCount) {
    Register reg(47, "DISABLE_RX_CKSUM=1\nDELAY_ON_BUSY=1\n");
    run(reg,
        {.model = "47",
         .startup = startup("d/"),
         .steps = {
             {.name = "vendita",
              .receipt = kVendita,
              .sent = plus(plus({",/10/", "I/AB12CD34/0/"}, kRighe),
                           {"7/1/5/C.F. RSSMRA80A01H501U/", "5/6/2//1.000000//", "5/4/3//1.000000//",
                            "5/3/2//1.000000//2//", "5/1/0//1.000000//", "9/", "i/"}),
              .lastSco = "00080042\n"},
             {.name = "display", .receipt = "§,1,Ciao,Mondo\n", .sent = {"7/0/1/Ciao/", "7/0/2/Mondo/"}},
         }});
}

// A sale description and a text line that carry a whole framed closure command, at cleaning
// level 0: the register gets the sale and the text with their control bytes gone and every
// "/" as "-", and no command of the text's own.
TEST(MicrelecEndToEnd, AReceiptTextCarryingAFrameSendsNoCommandOfItsOwn) {
    Register reg(26, "DELAY_ON_BUSY=1\nCLEAN_CHARS_LEVEL=0\n");
    const std::string frame = "\x03\x02" "x/7/0/0/" "00" "\x03";
    run(reg, {.model = "26",
              .startup = startup("d/"),
              .steps = {{.name = "testi con una trama",
                         .receipt = "N\nR,1,1.50,PA" + frame + "NE,R1\nD,Gra" + frame + "zie\nT,0,CONTANTE\n-\n",
                         .sent = {",/10", "3/S/PAx-7-0-0-00NE//1.000/1.50/1/22/", "7/1/1/Grax-7-0-0-00zie/",
                                  "5/1/0//1.000000//", "9/", "i/"},
                         .lastSco = "00080042\n"}}});
}

// A barcode holding a "~" of its own (the register would read it as "/") and a void of a
// document number that has no field form are refused: nothing of their line goes out.
TEST(MicrelecEndToEnd, CodesAndNumbersTheRegisterWouldReadOtherwiseAreRefused) {
    Register reg(26, "DELAY_ON_BUSY=1\n");
    const std::string refused = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n";
    const std::vector<std::string> boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"};
    run(reg, {.model = "26",
              .startup = startup("d/"),
              .steps = {{.name = "barcode con una tilde",
                         .receipt = "N\nR,1,1.50,PANE,R1\nB,CODE128,50,1,AB~C\nT,0,CONTANTE\n-\n",
                         .result = refused,
                         .sent = {",/10", "3/S/PANE//1.000/1.50/1/22/"},
                         .boxes = boxes,
                         .keptAsErr = true},
                        {.name = "annullamento di un numero negativo",
                         .receipt = "*,05/05/2024,-1,12\n",
                         .result = refused,
                         .sent = {},
                         .boxes = boxes,
                         .keptAsErr = true},
                        {.name = "annullamento di un numero di cinque cifre",
                         .receipt = "*,05/05/2024,10012,12\n",
                         .result = refused,
                         .sent = {},
                         .boxes = boxes,
                         .keptAsErr = true},
                        {.name = "barcode con una barra",
                         .receipt = "N\nR,1,1.50,PANE,R1\nB,CODE128,50,1,AB/C\nT,0,CONTANTE\n-\n",
                         .sent = {",/10", "3/S/PANE//1.000/1.50/1/22/", "[/50/2/2/73/4/AB~C/", "5/1/0//1.000000//",
                                  "9/", "i/"},
                         .lastSco = "00080042\n"}}});
}

// This register refuses surcharges: a receipt that holds one is refused before anything of
// it goes out, and the client hears which line it was.
TEST(MicrelecEndToEnd, ASurchargeTheRegisterRefusesRefusesTheReceiptBeforeAnythingIsSent) {
    Register reg(26, "DELAY_ON_BUSY=1\n");
    const std::string rifiuto = "Si desidera annullare l'emissione dello scontrino?";
    run(reg, {.model = "26",
              .startup = startup("d/"),
              .steps = {{.name = "maggiorazione sul subtotale",
                         .receipt = "N\nR,1,10.00,PANE,R1\nS,10%\nT,0,CONTANTE\n-\n",
                         .result = "VER=1.0\nRESULT= 1\nMSG=Funzione non supportata 'S,10%'\n",
                         .sent = {},
                         .boxes = {"Funzione non supportata\nS,10%", rifiuto},
                         .keptAsErr = true},
                        {.name = "maggiorazione sulla riga",
                         .receipt = "N\nR,1,10.00,PANE,R1,1.50\nT,0,CONTANTE\n-\n",
                         .result = "VER=1.0\nRESULT= 1\nMSG=Funzione non supportata 'R,1,10.00,PANE,R1,1.50'\n",
                         .sent = {},
                         .boxes = {"Funzione non supportata\nR,1,10.00,PANE,R1,1.50", rifiuto},
                         .keptAsErr = true},
                        {.name = "lo sconto sul subtotale resta",
                         .receipt = "N\nR,1,10.00,PANE,R1\nS,-10%\nT,0,CONTANTE\n-\n",
                         .sent = {",/10", "3/S/PANE//1.000/10.00/1/22/", "4/10.00/Sconto //0/1/0/",
                                  "5/1/0//1.000000//", "9/", "i/"},
                         .lastSco = "00080042\n"}}});
}

// In silent mode nothing is asked and nothing passed over: the surcharge the register lacks
// fails the receipt before anything of it is sent, and the receipt is kept as its copy.
TEST(MicrelecEndToEnd, InSilentModeALineTheRegisterLacksFailsTheReceipt) {
    Register reg(26, "DELAY_ON_BUSY=1\n");
    run(reg, {.model = "26",
              .config = "SILENT=1\n",
              .startup = startup("d/"),
              .steps = {{.name = "maggiorazione sul subtotale, in silenzio",
                         .receipt = "N\nR,1,10.00,PANE,R1\nS,10%\nT,0,CONTANTE\n-\n",
                         .result = "VER=1.0\nRESULT= 1\nMSG=Funzione non supportata 'S,10%'\n",
                         .sent = {},
                         .keptAsErr = true}}});
}

// How a receipt fails: the result file's message and the box the operator is shown, then the
// question about the failed receipt (answered: cancel it); the receipt is kept as its .err copy.
struct Failure {
    std::string message, box, logged{};
};
const Failure kProtocollo{"ERRORE DI PROTOCOLLO!", "ERRORE DI PROTOCOLLO!"};
const Failure kTimeout{"TIMEOUT: verificare connessione", "ERRORE DI TIMEOUT!"};
const Failure kConnessione{"ERRORE DI CONNESSIONE!", "ERRORE DI CONNESSIONE!"};
const Failure kGenerico{"ERRORE GENERICO!", "ERRORE GENERICO!"};
// The same failure at a line of the receipt: the result's message is the code's own, and the
// log names the line.
Failure at(const Failure& f, const std::string& riga) {
    return {f.message, f.box, "Riga non eseguita '" + riga + "': " + f.message};
}

q2::test::e2e::Step fails(std::string name, std::string receipt, const Failure& f, Sent sent,
                          std::function<void()> before, int boxes = 1) {
    std::vector<std::string> shown(static_cast<std::size_t>(boxes), f.box);
    shown.push_back("Si desidera annullare l'emissione dello scontrino?");
    return {.name = std::move(name),
            .receipt = std::move(receipt),
            .result = "VER=1.0\nRESULT= 1\nMSG=" + f.message + "\n",
            .sent = std::move(sent),
            .boxes = std::move(shown),
            .before = std::move(before),
            .keptAsErr = true,
            .logged = f.logged};
}

const std::string kPane = "N\nR,1,3.00,PANE,R1\nT,0,CONTANTE\n-\n";
// A payment is never passed over: it fails the receipt, and no close follows it.
const Failure kPagamentoIlleggibile = at(kGenerico, "T,0,CONTANTE");

// The answer to the payment is the single byte "X": no status the register writes, which the
// link answers with 1. The payment is not done, so neither is the receipt; the next receipt
// is answered as its own.
TEST(MicrelecEndToEnd, APaymentAnsweredWithNoiseFailsTheReceipt) {
    Register reg(45, "DELAY_ON_BUSY=1\n");
    run(reg, {.model = "45",
              .startup = startup("d/"),
              .steps = {fails("pagamento con risposta illeggibile", kPane, kPagamentoIlleggibile,
                              {",/10/", "3/S/PANE//1.000/3.00/1/22/", "5/1/0//1.000000//"},
                              [&] { reg.sim->faults.arm(Fault::Noise, "5/1/"); }),
                        {.name = "lo scontrino dopo",
                         .receipt = kPane,
                         .sent = {",/10/", "3/S/PANE//1.000/3.00/1/22/", "5/1/0//1.000000//", "9/", "i/"},
                         .lastSco = "00080042\n"}}});
}

// Noise just before and just after the serial register's framed answer to the payment: the
// register took it, and the receipt is done.
TEST(MicrelecEndToEnd, NoiseBesideAFramedAnswerLeavesTheReceiptDone) {
    Register reg(26, "DELAY_ON_BUSY=1\n");
    run(reg, {.model = "26",
              .startup = startup("d/"),
              .steps = {{.name = "rumore accanto alla risposta al pagamento",
                         .receipt = kPane,
                         .sent = {",/10", "3/S/PANE//1.000/3.00/1/22/", "5/1/0//1.000000//", "9/", "i/"},
                         .lastSco = "00080042\n",
                         .before = [&] { reg.sim->faults.arm(Fault::NoiseBeside, "5/1/"); }}}});
}

// The register answers the sale 0.5 s after it, past the 400 ms window: the sale is sent
// once and fails (it may be on the register: it is never sent again), and the late answer
// is never read as the answer to a command of the next receipt.
TEST(MicrelecEndToEnd, ALateAnswerIsNeverASecondSale) {
    Register reg(45, "DELAY_ON_BUSY=1\n");
    run(reg, {.model = "45",
              .startup = startup("d/"),
              .steps = {fails("vendita con risposta in ritardo", kPane,
                              at(kTimeout, "R,1,3.00,PANE,R1"), {",/10/", "3/S/PANE//1.000/3.00/1/22/"},
                              [&] {
                                  reg.sim->faults.setLate(std::chrono::milliseconds(500));
                                  reg.sim->faults.arm(Fault::Late, "3/S/");
                              }),
                        {.name = "lo scontrino dopo",
                         .receipt = kPane,
                         .sent = {",/10/", "3/S/PANE//1.000/3.00/1/22/", "5/1/0//1.000000//", "9/", "i/"},
                         .lastSco = "00080042\n"}}});
}

// TIMEOUT=3 and the opening's question answered 3.3 s late: the receipt stops at its opening
// with nothing of it sent, and the next receipt takes only its own answers.
TEST(MicrelecEndToEnd, TheOpeningsTimeOutStopsTheReceipt) {
    Register reg(47, "DISABLE_RX_CKSUM=1\nDELAY_ON_BUSY=1\nTIMEOUT=3\n");
    run(reg, {.model = "47",
              .startup = startup("d/"),
              .steps = {fails("apertura con risposta in ritardo", kPane, at(kTimeout, "N"), {",/10/"},
                              [&] {
                                  reg.sim->faults.setLate(std::chrono::milliseconds(3300));
                                  reg.sim->faults.arm(Fault::Late, ",/10");
                              }),
                        {.name = "lo scontrino dopo",
                         .receipt = kPane,
                         .sent = {",/10/", "3/S/PANE//1.000/3.00/1/22/", "5/1/0//1.000000//", "9/", "i/"},
                         .lastSco = "00080042\n"}}});
}

// An endless answer to the sale on model 49: read up to the longest reply, then the line fails.
TEST(MicrelecEndToEnd, AnEndlessAnswerFailsItsLine) {
    Register reg(49, "WAITRX=100\nDELAY_ON_BUSY=1\n");
    run(reg, {.model = "49",
              .startup = startup(":/"),
              .steps = {fails("vendita con risposta senza fine", kPane,
                              at(kProtocollo, "R,1,3.00,PANE,R1"), {",/10/", "3/S/PANE//1.000/3.00/1/22/"},
                              [&] { reg.sim->faults.arm(Fault::Flood, "3/S/"); }),
                        {.name = "lo scontrino dopo",
                         .receipt = kPane,
                         .sent = {",/10/", "3/S/PANE//1.000/3.00/1/22/", "5/1/0//1.000000//", "X/", "0/2/"},
                         .lastSco = "00080042\n"}}});
}

// Out of paper at the sale, headless without a terminal and silent mode off: nobody is there
// to answer the box "Verificare carta", so the server decides as in silent mode: the sale
// fails with 30 and is not sent again, the receipt is kept as its copy, and nothing after the
// sale reaches the register; the next receipt prints.
TEST(MicrelecEndToEnd, PaperOutWithNobodyAtTheServerFailsTheReceipt) {
    const Failure carta{"Verificare carta scontrino", "Verificare carta scontrino"};
    Register reg(26, "DELAY_ON_BUSY=1\n");
    run(reg, {.model = "26",
              .startup = startup("d/"),
              .steps = {fails("carta finita alla vendita", kPane, at(carta, "R,1,3.00,PANE,R1"),
                              {",/10", "3/S/PANE//1.000/3.00/1/22/"},
                              [&] { reg.sim->faults.arm(Fault::PaperOut, "3/S/"); }),
                        {.name = "lo scontrino dopo",
                         .receipt = kPane,
                         .sent = {",/10", "3/S/PANE//1.000/3.00/1/22/", "5/1/0//1.000000//", "9/", "i/"},
                         .lastSco = "00080042\n"}}});
}

// The serial line hangs up in the middle of the answer to the payment: the link, not the
// register, failed.
TEST(MicrelecEndToEnd, ALostSerialLineIsAConnectionError) {
    Register reg(26, "DELAY_ON_BUSY=1\n");
    run(reg, {.model = "26",
              .startup = startup("d/"),
              .steps = {fails("linea persa al pagamento", kPane, at(kConnessione, "T,0,CONTANTE"),
                              {",/10", "3/S/PANE//1.000/3.00/1/22/", "5/1/0//1.000000//"},
                              [&] { reg.sim->faults.arm(Fault::Closed, "5/1/"); })}});
}

}  // namespace
