/*
 * Plays a register on the far end of a pty that answers typed bytes with flow control alone. A
 * poll reads what has arrived, stamps those bytes with one clock time, rebuilds the lines and lets
 * the pacing queue an answer to each byte. The queue then gives up at most one entry per poll, so
 * busy and ready leave in separate writes unless they were queued as one.
 */
#include "drivers/keyboard/sarema_sim.h"

namespace q2::test {

SaremaSim::SaremaSim(CallbackPump& pump, Clock* clock) : pump_(pump), clock_(clock ? *clock : realClock_) {
    pollerId_ = pump_.add([this] { poll(); });
}

SaremaSim::~SaremaSim() {
    stopThread();
    pump_.remove(pollerId_);
}

void SaremaSim::pace(Pacing pacing, char busy, char ready) {
    pacing_ = pacing;
    busy_ = busy;
    ready_ = ready;
    // Any scripted stall is dropped here, so stallAfter() has to come after pace().
    stalled_ = false;
    stallIn_ = 0;
    readyDueMs_ = -1;
}

void SaremaSim::readyLate(std::chrono::milliseconds late, char busy, char ready) {
    pace(Pacing::BusyThenReadyLate, busy, ready);
    lateMs_ = late.count();
}

void SaremaSim::stallAfter(std::size_t n, char busy) {
    stallIn_ = n;
    busy_ = busy;
    stalled_ = false;
}

void SaremaSim::inject(const std::string& bytes) { pty_.write(bytes); }

void SaremaSim::clearRecord() {
    arrivals.clear();
    lines.clear();
}

void SaremaSim::poll() {
    const std::string bytes = pty_.readAvailable();
    const std::int64_t now = clock_.monotonicMs();
    for (char c : bytes) {
        arrivals.push_back({c, now});
        rx_ += c;
        if (rx_.ends_with("\r\n")) {
            lines.push_back(rx_.substr(0, rx_.size() - 2));
            rx_.clear();
        }
        answer();
    }
    // The late ready waits until the queue is empty, so it cannot overtake the busy that belongs
    // to it.
    if (!out_.empty()) {
        pty_.write(out_.front());
        out_.pop_front();
    } else if (readyDueMs_ >= 0 && clock_.monotonicMs() >= readyDueMs_) {
        readyDueMs_ = -1;
        pty_.write(std::string(1, ready_));
    }
}

void SaremaSim::answer() {
    if (stalled_) return;
    // The byte that brings the counter to 0 is itself answered with busy: after stallAfter(1) that
    // is the very next one.
    if (stallIn_ > 0 && --stallIn_ == 0) {
        stalled_ = true;
        out_.push_back(std::string(1, busy_));
        return;
    }
    switch (pacing_) {
        case Pacing::Silent: return;
        case Pacing::BusyThenReady:
            out_.push_back(std::string(1, busy_));
            out_.push_back(std::string(1, ready_));
            return;
        case Pacing::BusyAndReadyAtOnce: out_.push_back(std::string{busy_, ready_}); return;
        case Pacing::BusyThenReadyLate:
            out_.push_back(std::string(1, busy_));
            readyDueMs_ = clock_.monotonicMs() + lateMs_;
            return;
    }
}

void SaremaSim::runOnThread(std::chrono::seconds limit) {
    stopThread();
    // The test's pump no longer polls: the thread alone touches the line.
    pump_.remove(pollerId_);
    pollerId_ = 0;
    thread_.start([this] { poll(); }, pty_, std::chrono::milliseconds(1), limit);
}

void SaremaSim::stopThread() { thread_.stop(); }

}  // namespace q2::test
