// The line every serial register simulator stands on: a pseudo-terminal whose slave side
// the driver opens as its port, the simulator reading and writing the master side. The
// simulator polls it from the test's own thread (a poller on the test's event pump) or, for
// a driver in another process, from a thread of its own started here.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace q2::test {

class SerialPty {
public:
    SerialPty();
    ~SerialPty();
    SerialPty(const SerialPty&) = delete;
    SerialPty& operator=(const SerialPty&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Everything the driver has written so far.
    std::string readAll();
    // Writes the bytes to the driver's port at once.
    void write(const std::string& bytes);

    // Calls `poll` from a thread of its own, at once when the driver writes and at least
    // every `every`, until stopThread() or `limit`. The thread ends when `poll` throws.
    void runOnThread(std::function<void()> poll, std::chrono::milliseconds every, std::chrono::seconds limit);
    void stopThread();
    // Runs `f` between two polls of the thread.
    template <class F>
    auto paused(F&& f) {
        std::lock_guard<std::mutex> lock(threadMutex_);
        return f();
    }

    // The bytes cut in `pieces` pieces of (nearly) equal size, for answers sent one per poll.
    static std::vector<std::string> cut(const std::string& bytes, int pieces);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::mutex threadMutex_;
    std::atomic<bool> stopThread_{false};
    std::thread thread_;
};

}  // namespace q2::test
