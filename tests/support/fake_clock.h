// A clock that only moves when the code under test waits (or the test says so).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace q2::test {

class FakeClock : public Clock {
public:
    double midnightSeconds = 36000.0;  // 10:00:00
    // Read and moved atomically: a simulator on its own thread times its late answers on it.
    alignas(std::atomic_ref<std::int64_t>::required_alignment) std::int64_t monotonic = 1'000'000;
    DateTime date{2026, 12, 14, 10, 0, 0};
    std::int64_t sleptMs = 0;  // total time the code slept

    double secondsSinceMidnight() override { return midnightSeconds; }
    std::int64_t monotonicMs() override { return std::atomic_ref<std::int64_t>(monotonic).load(); }
    DateTime now() override;
    void sleepMs(int ms) override { advance(ms / 1000.0); sleptMs += ms; }
    // Looks at the descriptors once; with nothing ready the whole time passes at once.
    bool waitForInput(const std::vector<Watched>& fds, std::int64_t timeoutMs) override;
    int waits = 0;  // waits that found nothing ready and moved the clock
    // Real time a wait on descriptors gives a peer on another thread (a loopback server)
    // before the fake time jumps, counted only while the process's other threads sleep: time
    // they spend running or waiting for a processor is added, and the grace lasts while one of
    // them is runnable, up to 5 s (a hung peer), so a loaded machine delays the answer but
    // never turns it into a time-out. 0 for peers that
    // answer from the test's own thread.
    int realGraceMs = 0;
    // A peer on a thread of its own that looks for its work on its own schedule (a service
    // polling its folder) tells how many looks it has finished (nothing while there is no
    // such peer): a wait with a grace also lasts until it has finished a look begun after the
    // wait started, however long the machine keeps it from running, up to a hung peer's time.
    std::function<std::optional<std::uint64_t>()> peerLooks;
    // A peer on the test's own thread that will send at a set time (a register answering late
    // but within the wait) asks the clock to stop there: a wait that finds nothing ready
    // then moves the clock only to the earliest such time, as the bytes would end it on a
    // real line.
    void wakeAt(std::int64_t monotonicMs) { wakes_.push_back(monotonicMs); }

    // Moves every view of the clock forward, wrapping the seconds at midnight.
    void advance(double seconds);
    void setSecondsSinceMidnight(double s);

private:
    std::vector<std::int64_t> wakes_;
};

}  // namespace q2::test
