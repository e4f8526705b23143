/*
 * Runs a poll callback on a background thread until stopped or timed out; destruction joins it
 * before the pty goes away.
 */
#include "drivers/framed/pty_line_sim.h"

namespace q2::test {

PtyLine::~PtyLine() { stopThread(); }

void PtyLine::runOnThread(std::function<void()> poll, std::chrono::milliseconds every, std::chrono::seconds limit) {
    stop_ = false;
    thread_ = std::thread([this, poll = std::move(poll), every, limit] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pty_.waitForInput(static_cast<int>(every.count()));
            // Locked only after the wait, so paused() waits out a running poll, not an idle line.
            std::lock_guard<std::mutex> lock(mutex_);
            poll();
        }
    });
}

void PtyLine::stopThread() {
    stop_ = true;
    // Not joinable when never started or already stopped.
    if (thread_.joinable()) thread_.join();
}

}  // namespace q2::test
