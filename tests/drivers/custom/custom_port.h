// The driver's side of the Custom simulator on a pty: a serial control on the slave side,
// opened raw as the facade opens it for models 20 and 40, its receive dispatch on the test's pump.
#pragma once

#include <string>

#include "drivers/custom/custom_sim.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::test {

struct CustomPort {
    CustomPort(TestContext& t, CustomSim& sim, const std::string& iniExtra = "")
        : t_(t),
          comm((t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n" + iniExtra),
                t.ctx.iniPath()),
               t.clock) {
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setRThreshold(1);
        comm.setPortOpen(true);
    }
    ~CustomPort() { t_.pump.remove(poller); }

    TestContext& t_;
    SerialControl comm;
    int poller = 0;
};

}  // namespace q2::test
