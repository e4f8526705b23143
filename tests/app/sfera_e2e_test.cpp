// The SFERA driver in the real binary: a headless server talking to the register simulator
// of the driver tests on a pseudo-terminal named in [PORTS]. Receipts go one at a time, as a
// till drops them; after each one the result file, the frames the register received and the
// query answers are checked. The receipt check hands a sale line's description on with a
// blank each side, and the driver prints it as it comes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_sequence.h"
#include "drivers/keyboard/sfera_sim.h"
#include "platform/event_pump.h"

namespace {

using q2::test::keyFrame;
using q2::test::printFrame;
using q2::test::SferaSim;
using q2::test::e2e::Printer;
using q2::test::e2e::run;
using q2::test::e2e::Sent;

// The SFERA register on the master side of a pty, answering from its own thread.
class SferaRegister : public Printer {
public:
    SferaRegister() : sim_(pump_) { sim_.runOnThread(); }
    ~SferaRegister() override { sim_.stopThread(); }

    Sent take() override {
        return sim_.paused([this] {
            Sent out = sim_.frames;
            sim_.clearRecord();
            return out;
        });
    }
    std::string iniLines() const override { return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n"; }
    std::string settingsLines() const override { return "COMPORT=3\n"; }
    // Scripts how the register answers, with its thread held.
    template <class F>
    void script(F&& f) {
        sim_.paused([&] {
            f(sim_);
            return 0;
        });
    }

private:
    q2::CallbackPump pump_;  // never run: the thread polls
    SferaSim sim_;
};

TEST(SferaEndToEnd, ReceiptsReportsAndQueries) {
    SferaRegister reg;
    const std::string nul(8, '\0'), tail = "0000000000000001A", stars(22, '*');
    run(reg,
        {.model = "8",
         // The server starts in RT mode, which this register does not know.
         .startupBoxes = {"ATTENZIONE: per il registratore di cassa selezionato NON \xC3\xA8 supportata la "
                          "modalit\xC3\xA0 RT (Registratore Telematico)"},
         .steps = {
             {.name = "vendita",
              .receipt = "N,1\nP,RSSMRA80A01H501U\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\n"
                         "R,0.5,1.50,OLIO,R2\nD,Grazie\nS,-5%\nT,2.00,ASSEGNI\nT,3.00,BANCOMAT\nT,1.00,TR,6\n"
                         "T,0,CONTANTE\n-\n",
              .sent = {"!P" + stars + nul + tail, "!P*   C.Fisc. Cliente  *" + nul + tail,
                       "!P*  RSSMRA80A01H501U  *" + nul + tail, "!P" + stars + nul + tail,
                       keyFrame({2, 0x0D, 5, 0x4D}), keyFrame({1, 0, 0x21}), printFrame(" VINO ROSSO ", 30),
                       keyFrame({1, 0x0D, 3, 0x4B}), keyFrame({0, 0x0C, 5, 0x23}), printFrame(" PANE ", 30),
                       keyFrame({0, 0x0C, 5, 0x0D, 1, 0x0C, 5, 0x4C}), printFrame(" OLIO ", 30), printFrame("Grazie", 30),
                       keyFrame({0x1D}), keyFrame({5, 0x21}), keyFrame({2, 0x33}), keyFrame({3, 0x7D}), keyFrame({1, 0x7E}),
                       keyFrame({0x1A})}},
             {.name = "cassetto", .receipt = "X\n", .sent = {keyFrame({0x25})}},
             // Texts that carry a frame of their own (the drawer's): only their printable bytes print.
             {.name = "testi con comandi",
              .receipt = "N,1\nR,1,1.00,PA\x02\x26K%\x03\x6BNE,R1\nD,Gra\x1Bzie\nT,0,CONTANTE\n-\n",
              .sent = {keyFrame({1, 0x0D, 1, 0x4B}), printFrame(" PA&K%kNE ", 30), printFrame("Grazie", 30),
                       keyFrame({0x1A})}},
             {.name = "rapporti",
              .receipt = "A\nM\n",
              .sent = {keyFrame({0x02, 0x0E, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1A, 0x01, 0x0E}),
                       keyFrame({0x02, 0x0E, 0x1D, 0x1D, 0x1A, 0x01, 0x0E})}},
             {.name = "chiusura fiscale",
              .receipt = "C\n",
              .sent = {keyFrame({0x03, 0x0E, 0x1D, 0x1A, 0x1A, 0x01, 0x0E})}},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO\n",
              .sent = {"|"},
              .query = "99SFA12345\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n"},
         }});
}

// A register that stays silent at a sale answers 2, a lost connection, which AUTOIGNORE (a
// time-out's switch) does not pass over: the receipt fails there, its frame written once and
// nothing after it.
TEST(SferaEndToEnd, ASilentRegisterFailsItsReceiptEvenWithAutoIgnore) {
    SferaRegister reg;
    const std::string vendita = keyFrame({1, 0x0D, 1, 0x4B});
    run(reg, {.model = "8",
              .config = "IN_RT_MODE=0\nAUTOIGNORE=1\n",
              .steps = {
                  {.name = "vendita senza risposta",
                   .receipt = "N,1\nR,1,1.00,PANE,R1\nT,0,CONTANTE\n-\n",
                   .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n",
                   .sent = {vendita},
                   .boxes = {"ERRORE DI CONNESSIONE!", "Si desidera annullare l'emissione dello scontrino?"},
                   .before = [&] { reg.script([&](SferaSim& s) { s.faults.arm(q2::test::Fault::Missing, vendita); }); },
                   .keptAsErr = true},
              }});
}

// A line that echoes every byte the server writes (a half-duplex adapter): our own frames
// coming back are no answer. The register's receipt goes through with each frame once; a sale
// the register refuses, or one it never answers, fails its receipt instead of reading the
// echo as done. The line then stops echoing: the first frame's answer, held for an echo that
// never comes, is read once its wait is over, and a data frame beside the sale's ACK sends
// nothing twice.
TEST(SferaEndToEnd, AnEchoingLineIsNoAnswer) {
    SferaRegister reg;
    const std::string vendita = keyFrame({1, 0x0D, 6, 0x0C, 3, 0x4B});
    const std::string receipt = "N,1\nR,1,6.30,ACQUA,R1\nT,0,CONTANTE\n-\n";
    auto failed = [](const std::string& message) {
        return std::vector<std::string>{message, "Si desidera annullare l'emissione dello scontrino?"};
    };
    run(reg, {.model = "8",
              .config = "IN_RT_MODE=0\n",
              .steps = {
                  {.name = "linea che ripete ogni byte",
                   .receipt = receipt,
                   .sent = {vendita, printFrame(" ACQUA ", 30), keyFrame({0x1A})},
                   .before = [&] { reg.script([](SferaSim& s) { s.faults.arm(q2::test::Fault::Echo); }); }},
                  {.name = "vendita rifiutata, con l'eco",
                   .receipt = receipt,
                   .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE GENERICO!\n",
                   .sent = {vendita},
                   .boxes = failed("ERRORE GENERICO!"),
                   .before = [&] { reg.script([&](SferaSim& s) { s.on(vendita, std::string(1, '\x07'), 1); }); },
                   .keptAsErr = true},
                  {.name = "registratore muto, con l'eco",
                   .receipt = receipt,
                   .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n",
                   .sent = {vendita},
                   .boxes = failed("ERRORE DI CONNESSIONE!"),
                   .before = [&] { reg.script([&](SferaSim& s) { s.on(vendita, std::vector<SferaSim::Piece>{}, 1); }); },
                   .keptAsErr = true},
                  {.name = "dati spuri accanto alla risposta",
                   .receipt = receipt,
                   .sent = {vendita, printFrame(" ACQUA ", 30), keyFrame({0x1A})},
                   .before =
                       [&] {
                           reg.script([&](SferaSim& s) {
                               s.faults.disarm();
                               s.on(vendita,
                                    std::vector<SferaSim::Piece>{{std::string("\x02*K\x03`", 5)},
                                                                 {std::string(1, '\x06')}},
                                    1);
                           });
                       }},
              }});
}

// A tax code longer than the box's 20 inner characters would run out of its fixed field
// into the line's tail: the receipt is refused before anything of it goes.
TEST(SferaEndToEnd, ATaxCodeTooLongForItsBoxIsRefused) {
    SferaRegister reg;
    const std::string code = std::string(29, 'A') + "9999999999999992Z" + "B";
    run(reg, {.model = "8",
              .config = "IN_RT_MODE=0\n",
              .steps = {
                  {.name = "codice fiscale troppo lungo",
                   .receipt = "N,1\nP," + code + "\nR,1,1.00,PANE,R1\nT,0,CONTANTE\n-\n",
                   .result = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n",
                   .sent = {},
                   .boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"},
                   .keptAsErr = true},
              }});
}

// The register has no key for a surcharge by amount: a receipt holding one, on a sale line
// or on the subtotal, is refused before anything of it is sent, naming the line.
TEST(SferaEndToEnd, AnAmountSurchargeIsRefusedBeforeAnythingIsSent) {
    SferaRegister reg;
    auto refused = [](const std::string& name, const std::string& receipt, const std::string& line) {
        return q2::test::e2e::Step{
            .name = name,
            .receipt = receipt,
            .result = "VER=1.0\nRESULT= 1\nMSG=Funzione non supportata '" + line + "'\n",
            .sent = {},
            .boxes = {"Funzione non supportata\n" + line, "Si desidera annullare l'emissione dello scontrino?"},
            .keptAsErr = true};
    };
    run(reg, {.model = "8",
              .config = "IN_RT_MODE=0\n",
              .steps = {
                  refused("sul subtotale", "N,1\nR,1,2.50,PANE,R1\nS,2\nT,0,CONTANTE\n-\n", "S,2"),
                  refused("sulla riga", "N,1\nR,1,2.50,PANE,R1,2\nT,0,CONTANTE\n-\n", "R,1,2.50,PANE,R1,2"),
                  {.name = "in percentuale sul subtotale",
                   .receipt = "N,1\nR,1,2.50,PANE,R1\nS,2%\nT,0,CONTANTE\n-\n",
                   .sent = {keyFrame({1, 0x0D, 2, 0x0C, 5, 0x4B}), printFrame(" PANE ", 30), keyFrame({0x1D}),
                            keyFrame({2, 0x22}), keyFrame({0x1A})}},
              }});
}

// Outside RT mode a receipt may begin with a return: the register wants a zero sale first.
TEST(SferaEndToEnd, AReceiptThatBeginsWithAReturn) {
    SferaRegister reg;
    run(reg, {.model = "8",
              .config = "IN_RT_MODE=0\n",
              .steps = {
                  {.name = "reso in apertura",
                   .receipt = "N,2\nR,-1,2.00,RESO,R1\nR,-2,1.00,RESO,R2\nT,0,CONTANTE\n-\n",
                   .sent = {keyFrame({0, 0x4B}), keyFrame({0x1F, 1, 0x0D, 2, 0x4B}), printFrame(" RESO ", 30),
                            keyFrame({0x1F, 2, 0x0D, 1, 0x4C}), printFrame(" RESO ", 30), keyFrame({0x1A})}},
              }});
}

}  // namespace
