/*
 * Collects incoming bytes until the line has been quiet for a set time, or a byte or time cap ends
 * the wait. The general loop sees only a source's take, wait and clock; the serial overload builds
 * these from a port and an event pump.
 */
#include "platform/drain.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2 {

Drained drain(const DrainSource& source, const DrainLimits& limits) {
    Drained out;
    const std::int64_t start = source.clock.monotonicMs();
    const bool timeCapped = limits.maxMs > 0;
    const std::int64_t end = start + limits.maxMs;
    std::int64_t lastByte = start;
    for (;;) {
        const std::string piece = source.take();
        const std::int64_t now = source.clock.monotonicMs();
        if (!piece.empty()) {
            // With maxBytes 10, 8 bytes held and a piece of 5, bytes stops at 10 but count reaches
            // 13, and the result is capped.
            if (out.bytes.size() < limits.maxBytes)
                out.bytes += piece.substr(0, limits.maxBytes - out.bytes.size());
            out.count += piece.size();
            lastByte = now;
            if (out.count >= limits.maxBytes || (timeCapped && now >= end)) {
                out.capped = true;
                return out;
            }
            continue;
        }
        // Tested before the time cap, so a line already quiet at the deadline is not reported as
        // capped.
        if (limits.quietMs <= 0 || now >= lastByte + limits.quietMs) return out;
        if (timeCapped && now >= end) {
            out.capped = true;
            return out;
        }
        const std::int64_t quiet = lastByte + limits.quietMs;
        // Quiet due at 1030 with the cap at 1000 waits until 1000.
        source.waitUntil(timeCapped ? std::min(quiet, end) : quiet);
    }
}

Drained drain(SerialControl& port, EventPump& pump, Clock& clock, const DrainLimits& limits) {
    // The destructor restores the handler on every exit, exceptions included, overwriting one set
    // meanwhile.
    struct HeldHandler {
        SerialControl& port;
        std::function<void()> handler;
        explicit HeldHandler(SerialControl& p) : port(p), handler(std::exchange(p.OnComm, nullptr)) {}
        ~HeldHandler() { port.OnComm = std::move(handler); }
    } held(port);
    // After each piece the front end's pending events are delivered (no wait), so that what
    // its input poller moves meanwhile is looked at before the line counts as clear.
    const DrainSource source{[&port, &pump] {
                                 std::string piece = port.Ingresso();
                                 if (!piece.empty()) pump.doEvents();
                                 return piece;
                             },
                             [&pump, &clock](std::int64_t deadline) { pump.waitUntil(clock, deadline); }, clock};
    return drain(source, limits);
}

}  // namespace q2
