// An endless answer against the framed registers' links: the register simulator floods the
// line (64 MiB of bytes that never end a message) while the driver goes on sending commands.
// Each link keeps no more than its longest answer and gives each exchange up at once, so the
// memory stays flat and the time is that of reading the bytes. Counters: the bytes flooded per
// second, the growth of the process's peak resident memory (KiB) over the whole flood, and
// the commands given up while it lasted. A run is three floods: one alone now and then runs
// through in far larger pieces than the rest, and would make the figure of its run; and as
// the pieces make the work, the figure is the median of the seven runs, not their least.
// On a busy machine that median still swings from one run to the next (one side-by-side pair
// of two builds of the same link differed by 0.58 to 1.45 times): two builds are compared by
// runs taken in turn on a quiet machine, never by one run of each.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "flood_bench.h"
#include "drivers/framed/compass_register_sim.h"
#include "drivers/framed/dataprocess_register_sim.h"
#include "drivers/framed/enq_register_sim.h"
#include "drivers/framed/fasy_register_sim.h"
#include "drivers/framed/framed_bench.h"
#include "drivers/framed/macchi_register_sim.h"
#include "support/answer_fault.h"

namespace {

template <class Sim, class Op>
void flood(benchmark::State& state, q2::test::FramedBench<Sim>& b, Op op) {
    const q2::bench::PeakGrowth peak;
    std::size_t givenUp = 0;
    for (auto _ : state) {
        b.sim.faults.setFloodLimit(q2::bench::kFloodBytes);
        b.sim.faults.arm(q2::test::Fault::Flood);
        // The flood starts in the answer to the next command and lasts while commands go on.
        do {
            if (op(b) != 0) ++givenUp;
        } while (!b.sim.faults.fired() || b.sim.faults.flooding());
        b.sim.faults.disarm();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * q2::bench::kFloodBytes));
    peak.report(state);
    state.counters["given_up"] = static_cast<double>(givenUp);
}

void BM_EnqLinkFlood(benchmark::State& state) {
    q2::test::FramedBench<q2::test::EnqRegisterSim> b(7, "");
    flood(state, b, [](auto& x) { return x.reg.InviaTesto("X"); });
}
BENCHMARK(BM_EnqLinkFlood)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(q2::bench::repeated);

// Models 5, 12, 13 and 23 answer each command (the flood starts in the answer to it).
void BM_CompassLinkFlood(benchmark::State& state) {
    q2::test::FramedBench<q2::test::CompassRegisterSim> b(13, "");
    flood(state, b, [](auto& x) { return x.open(); });
}
BENCHMARK(BM_CompassLinkFlood)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(q2::bench::repeated);

void BM_DataprocessLinkFlood(benchmark::State& state) {
    q2::test::FramedBench<q2::test::DataprocessRegisterSim> b(5, "");
    flood(state, b, [](auto& x) { return x.reg.InviaAperturaCassetto(); });
}
BENCHMARK(BM_DataprocessLinkFlood)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(q2::bench::repeated);

void BM_FasyLinkFlood(benchmark::State& state) {
    q2::test::FramedBench<q2::test::FasyRegisterSim> b(12, "\r\n[FASY]\r\nDEBUG=N\r\n");
    flood(state, b, [](auto& x) { return x.reg.InviaAperturaCassetto(); });
}
BENCHMARK(BM_FasyLinkFlood)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(q2::bench::repeated);

void BM_MacchiLinkFlood(benchmark::State& state) {
    q2::test::FramedBench<q2::test::MacchiRegisterSim> b(23, "EOT_DELAY=1\r\n");
    flood(state, b, [](auto& x) { return x.reg.InviaChiusuraFiscale(); });
}
BENCHMARK(BM_MacchiLinkFlood)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(q2::bench::repeated);

}  // namespace
