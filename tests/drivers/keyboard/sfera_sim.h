// A SFERA register on the master side of a pseudo-terminal, for the tests of the SFERA
// driver. The driver's port is the slave side ([PORTS] COM<n> of QUILMERA2.INI at
// slavePath()).
//
// It cuts the driver's bytes into frames (STX, length byte, command and data, ETX, BCC),
// checks the length byte and the BCC (a bad frame is counted and answered with NAK),
// records each good frame as its command and data, and answers it as scripted for its
// command and the first bytes of its data, else: ACK to "K" and "!P", ACK and a data frame
// with the serial number to "|". An answer is a list of pieces written one per poll, each
// no sooner than its delay after the frame came; an empty list is silence. ACK bytes the
// driver sends outside a frame are counted. It runs in the test's own thread (its poll()
// is registered on the test's event pump, on the test's clock); for a driver in another
// process runOnThread() polls from a thread of its own on real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_pump.h"
#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2 {
class Clock;
}

namespace q2::test {

// A "K" frame (command and data) of these key codes, as SferaSim::frames records it.
std::string keyFrame(std::initializer_list<int> codes);
// A "!P" frame: the text, NUL up to `width`, the line's tail.
std::string printFrame(const std::string& text, std::size_t width);

class SferaSim {
public:
    // Spoils the answer to a frame chosen by its text (the unspoiled default answers only);
    // an echo hands every byte the driver writes back from the chosen frame on (its ACKs
    // too), ahead of the answer, scripted or not, silence included.
    AnswerFault faults;
    // Shapes the default answers through `faults`, on the simulator's clock.
    FaultTail tail{faults};
    struct Piece {
        std::string bytes;
        std::int64_t afterMs = 0;  // after the frame came
    };

    // `clock`: the time the delays count on (the test's fake clock); real time when null.
    explicit SferaSim(CallbackPump& pump, Clock* clock = nullptr);
    ~SferaSim();
    SferaSim(const SferaSim&) = delete;
    SferaSim& operator=(const SferaSim&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }

    // How to answer the next `times` frames whose command and data begin with `prefix`
    // (-1: all of them); the longest prefix scripted wins, scripts of one prefix queue up.
    void on(const std::string& prefix, std::vector<Piece> pieces, int times = -1);
    void on(const std::string& prefix, const std::string& answer, int times = -1) {
        on(prefix, std::vector<Piece>{{answer, 0}}, times);
    }
    void clearScripts() { scripts_.clear(); }

    // STX, data, ETX and BCC, as the register sends its data back.
    static std::string dataFrame(const std::string& data);

    std::string serialNumber = "99SFA1234567";  // the data of the answer to "|"
    // Every frame refused (NAK) on its first `naksFirst` sends, each NAK an answer of its own
    // (late where the fault switch says so): the frames that follow a refused one are its
    // sends again, up to the one answered.
    int naksFirst = 0;
    std::vector<std::string> frames;          // every good frame: command and data
    int badFrames = 0;                         // frames whose length byte or BCC was wrong
    int acks = 0;                              // ACK bytes received outside frames
    void clearRecord() {
        frames.clear();
        badFrames = acks = 0;
    }

    void poll();
    void runOnThread(std::chrono::seconds limit = std::chrono::seconds(120));
    void stopThread();
    template <class F>
    auto paused(F&& f) {
        return thread_.paused(std::forward<F>(f));
    }

private:
    struct Script {
        std::vector<Piece> pieces;
        int times;
    };
    struct Due {
        std::string bytes;
        std::int64_t atMs;
    };
    std::int64_t nowMs() const;
    void receive();
    void answer(const std::string& frame);
    int refused_ = 0;  // NAKs given to the frame now being sent again

    CallbackPump& pump_;
    Clock* clock_;
    int pollerId_ = 0;
    PtyPair pty_;
    std::string rx_;
    std::deque<Due> out_;
    std::map<std::string, std::deque<Script>> scripts_;
    PollThread thread_;  // declared last: it stops before the rest goes
};

}  // namespace q2::test
