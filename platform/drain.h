// Clearing a line before a command goes out: what an earlier exchange left there (a late
// answer, the tail of a slow one, noise) is taken and thrown away, so that it is never read
// as the answer to the new command. Every link that clears its line drains through here, on
// the serial port and on the TCP socket alike. The drain is bounded: a line that keeps sending stops it at its byte
// cap or its time cap, and the link then goes on (the new command's own answer check fails
// whatever is not its answer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace q2 {

class Clock;
class EventPump;
class SerialControl;

struct DrainLimits {
    std::size_t maxBytes = 4096;  // the most thrown away
    // How long the line must stay silent after the last byte for the drain to end; 0 takes
    // only what has come already and never waits.
    std::int32_t quietMs = 0;
    // The longest the drain may last, 0 for no time cap (then the byte cap alone bounds a
    // drain that does not wait).
    std::int32_t maxMs = 1000;
};

struct Drained {
    std::string bytes;       // what was thrown away (its first maxBytes), for the trace
    std::size_t count = 0;   // how many bytes were thrown away
    bool capped = false;     // a cap ended it while the line was still sending
};

// What a drain reads: `take` hands out what has come without waiting ("" for nothing);
// `waitUntil` blocks on the platform's one wait until more may have come or the deadline
// (monotonic milliseconds of `clock`) passes.
struct DrainSource {
    std::function<std::string()> take;
    std::function<void(std::int64_t deadlineMs)> waitUntil;
    Clock& clock;
};
Drained drain(const DrainSource& source, const DrainLimits& limits);

// The serial port, waiting on `pump` (whose input poller moves the port's bytes); after each
// piece taken the pump delivers its pending events once, without waiting. While the drain
// runs the port's receive handler is held back, so that every byte it meets is thrown away
// here rather than taken by the handler. A lost line raises as Ingresso does.
Drained drain(SerialControl& port, EventPump& pump, Clock& clock, const DrainLimits& limits);

}  // namespace q2
