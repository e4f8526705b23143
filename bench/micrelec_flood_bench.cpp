// A Micrelec register that answers a command with bytes without end (up to 64 MiB): each link
// (serial 26, network 45, 47 and 49) stops reading at the longest reply of the language and
// fails the command. Reported: the time of a flooded exchange (see ExchangeTimes), the share
// of them that failed, and how far the process's peak memory grew over the whole run (it
// stays flat: the answer is never kept beyond the cap).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "flood_bench.h"
#include "drivers/micrelec/micrelec_bench.h"
#include "drivers/micrelec/protocol.h"
#include "support/answer_fault.h"

namespace {

// A run: this many flooded exchanges, each against a register and a link of its own made
// outside the timing, and each timed on its own (see ExchangeTimes). Model 49's register and
// link take about 50 ms to make, the others' a millisecond or two: it runs fewer.
int exchangesOf(int model) { return model == 49 ? 60 : 300; }

void BM_MicrelecFlood(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    const q2::bench::PeakGrowth peak;
    q2::bench::ExchangeTimes times;
    std::int64_t exchanges = 0;
    std::int64_t failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < exchangesOf(model); ++i) {
            auto b = std::make_unique<q2::test::MicrelecBench>(model, model == 47 ? "DISABLE_RX_CKSUM=1\r\n" : "");
            b->sim->faults.setFloodLimit(q2::bench::kFloodBytes);
            b->sim->faults.arm(q2::test::Fault::Flood, "7/1/1/");
            b->clear();
            if (times.time([&] { return b->link().SendComando("7/1/1/TESTO/", 4); }) != 0) ++failed;
            ++exchanges;
        }
    }
    times.report(state);
    // The share of the exchanges the link failed: 1.
    state.counters["failed"] = static_cast<double>(failed) / static_cast<double>(exchanges);
    state.counters["cap_bytes"] = static_cast<double>(q2::micrelec::kMaxAnswer);
    peak.report(state);
}
BENCHMARK(BM_MicrelecFlood)->Arg(26)->Arg(45)->Arg(47)->Arg(49)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->Apply(q2::bench::betweenThreads);

}  // namespace
