// The Olivetti ELA 1.6 driver (model 9) on a bench: a test context whose settings store lives
// in its temporary folder, the Olivetti register simulator on a pty (the field-frame engine
// the GES/RT tests use: it checks the four-digit sum modulo 65536, records each command and
// its fields, answers by command kind and counts the ACKs), the main window's serial control
// pointed at it through [PORTS], and the facade that creates and wires the driver. The error
// events the driver raises are recorded, and shown as the main window shows them when
// `boxes` is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/olivetti_ela/OLIVETTIELA16.h"
#include "drivers/olivetti_ela/olivetti_ela_drivers.h"
#include "drivers/olivetti_rt/olivetti_sim.h"
#include "facade/quilmera.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"
#include "platform/settings_store.h"
#include "support/euro.h"
#include "support/test_context.h"

namespace q2::test {

struct Ela16Bench {
    // `section`: the lines of section [9] of QUILMERA2.INI.
    explicit Ela16Bench(const std::string& section = "")
        : sim(t.pump, OlivettiSim::Transport::Serial, [this](int ms) { t.clock.advance(ms / 1000.0); }),
          comm((writeIni(section), t.ctx.iniPath()), t.clock),
          reg(t.ctx, comm) {
        registerOlivettiElaDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        reg.setErrorHandler([this](std::int32_t& n, std::string& d) {
            errors.push_back(std::to_string(n) + " " + d);
            if (!boxes || n == 60) return;
            MessageBoxRequest box;
            box.id = "test.error-event";
            box.text = "Errore " + std::to_string(n) + " - " + d;
            t.ui.messageBox(box);
        });
        reg.setComPort(3);
        reg.setModelloRegistratore(9);
        clear();
    }
    ~Ela16Bench() {
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
        t.pump.remove(poller);
    }

    std::string writeIni(const std::string& section) {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n[9]\r\n" + section);
        return {};
    }

    OLIVETTIELA16& driver() { return dynamic_cast<OLIVETTIELA16&>(*reg.driver()); }
    // "<command>|<field>..." of every frame since the last clear.
    std::vector<std::string> sent() const { return sim.commands(); }
    void clear() {
        t.pump.doEvents();
        sim.clearRecord();
        errors.clear();
    }
    // Lets the register's late bytes in, as the idle server does between operations.
    void idle() {
        for (int i = 0; i < 4; ++i) t.pump.doEvents();
    }
    std::int64_t now() const { return t.clock.monotonic; }

    // The department book.
    std::string stored(const std::string& key) { return t.settings.getSetting("quilmera2", "OLIVETTIELA16", key, "<none>"); }
    void store(const std::string& key, const std::string& value) {
        t.settings.saveSetting("quilmera2", "OLIVETTIELA16", key, value);
    }

    std::int32_t open() {
        std::int32_t n = 0;
        std::string lotteria;
        return reg.InviaAperturaScontrino(n, lotteria);
    }
    std::int32_t pay(double amount, const std::string& type, std::int16_t number = 0) {
        Currency a = Currency::fromDouble(amount);
        return reg.InviaTotale(a, type, number);
    }

    TestContext t;
    OlivettiSim sim;
    SerialControl comm;
    Quilmera reg;
    std::vector<std::string> errors;  // "<number> <text>" of each error event
    bool boxes = false;
    int poller = 0;
};

// A text line command as the simulator records it.
inline std::string text(const std::string& line) { return line.empty() ? "112|0|1|3" : "112|" + line + "|0|1|3"; }

}  // namespace q2::test
