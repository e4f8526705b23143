// A Ditron serial driver of one model on the slave side of a pty, the register simulator
// on its master side, all on the fake clock of a test context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "drivers/ditron_serial/DITRON.h"
#include "drivers/ditron_serial/DITRON_2014.h"
#include "drivers/ditron_serial/DITRON_CASIO.h"
#include "drivers/ditron_serial/DITRON_ECO.h"
#include "drivers/ditron_serial/ditron_sim.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::test {

inline std::string keys(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

struct DitronRig {
    // `ini`: sections of QUILMERA2.INI besides [PORTS] (CR LF lines).
    explicit DitronRig(int model, const std::string& ini = "") : sim(t.pump) {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n" + ini);
        comm = std::make_unique<SerialControl>(t.ctx.iniPath(), t.clock);
        poller = t.pump.addInput([this] { return comm->poll(); }, [this] { return comm->descriptor(); });
        comm->setCommPort(3);
        comm->setPortOpen(true);
        comm->setRThreshold(1);
        t.ctx.MaxTextLen = 30;
        t.ctx.fModoRT = false;
        t.reg.errorHandler = [this](std::int32_t& n, std::string& d) { errors.push_back(std::to_string(n) + " " + d); };
        switch (model) {
            case 1: driver = std::make_unique<DITRON>(t.ctx); break;
            case 10: driver = std::make_unique<DITRON_ECO>(t.ctx); break;
            case 17: driver = std::make_unique<DITRON_CASIO>(t.ctx); break;
            default: driver = std::make_unique<DITRON_2014>(t.ctx); break;
        }
        driver->setCommObj(comm.get());
    }
    ~DitronRig() {
        driver.reset();
        t.pump.remove(poller);
    }

    std::vector<std::string> payloads() const { return sim.payloads(); }

    TestContext t;
    DitronSim sim;
    std::unique_ptr<SerialControl> comm;
    std::unique_ptr<ditron::DitronDriver> driver;
    std::vector<std::string> errors;  // the error events raised, "<number> <text>"
    int poller = 0;
};

}  // namespace q2::test
