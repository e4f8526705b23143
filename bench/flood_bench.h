// What every flood benchmark shares: how much a flooding register sends, and the process's
// peak resident memory, whose growth over a run shows that a link keeps no more of an
// endless answer than the longest its protocol allows, however long the flood. The
// repetitions that make a figure steady serve every benchmark timed in-process.
#pragma once

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace q2::bench {

// A flood sends this much, far past every link's cap, and then ends by itself.
inline constexpr std::size_t kFloodBytes = 64u << 20;

inline long peakRssKib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A figure steady from run to run: seven runs, shown as their least ("min"), their median,
// mean, spread and variation (the output file keeps each run). What else the machine does
// only ever adds to a run, so the least of seven is the nearest to what the code itself costs.
// BENCHMARK(...)->Apply(repeated).
inline double least(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

inline void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ComputeStatistics("min", least)->DisplayAggregatesOnly(true);
}
// A flood between the link on the benchmark's thread and a register answering from a thread
// of its own: each run goes on for at least half a second of wall time, however many
// exchanges that takes. (A benchmark that makes a register for each exchange outside the
// timing, or whose one iteration is a whole flood, gives its number of iterations and
// applies repeated() alone.) The Time column is the wall time of one exchange, the CPU
// column the benchmark thread's own CPU time in it: the link's, without the register's.
inline void steady(benchmark::internal::Benchmark* b) { repeated(b->MinTime(0.5)); }

// For a link and a register that talk over a socket: each run keeps the benchmark's thread,
// and every thread it starts (the register's), on the processor the run began on. The two
// then take turns the same way on every run; left to the scheduler, they share a processor
// on some runs and not on others, and waking a sleeping processor costs more than the
// exchange itself, so the figure would be one of two. (A register on a pseudo-terminal looks
// at its line on a timer of its own and needs no such help.) ->Apply(onOneProcessor).
namespace detail {
inline cpu_set_t& processorsBefore() {
    static cpu_set_t set;
    return set;
}
inline void keepToThisProcessor(const benchmark::State&) {
    const int here = ::sched_getcpu();
    if (here < 0 || ::sched_getaffinity(0, sizeof(cpu_set_t), &processorsBefore()) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}
inline void giveProcessorsBack(const benchmark::State&) {
    if (CPU_COUNT(&processorsBefore()) > 0) ::sched_setaffinity(0, sizeof(cpu_set_t), &processorsBefore());
}
}  // namespace detail

inline void onOneProcessor(benchmark::internal::Benchmark* b) {
    b->Setup(detail::keepToThisProcessor)->Teardown(detail::giveProcessorsBack);
}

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
