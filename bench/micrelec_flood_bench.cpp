// A Micrelec register that answers a command with bytes without end (up to 64 MiB): each link
// (serial 26, network 45, 47 and 49) stops reading at the longest reply of the language and
// fails the command. Reported per flooded exchange: the time it takes, the bytes the register
// had sent by then, and how far the process's peak memory grew over the whole run (it stays
// flat: the answer is never kept beyond the cap).
#include <benchmark/benchmark.h>

#include <string>

#include "flood_bench.h"
#include "drivers/micrelec/micrelec_bench.h"
#include "drivers/micrelec/protocol.h"
#include "support/answer_fault.h"

namespace {

void BM_MicrelecFlood(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    const q2::bench::PeakGrowth peak;
    std::int64_t failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<q2::test::MicrelecBench>(model, model == 47 ? "DISABLE_RX_CKSUM=1\r\n" : "");
        b->sim->faults.setFloodLimit(q2::bench::kFloodBytes);
        b->sim->faults.arm(q2::test::Fault::Flood, "7/1/1/");
        b->clear();
        state.ResumeTiming();
        if (b->link().SendComando("7/1/1/TESTO/", 4) != 0) ++failed;
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgIterations);
    state.counters["cap_bytes"] = static_cast<double>(q2::micrelec::kMaxAnswer);
    peak.report(state);
}
BENCHMARK(BM_MicrelecFlood)->Arg(26)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Apply(q2::bench::repeatedOnAnyProcessor);
BENCHMARK(BM_MicrelecFlood)->Arg(45)->Arg(47)->Arg(49)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Apply(q2::bench::repeated);

}  // namespace
