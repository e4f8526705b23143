// A serial line whose register sends without end at a set rate of the fake clock's time (a
// line at its baud rate), for traced floods: how many bytes the server received, and how
// many bytes its hex dumps show.
#pragma once

#include <cstdint>
#include <string>

#include "support/pty_pair.h"

namespace q2 {
class CallbackPump;
class SerialControl;
}  // namespace q2

namespace q2::test {

class FakeClock;

class FloodedLine {
public:
    // Feeds the line from `pump` at `bytesPerSecond` of `clock`'s time, in steps of `stepMs`
    // (the clock is asked to stop at each), and throws away what the server writes.
    FloodedLine(FakeClock& clock, CallbackPump& pump, std::int64_t bytesPerSecond, std::int64_t stepMs = 10);
    ~FloodedLine();
    FloodedLine(const FloodedLine&) = delete;
    FloodedLine& operator=(const FloodedLine&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }
    // The flood bytes the line has taken.
    std::int64_t written() const { return written_; }
    // What the server wrote.
    std::int64_t fromServer() const { return fromServer_; }
    // The flood bytes the server has read through `port`: those taken less those still
    // waiting in the line and in the port.
    std::int64_t received(SerialControl& port) const;

private:
    FakeClock& clock_;
    CallbackPump& pump_;
    PtyPair pty_;
    std::int64_t rate_;
    std::int64_t stepMs_;
    std::int64_t start_;
    std::int64_t written_ = 0;
    std::int64_t fromServer_ = 0;
    int poller_ = 0;
};

// The bytes the hex dumps in a log's text show (each dump line holds up to eight codes).
std::int64_t dumpedBytes(const std::string& log);

}  // namespace q2::test
