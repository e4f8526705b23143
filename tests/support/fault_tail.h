// The end of every simulator's poll under the fault switch, written once: the line closed
// once a spoiled answer that closes it has gone out, else the late answer that has fallen
// due and as much of a flood as the line takes now. A simulator shapes its answers through
// its tail, so that a late answer falls due on the clock the tail keeps: the bench's fake
// clock for a driver tested on it, the real one otherwise.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "support/answer_fault.h"

namespace q2 {
class Clock;
}

namespace q2::test {

class PtyPair;

// How a simulator's end of the line takes bytes.
struct FaultLine {
    std::function<void(const std::string&)> write;            // all of them, now
    std::function<std::size_t(const std::string&)> writeSome;  // what it takes now; how many
    std::function<void()> close;                               // hang up, or close the connection
};
FaultLine ptyLine(PtyPair& pty);
// A connected socket: writes never block (a driver that stopped reading cannot hold the
// simulator); closing shuts it down and closes it, and sets `fd` to -1.
FaultLine socketLine(int& fd);

class FaultTail {
public:
    explicit FaultTail(AnswerFault& faults) : faults_(faults) {}

    // Late answers fall due on `clock` (a bench's fake clock) rather than on the real one.
    void useClock(Clock& clock) { clock_ = &clock; }
    // Late answers fall due on the clock the switch itself keeps (its own useClock()), for a
    // simulator whose tests set the clock on the switch rather than on the tail.
    void useSwitchClock() { switchClock_ = true; }
    AnswerFault::Clock::time_point now() const;

    // What to send in place of `answer` to `command` (the fault switch's shape() on this
    // tail's clock); a spoiled answer that closes the line is kept for finish().
    std::string shape(std::string_view command, const std::string& answer);
    // A spoiled answer asked for the line to be closed and it is not closed yet.
    bool closing() const { return closing_; }
    void forget() { closing_ = false; }

    // The end of a poll. `queueEmpty`: the simulator has sent everything it queued, so the
    // line may be closed now. False when it closed the line: nothing more goes on it.
    bool finish(const FaultLine& line, bool queueEmpty = true);

private:
    AnswerFault& faults_;
    Clock* clock_ = nullptr;
    bool switchClock_ = false;
    bool closing_ = false;
};

}  // namespace q2::test
