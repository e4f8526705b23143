// What every flood benchmark shares: how much a flooding register sends, and the process's
// peak resident memory, whose growth over a run shows that a link keeps no more of an
// endless answer than the longest its protocol allows, however long the flood. The
// repetitions that make a figure steady serve every benchmark timed in-process.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <thread>
#include <utility>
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
//
// Where the pieces a link reads make the work, the figure is the median of the seven
// ("median"), not their least: a flood over a pseudo-terminal whose run is the mean of its
// exchanges, a framed register's flood, a traced exchange (a trace line for each piece). A
// link reads what has come by the time it wakes, and a run that got larger pieces did less
// work: there the least is the luckiest run, not the code's cost. A flood whose exchanges are
// each timed (ExchangeTimes) keeps the least: its run's figure is already the exchange a tenth
// of them beat, and a link on a socket reads no more at a time than its longest answer.
inline double least(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

// Each run keeps the benchmark's thread, and every thread it starts (a register's), on one
// processor, chosen as the run begins: the one that runs a fixed piece of work fastest. On a
// virtual machine a processor can run at half speed for minutes while another program has the
// core under it: such a processor is left out of the run. Where a link and a register answer
// each other from two threads (betweenThreads()), they then take turns the same way on every
// run; left to the scheduler, they share a processor on some runs and not on others, and
// waking a sleeping processor costs more than an exchange over a socket, so the figure would
// be one of two. For them the processor is the one, among those that run the fixed work
// within a tenth of the fastest, over which bytes go to a thread and back through a
// pseudo-terminal fastest: one that computes as fast as the rest can still take twice as long
// to wake for bytes that came, and an exchange over a pseudo-terminal then took twice its time
// in every repetition pinned there.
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
// The time twenty bytes take to go one by one over a pseudo-terminal to a thread on the
// caller's processor and back, the least of three tries: what a flood's exchange waits on,
// the kernel's worker that carries the bytes across and the waking of a sleeping thread.
// Without a pseudo-terminal, or with a byte lost, the greatest time there is: the choice then
// falls back to the fixed work.
inline std::chrono::nanoseconds handOver() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return std::chrono::nanoseconds::max();
    int slave = -1;
    if (::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return std::chrono::nanoseconds::max();
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    constexpr int kTrips = 20;
    auto best = std::chrono::nanoseconds::max();
    for (int round = 0; round < 3 && slave >= 0; ++round) {
        std::thread echo([master] {
            char c;
            for (int i = 0; i < kTrips; ++i)
                if (::read(master, &c, 1) != 1 || ::write(master, &c, 1) != 1) return;
        });
        const auto start = std::chrono::steady_clock::now();
        char c = 'x';
        bool whole = true;
        for (int i = 0; i < kTrips && whole; ++i) whole = ::write(slave, &c, 1) == 1 && ::read(slave, &c, 1) == 1;
        const auto took = std::chrono::steady_clock::now() - start;
        if (whole) {
            best = std::min(best, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
        } else {
            // The hang-up ends the echo's wait for a byte that will not come.
            ::close(slave);
            slave = -1;
            best = std::chrono::nanoseconds::max();
        }
        echo.join();
    }
    if (slave >= 0) ::close(slave);
    ::close(master);
    return best;
}
inline bool onlyOn(int processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}
// Pins the caller to the processor that runs the fixed work fastest or, `handingOver`, to the
// one that hands bytes over fastest among those within a tenth of it.
inline void keepToTheFastestProcessor(bool handingOver) {
    cpu_set_t& before = processorsBefore();
    if (::sched_getaffinity(0, sizeof before, &before) != 0) {
        CPU_ZERO(&before);
        return;
    }
    std::vector<std::pair<int, std::chrono::nanoseconds>> work;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before) && onlyOn(cpu)) work.emplace_back(cpu, std::min(fixedWork(), fixedWork()));
    if (work.empty()) {
        ::sched_setaffinity(0, sizeof before, &before);
        return;
    }
    const auto fastestWork =
        std::min_element(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    int fastest = fastestWork->first;
    auto best = std::chrono::nanoseconds::max();
    for (const auto& [cpu, took] : work) {
        if (!handingOver || took > fastestWork->second * 11 / 10 || !onlyOn(cpu)) continue;
        const auto trip = handOver();
        if (trip < best) best = trip, fastest = cpu;
    }
    if (!onlyOn(fastest)) ::sched_setaffinity(0, sizeof before, &before);
}
inline void keepToTheFastestComputing(const benchmark::State&) { keepToTheFastestProcessor(false); }
inline void keepToTheFastestHandingOver(const benchmark::State&) { keepToTheFastestProcessor(true); }
inline void giveProcessorsBack(const benchmark::State&) {
    if (CPU_COUNT(&processorsBefore()) > 0) ::sched_setaffinity(0, sizeof(cpu_set_t), &processorsBefore());
}
}  // namespace detail

inline void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(7)->ComputeStatistics("min", least)->DisplayAggregatesOnly(true);
    b->Setup(detail::keepToTheFastestComputing)->Teardown(detail::giveProcessorsBack);
}
// The same for a link and a register (or a peer) that answer each other from two threads.
inline void betweenThreads(benchmark::internal::Benchmark* b) {
    repeated(b);
    b->Setup(detail::keepToTheFastestHandingOver);
}
// A flood between the link on the benchmark's thread and a register answering from a thread
// of its own: each run goes on for at least half a second of wall time, however many
// exchanges that takes. (A benchmark that makes a register for each exchange times its
// exchanges with ExchangeTimes, one whose one iteration is a whole flood gives its number of
// iterations; both apply betweenThreads() alone.) The Time column is the wall time of one
// exchange, the CPU column the benchmark thread's own CPU time in it: the link's, without the
// register's.
inline void steady(benchmark::internal::Benchmark* b) { betweenThreads(b->MinTime(0.5)); }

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
