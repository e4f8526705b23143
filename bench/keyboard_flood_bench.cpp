// A Sweda register on a pty that answers a message with bytes without end (up to 64 MiB,
// never a CR), against the Sweda keyboard link. Each wait must end as a protocol error once
// the answer passes the longest the register gives, keeping no more than that: the counters
// give the time per exchange and the process's peak resident memory, which stays flat however
// long the flood.
#include <benchmark/benchmark.h>

#include <chrono>

#include "flood_bench.h"
#include "drivers/keyboard/sweda_link.h"
#include "drivers/keyboard/sweda_sim.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace {

void BM_SwedaFlood(benchmark::State& state) {
    const q2::bench::PeakGrowth peak;
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::CallbackPump registerPump;  // the register answers from its own thread
    q2::test::SwedaSim sim(registerPump);
    sim.faults.setFloodLimit(q2::bench::kFloodBytes);
    t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n");
    q2::SerialControl comm(t.ctx.iniPath(), clock);
    const int poller = t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
    comm.setCommPort(3);
    comm.setPortOpen(true);
    q2::keyboard::SwedaLink link(t.ctx, q2::keyboard::kTraitsSWEDA);
    link.setPort(&comm);
    sim.runOnThread(std::chrono::seconds(3600));
    for (auto _ : state) {
        sim.paused([&] { sim.faults.arm(q2::test::Fault::Flood, "KRT1"); });
        if (link.InviaEAttendi("KRT1\r") != q2::codice::Protocollo) {
            state.SkipWithError("the flood was not refused");
            break;
        }
        sim.paused([&] {
            sim.faults.disarm();
            sim.clearRecord();
        });
    }
    sim.stopThread();
    link.setPort(nullptr);
    t.pump.remove(poller);
    peak.report(state);
}
// Over a pseudo-terminal the pieces make the work: the figure is the median (flood_bench.h).
BENCHMARK(BM_SwedaFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

}  // namespace
