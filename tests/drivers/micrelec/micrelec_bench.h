// The Micrelec drivers on a bench: a test context, the register simulator (on a pty for the
// serial models, on a loopback port for the network models) with the model's VAT rates, and
// the facade that creates and wires the driver of the model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/micrelec/micrelec_driver.h"
#include "drivers/micrelec/micrelec_drivers.h"
#include "drivers/micrelec/micrelec_sim.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/euro.h"
#include "support/test_context.h"

namespace q2::test {

inline bool isSerialModel(int model) { return model == 26 || model == 50; }
// The section a model's driver reads its settings from.
inline int sectionOf(int model) { return model == 45 ? 42 : model; }

struct MicrelecBench {
    // `section`: the lines of the model's INI section.
    explicit MicrelecBench(int model, const std::string& section = "", bool rt = true)
        : comm((prepare(model, section), t.ctx.iniPath()), t.clock), reg(t.ctx, comm) {
        registerMicrelecDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        t.ctx.cfg.CfgWrStatoRT = 1;
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
    }
    ~MicrelecBench() {
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
        t.pump.remove(poller);
    }

    void prepare(int model, const std::string& section) {
        std::string ini = "[" + std::to_string(sectionOf(model)) + "]\r\n" + section;
        if (isSerialModel(model)) {
            serialSim = std::make_unique<MicrelecSerialSim>(t.pump);
            sim = serialSim.get();
            ini = "[PORTS]\r\nCOM3=" + serialSim->slavePath() + "\r\n" + ini;
        } else {
            tcpSim = std::make_unique<MicrelecTcpSim>();
            sim = tcpSim.get();
            t.ctx.cfg.CfgIP = "127.0.0.1";
            t.ctx.cfg.CfgTcpPort = tcpSim->port();
            t.clock.realGraceMs = 50;
        }
        // The register as the model has it: 49 and 50 give more VAT rates than the Edipos
        // five, and their drivers read all of them.
        sim->rateFor(model);
        t.tmp.write("prog/QUILMERA2.INI", ini);
    }

    micrelec::MicrelecDriver& driver() { return dynamic_cast<micrelec::MicrelecDriver&>(*reg.driver()); }
    micrelec::Link& link() { return driver().link(); }
    // The commands since the last clear, the ready test's polls left out.
    std::vector<std::string> sent() const { return sim->commandsWithoutPolls(); }
    void clear() {
        t.pump.doEvents();
        sim->clearRecord();
        if (serialSim) serialSim->clearEvents();
    }
    std::string lastSco() {
        return t.tmp.exists("exchange/LASTSCO1.txt") ? t.tmp.read("exchange/LASTSCO1.txt") : "<none>";
    }

    TestContext t;
    std::unique_ptr<MicrelecSerialSim> serialSim;
    std::unique_ptr<MicrelecTcpSim> tcpSim;
    MicrelecRegister* sim = nullptr;
    SerialControl comm;
    Quilmera reg;
    int poller = 0;
};

}  // namespace q2::test
