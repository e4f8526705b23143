// The one clock every wait and time-out goes through, so that tests can replace it.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace q2 {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since local midnight, 0 <= value < 86400, with fractions of a second.
    virtual double secondsSinceMidnight() = 0;
    // Milliseconds on a clock that never jumps; only differences mean something.
    virtual std::int64_t monotonicMs() = 0;
    // Local calendar date and time.
    virtual DateTime now() = 0;
    // Sleeps (or, for a fake clock, advances) the given milliseconds.
    virtual void sleepMs(int ms) = 0;
};

// The real clock of the machine.
class SystemClock : public Clock {
public:
    double secondsSinceMidnight() override;
    std::int64_t monotonicMs() override;
    DateTime now() override;
    void sleepMs(int ms) override;
};

}  // namespace q2
