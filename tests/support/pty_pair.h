// The pseudo-terminal of a serial register simulator: the driver opens the slave side by its
// path, raw, as a serial port; the simulator reads and writes the master side, without blocking.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace q2::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    // Everything the driver has written so far.
    std::string readAvailable();
    // The same, appended to `rx`.
    void readInto(std::string& rx) { rx += readAvailable(); }
    // Waits at most `ms` for the driver to write.
    void waitForInput(int ms);
    // Writes all the bytes and makes the pty deliver them at once, so that the driver's next
    // look sees them; throws when the line is gone.
    void write(const std::string& bytes);
    // Writes what the pty takes now, without waiting; how many bytes it took.
    std::size_t writeSome(const std::string& bytes);
    // The line is pulled: both ends of the simulator close, so the driver's next read or
    // wait finds the device hung up. Nothing is read or written after it.
    void hangUp();
    bool hungUp() const { return master_ < 0; }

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

// The bytes cut into `pieces` pieces of (nearly) equal size, in order; none for no bytes.
std::vector<std::string> piecesOf(const std::string& bytes, int pieces);

}  // namespace q2::test
