// A register of the ENQ-polled frame link (models 7 and 14) on a pseudo-terminal.
//
// On each ENQ it sends a message ending in EOT that carries its message number (third
// character) and its status (fourth); it reads the driver's frame to EOT and checks ETX, LEN,
// NUM (the number of its last message) and the 12-bit sum: it takes one frame a message, and
// the status of its next message says whether it took one (the status 'E' when it did not).
// It numbers its messages one up from 0x31 to 0x7E and then from 0x31 again, or otherwise
// (firstNumber, numberStep, lastNumber, skipNumbers). How it answers the next ENQs can be
// scripted: the message in pieces (one per poll), fillers ahead of it, a message too short to
// carry a number first, a message sent twice, an earlier message ahead of it, the message
// late, its status byte spoiled on the line, the ENQ lost, or the register switched off and on
// as the ENQ comes; and it can be switched off and on between ENQs (restart()). The message
// that follows a frame is the register's answer to that frame's command: `faults` spoils it.
// Delays run on the bench's fake clock (timeOn(), which then stops its waits when a message
// falls due) or on the real one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "drivers/framed/pty_line_sim.h"
#include "platform/event_pump.h"
#include "support/fake_clock.h"

namespace q2::test {

struct EnqAnswer {
    enum class Kind { Message, Silence } kind = Kind::Message;
    int pieces = 1;
    std::string fillers;      // SYN/BEL bytes ahead of the message
    bool shortFirst = false;  // a lone EOT before the message
    // The register's last message sent twice: a copy of the message before ahead of the new
    // one, or a copy of the new one right behind it.
    bool copyFirst = false;
    bool copyBehind = false;
    // The message goes out this long after the ENQ (with a copy or an older message ahead of
    // it: they go at once); a copy behind it this long after it.
    int delayMs = 0;
    int copyBehindMs = 0;
    // Ahead of the delayed message: the message before the last, rather than the last.
    bool olderFirst = false;
    // The message's status byte reads this on the line (0: as the register sent it).
    char spoiledStatus = 0;
    // The message's number this many steps further than the next one (a number skipped).
    int skip = 0;
    // The register is switched off and on as the ENQ comes: what it held is lost, and it
    // answers with its first message (see restart()).
    bool restarts = false;
    bool restartSameNumber = false;

    // The register sends nothing for this ENQ.
    static EnqAnswer silence() {
        EnqAnswer a;
        a.kind = Kind::Silence;
        return a;
    }
    // The ENQ lost on the line: the register never reads it, and sends nothing.
    static EnqAnswer lostEnq() { return silence(); }
    EnqAnswer& withStatusSpoiledTo(char c) { spoiledStatus = c; return *this; }
    EnqAnswer& skippingNumbers(int n) { skip = n; return *this; }
    EnqAnswer& afterARestart(bool sameNumber) { restarts = true; restartSameNumber = sameNumber; return *this; }
    EnqAnswer& inPieces(int n) { pieces = n; return *this; }
    EnqAnswer& afterFillers(std::string f) { fillers = std::move(f); return *this; }
    EnqAnswer& afterShortMessage() { shortFirst = true; return *this; }
    EnqAnswer& afterCopyOfTheLast() { copyFirst = true; return *this; }
    EnqAnswer& thenACopy() { copyBehind = true; return *this; }
    EnqAnswer& after(int ms) { delayMs = ms; return *this; }
    // A copy of the last message now, the new one `ms` later.
    EnqAnswer& copyAheadBy(int ms) { copyFirst = true; delayMs = ms; return *this; }
    // The message before the last now, the new one `ms` later.
    EnqAnswer& olderAheadBy(int ms) { olderFirst = true; delayMs = ms; return *this; }
    // A copy of the new message `ms` after it.
    EnqAnswer& thenACopyAfter(int ms) { copyBehind = true; copyBehindMs = ms; return *this; }
};

class EnqRegisterSim {
public:
    // `pump`: the test's pump to poll from (nullptr: the caller polls, or runOnThread).
    explicit EnqRegisterSim(CallbackPump* pump);
    ~EnqRegisterSim();
    EnqRegisterSim(const EnqRegisterSim&) = delete;
    EnqRegisterSim& operator=(const EnqRegisterSim&) = delete;

    const std::string& slavePath() const { return line_.slavePath(); }

    // How to answer the next `times` ENQs (queued after earlier scripts).
    void on(EnqAnswer answer, int times = 1);
    // The status of the next messages, one character each; then `status`.
    std::string statuses;
    char status = 'R';
    // How it numbers its messages: its first message `firstNumber`, each next one
    // `numberStep` up, and after `lastNumber` from 0x31 again; the next message `skipNumbers`
    // steps further, once.
    unsigned char firstNumber = 0x31;
    int numberStep = 1;
    unsigned char lastNumber = 0x7E;
    int skipNumbers = 0;
    // Once it has taken a frame whose text holds `muteAfter` (not empty), it answers no ENQ
    // while `muted` holds: a register that stopped right after a command.
    std::string muteAfter;
    bool muted = false;

    // A message sent now, unasked (as the register does while idle).
    void sendMessage();
    // The register switched off and on under the same port: what it was reading or sending is
    // lost and it numbers its messages from the start again (its first message firstNumber, or
    // with `sameNumber` the number of the last message it sent before). Until a frame answers
    // its first message it sends that message again at every ENQ; with `announce` it sends it
    // at once, unasked.
    void restart(bool sameNumber, bool announce);
    // The last message sent again now, number and all.
    void sendCopy();
    // Delays fall due on `clock` (the bench's), which stops its waits when they do.
    void timeOn(FakeClock& clock) { clock_ = &clock; }
    // The status of a message whose message before got no frame it took.
    static constexpr char kNotTaken = 'E';

    // The next frames arrive spoiled (a byte changed on the line): not taken.
    int spoilFrames = 0;

    // Faults of the line aimed at one command (the e2e table through the binary). Once the
    // register has taken a frame whose text is `aheadAfter`, `ahead` goes just ahead of its
    // message after next (the one that carries the next command), in the same write; with
    // `aheadOld` > 0 a copy of the message it sent that many messages before that one goes
    // there instead.
    std::string aheadAfter;
    std::string ahead;
    int aheadOld = 0;
    // The register is switched off and on as the frame whose text is `restartAt` comes: the
    // frame is lost, and its first message carries the number of its last before.
    std::string restartAt;
    // The frame whose text is `spoilAt` arrives spoiled: not taken.
    std::string spoilAt;

    // Spoils the answer to a chosen command (the message after its frame).
    AnswerFault faults;
    // Shapes every answer through `faults`; the bench points it at its clock.
    FaultTail tail{faults};

    struct Frame {
        std::string raw;
        std::string text;
        bool ok = false;  // LEN, NUM and the sum as expected
    };
    std::vector<Frame> frames;
    int enqs = 0;
    // The texts of the frames that passed the checks, but for the empty frames (the driver
    // sends one for every message that carries no command: the answer to a command, an idle
    // message, a connection check).
    std::vector<std::string> commands() const;
    int emptyFrames() const;
    int badFrames() const;
    // The frames with a command that failed the checks (the register did not take them).
    int badCommands() const;
    void clearRecord();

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

private:
    std::string message();
    void onFrame(const std::string& raw);
    std::int64_t nowMs() const;
    // `bytes` out `ms` from now, never ahead of what is queued before them.
    void at(std::int64_t ms, const std::string& bytes);

    PtyLine line_;
    CallbackPump* pump_;
    int pollerId_ = 0;
    std::string rx_;
    std::deque<std::string> out_;
    std::deque<std::pair<EnqAnswer, int>> scripts_;
    unsigned char number_ = 0;     // of the last message sent
    bool numbered_ = false;        // a message has been numbered since the start
    std::string last_;             // the last message sent
    std::string beforeLast_;       // the message before it
    bool took_ = true;             // a frame for the last message was taken
    std::multimap<std::int64_t, std::string> timed_;
    std::int64_t lastDue_ = 0;
    FakeClock* clock_ = nullptr;
    std::string answering_;        // the command the next message answers ("" after none)
    bool awaitsFrame_ = false;     // restarted: its first message is sent again until framed
    std::deque<std::string> history_;  // the messages sent, the last one last
    int aheadIn_ = 0;              // messages to go until `ahead` is sent ahead of one
};

}  // namespace q2::test
