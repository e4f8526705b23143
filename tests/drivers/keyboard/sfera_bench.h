// The SFERA driver on a bench: a test context, the register simulator on a pty (on the fake
// clock), the main window's serial control pointed at it through [PORTS] of QUILMERA2.INI,
// and the facade that creates and wires the driver of model 8.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/keyboard/SFERA.h"
#include "drivers/keyboard/keyboard_drivers.h"
#include "drivers/keyboard/sfera_sim.h"
#include "facade/quilmera.h"
#include "platform/cp1252.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::test {

struct SferaBench {
    // `section`: lines of [8]; `rt`: RT mode while the driver is made (it warns it has none).
    explicit SferaBench(const std::string& section = "", bool rt = false)
        : sim(t.pump, &t.clock),
          comm((t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[8]\r\n" + section),
                t.ctx.iniPath()),
               t.clock),
          reg(t.ctx, comm) {
        registerKeyboardDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        if (rt)
            t.ui.expect(cp("ATTENZIONE: per il registratore di cassa selezionato NON è supportata la modalità RT "
                           "(Registratore Telematico)"),
                        IDOK, "services.rt-not-supported");
        reg.setComPort(3);
        reg.setModelloRegistratore(8);
        clear();
    }
    ~SferaBench() {
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
        t.pump.remove(poller);
    }

    SFERA& driver() { return dynamic_cast<SFERA&>(*reg.driver()); }
    // Lets the simulator take what is left on the line, then forgets what it saw.
    void clear() {
        t.pump.doEvents();
        sim.clearRecord();
    }
    std::vector<std::string> sent() {
        t.pump.doEvents();
        return sim.frames;
    }
    std::string sferaLog() const { return t.tmp.read("prog/SFERA.LOG"); }

    TestContext t;
    SferaSim sim;
    SerialControl comm;
    int poller = 0;
    Quilmera reg;
};

}  // namespace q2::test
