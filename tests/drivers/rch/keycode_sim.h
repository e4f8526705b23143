// An RCH key-code register (models 4 and 18) for the tests, on the master side of a
// pseudo-terminal: it reads the select, poll, data and handshake bytes of the select/poll
// line in 7 bits (as the register answers in them), checks each frame's BCC, records the exchanges and answers by kind of step:
//   - a select with a function code: ACK (the test select "000": its status block);
//   - a poll: the status block, status "A";
//   - our ACK after a status block: EOT;
//   - a data frame: ACK when its BCC is right, NAK otherwise.
// A script replaces the answer of the next steps of one kind with any bytes (NAK, silence,
// two ACKs, another status, more than 30 characters, bytes with the high bit set), cut in
// pieces when asked; pieces go out one per poll of the simulator.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_pump.h"
#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2::test {

class KeycodeEngine {
public:
    KeycodeEngine() { faults.gives({Fault::Refuse}); }
    enum class Step { Select, TestSelect, Poll, StatusAck, Data };

    struct Reply {
        std::string bytes;  // "" is silence
        int pieces = 1;
        Reply& inPieces(int n) { pieces = n; return *this; }
    };
    // A status block with this status character.
    static std::string statusBlock(char status);
    static Reply ack();
    static Reply nak();
    static Reply eot();
    static Reply silence();
    static Reply status(char s);
    static Reply raw(std::string bytes);

    // Answers the next `times` steps of this kind with `reply` (-1: every one from now on).
    void on(Step step, Reply reply, int times = 1);
    void clearScripts() { scripts_.clear(); }

    // "<function>" for each select answered with ACK, followed by " <text>" once its data
    // frame was acknowledged: "100 u1066", "110 rPANE...", "001". A select whose data frame
    // was not acknowledged is left out.
    std::vector<std::string> commands() const;
    // The last command's select was taken and nothing but its status exchange has come after
    // it yet: its data frame may still be on its way, so its text is not known.
    bool awaitingData() const;
    // Every step in order: "select 100", "test", "poll", "ack", "eot", "data u1066",
    // "bad bcc <bytes>", "junk <hex>".
    std::vector<std::string> events;
    void clearRecord();

    // Takes bytes from the driver; returns the pieces to send back, in order.
    std::vector<std::string> feed(const std::string& bytes);

    // A register busy over each command: the poll after a command's select is answered with
    // the busy status "C" this many times (the link selects it again after each) before the
    // usual status (quilmera2-sim --busy N). Such a select shows in commands() as
    // "<function> (busy)".
    int busyPolls = 0;
    // A register that refuses each select and each poll (NAK) this many times before it takes
    // it, every time it comes: the link tries each up to three times, and a busy command is
    // selected and polled again after each busy status (quilmera2-sim --nak N).
    int naksFirst = 0;

    // Spoils the answer to a chosen step, matched on its name ("select 110", "data u1001").
    AnswerFault faults;
    // Shapes every answer through `faults`; a transport ends its poll through it.
    FaultTail tail{faults};

private:
    struct Script {
        Step step;
        Reply reply;
        int times;
    };
    struct Command {
        std::string function;
        std::string text;
        bool data = false;
        bool busy = false;  // its status was busy: the register did not take it
    };
    Reply pick(Step step, Reply deflt);
    // Sends `reply` to `command` ("select 100", "poll", "ack", "data <text>", "test") as the
    // fault switch lets it go.
    void answer(const std::string& command, const Reply& reply, std::vector<std::string>& out);
    // Takes one whole token from the front of rx_; false when more bytes are needed.
    bool takeOne(std::vector<std::string>& out);

    std::string rx_;
    std::deque<Script> scripts_;
    std::vector<Command> commands_;
    bool afterStatus_ = false;  // a status block went out: an ACK answers it
    bool afterData_ = false;    // a data frame was acknowledged: a lone EOT ends it
    int busyLeft_ = 0;          // busy statuses still to give the current command
    bool busyGiven_ = false;    // the last status was busy: the next select is the same command
    int selectNaks_ = 0;        // NAKs given to the select now coming (naksFirst)
    int pollNaks_ = 0;          // NAKs given to the poll now coming (naksFirst)
};

// On a pty: poll() runs on the test's pump, or from a thread of its own (runOnThread).
class KeycodePtySim {
public:
    explicit KeycodePtySim(CallbackPump& pump);
    ~KeycodePtySim();
    KeycodePtySim(const KeycodePtySim&) = delete;
    KeycodePtySim& operator=(const KeycodePtySim&) = delete;

    const std::string& slavePath() const { return line_.slavePath(); }
    KeycodeEngine engine;

    void poll();
    // Bytes that come from the register unasked.
    void inject(const std::string& bytes) { line_.write(bytes); }
    void runOnThread(std::chrono::seconds limit = std::chrono::seconds(120));
    void stopThread() { thread_.stop(); }
    template <class F>
    auto paused(F&& f) {
        return thread_.paused(std::forward<F>(f));
    }

private:
    PtyPair line_;
    CallbackPump& pump_;
    int pollerId_ = 0;
    std::deque<std::string> out_;
    PollThread thread_;  // declared last: it stops before the rest goes
};

}  // namespace q2::test
