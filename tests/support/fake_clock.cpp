#include "support/fake_clock.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace q2::test {

namespace {

// How long the process's other threads (the peers that answer from threads of their own)
// have run or waited for a processor to run, in milliseconds, summed; `runnable` tells
// whether one of them is running or waiting to run now (a wait under way is counted only
// once the thread gets its processor).
std::int64_t othersBusyMs(bool& runnable) {
    const std::string self = std::to_string(::gettid());
    std::int64_t ns = 0;
    runnable = false;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self) continue;
        std::ifstream sched(task.path() / "schedstat");
        std::int64_t running = 0, waiting = 0;
        if (sched >> running >> waiting) ns += running + waiting;
        // "tid (name) S ...": the state follows the name's closing parenthesis.
        std::ifstream stat(task.path() / "stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') runnable = true;
    }
    return ns / 1'000'000;
}

// A peer that has had neither a processor nor a chance at one for this long is hung.
constexpr std::chrono::milliseconds kHungPeer{5000};

}  // namespace

DateTime FakeClock::now() {
    DateTime d = date;
    int s = static_cast<int>(midnightSeconds);
    d.hour = s / 3600;
    d.minute = (s / 60) % 60;
    d.second = s % 60;
    return d;
}

void FakeClock::advance(double seconds) {
    std::atomic_ref<std::int64_t>(monotonic).fetch_add(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
    midnightSeconds += seconds;
    while (midnightSeconds >= 86400.0) {
        midnightSeconds -= 86400.0;
        date.day += 1;  // good enough for tests: no month ends are crossed
    }
}

bool FakeClock::waitForInput(const std::vector<Watched>& fds, std::int64_t timeoutMs) {
    if (anyReady(fds)) return true;
    if (realGraceMs > 0 && !fds.empty() && timeoutMs > 0) {
        // The grace is time the peers had nothing to do: whatever part of it they spent
        // running, or waiting for a processor on a loaded machine, is given again, up to the
        // time only a hung peer takes.
        SystemClock real;
        const auto hungAt = std::chrono::steady_clock::now() + kHungPeer;
        bool runnable = false;
        std::int64_t busy = othersBusyMs(runnable);
        std::int64_t grace = std::min<std::int64_t>(timeoutMs, realGraceMs);
        while (grace > 0) {
            if (real.waitForInput(fds, grace)) return true;
            const std::int64_t nowBusy = othersBusyMs(runnable);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(hungAt - std::chrono::steady_clock::now());
            // A peer that ran, or is about to, may still answer: it gets that time again, or
            // a few milliseconds while it waits for a processor.
            grace = std::min<std::int64_t>(std::max<std::int64_t>(nowBusy - busy, runnable ? 5 : 0), left.count());
            busy = nowBusy;
        }
        // A look under way may have missed what the wait is for; the one after it has not.
        if (const std::optional<std::uint64_t> from = peerLooks ? peerLooks() : std::nullopt) {
            while (peerLooks().value_or(*from + 2) < *from + 2 && std::chrono::steady_clock::now() < hungAt)
                if (real.waitForInput(fds, 1)) return true;
            if (anyReady(fds)) return true;
        }
    }
    if (timeoutMs > 0) {
        const std::int64_t now = monotonicMs();
        std::erase_if(wakes_, [now](std::int64_t at) { return at <= now; });
        for (std::int64_t at : wakes_) timeoutMs = std::min(timeoutMs, at - now);
        ++waits;
        sleepMs(static_cast<int>(timeoutMs));
    }
    return false;
}

void FakeClock::setSecondsSinceMidnight(double s) { midnightSeconds = s; }

}  // namespace q2::test
