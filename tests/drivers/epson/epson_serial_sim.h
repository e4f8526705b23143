// An Epson serial fiscal printer on the master side of a pseudo-terminal, for the tests of
// the serial Epson drivers. The driver's port is the slave side (point [PORTS] COM<n> of
// QUILMERA2.INI at slavePath()).
//
// It runs in the test's own thread: its poll() is registered on the test's event pump, so
// it reads and answers while the driver waits and yields. Each poll takes what the driver
// wrote and sends at most one piece of the pending answer; both directions are flushed
// through the pty at once, so with a fake clock nothing depends on real time.
//
// It checks every frame (STX, ETX, checksum; a bad checksum is answered with NAK) and
// answers by kind of command (class and command, "1074"), as scripted, else with the
// printer's normal reply for that kind: the identity and counter replies carry the
// serial number, RT mode, closure and document numbers held in its public members.
//
// For a driver in another process (the real binary), runOnThread() polls from a thread of
// its own instead; the test then reads the record and scripts answers inside paused().
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <memory>

#include "platform/event_pump.h"
#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2::test {

struct EpsonAnswer {
    enum class Kind {
        Reply,            // ACK and the reply frame
        Error,            // ACK and an "ERR" reply with `code` at the class's position
        Silence,          // nothing at all
        AckOnly,          // ACK, then nothing
        AckThenNak,       // ACK, then a NAK where the reply was due (once per wait of the driver)
        AckThenAck,       // ACK, then a second ACK where the reply was due
        ReplyWithoutAck,  // the reply frame alone
        Raw,              // `raw` as it stands
    };
    Kind kind = Kind::Reply;
    std::string body;  // Reply: what follows the STX up to the ETX; "" for the kind's normal reply
    std::string code;  // Error: two characters
    std::string raw;   // Raw
    int naks = 0;      // NAKs first, one per send of the same frame
    int pieces = 1;    // the answer cut in this many pieces, one per poll
    std::string noise; // line noise ahead of the answer, in its first piece

    static EpsonAnswer reply(std::string body = {});
    static EpsonAnswer error(std::string code);
    static EpsonAnswer of(Kind kind);
    static EpsonAnswer rawBytes(std::string bytes);
    EpsonAnswer& withNaks(int n) { naks = n; return *this; }
    EpsonAnswer& inPieces(int n) { pieces = n; return *this; }
    EpsonAnswer& afterNoise(std::string n) { noise = std::move(n); return *this; }
};

class EpsonSerialSim {
public:
    // `errorCodePosition`: where this printer puts the code of an error reply (8 or 10).
    EpsonSerialSim(CallbackPump& pump, std::size_t errorCodePosition);
    ~EpsonSerialSim();
    EpsonSerialSim(const EpsonSerialSim&) = delete;
    EpsonSerialSim& operator=(const EpsonSerialSim&) = delete;

    const std::string& slavePath() const { return pty_->slavePath(); }

    // Spoils the answer to a chosen command ("<class>/<command>/<data>" holds the match).
    AnswerFault faults;
    // Shapes every answer through `faults`; the poll ends through it.
    FaultTail tail{faults};
    // The line is pulled now, as an unplugged adapter: the driver finds its port hung up.
    void hangUp() { pty_->hangUp(); }
    bool hungUp() const { return pty_->hungUp(); }
    // A new line in place of a pulled one (the adapter plugged back, under a new pty path);
    // the polling thread, if any, must be stopped first and started again after.
    void plugBackIn();

    // How to answer the next `times` frames of a kind ("1074", "3217"; "049" for the
    // classless opening step); -1: every one from now on. Scripts of a kind queue up.
    void on(const std::string& kind, EpsonAnswer answer, int times = -1);
    void clearScripts() { scripts_.clear(); }
    // Forgets what it was still going to send (an answer to a frame the driver gave up on).
    void discardPending() { out_.clear(); }

    // Writes bytes to the driver's port at once, as if they had come late from the printer.
    void inject(const std::string& bytes);

    // The printer's identity and counters.
    std::string serialFirst = "99";    // reply characters 19-20 of 3/217
    std::string serialMiddle = "EY";   // 17-18
    std::string serialLast = "012345"; // 11-16
    std::string rtMode = "02";         // 1/138 characters 4-5: "01" not RT
    std::string typeLetter = "M";      // 1/138 character 11
    // Every command refused (NAK) on its first `naksFirst` sends, each NAK an answer of its own
    // (late where the fault switch says so), the frame sent again taken as the same command.
    int naksFirst = 0;
    std::string closure = "0042";      // 2/052 characters 19-22
    std::string nextDocument = "0125"; // 1/070 characters 7-10
    std::string voidState = "00";      // 1/078 characters 5-6

    struct Frame {
        std::string raw;      // STX to ETX
        std::string sequence;
        std::string classe;
        std::string codice;
        std::string dati;
        bool checksumOk = false;
    };
    std::vector<Frame> frames;        // every frame received, repeats included
    std::vector<std::string> events;  // in order: "frame <class><command><data>", "ack", "sent NAK", "junk <bytes>"
    int acks = 0;                     // ACKs the driver sent

    // "<class>/<command>/<data>" of every frame, repeats included.
    std::vector<std::string> commands() const;
    // The same for the frames of one kind only.
    std::vector<std::string> commandsOf(const std::string& kind) const;
    void clearRecord();

    // The reply the printer gives to a kind when nothing is scripted (without STX and ETX).
    std::string normalReply(const std::string& kind) const;
    // A reply body with texts placed at reply positions (STX = character 1), zeros elsewhere.
    static std::string replyWith(std::initializer_list<std::pair<std::size_t, std::string>> fields,
                                 std::size_t length = 30);

    void poll();

    // Polls from a thread of its own, at once when the driver writes and at least every
    // `every` (the pace of an answer in pieces), until stopThread(), the simulator's end
    // or `limit`, whichever comes first.
    void runOnThread(std::chrono::milliseconds every = std::chrono::milliseconds(2),
                     std::chrono::seconds limit = std::chrono::seconds(120));
    void stopThread();
    // Runs `f` between two polls of the thread: to read the record or script answers.
    template <class F>
    auto paused(F&& f) {
        return thread_.paused(std::forward<F>(f));
    }

private:
    struct Script {
        EpsonAnswer answer;
        int times;
    };
    void receive();
    void onFrame(const std::string& raw);
    void queueAnswer(const EpsonAnswer& a, const std::string& kind);
    void writeNow(const std::string& bytes);

    CallbackPump& pump_;
    int pollerId_ = 0;
    std::size_t errorCodePosition_;
    std::unique_ptr<PtyPair> pty_ = std::make_unique<PtyPair>();
    std::string rx_;
    std::deque<std::string> out_;  // pieces still to send, one per poll
    std::map<std::string, std::deque<Script>> scripts_;
    std::string lastFrame_;
    EpsonAnswer current_;  // the answer of the last frame, given again after its NAKs
    int naksLeft_ = 0;
    int naksWhileAwaited_ = 0;  // AckThenNak: NAKs still due for the current frame
    PollThread thread_;
};

}  // namespace q2::test
