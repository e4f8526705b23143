// The Sarema-type drivers on a bench: a test context, the register simulator on a pty, the
// main window's serial control pointed at it through [PORTS] of QUILMERA2.INI, and the
// facade that creates and wires the driver of the model.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/keyboard/keyboard_drivers.h"
#include "drivers/keyboard/sarema_driver.h"
#include "drivers/keyboard/sarema_sim.h"
#include "facade/quilmera.h"
#include "platform/cp1252.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::test {

struct SaremaBench {
    // `section`: the lines of the model's INI section; `rt`: RT mode while the driver is
    // made (models 3 and 19 warn that they have none).
    explicit SaremaBench(int model = 3, const std::string& section = "", bool rt = false,
                         const std::string& otherSections = "")
        : sim(t.pump, &t.clock),
          comm((writeIni(model, section + otherSections), t.ctx.iniPath()), t.clock),
          reg(t.ctx, comm) {
        registerKeyboardDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        if (rt && model != 33)
            t.ui.expect(cp("ATTENZIONE: per il registratore di cassa selezionato NON è supportata la modalità RT "
                           "(Registratore Telematico)"),
                        IDOK, "services.rt-not-supported");
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
        clear();
    }
    ~SaremaBench() {
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
        t.pump.remove(poller);
    }

    std::string writeIni(int model, const std::string& section) {
        t.tmp.write("prog/QUILMERA2.INI",
                    "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[" + std::to_string(model) + "]\r\n" + section);
        return {};
    }

    keyboard::SaremaDriver& driver() { return dynamic_cast<keyboard::SaremaDriver&>(*reg.driver()); }
    // Lets the simulator take what is left on the line, then forgets what it saw.
    void clear() {
        t.pump.doEvents();
        sim.clearRecord();
    }
    std::vector<std::string> sent() {
        t.pump.doEvents();
        return sim.lines;
    }

    TestContext t;
    SaremaSim sim;
    SerialControl comm;
    int poller = 0;
    Quilmera reg;
};

}  // namespace q2::test
