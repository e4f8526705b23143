#include "platform/clock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace q2 {

namespace {

struct LocalNow {
    std::tm tm{};
    long nanoseconds = 0;
};

LocalNow localNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalNow n;
    localtime_r(&ts.tv_sec, &n.tm);
    n.nanoseconds = ts.tv_nsec;
    return n;
}

}  // namespace

double SystemClock::secondsSinceMidnight() {
    const LocalNow n = localNow();
    // A leap second (tm_sec 60) must not push the value to 86400.
    const int second = n.tm.tm_sec > 59 ? 59 : n.tm.tm_sec;
    return n.tm.tm_hour * 3600.0 + n.tm.tm_min * 60.0 + second + n.nanoseconds / 1e9;
}

std::int64_t SystemClock::monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

DateTime SystemClock::now() {
    const LocalNow n = localNow();
    return DateTime{n.tm.tm_year + 1900, n.tm.tm_mon + 1, n.tm.tm_mday,
                    n.tm.tm_hour,        n.tm.tm_min,     n.tm.tm_sec > 59 ? 59 : n.tm.tm_sec};
}

void SystemClock::sleepMs(int ms) {
    if (ms <= 0) return;
    timespec left{ms / 1000, (ms % 1000) * 1'000'000L};
    // A signal cuts the sleep short; sleep the rest so callers get the wait they asked for.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

namespace {

std::vector<pollfd> pollSet(const std::vector<Clock::Watched>& fds) {
    std::vector<pollfd> set;
    set.reserve(fds.size());
    for (const Clock::Watched& w : fds)
        if (w.fd >= 0) set.push_back(pollfd{w.fd, w.events, 0});
    return set;
}

// One poll; true when a descriptor is ready. A signal ends the wait early as if input had
// come, so that its handler's self-pipe is looked at at once.
bool pollOnce(std::vector<pollfd>& set, int timeoutMs) {
    const int n = ::poll(set.data(), set.size(), timeoutMs);
    return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

bool anyReady(const std::vector<Clock::Watched>& fds) {
    std::vector<pollfd> set = pollSet(fds);
    return !set.empty() && pollOnce(set, 0);
}

bool SystemClock::waitForInput(const std::vector<Watched>& fds, std::int64_t timeoutMs) {
    if (timeoutMs <= 0) return anyReady(fds);
    std::vector<pollfd> set = pollSet(fds);
    const std::int64_t end = monotonicMs() + timeoutMs;
    for (;;) {
        const std::int64_t left = end - monotonicMs();
        if (left <= 0) return false;
        // poll counts in whole milliseconds of an int; a longer wait goes round again.
        const int step = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
        if (set.empty()) {
            sleepMs(step);
            continue;
        }
        if (pollOnce(set, step)) return true;
    }
}

}  // namespace q2
