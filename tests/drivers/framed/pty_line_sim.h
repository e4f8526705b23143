// The register's end of a serial line for the framed-protocol simulators: the master side
// of a raw pseudo-terminal whose slave side the driver opens as its port. Reads take
// everything the driver wrote; writes are flushed through to the slave at once, so with a
// fake clock nothing depends on real time.
//
// A simulator polls it from the test's own thread (registered on the test's event pump),
// or from a thread of its own for a driver in another process (runOnThread).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace q2::test {

class PtyLine {
public:
    PtyLine();
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Everything the driver has written since the last read.
    std::string read();
    void write(const std::string& bytes);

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
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace q2::test
