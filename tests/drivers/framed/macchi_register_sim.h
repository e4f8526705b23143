// An Italiana Macchi register (model 23) on a pseudo-terminal. It checks each frame's
// number (none for "F", else one more each frame, "F" frames counted) and XOR checksum,
// answers "F" and every command with ACK, and "G" with ACK then a data frame carrying the
// serial number at characters 7-12 of its text; by command (its first character) it can be
// scripted to answer NAK, CR, LF and a byte, LF alone, other bytes, or nothing.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "drivers/framed/pty_line_sim.h"
#include "platform/event_pump.h"

namespace q2::test {

class MacchiRegisterSim {
public:
    explicit MacchiRegisterSim(CallbackPump* pump);
    ~MacchiRegisterSim();
    MacchiRegisterSim(const MacchiRegisterSim&) = delete;
    MacchiRegisterSim& operator=(const MacchiRegisterSim&) = delete;

    const std::string& slavePath() const { return line_.slavePath(); }

    // The bytes that answer the next `times` commands beginning with `first` ("" = silence).
    void on(const std::string& first, std::string bytes, int times = 1);

    std::string serial = "123456";

    struct Frame {
        std::string raw;
        std::string text;
        bool ok = false;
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
    void onFrame(const std::string& raw);

    PtyLine line_;
    CallbackPump* pump_;
    int pollerId_ = 0;
    std::string rx_;
    std::deque<std::string> out_;
    std::map<std::string, std::deque<std::pair<std::string, int>>> scripts_;
    int counter_ = 0;
};

}  // namespace q2::test
