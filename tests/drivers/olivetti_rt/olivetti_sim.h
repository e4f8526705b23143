// An Olivetti GES/RT register for the tests of the Olivetti drivers: on the master side of
// a pseudo-terminal (models 16, 35, 43; the driver's port is slavePath(), named in [PORTS]
// of QUILMERA2.INI) or on a loopback TCP port (models 36, 44; port()).
//
// It parses each frame (STX, the length-prefixed fields, on the serial line the four sum
// digits, ETX), checks the sum, records the command and its fields, and answers by kind of
// command: as scripted, else with the register's normal reply for that command (the
// counters, serial number and RT state in its public members). After each complete reply
// it expects exactly one ACK from the driver.
//
// It runs in the test's own thread: its poll() is registered on the test's event pump, so
// it reads and answers while the driver waits. Each poll takes what the driver wrote and
// sends at most one piece of the pending answer; a piece may first let time pass (a register
// that pauses; the tests move their fake clock on). For a driver in another process (the real
// binary), runOnThread() polls from a thread of its own instead.
//
// `faults` spoils the normal answer (ACK and reply frame) to a chosen command; it matches
// the command as "<command>|<field>|<field>..."; its echo fault hands every frame and ACK
// the driver writes back, ahead of the answer. After `closed` the pty hangs up or the TCP
// connection closes; a flood goes on from the poll for as long as the driver reads.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_pump.h"
#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2::test {

struct OlivettiAnswer {
    enum class Kind {
        Reply,            // ACK and the reply frame, in one write
        AckThenReply,     // ACK, then the reply frame in a later write
        ReplyWithoutAck,  // the reply frame alone
        Nak,              // NAK
        Silence,          // nothing at all
        AckOnly,          // ACK, then nothing
        Raw,              // `raw` as it stands
    };
    Kind kind = Kind::Reply;
    // Reply fields, the status first; none: the normal reply of the command.
    std::vector<std::string> fields;
    bool scripted = false;
    std::string echo;      // "" answers with the command received
    std::string before;    // bytes sent first (XON, XOFF, noise), in a write of their own
    std::string ahead;     // bytes just ahead of the ACK, in the same write (a byte the line spoiled)
    std::string after;     // bytes right after the ETX
    std::string raw;
    int pieces = 1;        // the frame cut in this many writes
    int pauseMs = 0;       // time that passes before `before`, before the frame and before each raw piece

    static OlivettiAnswer reply(std::vector<std::string> fields);
    static OlivettiAnswer status(std::string campo1, std::string campo4 = "");
    static OlivettiAnswer of(Kind kind);
    static OlivettiAnswer rawBytes(std::string bytes);
    OlivettiAnswer& as(Kind k) { kind = k; return *this; }
    OlivettiAnswer& withEcho(std::string e) { echo = std::move(e); return *this; }
    OlivettiAnswer& first(std::string b) { before = std::move(b); return *this; }
    OlivettiAnswer& justAhead(std::string b) { ahead = std::move(b); return *this; }
    OlivettiAnswer& then(std::string a) { after = std::move(a); return *this; }
    OlivettiAnswer& inPieces(int n) { pieces = n; return *this; }
    OlivettiAnswer& pausing(int ms) { pauseMs = ms; return *this; }
};

class OlivettiSim {
public:
    enum class Transport { Serial, Tcp };
    // How a pausing answer lets time pass (a test moves its fake clock on); empty: real time.
    using Pause = std::function<void(int ms)>;
    // `port`: the loopback port over TCP, 0 for a free one.
    OlivettiSim(CallbackPump& pump, Transport transport, Pause pause = {}, int port = 0);
    ~OlivettiSim();
    OlivettiSim(const OlivettiSim&) = delete;
    OlivettiSim& operator=(const OlivettiSim&) = delete;

    // The serial line's pty ("" over TCP).
    std::string slavePath() const { return pty_ ? pty_->slavePath() : std::string(); }
    int port() const { return port_; }

    // How to answer the next `times` frames of a command ("1033"; "1062/4" for a command
    // whose first field is "4"); -1: every one from now on. Scripts of a kind queue up.
    void on(const std::string& kind, OlivettiAnswer answer, int times = -1);
    void clearScripts() { scripts_.clear(); }
    // Writes bytes to the driver at once, as if they had come late from the register.
    void inject(const std::string& bytes);

    // TCP: refuse new connections (the listener closes) or take them again; drop the one open.
    void refuseConnections();
    void acceptConnections();
    void dropConnection();
    int connections = 0;  // connections accepted

    // The register's identity and counters.
    std::string matricola = "72MU1234567";
    std::string rtProbe = "1";       // "1064" field 2
    std::string rtLevel = "4";       // "5300" field 3: "4" RT
    std::string closure = "0123";    // "1302" 10/40 field 4: last closure
    std::string receipt = "45";      // "1302" 10/30 field 4: last receipt
    std::string total = "12,50";     // "1302" 10/1 field 4
    std::string verdict = "0";       // field 2 of a void or return check

    struct Frame {
        std::string raw;
        std::string command;
        std::vector<std::string> fields;
        bool sumOk = false;
        bool parsed = false;
    };
    std::vector<Frame> frames;        // every frame received, repeats included
    std::vector<std::string> events;  // "frame <cmd>", "ack", "junk <bytes>"
    int acks = 0;
    AnswerFault faults;
    // Ends each poll: the late answer that is due and the flood (a closing fault closes with
    // the pieces of its answer).
    FaultTail tail{faults};
    // Bytes of a flood the driver took.
    std::size_t flooded = 0;
    int repliesAwaitingAck = 0;       // replies sent whose ACK has not come
    int extraAcks = 0;                // ACKs that answered no reply

    // "<command>|<field>|<field>..." of every frame since the last clear.
    std::vector<std::string> commands() const;
    void clearRecord();

    // The normal reply fields of a frame.
    std::vector<std::string> normalReply(const Frame& f) const;
    std::string frameBytes(const std::string& echo, const std::vector<std::string>& fields) const;

    void poll();
    void runOnThread(std::chrono::seconds limit = std::chrono::seconds(120));
    void stopThread();
    template <class F>
    auto paused(F&& f) {
        std::lock_guard<std::mutex> lock(threadMutex_);
        return f();
    }

private:
    struct Script {
        OlivettiAnswer answer;
        int times;
    };
    struct Piece {
        std::string bytes;
        int pauseMs = 0;
        bool reply = false;  // the last piece of a reply frame
        bool close = false;  // then hang up or close the connection
    };
    void sendFaults();
    void receive();
    void onFrame(const std::string& raw);
    void queueAnswer(const OlivettiAnswer& a, const Frame& f);
    void writeNow(const std::string& bytes);
    int ioFd() const;

    CallbackPump& pump_;
    Transport transport_;
    Pause pause_;
    int pollerId_ = 0;
    std::unique_ptr<PtyPair> pty_;  // the serial line
    int listener_ = -1, conn_ = -1;
    int port_ = 0;
    std::string rx_;
    std::deque<Piece> out_;
    std::map<std::string, std::deque<Script>> scripts_;
    std::mutex threadMutex_;
    std::atomic<bool> stopThread_{false};
    std::thread thread_;
};

}  // namespace q2::test
