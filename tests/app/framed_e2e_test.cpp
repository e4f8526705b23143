// The framed-protocol drivers of other makers in the real binary: one headless server per
// sequence, talking to the register simulators of the driver tests on a pseudo-terminal named
// in [PORTS]. Each sequence drops its receipts one at a time and checks the result file and
// what the register received.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_sequence.h"
#include "drivers/framed/compass_register_sim.h"
#include "drivers/framed/dataprocess_register_sim.h"
#include "drivers/framed/enq_register_sim.h"
#include "drivers/framed/fasy_register_sim.h"
#include "drivers/framed/macchi_register_sim.h"

namespace {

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

TEST(FramedEndToEnd, WincorNixdorf) {
    Register<q2::test::EnqRegisterSim> reg(7, "");
    run(reg, {.model = "7",
              .startup = {""},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"*SZi", "*SC$ ACQUA $C2,000A1,50@3B", "*SC$ PANE $C1,000A4,00@1B10H", "*SQ", "*S10,00K"}},
                  {.name = "cassetto", .receipt = "X\n"},
                  {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"*SZk", "*SK"}},
              }});
}

TEST(FramedEndToEnd, Compass) {
    Register<q2::test::CompassRegisterSim> reg(13, "");
    run(reg, {.model = "13",
              .startup = {"\x05"},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"*i1111" + LF, "*t", "*l0" + FE + "1" + FE + "3" + T + " Acqua " + LF + "150" + T + "2000" + T,
                            "*l0" + FE + "1" + FE + "1" + T + " Pane " + LF + "400" + T + "102" + FE + "1000" + T, "*u",
                            "*e1000" + T + "0" + FE + "0" + T + "0" + T + "0" + T + "0" + T + "0" + T, "*q"}},
                  {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"*i0000" + LF, "#z0" + FE, "*q"}},
              }});
}

TEST(FramedEndToEnd, Dataprocess) {
    Register<q2::test::DataprocessRegisterSim> reg(5, "");
    const std::string pad40(40, ' ');
    run(reg, {.model = "5",
              .startup = {"1056 01"},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"1004 01" + pad40 + "ACQUA" + std::string(11, ' ') + "00020001000000150" + "03",
                            "1004 01" + pad40 + "PANE" + std::string(12, ' ') + "00010001000000400" + "01",
                            "1023 011000", "1036 01000001000", "1056 01"}},
                  {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"3002 01"}},
              }});
}

TEST(FramedEndToEnd, Fasy) {
    Register<q2::test::FasyRegisterSim> reg(12, "");
    run(reg, {.model = "12",
              .startup = {"*2;+1;", "%S#"},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"%S!", "%S2,000X1,50@$ Acqua $3R", "%S4,00@$ Pane $1R10,00@1M", "%SQ", "%S10,00@1C"}},
              }});
}

TEST(FramedEndToEnd, Macchi) {
    Register<q2::test::MacchiRegisterSim> reg(23, "");
    run(reg, {.model = "23",
              .startup = {"F", "G"},
              .startupBoxes = kNotRt,
              .steps = {
                  {.name = "vendita", .receipt = kSale,
                   .sent = {"R03 Acqua         00000300", "R01 Pane          00000400", "I0010", "s01",
                            "T0000001000"}},
              }});
}

}  // namespace
