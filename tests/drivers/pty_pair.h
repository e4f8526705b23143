// Both sides of a raw pseudo-terminal for a register simulator: the driver opens the slave
// side by its path as its serial port, the simulator reads and writes the master side
// without blocking. Writes are flushed through the pty at once, so the driver's next look
// at its port sees them.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace q2::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Appends everything the driver has written so far.
    void readInto(std::string& rx);
    // Writes all the bytes (throws std::runtime_error when the pty is gone).
    void write(const std::string& bytes);
    // Waits at most `ms` for the driver to write.
    void waitForInput(int ms);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Polls a simulator from a thread of its own (for a driver in another process): at once
// when the driver writes and at least every `every`, until stop() or `limit`. A poll that
// throws ends the thread: the line is gone, the driver finds a silent register.
class PollThread {
public:
    ~PollThread() { stop(); }
    void start(std::function<void()> poll, PtyPair& pty, std::chrono::milliseconds every,
               std::chrono::seconds limit);
    void stop();
    // Runs `f` between two polls: to read the record or script answers.
    template <class F>
    auto paused(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

private:
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace q2::test
