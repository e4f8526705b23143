#include "platform/clock.h"

#include <cerrno>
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

}  // namespace q2
