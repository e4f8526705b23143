// What every flood benchmark shares: how much a flooding register sends, and the process's
// peak resident memory, whose growth over a run shows that a link keeps no more of an
// endless answer than the longest its protocol allows, however long the flood.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstddef>

namespace q2::bench {

// A flood sends this much, far past every link's cap, and then ends by itself.
inline constexpr std::size_t kFloodBytes = 64u << 20;

inline long peakRssKib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A figure steady from run to run: three runs, reported as their median with the mean, the
// spread and the variation. A single short run of a flood carries whatever else the machine
// did then.
// BENCHMARK(...)->Apply(repeated).
inline void repeated(benchmark::internal::Benchmark* b) { b->Repetitions(3)->ReportAggregatesOnly(true); }
// The same with runs of at least half a second each, however many iterations that takes.
inline void steady(benchmark::internal::Benchmark* b) { repeated(b->MinTime(0.5)); }

// The growth of the peak resident memory from its construction to report(), as the counter
// "peak_rss_growth_kib".
class PeakGrowth {
public:
    void report(benchmark::State& state) const {
        state.counters["peak_rss_growth_kib"] = static_cast<double>(peakRssKib() - before_);
    }

private:
    long before_ = peakRssKib();
};

}  // namespace q2::bench
