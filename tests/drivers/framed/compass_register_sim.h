// A Compass register (model 13) on a pseudo-terminal. It reads each frame ESC "P" text
// checksum ESC "\", checks the checksum, and answers ESC "P#Z", the command's first two
// characters, "0" and ESC "\" in one write; by kind of command (its first two characters)
// it can be scripted to answer with an error digit, a bad header, a wrong echo, other bytes
// (in pieces) or nothing, and to answer late (on the bench's fake clock, which then stops at
// the moment the bytes go out).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "drivers/framed/pty_line_sim.h"
#include "platform/event_pump.h"
#include "support/fake_clock.h"

namespace q2::test {

struct CompassAnswer {
    enum class Kind { Normal, Error, BadHeader, WrongEcho, Silence, Raw } kind = Kind::Normal;
    char digit = '5';  // Error
    std::string raw;   // Raw
    int pieces = 1;
    // The answer goes out this long after its command came (timeOn() names the clock).
    std::int64_t delayMs = 0;
    // Then these bytes, each that long after the command came.
    std::vector<std::pair<std::int64_t, std::string>> later;

    CompassAnswer& after(std::int64_t ms) {
        delayMs = ms;
        return *this;
    }
    CompassAnswer& thenAt(std::int64_t ms, std::string bytes) {
        later.emplace_back(ms, std::move(bytes));
        return *this;
    }

    static CompassAnswer of(Kind k) {
        CompassAnswer a;
        a.kind = k;
        return a;
    }
    static CompassAnswer bytes(std::string b, int pieces = 1) {
        CompassAnswer a;
        a.kind = Kind::Raw;
        a.raw = std::move(b);
        a.pieces = pieces;
        return a;
    }
};

class CompassRegisterSim {
public:
    explicit CompassRegisterSim(CallbackPump* pump);
    ~CompassRegisterSim();
    CompassRegisterSim(const CompassRegisterSim&) = delete;
    CompassRegisterSim& operator=(const CompassRegisterSim&) = delete;

    const std::string& slavePath() const { return line_.slavePath(); }

    // How to answer the next `times` commands of a kind (their first two characters; the
    // whole text for a one-character probe).
    void on(const std::string& kind, CompassAnswer answer, int times = 1);
    // The clock a late answer is timed on; it stops its waits when the answer falls due.
    void timeOn(test::FakeClock& clock) { clock_ = &clock; }

    struct Frame {
        std::string text;
        bool ok = false;  // the checksum matched
    };
    std::vector<Frame> frames;
    std::vector<std::string> commands() const;
    void clearRecord() { frames.clear(); }

    void poll();
    // Polls from a thread of its own until stopThread() or `limit`.
    void runOnThread(std::chrono::seconds limit = std::chrono::seconds(120)) {
        line_.runOnThread([this] { poll(); }, std::chrono::milliseconds(2), limit);
    }
    void stopThread() { line_.stopThread(); }
    template <class F>
    auto paused(F&& f) {
        return line_.paused(std::forward<F>(f));
    }

    // Spoils the answer to a chosen command.
    AnswerFault faults;
    // Shapes every answer through `faults`; the bench points it at its clock.
    FaultTail tail{faults};

private:
    void onFrame(const std::string& text, const std::string& sum);

    PtyLine line_;
    CallbackPump* pump_;
    int pollerId_ = 0;
    std::string rx_;
    std::deque<std::string> out_;
    test::FakeClock* clock_ = nullptr;
    std::multimap<std::int64_t, std::string> timed_;  // bytes to send, by when they fall due
    std::map<std::string, std::deque<std::pair<CompassAnswer, int>>> scripts_;
};

}  // namespace q2::test
