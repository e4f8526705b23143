/*
 * Keeps a pseudo-terminal fed at a steady rate of fake time and measures how much of it was read
 * and logged. A poller on the pump drains the server's output, writes what has fallen due and
 * books the clock's next stop. Later counts rest on the running total of bytes the pty accepted.
 */
#include "support/flooded_line.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <string_view>

#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "support/fake_clock.h"

namespace q2::test {

FloodedLine::FloodedLine(FakeClock& clock, CallbackPump& pump, std::int64_t bytesPerSecond, std::int64_t stepMs)
    : clock_(clock), pump_(pump), rate_(bytesPerSecond), stepMs_(stepMs), start_(clock.monotonicMs()) {
    poller_ = pump_.add([this] {
        fromServer_ += static_cast<std::int64_t>(pty_.readAvailable().size());
        const std::int64_t now = clock_.monotonicMs();
        // Reckoned from the start, so rounding never adds up: at 11520 bytes a second, 10 ms gives
        // 115 and 50 ms gives 576, not 575.
        std::int64_t due = (now - start_) * rate_ / 1000 - written_;
        static const std::string chunk(4096, '0');
        while (due > 0) {
            const std::size_t n = pty_.writeSome(chunk.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(due, 4096))));
            // A full pty takes nothing; the shortfall stays in `due` at the next poll.
            if (n == 0) break;
            written_ += static_cast<std::int64_t>(n);
            due -= static_cast<std::int64_t>(n);
        }
        clock_.wakeAt(now + stepMs_);
    });
}

// The poller captures `this`, so it must leave the pump first.
FloodedLine::~FloodedLine() { pump_.remove(poller_); }

std::int64_t FloodedLine::received(SerialControl& port) const {
    int inLine = 0;
    // With the port closed, inLine stays 0.
    if (port.descriptor() >= 0) ::ioctl(port.descriptor(), FIONREAD, &inLine);
    return written_ - inLine - port.ByteInAttesa();
}

std::int64_t dumpedBytes(const std::string& log) {
    // A dump line: eight columns of two hex digits and a blank, a blank, then the arrow.
    constexpr std::size_t kHex = 24;
    std::int64_t bytes = 0;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos) end = log.size();
        const std::string_view line(log.data() + at, end - at);
        at = end + 2;
        std::size_t arrow = line.find(" --> ");
        if (arrow == std::string_view::npos) arrow = line.find(" <-- ");
        if (arrow == std::string_view::npos || arrow < kHex) continue;
        // Counted back from the arrow, so a prefix does no harm; two codes fill offsets 0 and 3
        // and count 2.
        const std::string_view hex = line.substr(arrow - kHex, kHex);
        for (std::size_t i = 0; i < kHex; i += 3)
            if (hex[i] != ' ') ++bytes;
    }
    return bytes;
}

}  // namespace q2::test
