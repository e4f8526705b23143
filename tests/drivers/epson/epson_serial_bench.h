// The serial Epson drivers on a bench: a test context, the printer simulator on a pty, the
// main window's serial control pointed at it through [PORTS] of QUILMERA2.INI, and the
// facade that creates and wires the driver of the model.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/epson/epson_drivers.h"
#include "drivers/epson/epson_serial_driver.h"
#include "drivers/epson/epson_serial_sim.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/euro.h"
#include "support/test_context.h"

namespace q2::test {

inline constexpr std::int16_t kEpsonPort = 3;

// The position of the error code in the replies of a model's printer.
inline std::size_t errorCodePositionOf(int model) { return model == 25 ? 8 : 10; }

// The simulator and the serial control on the two sides of one pty. `section` holds the
// lines of the model's INI section.
struct EpsonLine {
    EpsonLine(TestContext& t, int model, const std::string& section)
        : tc(t),
          sim(t.pump, errorCodePositionOf(model)),
          comm((writeIni(model, section), t.ctx.iniPath()), t.clock) {
        registerEpsonSerialDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
    }
    ~EpsonLine() { tc.pump.remove(poller); }

    std::string writeIni(int model, const std::string& section) {
        tc.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[" + std::to_string(model) +
                                               "]\r\n" + section);
        return {};
    }

    TestContext& tc;
    EpsonSerialSim sim;
    SerialControl comm;
    int poller = 0;
};

struct EpsonBench {
    // `rt`: RT mode while the driver is made (model 25 warns about it); `prepare` runs just
    // before the model is selected.
    EpsonBench(int model, const std::string& section = "", bool rt = true,
               const std::function<void(EpsonBench&)>& prepare = {})
        : line(t, model, section), sim(line.sim), reg(t.ctx, line.comm) {
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        if (prepare) prepare(*this);
        reg.setComPort(kEpsonPort);
        reg.setModelloRegistratore(model);
    }
    ~EpsonBench() { EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown"; }

    epson::EpsonSerialDriver& driver() { return dynamic_cast<epson::EpsonSerialDriver&>(*reg.driver()); }
    // "<class>/<command>/<data>" of every frame since the last clear.
    std::vector<std::string> sent() const { return sim.commands(); }
    // Lets the simulator take what is left on the line, then forgets what it saw.
    void clear() {
        t.pump.doEvents();
        sim.clearRecord();
    }

    TestContext t;
    EpsonLine line;
    EpsonSerialSim& sim;
    Quilmera reg;
};

}  // namespace q2::test
