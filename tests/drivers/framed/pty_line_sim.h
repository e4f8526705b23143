// The register's end of a serial line for the framed-protocol simulators: the shared
// pseudo-terminal pair, polled from the test's own thread (registered on the test's event
// pump) or from a thread of its own for a driver in another process (runOnThread).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2::test {

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }

    // Everything the driver has written since the last read.
    std::string read() { return pty_.readAvailable(); }
    void write(const std::string& bytes) { pty_.write(bytes); }
    // What the pty takes now, without waiting (a flood); how many bytes it took.
    std::size_t writeSome(const std::string& bytes) { return pty_.writeSome(bytes); }
    // The line is pulled: the driver's next read finds the device hung up.
    void hangUp() { pty_.hangUp(); }
    bool hungUp() const { return pty_.hungUp(); }
    // The line as the fault switch's tail writes to it and pulls it.
    FaultLine faultLine() { return ptyLine(pty_); }

    // Calls `poll` from a thread of its own, at once when the driver writes and at least
    // every `every`, until stopThread(), the line's end or `limit`.
    void runOnThread(std::function<void()> poll, std::chrono::milliseconds every = std::chrono::milliseconds(2),
                     std::chrono::seconds limit = std::chrono::seconds(120));
    void stopThread();
    // Runs `f` between two polls of the thread.
    template <class F>
    auto paused(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

private:
    PtyPair pty_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace q2::test
