// The RCH PRINTF drivers on a bench: a test context, the register simulator (on a pty for
// models 34 and 22, on a loopback port for model 41), and the facade that creates and
// wires the driver of the model.
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/rch/printf_driver.h"
#include "drivers/rch/printf_sim.h"
#include "drivers/rch/rch_drivers.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/euro.h"
#include "support/test_context.h"

namespace q2::test {

inline constexpr std::int16_t kRchPort = 3;

struct RchBench {
    // Model 34 or 22 on a pty; `ini` holds more sections and keys of QUILMERA2.INI, after
    // the model's section header.
    RchBench(int model, const std::string& section = "", bool rt = true, const std::string& ini = "")
        : pty(std::make_unique<PrintfPtySim>(t.pump, model == 22)),
          engine(pty->engine),
          comm((writeIni(model, pty->slavePath(), section, ini), t.ctx.iniPath()), t.clock),
          reg(t.ctx, comm) {
        registerRchDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        reg.setComPort(kRchPort);
        reg.setModelloRegistratore(model);
    }
    // Model 41 on a loopback port; the driver asks for RT mode as it is made.
    struct Tcp {};
    RchBench(Tcp, const std::string& section41 = "", bool rt = false, const std::string& ini = "")
        : tcp(std::make_unique<PrintfTcpSim>()),
          engine(tcp->engine),
          comm((writeIni(41, "", section41, ini), t.ctx.iniPath()), t.clock),
          reg(t.ctx, comm) {
        registerRchDrivers();
        t.clock.realGraceMs = 50;
        t.ctx.reg = &reg;
        t.ctx.fModoRT = rt;
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = tcp->port();
        reg.setModelloRegistratore(41);
    }
    ~RchBench() {
        if (poller) t.pump.remove(poller);
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
    }

    std::string writeIni(int model, const std::string& slave, const std::string& section, const std::string& ini) {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + slave + "\r\n[" + std::to_string(model) + "]\r\n" +
                                              section + "\r\n" + ini);
        return {};
    }

    template <class F>
    auto locked(F&& f) {
        if (tcp) return tcp->paused(std::forward<F>(f));
        return f();
    }
    rch::PrintfDriver& driver() { return dynamic_cast<rch::PrintfDriver&>(*reg.driver()); }
    // The bodies the register received since the last clear, lead included.
    std::vector<std::string> sent() {
        settle();
        return locked([this] { return engine.bodies(); });
    }
    // Lets the simulator take what is left on the line, then forgets what it saw.
    void clear() {
        settle();
        locked([this] { engine.clearRecord(); return 0; });
    }
    // The ACKs the register received equal its answer frames.
    void expectOneAckPerFrame() {
        settle();
        locked([this] {
            EXPECT_EQ(engine.acks, engine.answerFrames);
            return 0;
        });
    }
    void settle() {
        if (pty) t.pump.doEvents();
        if (tcp) tcp->settle();
    }
    std::string lastSco() { return t.tmp.exists("exchange/LASTSCO1.txt") ? t.tmp.read("exchange/LASTSCO1.txt") : "<none>"; }

    TestContext t;
    std::unique_ptr<PrintfPtySim> pty;
    std::unique_ptr<PrintfTcpSim> tcp;
    PrintfEngine& engine;
    SerialControl comm;
    Quilmera reg;
    int poller = 0;
};

}  // namespace q2::test
