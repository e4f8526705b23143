#include "support/fake_clock.h"

#include <algorithm>
#include <cmath>

namespace q2::test {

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
        SystemClock real;
        if (real.waitForInput(fds, std::min<std::int64_t>(timeoutMs, realGraceMs))) return true;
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
