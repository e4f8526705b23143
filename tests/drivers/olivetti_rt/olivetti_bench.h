// The Olivetti GES/RT drivers on a bench: a test context with the result file on, the
// register simulator on a pty (models 16, 35, 43; the main window's serial control pointed
// at it through [PORTS]) or on a loopback port (models 36, 44; IP and TCPPORT), and the
// facade that creates and wires the driver of the model.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/olivetti_rt/olivetti_driver.h"
#include "drivers/olivetti_rt/olivetti_drivers.h"
#include "drivers/olivetti_rt/olivetti_sim.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/euro.h"
#include "support/test_context.h"

namespace q2::test {

inline bool isTcpModel(int model) { return model == 36 || model == 44; }

struct OlivettiBench {
    // `section`: the lines of the model's INI section; `prepare` runs just before the
    // model is selected.
    OlivettiBench(int model, const std::string& section = "", bool rt = true,
                  const std::function<void(OlivettiBench&)>& prepare = {})
        : sim(t.pump, isTcpModel(model) ? OlivettiSim::Transport::Tcp : OlivettiSim::Transport::Serial,
              [this](int ms) { t.clock.advance(ms / 1000.0); }),
          comm((writeIni(model, section), t.ctx.iniPath()), t.clock),
          reg(t.ctx, comm) {
        registerOlivettiRtDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        t.ctx.cfg.CfgSyncMode = true;
        t.ctx.cfg.CfgWrStatoRT = 1;
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = sim.port();
        if (prepare) prepare(*this);
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
        clear();
    }
    ~OlivettiBench() {
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
        t.pump.remove(poller);
    }

    std::string writeIni(int model, const std::string& section) {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[" + std::to_string(model) +
                                              "]\r\n" + section);
        return {};
    }

    // The facade hands f_silent to a driver when it makes it; this one is made already.
    void silent(bool on) {
        reg.set_f_silent(on);
        driver().f_silent = on;
    }
    olivetti::OlivettiDriver& driver() { return dynamic_cast<olivetti::OlivettiDriver&>(*reg.driver()); }
    olivetti::OlivettiRtDriver& rt() { return dynamic_cast<olivetti::OlivettiRtDriver&>(*reg.driver()); }
    olivetti::OlivettiRt15Driver& rt15() { return dynamic_cast<olivetti::OlivettiRt15Driver&>(*reg.driver()); }
    // "<command>|<field>..." of every frame since the last clear.
    std::vector<std::string> sent() const { return sim.commands(); }
    void clear() {
        t.pump.doEvents();
        sim.clearRecord();
        std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
    }
    // RESULT1.RES as it stands, "<none>" when absent.
    std::string result() const {
        return t.tmp.exists("exchange/RESULT1.RES") ? t.tmp.read("exchange/RESULT1.RES") : "<none>";
    }
    std::string lastSco() const {
        return t.tmp.exists("exchange/LASTSCO1.txt") ? t.tmp.read("exchange/LASTSCO1.txt") : "<none>";
    }

    TestContext t;
    OlivettiSim sim;
    SerialControl comm;
    Quilmera reg;
    int poller = 0;
};

}  // namespace q2::test
