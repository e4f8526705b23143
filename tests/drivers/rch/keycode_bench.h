// The RCH key-code drivers (models 4 and 18) on a bench: a test context, the register
// simulator on a pty, and the facade that creates and wires the driver of the model.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/rch/keycode_driver.h"
#include "drivers/rch/keycode_sim.h"
#include "drivers/rch/rch_drivers.h"
#include "facade/quilmera.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::test {

struct KeycodeBench {
    // `section` holds the keys of the model's own section of QUILMERA2.INI.
    explicit KeycodeBench(int model, const std::string& section = "", bool rt = false)
        : sim(t.pump),
          comm((t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[" +
                                                      std::to_string(model) + "]\r\n" + section),
                t.ctx.iniPath()),
               t.clock),
          reg(t.ctx, comm) {
        registerRchDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        if (rt) t.ui.expect("", IDOK, "services.rt-not-supported");
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
    }
    ~KeycodeBench() {
        t.pump.remove(poller);
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
    }

    rch::keycode::KeycodeDriver& driver() { return dynamic_cast<rch::keycode::KeycodeDriver&>(*reg.driver()); }
    // The commands the register took since the last clear: "100 u1066", "110 r...", "001".
    std::vector<std::string> sent() {
        t.pump.doEvents();
        return sim.engine.commands();
    }
    void clear() {
        t.pump.doEvents();
        sim.engine.clearRecord();
        sim.engine.clearScripts();
    }

    TestContext t;
    KeycodePtySim sim;
    SerialControl comm;
    Quilmera reg;
    int poller = 0;
};

}  // namespace q2::test
