// The framed-protocol drivers of other makers in the real binary: one headless server per
// sequence, talking to the register simulators of the driver tests on a pseudo-terminal named
// in [PORTS]. Each sequence drops its receipts one at a time and checks the result file and
// what the register received: sales with quantities and adjustments, every kind of payment,
// the customer's tax code, free texts and courtesy lines, the non-fiscal document, drawer,
// reports, closure and queries, and the ways a receipt fails (the register refuses a command,
// does not answer, or the driver refuses a value): the result file says why, the receipt is
// kept as its .err copy, and nothing of it reaches the register twice.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_sequence.h"
#include "support/server_process.h"
#include "drivers/framed/compass_register_sim.h"
#include "drivers/framed/dataprocess_register_sim.h"
#include "drivers/framed/enq_register_sim.h"
#include "drivers/framed/fasy_register_sim.h"
#include "drivers/framed/macchi_register_sim.h"
#include "support/answer_fault.h"

namespace {

using q2::test::CompassAnswer;
using q2::test::DataprocessAnswer;
using q2::test::EnqAnswer;
using q2::test::FasyAnswer;
using q2::test::Fault;
using q2::test::e2e::kNonFiscale;
using q2::test::e2e::Printer;
using q2::test::e2e::run;
using q2::test::e2e::Sent;

// A register simulator on its own thread; its commands read as in the driver tests.
template <class Sim>
class Register : public Printer {
public:
    Register(int model, std::string section) : model_(model), section_(std::move(section)), sim_(nullptr) {
        sim_.runOnThread();
    }
    ~Register() override { sim_.stopThread(); }

    Sent take() override {
        return sim_.paused([this] {
            Sent out = sim_.commands();
            sim_.clearRecord();
            return out;
        });
    }
    std::string iniLines() const override {
        return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n[" + std::to_string(model_) + "]\n" + section_;
    }
    std::string settingsLines() const override { return "COMPORT=3\n"; }

    // Runs `f` on the simulator between two of its polls (to script its next answers).
    template <class F>
    void script(F f) {
        sim_.paused([&] { f(sim_); });
    }
    // A step's hook that scripts the simulator.
    template <class F>
    std::function<void()> scripted(F f) {
        return [this, f] { script(f); };
    }
    // A step's hook that runs `f` on the simulator and then waits (a few seconds at most)
    // until the simulator sees `done`.
    template <class F, class D>
    std::function<void()> scriptedUntil(F f, D done) {
        return [this, f, done] {
            script(f);
            EXPECT_TRUE(q2::test::waitUntil([&] { return sim_.paused([&] { return done(sim_); }); },
                                            std::chrono::seconds(5)));
        };
    }

private:
    int model_;
    std::string section_;
    Sim sim_;
};

// The server starts in RT mode; none of these registers is one.
const std::vector<std::string> kNotRt = {
    "ATTENZIONE: per il registratore di cassa selezionato NON \xC3\xA8 supportata la modalit\xC3\xA0 RT "
    "(Registratore Telematico)"};
// Descriptions reach the drivers as the receipt file writes them, with a blank each side.
const std::string kSale = "N,1\nR,2,1.50,Acqua,R3\nR,1,4.00,Pane,R1,-10%\nS\nT,10.00,CONTANTE\n-\n";
const std::string FE(1, '\xFE');
const std::string T(1, '\t');
const std::string LF(1, '\n');

// A non-fiscal document of text alone, for the registers that have none.
const std::string kTestoNonFiscale = "N,-\nD,Testo libero\n-\n";
// A void of a document: none of these registers has one.
const std::string kAnnullo = "*,05/05/2024,34,12\n";
const std::string kInterrogazioni = "?,MAT,LASTSCO,mat\n";
const std::string kNonSupportate =
    "MAT: ERR ERR NOT_SUPPORTED\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\nmat: ERR NOT_SUPPORTED\n\n";
// A plain sale that shows the link works again after a failed receipt.
const std::string kPane = "N,1\nR,1,1.00,Pane,R1\nT,1.00,CONTANTE\n-\n";

const std::string kNonSupportata = "Funzione non supportata";
const std::string kValoriNonValidi = "Valori non validi";

// How a receipt fails: the result file's message, the box the operator is shown and the
// log's line on what failed.
struct Failure {
    std::string message, box, logged{};
};
const Failure kRifiuto{kValoriNonValidi, kValoriNonValidi};
const Failure kProtocollo{"ERRORE DI PROTOCOLLO!", "ERRORE DI PROTOCOLLO!"};
const Failure kGenerico{"ERRORE GENERICO!", "ERRORE GENERICO!"};
const Failure kTimeout{"TIMEOUT: verificare connessione", "ERRORE DI TIMEOUT!"};
// At a payment a time-out is a code the payments do not know.
const Failure kTimeoutPagamento{"; ricevuto messaggio non gestito  60: CONTATTARE ASSISTENZA", "ERRORE SCONOSCIUTO!"};
const Failure kConnessione{"ERRORE DI CONNESSIONE!", "ERRORE DI CONNESSIONE!"};
const Failure kHardware{"ERRORE HARDWARE!", "ERRORE HARDWARE!"};
const Failure kOccupato{"REGISTRATORE DI CASSA OCCUPATO", "REGISTRATORE DI CASSA OCCUPATO"};
// The same failure at a line of the receipt: the result's message is the code's own, and the
// log names the line.
Failure at(const Failure& f, const std::string& riga) {
    return {f.message, f.box, "Riga non eseguita '" + riga + "': " + f.message};
}

// A payment refused outright: the result and the box say why, the log names its line.
Failure rifiutato(const std::string& motivo, const std::string& riga) {
    return {motivo, motivo, "Riga Totale non eseguita '" + riga + "': " + motivo};
}

// A receipt holding a line the register lacks: refused before anything of it is sent, the
// result and the box naming the line.
q2::test::e2e::Step refused(std::string name, std::string receipt, const std::string& line) {
    return {.name = std::move(name),
            .receipt = std::move(receipt),
            .result = "VER=1.0\nRESULT= 1\nMSG=" + kNonSupportata + " '" + line + "'\n",
            .boxes = {kNonSupportata + "\n" + line, "Si desidera annullare l'emissione dello scontrino?"},
            .keptAsErr = true};
}

// A receipt holding a line the register lacks that the check lets through: with nobody at
// the server it fails at that line as in silent mode, even a line that changes nothing the
// customer pays, and is kept as its copy.
q2::test::e2e::Step lacking(std::string name, std::string receipt, q2::test::e2e::Sent sent = {}) {
    return {.name = std::move(name),
            .receipt = std::move(receipt),
            .result = "VER=1.0\nRESULT= 1\nMSG=" + kNonSupportata + "\n",
            .sent = std::move(sent),
            .boxes = {kNonSupportata, "Si desidera annullare l'emissione dello scontrino?"},
            .keptAsErr = true};
}

// A void: none of these registers has one, so it is refused before anything is sent.
q2::test::e2e::Step annullo() { return refused("annullo", kAnnullo, kAnnullo.substr(0, kAnnullo.find('\n'))); }

// A receipt that fails after the register received `sent`: the result file says why, the
// operator sees the box and the question about the failed receipt (answered: cancel it), and
// the receipt is kept as its .err copy. `before` scripts the register's answers.
q2::test::e2e::Step fails(std::string name, std::string receipt, const Failure& f, Sent sent,
                          std::function<void()> before = {}) {
    return {.name = std::move(name),
            .receipt = std::move(receipt),
            .result = "VER=1.0\nRESULT= 1\nMSG=" + f.message + "\n",
            .sent = std::move(sent),
            .boxes = {f.box, "Si desidera annullare l'emissione dello scontrino?"},
            .before = std::move(before),
            .keptAsErr = true,
            .logged = f.logged};
}

// Every kind of payment on models 7 and 14, which differ only in how a receipt opens: the
// payments go out in the register's order of tenders, the payment of the rest last.
q2::test::e2e::Step ogniPagamentoEnq(const std::string& apertura) {
    return {.name = "ogni pagamento",
            .receipt = "N,1\nR,1,10.00,Vino,R1\nT,1.00,ASSEGNI\nT,1.00,CARTACREDITO\nT,1.00,BANCOMAT\n"
                       "T,1.00,CREDITO\nT,1.00,CM\nT,1.00,TR,2\nT,1.00,T3\nT,0,CONTANTE\n-\n",
            .sent = {apertura, "*SC$ VINO $C1,000A10,00@1B", "*S1,00L", "*S1,00N", "*S1,00N", "*S1,00M", "*S1,00J",
                     "*S1,00L", "*S1,00M", "*SK"}};
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST(FramedEndToEnd, WincorNixdorf) {
    Register<q2::test::EnqRegisterSim> reg(7, "");
    // The status of each message the register sends from now on, then "R" again.
    auto statuses = [&](std::string s) { return reg.scripted([s](auto& sim) { sim.statuses = s; }); };
    run(reg, {.model = "7",
              .startup = {},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"*SZi", "*SC$ ACQUA $C2,000A1,50@3B", "*SC$ PANE $C1,000A4,00@1B10H", "*SQ", "*S10,00K"}},
                  {.name = "cassetto", .receipt = "X\n"},
                  {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"*SZk", "*SK"}},
                  ogniPagamentoEnq("*SZi"),
                  // Free texts are cleaned and upper-cased; the register has no courtesy line.
                  {.name = "codice fiscale, testo e rettifiche",
                   .receipt = "N,1\nP,rssmra80a01h501u\nD,Grazie!\nR,2,1.50,Acqua,R3,-0.50\nR,1,3.00,Olio,R2,+5%\n"
                              "S,-1.00\nT,10.00,CONTANTE\n^,Arrivederci\n-\n",
                   .sent = {"*SZi", "*So$RSSMRA80A01H501U$Q", "*T GRAZIE~", "*SC$ ACQUA $C2,000A1,50@3B0,50J",
                            "*SC$ OLIO $C1,000A3,00@2B5I", "*SQ1,00J", "*S10,00K"}},
                  // A surcharge by amount has no key on this register: the receipt is refused
                  // before anything of it is sent.
                  refused("maggiorazione per importo", "N,1\nR,1,3.00,Olio,R2,+1.00\nT,3.00,CONTANTE\n-\n",
                          "R,1,3.00,Olio,R2,+1.00"),
                  refused("maggiorazione per importo sul subtotale", "N,1\nR,1,3.00,Olio,R2\nS,1.00\nT,4.00,CONTANTE\n-\n",
                          "S,1.00"),
                  // A "$" would end the description's field and the rest would be read as the
                  // line's quantity and price.
                  fails("descrizione con il dollaro", "N,1\nR,1,1.00,Pane$C9A0@1B,R1\nT,1.00,CONTANTE\n-\n",
                        at(kRifiuto, "R,1,1.00,Pane$C9A0@1B,R1"),
                        {"*SZi"}),
                  // A TAB in a product name or a free text is dropped and the receipt printed.
                  {.name = "tabulazione in descrizione e testo",
                   .receipt = "N,1\nD,Grazie\tmille\nR,1,1.00,Pane\tnero,R1\nT,1.00,CONTANTE\n-\n",
                   .sent = {"*SZi", "*T GRAZIE MILLE~", "*SC$ PANENERO $C1,000A1,00@1B", "*S1,00K"}},
                  lacking("documento non fiscale", kTestoNonFiscale),
                  // Each report waits with "*SZi" until the register is ready ("R") again.
                  // The status that counts is the one of the answer to each command (every
                  // second message): "B" after "*S20Q", "R" after its "*SZi".
                  {.name = "rapporti", .receipt = "A\nM\n", .sent = {"*SZj", "*S20Q", "*SZi", "*SZj", "*S90Q"},
                   .before = statuses("RRRB")},
                  {.name = "chiusura fiscale fino a registratore pronto", .receipt = "C\n",
                   .sent = {"*SZk", "*SK", "*SZi", "*SZi"}, .before = statuses("RRRBRB")},
                  {.name = "interrogazioni", .receipt = kInterrogazioni, .query = kNonSupportate},
                  {.name = "display", .receipt = "\xC2\xA7,1,Ciao,Mondo\n"},
                  annullo(),
                  // A message the register sends between receipts is answered at once, with the empty frame.
                  {.name = "messaggio fra gli scontrini", .receipt = "X\n", .sent = {},
                   .before = reg.scriptedUntil([](auto& sim) { sim.sendMessage(); },
                                               [](auto& sim) { return !sim.frames.empty(); })},
              }});
}

// With the tax-code emulation the code is printed as four text lines before the first payment;
// a code left by a receipt that failed before paying is not printed on the next one.
TEST(FramedEndToEnd, WincorNixdorfTaxCodeEmulation) {
    Register<q2::test::EnqRegisterSim> reg(7, "EMULATE_CF=1\nCLEAN_CHARS_LEVEL=1\n");
    run(reg, {.model = "7",
              .startup = {},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "codice fiscale prima del pagamento",
                   .receipt = "N,1\nP,RSSMRA80A01H501U\nR,1,2.00,Pane,R1\nT,2.00,CONTANTE\n-\n",
                   .sent = {"*SZi", "*SC$ PANE $C1,000A2,00@1B", "*T ***************~", "*T C.F. / P.IVA~",
                            "*T RSSMRA80A01H501U~", "*T ***************~", "*S2,00K"}},
                  fails("codice fiscale di uno scontrino fallito",
                        "N,1\nP,RSSMRA80A01H501U\nR,1,3.00,Olio$C9A0@1B,R2\nT,3.00,CONTANTE\n-\n",
                        at(kRifiuto, "R,1,3.00,Olio$C9A0@1B,R2"), {"*SZi"}),
                  {.name = "scontrino seguente", .receipt = kPane,
                   .sent = {"*SZi", "*SC$ PANE $C1,000A1,00@1B", "*S1,00K"}},
              }});
}

// Model 14 in MF mode, where a return line may stand in a receipt.
TEST(FramedEndToEnd, FasyEko) {
    Register<q2::test::EnqRegisterSim> reg(14, "SCONTI_DECIMALI=1\nFISC_CLOSE_DELAY=5\nDTR=1\n");
    run(reg, {.model = "14",
              .config = "IN_RT_MODE=0\n",
              .startup = {},
              .steps = {
                  {.name = "vendita con reso",
                   .receipt = "N,1\nR,2,1.50,Acqua minerale naturale,R3\nR,-1,1.00,Vuoto,R1\nR,1,4.00,Pane,R1,-10%\nS\n"
                              "T,10.00,CONTANTE\n-\n",
                   .sent = {"*SKn", "*SC$ ACQUA MINERALE$C2,000A1,50@3B", "*SC$ VUOTO $CE1,000A1,00@1B",
                            "*SC$ PANE $C1,000A4,00@1B10,00H", "*SQ", "*S10,00K"}},
                  ogniPagamentoEnq("*SKn"),
                  // The tax code is printed, centred, before the first payment; texts are only upper-cased.
                  {.name = "codice fiscale e testo",
                   .receipt = "N,1\nP,01234567890\nD,Grazie!\nR,1,2.00,Pane,R1\nS,-5%\nT,2.00,CONTANTE\n"
                              "T,1.00,BANCOMAT\n-\n",
                   .sent = {"*SKn", "*T GRAZIE!", "*SC$ PANE $C1,000A2,00@1B", "*SQ5,00H", "*T ***************",
                            "*T    C.F. / P.IVA", "*T   01234567890  ", "*T ***************", "*S1,00N", "*S2,00K"}},
                  {.name = "documento non fiscale", .receipt = kNonFiscale,
                   .sent = {"*SKm", "*T TESTO LIBERO", "*SC$ VINO $C2,000A5,00@1B10,00H", "*SQ", "*S20,00K",
                            "*SKm"}},
                  {.name = "display", .receipt = "\xC2\xA7,1,Ciao,Mondo\n", .sent = {"*U Ciao" + blanks(10)}},
                  // A display text that carries the end of its frame and a closure after it loses
                  // its control bytes: the rest is shown as text, and no closure reaches the register.
                  {.name = "display con una trama dentro", .receipt = "\xC2\xA7,1,Ciao\x03\x04*SZk,Mondo\n",
                   .sent = {"*U Ciao*SZk" + blanks(6)}},
                  // A surcharge by amount has no command on this register.
                  refused("maggiorazione per importo", "N,1\nR,1,3.00,Olio,R2,+1.00\nT,3.00,CONTANTE\n-\n",
                          "R,1,3.00,Olio,R2,+1.00"),
                  refused("maggiorazione per importo sul subtotale", "N,1\nR,1,3.00,Olio,R2\nS,1.00\nT,4.00,CONTANTE\n-\n",
                          "S,1.00"),
                  // A "~" would end the text line there: the receipt is refused before anything goes.
                  fails("testo con la fine del testo", "N,1\nD,Grazie~*SK\nR,1,1.00,Pane,R1\nT,1.00,CONTANTE\n-\n",
                        at(kRifiuto, "D,Grazie~*SK"), {"*SKn"}),
                  // A TAB in a product name is dropped and the line printed.
                  {.name = "descrizione con una tabulazione", .receipt = "N,1\nR,1,1.00,Pane\tnero,R1\nT,1.00,CONTANTE\n-\n",
                   .sent = {"*SKn", "*SC$ PANENERO $C1,000A1,00@1B", "*S1,00K"}},
                  {.name = "cassetto e rapporti", .receipt = "X\nA\nM\n",
                   .sent = {"*SZj", "*S20Q", "*SZj", "*S90Q"}},
                  {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"*SZk", "*SK", "*SZi"},
                   .before = reg.scripted([](auto& sim) { sim.statuses = "RRRB"; })},
                  {.name = "interrogazioni", .receipt = kInterrogazioni, .query = kNonSupportate},
                  // The register answers no ENQ: after its wait the driver gives up, and the
                  // command it held is never sent with a later message.
                  fails("nessuna risposta", kPane, at(kConnessione, "N,1"), {},
                        reg.scripted([](auto& sim) { sim.muted = true; })),
                  // The register's late message gets the empty frame, not the command given up.
                  {.name = "dopo l'errore", .receipt = kPane,
                   .sent = {"*SKn", "*SC$ PANE $C1,000A1,00@1B", "*S1,00K"},
                   .before = reg.scriptedUntil(
                       [](auto& sim) {
                           sim.muted = false;
                           sim.sendMessage();
                       },
                       [](auto& sim) { return !sim.frames.empty(); })},
              }});
}

TEST(FramedEndToEnd, Compass) {
    Register<q2::test::CompassRegisterSim> reg(13, "");
    auto line = [](const std::string& field) { return "*l0" + FE + "1" + FE + field; };
    auto close = [](const std::string& c, const std::string& a, const std::string& r, const std::string& b,
                    const std::string& n) {
        return "*e" + c + T + "0" + FE + "0" + T + a + T + r + T + b + T + n + T;
    };
    // How the register answers the next sale line.
    auto lineAnswer = [&](CompassAnswer::Kind k) {
        return reg.scripted([k](auto& sim) { sim.on("*l", CompassAnswer::of(k)); });
    };
    run(reg, {.model = "13",
              .startup = {"\x05"},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"*i1111" + LF, "*t", "*l0" + FE + "1" + FE + "3" + T + " Acqua " + LF + "150" + T + "2000" + T,
                            "*l0" + FE + "1" + FE + "1" + T + " Pane " + LF + "400" + T + "102" + FE + "1000" + T, "*u",
                            "*e1000" + T + "0" + FE + "0" + T + "0" + T + "0" + T + "0" + T + "0" + T, "*q"}},
                  {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"*i0000" + LF, "#z0" + FE, "*q"}},
                  // Every payment goes out in the closing command: tickets by their count (two
                  // tickets on the cheque tender), tender 3 as a card, the rest in cash as 0.
                  {.name = "ogni pagamento",
                   .receipt = "N,1\nR,1,10.00,Vino,R1\nT,1.00,ASSEGNI\nT,1.00,CARTACREDITO\nT,1.00,BANCOMAT\n"
                              "T,1.00,CREDITO\nT,1.00,TR,2\nT,1.00,T3\nT,0,CONTANTE\n-\n",
                   .sent = {"*i1111" + LF, "*t", line("1" + T + " Vino " + LF + "1000" + T),
                            close("0", "200", "200", "100", "100"), "*q"}},
                  // The tax code rides on the header; texts and courtesy lines print nothing.
                  {.name = "codice fiscale, testo e rettifiche",
                   .receipt = "N,1\nP,RSSMRA80A01H501U\nD,Grazie\nR,1.5,2.00,Olio extravergine di oliva,R2,-0.50\n"
                              "R,1,4.00,Pane,R1,+5%\nS\nT,5.00,CONTANTE\n^,Arrivederci\n-\n",
                   .sent = {"*i1111" + LF, "*tRSSMRA80A01H501U" + LF,
                            line("2" + T + " Olio extravergi" + "200" + T + "1500" + T + "101" + FE + "50" + T),
                            line("1" + T + " Pane " + LF + "400" + T + "104" + FE + "500" + T), "*u",
                            close("500", "0", "0", "0", "0"), "*q"}},
                  // A payment the closing command has no place for fails the receipt, and the
                  // driver cancels it on the register.
                  fails("pagamento non previsto", "N,1\nR,1,4.00,Pane,R1\nT,3.00,CONTANTE\nT,1.00,CM\n-\n",
                        rifiutato(kNonSupportata, "T,1.00,CM"),
                        {"*i1111" + LF, "*t", line("1" + T + " Pane " + LF + "400" + T), "*x", "*q"}),
                  fails("codice fiscale con un separatore",
                        "N,1\nP,RSSMRA80\tA01H501U\nR,1,1.00,Pane,R1\nT,1.00,CONTANTE\n-\n",
                        at(kRifiuto, "P,RSSMRA80\tA01H501U"), {"*i1111" + LF}),
                  // ESC "\" inside a description would end its frame and let the rest reach the
                  // register as a drawer command: the ESC is dropped with the other control bytes,
                  // and the rest is printed inside the description's field. (The receipt before
                  // failed after its opening and was left open: it is cancelled first.)
                  {.name = "descrizione con la fine della trama",
                   .receipt = "N,1\nR,1,1.00,Pane\x1B\\*w,R1\nR,1,1.00,Pane\tnero,R1\nT,2.00,CONTANTE\n-\n",
                   .sent = {"*x", "*i1111" + LF, "*t", line("1" + T + " Pane\\*w " + LF + "100" + T),
                            line("1" + T + " Panenero " + LF + "100" + T), close("200", "0", "0", "0", "0"), "*q"}},
                  // The register takes no discount or surcharge on the subtotal.
                  refused("sconto sul subtotale", "N,1\nR,1,4.00,Pane,R1\nS,-10%\nT,4.00,CONTANTE\n-\n", "S,-10%"),
                  refused("sconto per importo sul subtotale", "N,1\nR,1,4.00,Pane,R1\nS,-1.00\nT,3.00,CONTANTE\n-\n",
                          "S,-1.00"),
                  // The register refuses a line: the driver cancels the receipt with "*x".
                  fails("errore del registratore", kPane, at(kGenerico, "R,1,1.00,Pane,R1"),
                        {"*i1111" + LF, "*t", line("1" + T + " Pane " + LF + "100" + T), "*x"},
                        lineAnswer(CompassAnswer::Kind::Error)),
                  fails("risposta a un altro comando", kPane, at(kProtocollo, "R,1,1.00,Pane,R1"),
                        {"*i1111" + LF, "*t", line("1" + T + " Pane " + LF + "100" + T), "*x"},
                        lineAnswer(CompassAnswer::Kind::WrongEcho)),
                  {.name = "dopo gli errori", .receipt = kPane,
                   .sent = {"*i1111" + LF, "*t", line("1" + T + " Pane " + LF + "100" + T),
                            close("100", "0", "0", "0", "0"), "*q"}},
                  {.name = "cassetto", .receipt = "X\n", .sent = {"*w"}},
                  {.name = "rapporti", .receipt = "A\nM\n",
                   .sent = {"*i0000" + LF, "#z2" + FE, "*q", "*i0000" + LF, "#a1" + FE + "1" + FE, "*q"}},
                  lacking("documento non fiscale", kTestoNonFiscale),
                  {.name = "interrogazioni", .receipt = kInterrogazioni, .query = kNonSupportate},
                  annullo(),
              }});
}

TEST(FramedEndToEnd, Dataprocess) {
    Register<q2::test::DataprocessRegisterSim> reg(5, "TIMEOUT=1\n");
    const std::string pad40(40, ' ');
    // A sale line's data: the description field, quantity, price and department.
    auto sale = [&](const std::string& kind, const std::string& d, const std::string& qty, const std::string& price,
                    const std::string& dep) {
        return kind + " 01" + pad40 + d + blanks(16 - d.size()) + qty + "1" + price + dep;
    };
    // The register does not answer the next command of this kind.
    auto silent = [&](std::string kind) {
        return reg.scripted(
            [kind](auto& sim) { sim.on(kind, DataprocessAnswer::of(DataprocessAnswer::Kind::Silence)); });
    };
    run(reg, {.model = "5",
              .startup = {"1056 01"},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"1004 01" + pad40 + "ACQUA" + std::string(11, ' ') + "00020001000000150" + "03",
                            "1004 01" + pad40 + "PANE" + std::string(12, ' ') + "00010001000000400" + "01",
                            "1023 011000", "1036 01000001000", "1056 01"}},
                  {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"3002 01"}},
                  // The driver keeps the receipt's running amount: the cash without amount pays
                  // what is left after the subtotal's discount and the other payments.
                  {.name = "ogni pagamento",
                   .receipt = "N,1\nR,1,10.00,Vino,R1\nS,-5%\nT,1.00,ASSEGNI\nT,1.00,CARTACREDITO\nT,1.00,BANCOMAT\n"
                              "T,1.00,CREDITO\nT,0.50,T7\nT,0,CONTANTE\n-\n",
                   .sent = {sale("1004", "VINO", "0001000", "000001000", "01"), "1026 010500", "1044 01000000100",
                            "1045 0102", "1045 0101", "1045 0100", "1045 0105", "1036 01000000500", "1056 01"}},
                  // The payments are gathered and go out with the close line, after the courtesy lines.
                  {.name = "codice fiscale, testo, rettifiche e righe di cortesia",
                   .receipt = "N,1\nP,RSSMRA80A01H501U\nD,Grazie!\nR,0.5,3.00,Olio,R2,-0.50\nS,-0.20\nT,0,CONTANTE\n"
                              "^,Arrivederci\n^,A presto\n-\n",
                   .sent = {"1061 01RSSMRA80A01H501U", "1066 01GRAZIE",
                            sale("1005", "OLIO", "0000500", "000000300", "02"), "1021 01000000050", "1024 01000000020",
                            "1082 0101Arrivederci", "1082 0102A presto", "1036 01000000080", "1056 01"}},
                  // Tickets and the other codes of their own have no tender on this register: the
                  // receipt fails there, and is not closed as if the tickets had been paid.
                  fails("pagamento non previsto", "N,1\nR,1,2.00,Pane,R1\nT,1.00,CONTANTE\nT,1.00,TR,2\n-\n",
                        rifiutato(kNonSupportata, "T,1.00,TR,2"),
                        {sale("1004", "PANE", "0001000", "000000200", "01"), "1036 01000000100"}),
                  // A tax code that carries the end of its frame and a closure's frame after it is
                  // refused whole: no frame of it, and no closure, reaches the register.
                  fails("codice fiscale con una trama dentro",
                        "N,1\nP,RSSMRA80\x03\x02" "01V30020172\x03\nR,1,1.00,Pane,R1\nT,1.00,CONTANTE\n-\n",
                        at(kRifiuto, "P,RSSMRA80\x03\x02" "01V30020172\x03"), {}),
                  fails("sconto del cento per cento", "N,1\nR,1,2.00,Pane,R1,-100%\nT,0,CONTANTE\n-\n",
                        at(kRifiuto, "R,1,2.00,Pane,R1,-100%"), {}),
                  // A sign would widen the fixed sale record and move the department: refused.
                  fails("prezzo negativo", "N,1\nR,1,-2.50,Sconto,R1\nT,0,CONTANTE\n-\n",
                        at(kRifiuto, "R,1,-2.50,Sconto,R1"), {}),
                  // A TAB in a product name or a courtesy line is not printed; the receipt is.
                  {.name = "tabulazione in descrizione e cortesia",
                   .receipt = "N,1\nR,1,1.00,Pane\tnero,R1\nT,0,CONTANTE\n^,A\tpresto\n-\n",
                   .sent = {sale("1004", "PANE NERO", "0001000", "000000100", "01"), "1082 0101Apresto",
                            "1036 01000000100", "1056 01"}},
                  {.name = "documento non fiscale", .receipt = kTestoNonFiscale,
                   .sent = {"1063 01", "1064 011TESTO LIBERO" + blanks(25), "1065 01"}},
                  {.name = "cassetto e rapporti", .receipt = "X\nA\nM\n", .sent = {"1050 01", "2003 0100", "2001 01"}},
                  {.name = "interrogazioni", .receipt = kInterrogazioni, .query = kNonSupportate},
                  fails("errore del registratore", kPane, at(kGenerico, "R,1,1.00,Pane,R1"),
                        {sale("1004", "PANE", "0001000", "000000100", "01")},
                        reg.scripted([](auto& sim) { sim.on("1004", DataprocessAnswer::error("17")); })),
                  fails("nessuna risposta", kPane,
                        at(kTimeout, "R,1,1.00,Pane,R1"), {sale("1004", "PANE", "0001000", "000000100", "01")},
                        silent("1004")),
                  // A time-out is no answer a payment knows: the receipt fails, the close is not sent.
                  fails("pagamento senza risposta", kPane, at(kTimeoutPagamento, "T,1.00,CONTANTE"),
                        {sale("1004", "PANE", "0001000", "000000100", "01"), "1036 01000000100"},
                        silent("1036")),
                  {.name = "dopo gli errori", .receipt = kPane,
                   .sent = {sale("1004", "PANE", "0001000", "000000100", "01"), "1036 01000000100", "1056 01"}},
                  // A surcharge by amount has no command on this register.
                  refused("maggiorazione per importo", "N,1\nR,1,3.00,Olio,R2,+1.00\nT,3.00,CONTANTE\n-\n",
                          "R,1,3.00,Olio,R2,+1.00"),
                  refused("maggiorazione per importo sul subtotale", "N,1\nR,1,3.00,Olio,R2\nS,1.00\nT,4.00,CONTANTE\n-\n",
                          "S,1.00"),
                  annullo(),
              }});
}

TEST(FramedEndToEnd, Fasy) {
    Register<q2::test::FasyRegisterSim> reg(12, "");
    const std::string pane = "%S1,00@$ Pane $1R";
    run(reg, {.model = "12",
              .startup = {"*2;+1;", "%S#"},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"%S!", "%S2,000X1,50@$ Acqua $3R", "%S4,00@$ Pane $1R10,00@1M", "%SQ", "%S10,00@1C"}},
                  {.name = "ogni pagamento",
                   .receipt = "N,1\nR,1,10.00,Vino,R1\nT,1.00,ASSEGNI\nT,1.00,CARTACREDITO\nT,1.00,BANCOMAT\n"
                              "T,1.00,CREDITO\nT,1.00,CM\nT,1.00,TR,2\nT,0.50,T7\nT,0,CONTANTE\n-\n",
                   .sent = {"%S!", "%S10,00@$ Vino $1R", "%S1,00@2C", "%S1,00@40C", "%S1,00@4C", "%S1,00@3C",
                            "%S1,00@C", "%S1,00@C", "%S0,50@7C", "%S1C"}},
                  // Every adjustment of a line and of the subtotal; half a piece is written as a quantity.
                  {.name = "codice fiscale, testo e rettifiche",
                   .receipt = "N,1\nP,RSSMRA80A01H501U\nD,Grazie!\nR,3,1.20,Latte,R2,-0.50\nR,1,10.00,Pane,R1,+1.00\n"
                              "R,1,5.00,Olio,R4,+5%\nR,0.5,4.00,Formaggio,R1\nS,-10%\nS,-0.50\nT,30.00,CONTANTE\n"
                              "^,Arrivederci\n-\n",
                   .sent = {"%S!", "%S$RSSMRA80A01H501U$I", "%S$Grazie!$a", "%S3,000X1,20@$ Latte $2R0,50@3M",
                            "%S10,00@$ Pane $1R1,00@4M", "%S5,00@$ Olio $4R5,00@2M", "%S0,500X4,00@$ Formaggio $1R",
                            "%S10,00@5M", "%S0,50@6M", "%S30,00@1C"}},
                  // The register takes no surcharge on the subtotal.
                  refused("maggiorazione sul subtotale", "N,1\nR,1,1.00,Pane,R1\nS,+5%\nT,1.00,CONTANTE\n-\n", "S,+5%"),
                  // A "$" would end the description field early.
                  fails("descrizione con il dollaro", "N,1\nR,1,1.00,Pane $1,R1\nT,1.00,CONTANTE\n-\n",
                        at(kRifiuto, "R,1,1.00,Pane $1,R1"),
                        {"%S!"}),
                  // A TAB in a product name or a free text is dropped and the receipt printed.
                  {.name = "tabulazione in descrizione e testo",
                   .receipt = "N,1\nD,Grazie\tmille\nR,1,1.00,Pane\tnero,R1\nT,1.00,CONTANTE\n-\n",
                   .sent = {"%S!", "%S$Graziemille$a", "%S1,00@$ Panenero $1R", "%S1,00@1C"}},
                  {.name = "documento non fiscale", .receipt = kNonFiscale,
                   .sent = {"%S(", "%S$Testo libero$a", "%S2,000X5,00@$ VINO $1R10,00@1M", "%SQ", "%S20,00@1C",
                            "%S("}},
                  {.name = "cassetto, display e rapporti", .receipt = "X\nY\nA\nM\n",
                   .sent = {"%S&", "*2;+1;", "%S#", "*2;+2;#S53:48:101;+1;*3;", "*2;+2;#S50:48:101;+1;*3;"}},
                  {.name = "interrogazioni", .receipt = kInterrogazioni, .query = kNonSupportate},
                  // A NAK makes the frame go again, with the same sequence byte.
                  {.name = "ripetizione", .receipt = kPane, .sent = {"%S!", pane, pane, "%S1,00@1C"},
                   .before = reg.scripted([pane](auto& sim) {
                       FasyAnswer a;
                       a.naks = 1;
                       sim.on(pane, a);
                   })},
                  fails("comando rifiutato", kPane, at(kProtocollo, "R,1,1.00,Pane,R1"), {"%S!", pane},
                        reg.scripted([pane](auto& sim) { sim.on(pane, FasyAnswer::of(FasyAnswer::Kind::Can)); })),
                  fails("nessuna risposta", kPane, at(kTimeout, "R,1,1.00,Pane,R1"), {"%S!", pane},
                        reg.scripted([pane](auto& sim) { sim.on(pane, FasyAnswer::of(FasyAnswer::Kind::Silence)); })),
                  {.name = "dopo gli errori", .receipt = kPane, .sent = {"%S!", pane, "%S1,00@1C"}},
                  annullo(),
              }});
}

// With LASTDISPLAY the close of a receipt hands the register's last subtotal back to it, and
// the connection check sends nothing; in MF mode a return line may stand in a receipt.
TEST(FramedEndToEnd, FasyLastDisplay) {
    Register<q2::test::FasyRegisterSim> reg(12, "[FASY]\nLASTDISPLAY=Y\n");
    run(reg, {.model = "12",
              .config = "IN_RT_MODE=0\n",
              .steps = {
                  {.name = "vendita con reso",
                   .receipt = "N,1\nR,2,1.50,Acqua,R3\nR,-1,1.00,Vuoto,R1\nT,0,CONTANTE\n-\n",
                   .sent = {"%S!", "%S2,000X1,50@$ Acqua $3R", "%SB1,000X1,00@$ Vuoto $1R", "%S1C", "%S%",
                            "*2;(12,34;*3;"}},
              }});
}

TEST(FramedEndToEnd, Macchi) {
    Register<q2::test::MacchiRegisterSim> reg(23, "EOT_DELAY=1\n");
    run(reg, {.model = "23",
              .startup = {"F", "G"},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"R03 Acqua         00000300", "R01 Pane          00000400", "I0010", "s01",
                            "T0000001000"}},
                  // Two tenders: credit (and tender 2) on "T01", everything else on "T00".
                  {.name = "ogni pagamento",
                   .receipt = "N,1\nR,1,10.00,Vino,R1\nT,1.00,ASSEGNI\nT,1.00,CREDITO\nT,1.00,T2\nT,1.00,CM\n"
                              "T,0,CONTANTE\n-\n",
                   .sent = {"R01 Vino          00001000", "T0000000100", "T0100000100", "T0000000100", "T0100000100",
                            "T0000000000"}},
                  // A percentage with decimals is printed as a text and taken off as an amount.
                  // No courtesy line on this register: with nobody at the server the receipt
                  // fails there, before its payment, as in silent mode.
                  {.name = "codice fiscale, testo, rettifiche e cortesia",
                   .receipt = "N,1\nP,RSSMRA80A01H501U\nD,Grazie\nR,2,1.50,Acqua,R3,-0.50\nR,1,4.00,Pane,R1,-12.5%\n"
                              "R,1,3.00,Olio,R2,+5%\nS,-1.00\nT,10.00,CONTANTE\n^,Arrivederci\n-\n",
                   .result = "VER=1.0\nRESULT= 1\nMSG=" + kNonSupportata + "\n",
                   .sent = {"fRSSMRA80A01H501U", "p00Grazie" + blanks(18) + "0", "R03 Acqua         00000300",
                            "S00000050", "R01 Pane          00000400", "p00Sconto 12,5%" + blanks(12) + "0",
                            "S00000050", "R02 Olio          00000300", "I10-05", "s01", "S00000100"},
                   .boxes = {kNonSupportata, "Si desidera annullare l'emissione dello scontrino?"},
                   .keptAsErr = true},
                  lacking("intestazione", "I\nNegozio\n"),
                  refused("maggiorazione per importo", "N,1\nR,1,3.00,Olio,R2,+1.00\nT,3.00,CONTANTE\n-\n",
                          "R,1,3.00,Olio,R2,+1.00"),
                  refused("maggiorazione per importo sul subtotale", "N,1\nR,1,3.00,Olio,R2\nS,1.00\nT,4.00,CONTANTE\n-\n",
                          "S,1.00"),
                  // A free text that carries the end of its frame and a closure's frame after it
                  // loses its control bytes: the rest is printed in the text's field, and no closure
                  // reaches the register. A TAB in a product name is dropped the same way.
                  {.name = "testo con una trama dentro",
                   .receipt = "N,1\nD,Ciao\x03\x02" "012C20000030\x03\nR,1,1.00,Pane\tnero,R1\nT,1.00,CONTANTE\n-\n",
                   .sent = {"p00Ciao012C20000030" + blanks(8) + "0", "R01 Panenero      00000100", "T0000000100"}},
                  // An amount of nine digits would not fit its eight: nothing of the line goes out.
                  fails("importo di nove cifre", "N,1\nR,1,1000000.00,Pane,R1\nT,1000000.00,CONTANTE\n-\n",
                        at(kRifiuto, "R,1,1000000.00,Pane,R1"), {}),
                  {.name = "documento non fiscale", .receipt = kNonFiscale,
                   .sent = {"p01" + blanks(24) + "0", "p02Testo libero" + blanks(12) + "0",
                            "R01 VINO          00001000", "I0010", "s01", "T0000002000", "p03" + blanks(24) + "0"}},
                  lacking("cassetto e rapporti", "X\nA\nM\n"),
                  {.name = "interrogazioni", .receipt = "?,MAT,LASTSCO\n", .sent = {"G"},
                   .query = "123456\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n"},
                  {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"C000000"}},
                  // An error notice (LF and more), a busy register (CR), and silence.
                  fails("avviso di errore", kPane, at(kProtocollo, "R,1,1.00,Pane,R1"), {"R01 Pane          00000100"},
                        reg.scripted([](auto& sim) { sim.on("R", "\n?"); })),
                  fails("registratore occupato", kPane,
                        at(kOccupato, "R,1,1.00,Pane,R1"), {"R01 Pane          00000100"},
                        reg.scripted([](auto& sim) { sim.on("R", "\r"); })),
                  fails("nessuna risposta", kPane, at(kTimeout, "R,1,1.00,Pane,R1"), {"R01 Pane          00000100"},
                        reg.scripted([](auto& sim) { sim.on("R", ""); })),
                  // Without an answer the closure is not taken as done.
                  fails("chiusura senza risposta", "C\n", at(kTimeout, "C"), {"C000000"},
                        reg.scripted([](auto& sim) { sim.on("C", ""); })),
                  {.name = "dopo gli errori", .receipt = kPane, .sent = {"R01 Pane          00000100", "T0000000100"}},
                  annullo(),
              }});
}

// The register's answer to one command spoiled on its way: the receipt ends RESULT= 1 unless
// the register confirmed every line, the command is never sent twice, and (the line still
// there) the next receipt goes through. A pulled line fails the receipt at once as a lost
// connection; it comes last, as nothing answers after it.
template <class Sim>
std::function<void()> spoil(Register<Sim>& reg, Fault fault, std::string match) {
    return reg.scripted([fault, match](auto& sim) {
        sim.faults.setFloodLimit(256 << 10);
        sim.faults.arm(fault, match);
    });
}

// The payment of the rest is the close of a receipt on models 7 and 14.
const std::string kPaneResto = "N,1\nR,1,1.00,Pane,R1\nT,0,CONTANTE\n-\n";

// A register of model 7 or 14 that answers nothing more once it has taken the command that
// holds `match` (however often it is asked), until it speaks again.
std::function<void()> silentAfter(Register<q2::test::EnqRegisterSim>& reg, std::string match) {
    return reg.scripted([match](auto& sim) { sim.muteAfter = match; });
}
std::function<void()> speaksAgain(Register<q2::test::EnqRegisterSim>& reg) {
    return reg.scripted([](auto& sim) {
        sim.muteAfter.clear();
        sim.muted = false;
    });
}

TEST(FramedEndToEnd, WincorNixdorfUnconfirmedClose) {
    Register<q2::test::EnqRegisterSim> reg(7, "");
    const Sent sent = {"*SZi", "*SC$ PANE $C1,000A1,00@1B", "*SK"};
    run(reg, {.model = "7",
              .startup = {},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kPaneResto, .sent = sent},
                  // The register's message before in place of its answer to the closing frame:
                  // no answer; the server asks again, and the register's next message answers
                  // the close. It says that the message lost on the line got no frame, not "R":
                  // the close fails at once though the register took it once (its paper shows it).
                  fails("chiusura con la risposta di prima", kPaneResto, at(kConnessione, "T,0,CONTANTE"), sent,
                        spoil(reg, Fault::Foreign, "*SK")),
                  // An answer the register never finishes, or one without end.
                  fails("chiusura con risposta tagliata", kPaneResto, at(kConnessione, "T,0,CONTANTE"), sent,
                        spoil(reg, Fault::Cut, "*SK")),
                  fails("chiusura con risposta infinita", kPaneResto, at(kProtocollo, "T,0,CONTANTE"), sent,
                        spoil(reg, Fault::Flood, "*SK")),
                  {.name = "dopo gli errori", .receipt = kPaneResto, .sent = sent,
                   .before = reg.scripted([](auto& sim) { sim.faults.disarm(); })},
                  fails("linea staccata alla chiusura", kPaneResto, at(kConnessione, "T,0,CONTANTE"), sent,
                        spoil(reg, Fault::Closed, "*SK")),
              }});
}

// A register that stays silent at a sale answers 2, a lost connection, which AUTOIGNORE (a
// time-out's switch) does not pass over: the receipt fails there and nothing after the sale
// is sent.
TEST(FramedEndToEnd, WincorNixdorfSilentAtASaleFailsEvenWithAutoIgnore) {
    Register<q2::test::EnqRegisterSim> reg(7, "");
    run(reg, {.model = "7",
              .config = "AUTOIGNORE=1\n",
              .startup = {},
              .startupBoxes = kNotRt,
              .steps = {
                  fails("vendita senza risposta", kPaneResto, at(kConnessione, "R,1,1.00,Pane,R1"),
                        {"*SZi", "*SC$ PANE $C1,000A1,00@1B"}, silentAfter(reg, "*SC$")),
                  {.name = "dopo l'errore", .receipt = kPaneResto,
                   .sent = {"*SZi", "*SC$ PANE $C1,000A1,00@1B", "*SK"}, .before = speaksAgain(reg)},
              }});
}

// Three plain receipts on models 7 and 14, `before` scripting the register ahead of the
// second: each prints, every command taken once.
template <class Before>
void threeReceiptsEnq(const std::string& second, Before before) {
    for (int model : {7, 14}) {
        SCOPED_TRACE(model);
        Register<q2::test::EnqRegisterSim> reg(model, "");
        const Sent sent = {model == 7 ? "*SZi" : "*SKn", "*SC$ PANE $C1,000A1,00@1B", "*SK"};
        run(reg, {.model = std::to_string(model),
                  .config = model == 14 ? "IN_RT_MODE=0\n" : "",
                  .startup = {},
                  .startupBoxes = model == 7 ? kNotRt : std::vector<std::string>{},
                  .steps = {
                      {.name = "prima", .receipt = kPaneResto, .sent = sent},
                      {.name = second, .receipt = kPaneResto, .sent = sent, .before = reg.scripted(before)},
                      {.name = "poi", .receipt = kPaneResto, .sent = sent},
                  }});
    }
}

// The register switched off and on under the same port (every evening in many shops): its
// first message may carry the number of the last one the server answered, and it sends that
// message again until a frame answers it. The server meets it again with no operator, and
// the first receipt after it prints.
TEST(FramedEndToEnd, WincorNixdorfAndFasyEkoMeetARestartedRegisterAgain) {
    threeReceiptsEnq("dopo il riavvio", [](auto& sim) { sim.restart(true, true); });
}

// A copy of the register's last message ahead of its own, which comes 1.5 s late (a register
// busy printing): the copy carries no command, and the receipt prints with each command taken
// once.
TEST(FramedEndToEnd, WincorNixdorfAndFasyEkoSendNoCommandWithACopyOfAnEarlierMessage) {
    threeReceiptsEnq("copie davanti", [](auto& sim) { sim.on(EnqAnswer{}.copyAheadBy(1500), 2); });
}

TEST(FramedEndToEnd, FasyEkoUnconfirmedSale) {
    Register<q2::test::EnqRegisterSim> reg(14, "");
    run(reg, {.model = "14",
              .config = "IN_RT_MODE=0\n",
              .steps = {
                  // A codice fiscale has 16 characters, the text lines 15: it is printed whole.
                  {.name = "codice fiscale intero", .receipt = "N,1\nP,RSSMRA80A01H501U\nR,1,1.00,Pane,R1\nT,0,CONTANTE\n-\n",
                   .sent = {"*SKn", "*SC$ PANE $C1,000A1,00@1B", "*T ***************", "*T    C.F. / P.IVA",
                            "*T RSSMRA80A01H501U", "*T ***************", "*SK"}},
                  fails("vendita senza risposta", kPaneResto, at(kConnessione, "R,1,1.00,Pane,R1"), {"*SKn", "*SC$ PANE $C1,000A1,00@1B"},
                        silentAfter(reg, "*SC$")),
                  {.name = "dopo l'errore", .receipt = kPaneResto,
                   .sent = {"*SKn", "*SC$ PANE $C1,000A1,00@1B", "*SK"}, .before = speaksAgain(reg)},
                  fails("linea staccata alla vendita", kPaneResto,
                        at(kConnessione, "R,1,1.00,Pane,R1"), {"*SKn", "*SC$ PANE $C1,000A1,00@1B"},
                        spoil(reg, Fault::Closed, "*SC$")),
              }});
}

TEST(FramedEndToEnd, CompassUnconfirmedClose) {
    Register<q2::test::CompassRegisterSim> reg(13, "");
    const Sent apertura = {"*i1111" + LF, "*t", "*l0" + FE + "1" + FE + "1" + T + " Pane " + LF + "100" + T};
    Sent chiusa = apertura;
    chiusa.push_back("*e100" + T + "0" + FE + "0" + T + "0" + T + "0" + T + "0" + T + "0" + T);
    Sent annullata = chiusa;
    annullata.push_back("*x");
    chiusa.push_back("*q");
    annullata.push_back("*q");
    run(reg, {.model = "13",
              .startup = {"\x05"},
              .startupBoxes = kNotRt,
              .steps = {
                  fails("chiusura con la risposta di un altro comando", kPane, at(kProtocollo, "-"), annullata,
                        spoil(reg, Fault::Foreign, "*e")),
                  {.name = "dopo l'errore", .receipt = kPane, .sent = chiusa},
                  fails("linea staccata alla chiusura", kPane,
                        at(kConnessione, "-"), Sent(chiusa.begin(), chiusa.end() - 1),
                        spoil(reg, Fault::Closed, "*e")),
              }});
}

TEST(FramedEndToEnd, DataprocessUnconfirmedPayment) {
    Register<q2::test::DataprocessRegisterSim> reg(5, "TIMEOUT=1\n");
    const std::string vendita = "1004 01" + std::string(40, ' ') + "PANE" + blanks(12) + "00010001000000100" + "01";
    run(reg, {.model = "5",
              .startup = {"1056 01"},
              .startupBoxes = kNotRt,
              .steps = {
                  // The register answers the payment with its answer to the sale.
                  fails("pagamento con la risposta della vendita", kPane, at(kProtocollo, "T,1.00,CONTANTE"),
                        {vendita, "1036 01000000100"},
                        spoil(reg, Fault::Foreign, "1036")),
                  {.name = "dopo l'errore", .receipt = kPane, .sent = {vendita, "1036 01000000100", "1056 01"}},
                  fails("linea staccata al pagamento", kPane,
                        at(kConnessione, "T,1.00,CONTANTE"), {vendita, "1036 01000000100"},
                        spoil(reg, Fault::Closed, "1036")),
              }});
}

TEST(FramedEndToEnd, FasyUnconfirmedPayment) {
    Register<q2::test::FasyRegisterSim> reg(12, "");
    const std::string pane = "%S1,00@$ Pane $1R";
    run(reg, {.model = "12",
              .startup = {"*2;+1;", "%S#"},
              .startupBoxes = kNotRt,
              .steps = {
                  fails("pagamento con rumore", kPane, at(kProtocollo, "T,1.00,CONTANTE"),
                        {"%S!", pane, "%S1,00@1C"},
                        spoil(reg, Fault::Noise, "%S1,00@1C")),
                  {.name = "dopo l'errore", .receipt = kPane, .sent = {"%S!", pane, "%S1,00@1C"}},
                  fails("linea staccata al pagamento", kPane,
                        at(kHardware, "T,1.00,CONTANTE"), {"%S!", pane, "%S1,00@1C"},
                        spoil(reg, Fault::Closed, "%S1,00@1C")),
              }});
}

TEST(FramedEndToEnd, MacchiUnconfirmedPayment) {
    Register<q2::test::MacchiRegisterSim> reg(23, "EOT_DELAY=1\n");
    run(reg, {.model = "23",
              .startup = {"F", "G"},
              .startupBoxes = kNotRt,
              .steps = {
                  fails("pagamento con risposta infinita", kPane, at(kProtocollo, "T,1.00,CONTANTE"),
                        {"R01 Pane          00000100", "T0000000100"},
                        spoil(reg, Fault::Flood, "T00")),
                  {.name = "dopo l'errore", .receipt = kPane, .sent = {"R01 Pane          00000100", "T0000000100"},
                   .before = reg.scripted([](auto& sim) { sim.faults.disarm(); })},
                  fails("linea staccata al pagamento", kPane,
                        at(kGenerico, "T,1.00,CONTANTE"), {"R01 Pane          00000100", "T0000000100"},
                        spoil(reg, Fault::Closed, "T00")),
              }});
}

// A line that echoes every byte the server writes (a half-duplex adapter), on models 5, 12 and
// 23: the receipt prints with each command sent once, and a sale the register refuses fails the
// receipt as on a clean line. Taken as the answer, the echo of each frame answered RESULT= 0
// while the register took nothing, or hid its refusal.
TEST(FramedEndToEnd, AnEchoingLineIsNoAnswer) {
    const auto echo = [](auto& sim) { sim.faults.arm(Fault::Echo); };
    {
        SCOPED_TRACE(5);
        Register<q2::test::DataprocessRegisterSim> reg(5, "TIMEOUT=1\n");
        const std::string vendita = "1004 01" + std::string(40, ' ') + "PANE" + blanks(12) + "00010001000000100" + "01";
        run(reg, {.model = "5",
                  .startup = {"1056 01"},
                  .startupBoxes = kNotRt,
                  .steps = {
                      {.name = "linea che ripete ogni byte", .receipt = kPane,
                       .sent = {vendita, "1036 01000000100", "1056 01"}, .before = reg.scripted(echo)},
                      fails("vendita rifiutata su una linea che ripete", kPane, at(kGenerico, "R,1,1.00,Pane,R1"),
                            {vendita},
                            reg.scripted([](auto& sim) { sim.on("1004", DataprocessAnswer::error("08")); })),
                  }});
    }
    {
        SCOPED_TRACE(12);
        Register<q2::test::FasyRegisterSim> reg(12, "");
        const std::string pane = "%S1,00@$ Pane $1R";
        run(reg, {.model = "12",
                  .startup = {"*2;+1;", "%S#"},
                  .startupBoxes = kNotRt,
                  .steps = {
                      {.name = "linea che ripete ogni byte", .receipt = kPane,
                       .sent = {"%S!", pane, "%S1,00@1C"}, .before = reg.scripted(echo)},
                      fails("vendita rifiutata su una linea che ripete", kPane, at(kProtocollo, "R,1,1.00,Pane,R1"),
                            {"%S!", pane},
                            reg.scripted([pane](auto& sim) { sim.on(pane, FasyAnswer::of(FasyAnswer::Kind::Can)); })),
                  }});
    }
    {
        SCOPED_TRACE(23);
        Register<q2::test::MacchiRegisterSim> reg(23, "EOT_DELAY=1\n");
        run(reg, {.model = "23",
                  .startup = {"F", "G"},
                  .startupBoxes = kNotRt,
                  .steps = {
                      {.name = "linea che ripete ogni byte", .receipt = kPane,
                       .sent = {"R01 Pane          00000100", "T0000000100"}, .before = reg.scripted(echo)},
                      fails("vendita rifiutata su una linea che ripete", kPane, at(kProtocollo, "R,1,1.00,Pane,R1"),
                            {"R01 Pane          00000100"},
                            reg.scripted([](auto& sim) { sim.on("R", "\n?"); })),
                  }});
    }
}

}  // namespace
