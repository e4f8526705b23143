#include "support/fake_clock.h"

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
    monotonic += static_cast<std::int64_t>(std::llround(seconds * 1000.0));
    midnightSeconds += seconds;
    while (midnightSeconds >= 86400.0) {
        midnightSeconds -= 86400.0;
        date.day += 1;  // good enough for tests: no month ends are crossed
    }
}

void FakeClock::setSecondsSinceMidnight(double s) { midnightSeconds = s; }

}  // namespace q2::test
