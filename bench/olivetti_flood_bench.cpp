// The Olivetti links against a register that answers without end (a flood of 64 MiB from the
// first half of its reply on) or that cuts its answer and closes the connection: the serial
// link (model 35, on a pty) and the TCP link (model 36, on a loopback port). The register
// runs on a thread of its own. Each exchange ends as a protocol error once the longest reply
// frame has come without its end, or at once when the connection closes; the counters say
// how much the server's peak memory grew over the whole run and how many flood bytes the
// register could send.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "flood_bench.h"
#include "core/context.h"
#include "drivers/olivetti_rt/olivetti_drivers.h"
#include "drivers/olivetti_rt/olivetti_sim.h"
#include "facade/quilmera.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace {

using q2::test::Fault;
using q2::test::OlivettiSim;

// The server's side: the facade with the model's driver, pointed at the register.
struct Server {
    Server(int model, OlivettiSim& sim, q2::SystemClock& clock) : t(clock), comm(ini(sim), clock), reg(t.ctx, comm) {
        q2::registerOlivettiRtDrivers();
        t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = &reg;
        t.ctx.fModoRT = true;
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = sim.port();
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
    }
    std::string ini(OlivettiSim& sim) {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n");
        return t.ctx.iniPath();
    }

    q2::test::TestContext t;
    q2::SerialControl comm;
    q2::Quilmera reg;
};

void floodedExchange(benchmark::State& state, int model) {
    q2::SystemClock clock;
    q2::CallbackPump registerPump;  // never run: the register polls from its own thread
    OlivettiSim sim(registerPump, model == 36 ? OlivettiSim::Transport::Tcp : OlivettiSim::Transport::Serial);
    Server server(model, sim, clock);
    sim.runOnThread(std::chrono::seconds(3600));
    const q2::bench::PeakGrowth peak;

    for (auto _ : state) {
        sim.paused([&] {
            sim.faults.setFloodLimit(q2::bench::kFloodBytes);
            sim.faults.arm(Fault::Flood, "1033");
        });
        const std::int32_t r = server.reg.VerificaRegistratoreConnesso();
        sim.paused([&] {
            sim.faults.disarm();
            sim.clearRecord();
        });
        if (r != q2::codice::Protocollo) {
            state.SkipWithError("the flooded exchange did not end as a protocol error");
            break;
        }
    }
    sim.stopThread();
    peak.report(state);
    state.counters["flood_bytes_sent"] = static_cast<double>(sim.flooded);
}

void BM_OlivettiSerialFlood(benchmark::State& state) { floodedExchange(state, 35); }
void BM_OlivettiTcpFlood(benchmark::State& state) { floodedExchange(state, 36); }
// Over a pseudo-terminal the pieces make the work: the figure is the median (flood_bench.h).
BENCHMARK(BM_OlivettiSerialFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);
BENCHMARK(BM_OlivettiTcpFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

// Half of the reply, then the connection closed: the wait ends at once with 60, not after the
// attempt's time-out, and the next exchange connects again.
void BM_OlivettiTcpCutAndClosed(benchmark::State& state) {
    q2::SystemClock clock;
    q2::CallbackPump registerPump;
    OlivettiSim sim(registerPump, OlivettiSim::Transport::Tcp);
    Server server(36, sim, clock);
    sim.runOnThread(std::chrono::seconds(3600));

    for (auto _ : state) {
        sim.paused([&] { sim.faults.arm(Fault::Closed, "1033"); });
        const std::int32_t r = server.reg.VerificaRegistratoreConnesso();
        sim.paused([&] { sim.clearRecord(); });
        if (r != q2::codice::Timeout) {
            state.SkipWithError("the closed connection did not end the exchange with 60");
            break;
        }
    }
    sim.stopThread();
}
BENCHMARK(BM_OlivettiTcpCutAndClosed)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

}  // namespace
