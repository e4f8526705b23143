// The Olivetti ELA 2.0 driver on a bench: a test context, the register simulator on a pty
// (the main window's serial control pointed at it through [PORTS] of QUILMERA2.INI, its
// receive event dispatched by the test's event pump), and the facade that creates and wires
// the driver of model 15.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_ela/OLIVETTIELA20.h"
#include "drivers/olivetti_ela/ela20_sim.h"
#include "drivers/olivetti_ela/olivetti_ela_drivers.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/euro.h"
#include "support/test_context.h"

namespace q2::test {

struct Ela20Bench {
    // `section`: the lines of section [15].
    explicit Ela20Bench(const std::string& section = "")
        : sim(t.pump, [this](int ms) { t.clock.advance(ms / 1000.0); }),
          comm((writeIni(section), t.ctx.iniPath()), t.clock),
          reg(t.ctx, comm) {
        registerOlivettiElaDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        reg.setComPort(3);
        reg.setModelloRegistratore(15);
        clear();
    }
    ~Ela20Bench() {
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
        EXPECT_TRUE(sim.sumsFitSigned16());
        t.pump.remove(poller);
    }

    std::string writeIni(const std::string& section) {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[15]\r\n" + section);
        return {};
    }

    OLIVETTIELA20& driver() { return dynamic_cast<OLIVETTIELA20&>(*reg.driver()); }
    // "<command>|<field>..." of every frame since the last clear.
    std::vector<std::string> sent() const { return sim.commands(); }
    void clear() {
        t.pump.doEvents();
        sim.clearRecord();
    }
    std::int64_t now() { return t.clock.monotonicMs(); }

    TestContext t;
    Ela20Sim sim;
    SerialControl comm;
    Quilmera reg;
    int poller = 0;
};

}  // namespace q2::test
