// What every flood benchmark shares: how much a flooding register sends, and the process's
// peak resident memory, whose growth over a run shows that a link keeps no more of an
// endless answer than the longest its protocol allows, however long the flood. The
// repetitions that make a figure steady serve every benchmark timed in-process.
#pragma once

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// Each run keeps the benchmark's thread, and every thread it starts (a register's), on one
// processor: the one that runs a fixed piece of work fastest as the run begins. A link and a
// register answering it from a thread of its own then take turns the same way on every run;
// left to the scheduler, they share a processor on some runs and not on others, and waking a
// sleeping processor costs more than an exchange over a socket, so the figure would be one of
// two. And on a virtual machine a processor can run at half speed for minutes while another
// program has the core under it: such a processor is left out of the run.
namespace detail {
inline cpu_set_t& processorsBefore() {
    static cpu_set_t set;
    return set;
}
// The time a fixed piece of work takes on the processor the caller runs on.
inline std::chrono::nanoseconds fixedWork() {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 200000; ++i) x ^= (x << 13), x ^= (x >> 7), x ^= (x << 17);
    benchmark::DoNotOptimize(x);
    return std::chrono::steady_clock::now() - start;
}
inline bool onlyOn(int processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}
inline void keepToTheFastestProcessor(const benchmark::State&) {
    cpu_set_t& before = processorsBefore();
    if (::sched_getaffinity(0, sizeof before, &before) != 0) {
        CPU_ZERO(&before);
        return;
    }
    int fastest = -1;
    auto best = std::chrono::nanoseconds::max();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &before) || !onlyOn(cpu)) continue;
        const auto took = std::min(fixedWork(), fixedWork());
        if (took < best) best = took, fastest = cpu;
    }
    if (fastest < 0 || !onlyOn(fastest)) ::sched_setaffinity(0, sizeof before, &before);
}
inline void giveProcessorsBack(const benchmark::State&) {
    if (CPU_COUNT(&processorsBefore()) > 0) ::sched_setaffinity(0, sizeof(cpu_set_t), &processorsBefore());
}
}  // namespace detail

inline void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ComputeStatistics("min", least)->DisplayAggregatesOnly(true);
    b->Setup(detail::keepToTheFastestProcessor)->Teardown(detail::giveProcessorsBack);
}
// A flood between the link on the benchmark's thread and a register answering from a thread
// of its own: each run goes on for at least half a second of wall time, however many
// exchanges that takes. (A benchmark that makes a register for each exchange times its
// exchanges with ExchangeTimes, one whose one iteration is a whole flood gives its number of
// iterations; both apply repeated() alone.) The Time column is the wall time of one
// exchange, the CPU column the benchmark thread's own CPU time in it: the link's, without the
// register's.
inline void steady(benchmark::internal::Benchmark* b) { repeated(b->MinTime(0.5)); }

// Each exchange timed on its own, for a benchmark whose one iteration is a run of exchanges
// (BENCHMARK(...)->Iterations(1)->UseManualTime()): the run's time is the exchange that a
// tenth of the run's exchanges beat. On a virtual machine a flooded exchange over a
// pseudo-terminal, whose bytes a kernel worker carries across, takes either its usual time
// or two to three times that, on the same path through the link, and the share of slow ones
// goes from a twentieth of a run to most of it: neither the mean nor the median tells the
// code's cost apart from that. The counter "cpu_ms" is the same tenth of the benchmark
// thread's own CPU time in an exchange (the CPU column also holds the set-ups, which are not
// timed).
class ExchangeTimes {
public:
    template <class F>
    auto time(F&& exchange) {
        const auto cpu0 = threadCpu();
        const auto start = std::chrono::steady_clock::now();
        auto result = exchange();
        wall_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu_.push_back(threadCpu() - cpu0);
        return result;
    }
    void report(benchmark::State& state) {
        if (wall_.empty()) return;
        state.SetIterationTime(tenth(wall_));
        state.counters["cpu_ms"] = tenth(cpu_) * 1e3;
    }

private:
    static double threadCpu() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    static double tenth(std::vector<double> v) {
        const auto at = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 10);
        std::nth_element(v.begin(), at, v.end());
        return *at;
    }
    std::vector<double> wall_;
    std::vector<double> cpu_;
};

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
