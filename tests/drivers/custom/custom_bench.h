// The Custom drivers on a bench: a test context, the printer simulator (on a pty for models 20
// and 40, on a loopback port for model 27), the main window's serial control pointed at the pty
// through [PORTS], and the facade that creates and wires the driver of the model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/custom/custom_driver.h"
#include "drivers/custom/custom_drivers.h"
#include "drivers/custom/custom_sim.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/euro.h"
#include "support/test_context.h"

namespace q2::test {

struct CustomBench {
    // `section`: the lines of the model's INI section; `more`: further INI sections.
    CustomBench(int model, const std::string& section = "", bool rt = true, const std::string& more = "")
        : model_(model),
          sim(model == 27 ? std::make_unique<CustomSim>(CustomSim::Tcp{}) : std::make_unique<CustomSim>(t.pump)),
          comm((t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim->slavePath() + "\r\n[" +
                                                      std::to_string(model) + "]\r\n" + section + "\r\n" + more),
                t.ctx.iniPath()),
               t.clock),
          reg(t.ctx, comm) {
        registerCustomDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.clock.realGraceMs = model == 27 ? 50 : 0;
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = sim->port();
        t.ctx.cfg.CfgWrStatoRT = 1;
        t.ctx.cfg.CfgId = 1;
        t.ctx.cfg.CfgPath = t.exchangeDir;
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
    }
    ~CustomBench() {
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
        t.pump.remove(poller);
    }

    custom::CustomDriver& driver() { return dynamic_cast<custom::CustomDriver&>(*reg.driver()); }
    // "<kind>/<data>" of every frame since the last clear.
    std::vector<std::string> sent() { return sim->commands(); }
    // Lets the simulator take what is left on the line, then forgets what it saw.
    void clear() {
        t.pump.doEvents();
        sim->clearRecord();
    }
    std::string lastSco() {
        return t.tmp.exists("exchange/LASTSCO1.txt") ? t.tmp.read("exchange/LASTSCO1.txt") : "<none>";
    }

    int model_;
    TestContext t;
    std::unique_ptr<CustomSim> sim;
    SerialControl comm;
    Quilmera reg;
    int poller = 0;
};

}  // namespace q2::test
