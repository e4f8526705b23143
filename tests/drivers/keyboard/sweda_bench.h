// The Sweda drivers on a bench: a test context, the register simulator on a pty, the main
// window's serial control pointed at it through [PORTS] of QUILMERA2.INI, and the facade
// that creates and wires the driver of the model.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/keyboard/keyboard_drivers.h"
#include "drivers/keyboard/sweda_driver.h"
#include "drivers/keyboard/sweda_sim.h"
#include "facade/quilmera.h"
#include "platform/cp1252.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::test {

struct SwedaLine {
    SwedaLine(TestContext& t, int model, const std::string& section)
        : tc(t), sim(t.pump), comm((writeIni(model, section), t.ctx.iniPath()), t.clock) {
        registerKeyboardDrivers();
        // A late answer falls due on the time the driver waits on.
        sim.tail.useClock(t.clock);
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
    }
    ~SwedaLine() { tc.pump.remove(poller); }

    std::string writeIni(int model, const std::string& section) {
        tc.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[" + std::to_string(model) +
                                               "]\r\n" + section);
        return {};
    }

    TestContext& tc;
    SwedaSim sim;
    SerialControl comm;
    int poller = 0;
};

struct SwedaBench {
    // `rt`: RT mode while the driver is made (the class warns that it has none).
    explicit SwedaBench(int model = 2, const std::string& section = "", bool rt = false)
        : line(t, model, section), sim(line.sim), reg(t.ctx, line.comm) {
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        if (rt)
            t.ui.expect(cp("ATTENZIONE: per il registratore di cassa selezionato NON è supportata la modalità RT "
                        "(Registratore Telematico)"),
                        IDOK, "services.rt-not-supported");
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
        clear();
    }
    ~SwedaBench() { EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown"; }

    keyboard::SwedaDriver& driver() { return dynamic_cast<keyboard::SwedaDriver&>(*reg.driver()); }
    // Lets the simulator take what is left on the line, then forgets what it saw.
    void clear() {
        t.pump.doEvents();
        sim.clearRecord();
    }
    std::vector<std::string> sent() {
        t.pump.doEvents();
        return sim.messages;
    }

    TestContext t;
    SwedaLine line;
    SwedaSim& sim;
    Quilmera reg;
};

}  // namespace q2::test
