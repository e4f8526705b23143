// A register that answers a command with bytes without end (up to 64 MiB each time), against
// the Ditron network links: the TCP stream of model 39 and the web service of model 32. Each
// exchange must end as a protocol error once the answer passes the largest the protocol
// has, having kept no more than that: the counters give the time per exchange, the bytes
// the register sent and the process's peak resident memory, which stays flat however long
// the flood.
#include <benchmark/benchmark.h>

#include <memory>

#include "flood_bench.h"
#include "drivers/ditron_command/DITRON_REST.h"
#include "drivers/ditron_command/DITRON_Streaming.h"
#include "drivers/ditron_command/rest_sim.h"
#include "drivers/ditron_command/stream_sim.h"
#include "platform/clock.h"
#include "support/test_context.h"

namespace {

void BM_DitronStreamFlood(benchmark::State& state) {
    const q2::bench::PeakGrowth peak;
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::test::DitronStreamSim sim;
    sim.faults.setFloodLimit(q2::bench::kFloodBytes);
    t.ctx.cfg.CfgIP = "127.0.0.1";
    t.ctx.cfg.CfgTcpPort = sim.port();
    q2::DITRON_Streaming drv(t.ctx);
    for (auto _ : state) {
        sim.faults.arm(q2::test::Fault::Flood, "report");
        if (drv.InviaGiornaleIVA() != q2::codice::Protocollo) {
            state.SkipWithError("the flood was not refused");
            break;
        }
        sim.settle();
    }
    peak.report(state);
}
BENCHMARK(BM_DitronStreamFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

void BM_DitronRestFlood(benchmark::State& state) {
    const q2::bench::PeakGrowth peak;
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::test::DitronRestSim sim;
    sim.faults.setFloodLimit(q2::bench::kFloodBytes);
    t.ctx.cfg.CfgIP = sim.address();
    q2::DITRON_REST drv(t.ctx);
    for (auto _ : state) {
        sim.faults.arm(q2::test::Fault::Flood, "batch");
        if (drv.InviaGiornaleIVA() != q2::codice::Protocollo) {
            state.SkipWithError("the flood was not refused");
            break;
        }
        // The service clears a spent fault once its connection has ended: the next one is
        // armed only after that.
        sim.settle();
    }
    peak.report(state);
}
BENCHMARK(BM_DitronRestFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

}  // namespace
