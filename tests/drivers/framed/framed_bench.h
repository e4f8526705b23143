// A framed-protocol register on a bench: a test context, the register's simulator on a pty,
// the main window's serial control pointed at it through [PORTS], and the facade that
// creates and wires the driver of the model.
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "drivers/framed/framed_drivers.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::test {

template <class Sim>
struct FramedBench {
    FramedBench(int model, const std::string& section)
        : sim(&t.pump), ini(writeIni(model, section)), comm(t.ctx.iniPath(), t.clock), reg(t.ctx, comm) {
        registerFramedDrivers();
        // A late answer falls due on the time the driver waits on.
        sim.tail.useClock(t.clock);
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        t.ctx.fModoRT = false;
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
    }
    ~FramedBench() { t.pump.remove(poller); }

    bool writeIni(int model, const std::string& section) {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[" + std::to_string(model) +
                                              "]\r\n" + section);
        return true;
    }
    template <class Driver>
    Driver& driver() {
        return dynamic_cast<Driver&>(*reg.driver());
    }
    // A receipt opening and a payment, as the executor calls them.
    std::int32_t open() {
        std::int32_t n = 0;
        std::string lottery;
        return reg.InviaAperturaScontrino(n, lottery);
    }
    std::int32_t pay(double amount, const std::string& type, std::int16_t number = 0) {
        Currency a = Currency::fromDouble(amount);
        return reg.InviaTotale(a, type, number);
    }

    // Lets the simulator take what is left on the line, then forgets what it saw.
    void clear() {
        t.pump.doEvents();
        sim.clearRecord();
    }
    // The commands the register took since the last clear (the last one may still be on
    // the line when an operation returns).
    std::vector<std::string> sent() {
        sim.poll();
        return sim.commands();
    }

    TestContext t;
    Sim sim;
    bool ini;
    SerialControl comm;
    Quilmera reg;
    int poller = 0;
};

}  // namespace q2::test
