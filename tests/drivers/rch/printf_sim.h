// An RCH PRINTF register for the tests of models 34, 41 and 22: one frame engine that
// checks each request ("01", the length, "N", the sequence field and the XOR check),
// records it and answers by kind of command, on the master side of a pseudo-terminal
// (PrintfPtySim) or on a loopback TCP port (PrintfTcpSim).
//
// The answer frames carry the length of the PRINTF frame (the Onda register's too). A
// command is answered with ACK and an "O" frame unless a script says otherwise; the
// queries get the register's data answers built from the public members.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_pump.h"
#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2::test {

struct PrintfAnswer {
    enum class Kind {
        Ok,              // ACK, then "O" with "0" at position 9
        Data,            // ACK, then a frame with `body`
        Error,           // ACK, then "E" and `code`
        Paper,           // ACK, then "EP"
        Silence,         // nothing
        WithoutAck,      // the "O" frame alone
        Junk,            // one byte that is neither STX, ACK nor NAK
        AckNoEtx,        // ACK and a frame cut before its ETX
        MoreThenOk,      // ACK, "O" with "1" at position 9, then (once acknowledged) the "O" frame
        MoreThenSilence, // ACK, "O" with "1" at position 9, then nothing
        Raw,             // `body` as it stands
    };
    Kind kind = Kind::Ok;
    std::string body;
    char code = 'N';
    int naks = 0;    // NAKs first, one per send of the same frame
    int pieces = 1;  // the answer cut in this many pieces

    static PrintfAnswer of(Kind k) { PrintfAnswer a; a.kind = k; return a; }
    static PrintfAnswer data(std::string b) { PrintfAnswer a; a.kind = Kind::Data; a.body = std::move(b); return a; }
    static PrintfAnswer error(char c) { PrintfAnswer a; a.kind = Kind::Error; a.code = c; return a; }
    static PrintfAnswer raw(std::string b) { PrintfAnswer a; a.kind = Kind::Raw; a.body = std::move(b); return a; }
    PrintfAnswer& withNaks(int n) { naks = n; return *this; }
    PrintfAnswer& inPieces(int n) { pieces = n; return *this; }
};

class PrintfEngine {
public:
    explicit PrintfEngine(bool onda = false) : onda_(onda) { faults.gives({Fault::PaperOut, Fault::Refuse}); }

    // How to answer the next `times` requests whose body begins with `prefix` (-1: every
    // one from now on). The first matching script wins; scripts queue up in order.
    void on(std::string prefix, PrintfAnswer answer, int times = -1);
    void clearScripts() { scripts_.clear(); }

    struct Frame {
        std::string raw;
        char lead = 0;
        std::string body;
        std::string sequence;  // "1", or " 1" on the Onda register
        bool valid = false;    // address, length, marker and check all right
    };
    std::vector<Frame> frames;        // every request, repeats included
    std::vector<std::string> events;  // "frame <lead><body>", "ack", "junk <bytes>", "sent NAK"
    int acks = 0;                     // ACKs the driver sent
    int answerFrames = 0;             // answer frames sent whole

    // The bodies received, lead included ("=K", "<</?m"), repeats included.
    std::vector<std::string> bodies() const;
    void clearRecord();

    // The register's data.
    std::string serialAnswer = "eXRT-80123456";  // GetSerialNo composes 80ERT123456
    std::string rtAnswer = "001";                // third character "1": RT mode
    std::string closureAnswer = "000041";        // "</?7"
    std::string receiptAnswer = "00000123";      // "</?s"

    // Spoils the answer to a chosen request, matched on "<lead><body>" ("=R1/", "=T1", "=c").
    AnswerFault faults;
    // Shapes every answer through `faults`; a transport ends its poll through it.
    FaultTail tail{faults};

    // Takes bytes from the driver; returns the pieces to send back, in order.
    std::vector<std::string> feed(const std::string& bytes);
    // An answer frame with this body, as the register builds it.
    static std::string answerFrame(const std::string& body);

private:
    struct Script {
        std::string prefix;
        PrintfAnswer answer;
        int times;
    };
    void onFrame(const std::string& raw, std::vector<std::string>& out);
    PrintfAnswer pick(const std::string& body);
    void answer(const PrintfAnswer& a, const std::string& body, std::vector<std::string>& out);
    std::string normalBody(const std::string& body) const;

    bool onda_;
    std::string rx_;
    std::deque<Script> scripts_;
    std::string lastFrame_;
    PrintfAnswer current_;
    int naksLeft_ = 0;
    std::vector<std::string> afterAck_;  // what follows once the driver acknowledged a frame
    std::string currentBody_;
    char lastLead_ = 0;
};

// On a pty: poll() runs on the test's pump, or from a thread of its own (runOnThread).
class PrintfPtySim {
public:
    PrintfPtySim(CallbackPump& pump, bool onda = false);
    ~PrintfPtySim();
    PrintfPtySim(const PrintfPtySim&) = delete;
    PrintfPtySim& operator=(const PrintfPtySim&) = delete;

    const std::string& slavePath() const { return line_.slavePath(); }
    PrintfEngine engine;

    void poll();
    // Bytes that come from the register unasked.
    void inject(const std::string& bytes);
    // The line was pulled (a Closed fault).
    bool hungUp() const { return line_.hungUp(); }
    void runOnThread();
    void stopThread();
    template <class F>
    auto paused(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

private:
    PtyPair line_;
    CallbackPump& pump_;
    int pollerId_ = 0;
    std::deque<std::string> out_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// On a loopback TCP port, from a thread of its own.
class PrintfTcpSim {
public:
    // On `port` of 127.0.0.1, a free one when 0.
    explicit PrintfTcpSim(int port = 0);
    ~PrintfTcpSim();
    PrintfTcpSim(const PrintfTcpSim&) = delete;
    PrintfTcpSim& operator=(const PrintfTcpSim&) = delete;

    int port() const { return port_; }
    // Stops listening: connections are refused from now on.
    void refuse();
    // Closes the open connection from the register's side after the next answer.
    void closeAfterNextAnswer() { closeAfter_ = true; }
    // Returns once the register has taken and answered every byte already on its connection
    // (a whole turn of its thread begun after the call), however slow the machine.
    void settle() const;

    template <class F>
    auto paused(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }
    PrintfEngine engine;  // read and script it inside paused()
    int connections() { return paused([this] { return connections_; }); }

private:
    void run();
    // Reads what the connection brought and answers it; closes it when it is gone.
    void serve(int& client);
    int listener_ = -1;
    int port_ = 0;
    int connections_ = 0;
    std::atomic<bool> closeAfter_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> turns_{0};  // turns of the thread's loop done
    std::mutex mutex_;
    std::thread thread_;
};

}  // namespace q2::test
