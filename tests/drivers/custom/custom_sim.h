// A Custom fiscal or RT printer for the tests of the Custom drivers: one frame engine, served
// on the master side of a pseudo-terminal (models 20 and 40; the driver's port is the slave,
// named by [PORTS] COM<n> of QUILMERA2.INI at slavePath()) or on a loopback TCP port
// (model 27, at port()).
//
// It checks every frame (STX, "000", the command, the data, the checksum, ETX; a bad checksum
// is answered with NAK), records it, and answers by kind of command ("1009", "3101"): as
// scripted, else with the printer's normal reply for that kind, whose fields (state, serial
// number, counters, journal) come from its public members. A frame sent again after a NAK or
// after silence gets the same answer; the driver's ACKs are counted.
//
// On a pty it runs in the test's own thread (its poll() registered on the test's pump, one
// piece of an answer per poll) unless runOnThread() gives it a thread of its own; on TCP it
// always has its own thread. Read the record and script answers through the locking members.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/event_pump.h"
#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2::test {

struct CustomAnswer {
    enum class Kind {
        Reply,            // ACK and the reply frame (the kind's normal one when `body` is empty)
        Error,            // ACK and an "ERR" frame with `code`
        Silence,          // nothing at all
        AckOnly,          // ACK, then nothing
        ReplyWithoutAck,  // the reply frame alone
        Raw,              // `raw` as it stands
    };
    Kind kind = Kind::Reply;
    std::string body;   // Reply: what follows the STX up to the ETX
    std::string code;   // Error: two characters
    std::string raw;    // Raw
    int naks = 0;       // NAKs first, one per send of the same frame
    int pieces = 1;     // the answer cut in this many pieces, one per poll
    std::string noise;  // line noise ahead of the answer, in its first piece

    static CustomAnswer reply(std::string body = {});
    static CustomAnswer error(std::string code);
    static CustomAnswer of(Kind kind);
    static CustomAnswer rawBytes(std::string bytes);
    CustomAnswer& withNaks(int n) { naks = n; return *this; }
    CustomAnswer& inPieces(int n) { pieces = n; return *this; }
    CustomAnswer& afterNoise(std::string n) { noise = std::move(n); return *this; }
};

class CustomSim {
public:
    // A printer on a pty, polled by `pump`.
    explicit CustomSim(CallbackPump& pump);
    // A printer on a loopback TCP port, answering from its own thread.
    struct Tcp {};
    explicit CustomSim(Tcp);
    ~CustomSim();
    CustomSim(const CustomSim&) = delete;
    CustomSim& operator=(const CustomSim&) = delete;

    const std::string& slavePath() const { return pty_ ? pty_->slavePath() : noPath_; }

    // Spoils the answer to a chosen command ("<kind>/<data>" holds the match); `closed`
    // hangs up the pty or closes the TCP connection once the spoiled answer is out; `echo`
    // hands every byte the driver writes back (its frames, from the chosen one on, ahead of
    // their answers, and its ACKs and NAKs).
    AnswerFault faults;
    // Shapes every answer through `faults`; the poll ends through it.
    FaultTail tail{faults};
    int port() const { return port_; }

    // How to answer the next `times` frames of a kind; -1: every one from now on. Scripts of a
    // kind queue up.
    void on(const std::string& kind, CustomAnswer answer, int times = -1);
    void clearScripts();
    // Writes bytes to the driver at once, as if they had come late from the printer.
    void inject(const std::string& bytes);

    // TCP: closes the connection in use (the next one is accepted); connections accepted so far.
    void dropConnection();
    int connections();

    // The printer's state and counters, as its normal replies give them.
    std::string stato1009 = "00";           // 1009 characters 9-10
    std::string stato1011 = "00";           // 1011 characters 9-10
    std::string matricola = "CU01234567";   // 1008 characters 9-18
    std::string subtotale = "0000002500";   // 1003 characters 45-54 (cents)
    std::string numeroScontrino = "0123";   // 1003 characters 65-68
    std::string chiusura = "0041";          // 1104 characters 9-12 (the last closure)
    std::string ultimoScontrino = "0057";   // 1004 characters 9-12
    long long primaRiga = 120;              // 8006 characters 9-17
    long long fineRighe = 123;              // 8006 characters 18-26: one past the last line
    std::map<long long, std::string> giornale;  // 8004: characters 9-40 of a journal line
    std::string numero1017 = "0057";        // 1017 characters 19-22
    std::string totale1017 = "    12,50";   // 1017 characters 23-31
    std::string esitoVerifica = "1";        // 7101 character 9
    std::string daPagare = "0000000000";    // payments: characters 9-18 (cents still due)

    // Every command refused (NAK) on its first `naksFirst` sends, each NAK an answer of its own
    // (late where the fault switch says so), the frame sent again taken as the same command.
    int naksFirst = 0;
    // Every reply sent first as `unreadableFirst` unreadable ones (an ETX with no STX before
    // it, the first behind the ACK, each later one when the driver asks again with a NAK),
    // then whole when the driver asks once more.
    int unreadableFirst = 0;

    struct Frame {
        std::string raw;   // STX to ETX
        std::string kind;  // group and number, "1009"
        std::string dati;
        bool checksumOk = false;
    };
    // Records, locked: every frame received (repeats included), in order.
    std::vector<Frame> frames();
    // "<kind>/<data>" of every frame; of one kind, the data only.
    std::vector<std::string> commands();
    std::vector<std::string> commandsOf(const std::string& kind);
    // In order: "frame <kind><data>", "ack", "sent NAK", "junk <bytes>".
    std::vector<std::string> events();
    int acks();
    // On its own thread: waits (at most a second) until the driver's ACKs have come, and says whether they have.
    bool awaitAcks(int count);
    void clearRecord();

    // A reply body (after the STX, before the ETX) for `kind` with texts at reply positions
    // (STX = character 1), zeros elsewhere, and two closing characters.
    static std::string replyWith(const std::string& kind, std::initializer_list<std::pair<std::size_t, std::string>> fields,
                                 std::size_t length = 70);
    std::string normalReply(const std::string& kind, const std::string& dati) const;

    void poll();
    // Pty: polls from a thread of its own (for a driver in another process).
    void runOnThread(std::chrono::milliseconds every = std::chrono::milliseconds(2));
    void stopThread();
    template <class F>
    auto paused(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

private:
    struct Script {
        CustomAnswer answer;
        int times;
    };
    void pollLocked();
    void take(const std::string& bytes);
    void onFrame(const std::string& raw);
    void queueAnswer(const CustomAnswer& a, const std::string& kind, const std::string& dati);
    void writeNow(const std::string& bytes);
    // TCP: sends what the connection takes now of what waits to go, never blocking (the
    // lock is held: a driver that stopped reading must not hold the printer, nor a test
    // that reads its record); what is left goes at the next poll.
    void flush();
    // TCP: the connection as the fault switch writes to it, behind what waits to go.
    FaultLine tcpLine();
    void tcpLoop();

    CallbackPump* pump_ = nullptr;
    int pollerId_ = 0;
    std::unique_ptr<PtyPair> pty_;
    std::string noPath_;
    int listen_ = -1, client_ = -1, port_ = 0;  // TCP
    std::string pending_;                          // TCP: bytes still to go, in order
    int connections_ = 0;

    std::mutex mutex_;
    std::string rx_;
    std::deque<std::string> out_;
    std::map<std::string, std::deque<Script>> scripts_;
    std::string lastFrame_;
    bool lastDone_ = true;  // the last frame got its reply: the same bytes again are a new command
    CustomAnswer current_;
    int naksLeft_ = 0;
    int unreadableLeft_ = 0;   // unreadable replies still to send for the current frame
    std::string heldReply_;    // its whole reply, sent when they are all out
    std::string heldCommand_;  // "<kind>/<data>" of the command it answers
    std::vector<Frame> frames_;
    std::vector<std::string> events_;
    int acks_ = 0;

    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::chrono::milliseconds every_{2};
};

}  // namespace q2::test
