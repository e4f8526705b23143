// A Fasy register (model 12) on a pseudo-terminal. It checks each frame's length byte,
// sequence byte (one more per command, the same on a repeat), "!" and block check, and
// answers ACK; by command text it can be scripted to answer NAK (a number of times), CAN,
// BEL or SYN ahead of its answer, ACK and then BEL for ever, a message EOT ... ETX (whole or in two
// pieces) or one whose ETX never comes, or nothing. "%S%" is answered with a message
// holding its last subtotal between colons. It counts the ACKs the driver sends back.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "drivers/framed/pty_line_sim.h"
#include "platform/event_pump.h"

namespace q2::test {

struct FasyAnswer {
    enum class Kind { Ack, Nak, Can, Message, EndlessMessage, Silence, EndlessBel } kind = Kind::Ack;
    int naks = 0;             // NAKs before the answer
    std::string hold;         // BEL/SYN bytes ahead of the answer, one per poll
    std::string message;      // Message: its text between EOT and ETX
    int pieces = 1;           // Message: in this many pieces

    static FasyAnswer of(Kind k) {
        FasyAnswer a;
        a.kind = k;
        return a;
    }
    static FasyAnswer messageOf(std::string text, int pieces = 1) {
        FasyAnswer a = of(Kind::Message);
        a.message = std::move(text);
        a.pieces = pieces;
        return a;
    }
};

class FasyRegisterSim {
public:
    explicit FasyRegisterSim(CallbackPump* pump);
    ~FasyRegisterSim();
    FasyRegisterSim(const FasyRegisterSim&) = delete;
    FasyRegisterSim& operator=(const FasyRegisterSim&) = delete;

    const std::string& slavePath() const { return line_.slavePath(); }

    // How to answer the next `times` commands with this text ("" for any text).
    void on(const std::string& text, FasyAnswer answer, int times = 1);

    std::string lastSubtotal = "1234";  // "%S%": ":<this>:"
    // Every command refused (NAK) on its first `naksFirst` tries, each NAK an answer of its own
    // (late where the fault switch says so), the frame sent again taken as the same command.
    int naksFirst = 0;

    struct Frame {
        std::string raw;
        std::string text;
        unsigned char sequence = 0;
        bool ok = false;  // length, "!", block check and sequence as expected
    };
    std::vector<Frame> frames;
    int acks = 0;
    std::vector<std::string> commands() const;
    void clearRecord() {
        frames.clear();
        acks = 0;
    }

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
    std::map<std::string, std::deque<std::pair<FasyAnswer, int>>> scripts_;
    bool endlessBel_ = false;
    int lastSequence_ = -1;
    std::string lastRaw_;
    FasyAnswer current_;
    int naksLeft_ = 0;
};

}  // namespace q2::test
