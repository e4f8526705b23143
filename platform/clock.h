// The one clock every wait and time-out goes through, so that tests can replace it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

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

    // A descriptor a wait wakes on, and what it waits for (POLLIN, POLLOUT).
    struct Watched {
        int fd;
        short events;
    };
    // The one blocking wait: returns true as soon as one of `fds` is ready (or has hung up),
    // false when `timeoutMs` passed first. A fake clock looks once and, with nothing ready,
    // advances by the whole time at once.
    virtual bool waitForInput(const std::vector<Watched>& fds, std::int64_t timeoutMs) = 0;
    // True when waits take real time (the front end may then block in its own event loop).
    virtual bool runsInRealTime() const { return false; }
};

// The real clock of the machine.
class SystemClock : public Clock {
public:
    double secondsSinceMidnight() override;
    std::int64_t monotonicMs() override;
    DateTime now() override;
    void sleepMs(int ms) override;
    bool waitForInput(const std::vector<Watched>& fds, std::int64_t timeoutMs) override;
    bool runsInRealTime() const override { return true; }
};

// Whether one of `fds` is ready now, without waiting.
bool anyReady(const std::vector<Clock::Watched>& fds);

}  // namespace q2
