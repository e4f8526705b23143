// An Epson printer's web service on a loopback TCP port, for the web driver's tests.
//
// It runs on a thread of its own (the driver blocks in its socket while it waits), takes one
// request per connection, records the request's bytes and answers by kind of command: the
// first rule whose key occurs in the posted command XML gives the reply. A rule holds a list
// of replies used in turn, the last one standing for every later request. The thread stops
// after a bounded number of connections or seconds (a test's bounds unless told otherwise),
// and when the simulator is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/answer_fault.h"
#include "support/fault_tail.h"

namespace q2::test {

struct WebReply {
    std::vector<std::string> pieces;  // written one after the other, with a short pause between
    bool silent = false;              // reads the request and answers nothing
    bool waitForClientClose = false;  // after answering, leaves the closing to the client

    // A complete SOAP answer. `inner` goes inside the response element; `prefix` is "soapenv"
    // or "s"; `status` the HTTP status line after "HTTP/1.1 " (or a whole line with `version`).
    static WebReply soap(const std::string& success, const std::string& code = "", const std::string& inner = "",
                         const std::string& prefix = "soapenv", const std::string& version = "HTTP/1.1");
    static WebReply ok(const std::string& inner = "") { return soap("true", "", inner); }
    static WebReply fail(const std::string& code) { return soap("false", code); }
    // `<addInfo><responseData>data</responseData></addInfo>` inside a positive answer.
    static WebReply data(const std::string& responseData);
    // Any raw bytes, as one piece.
    static WebReply raw(std::string bytes) { return WebReply{{std::move(bytes)}}; }
    static WebReply silence() { return WebReply{{}, true}; }
    // The same reply written in pieces of `size` bytes.
    WebReply split(std::size_t size) const;
};

// Where the simulator listens and how long it serves.
struct WebSimOptions {
    int port = 0;  // on 127.0.0.1; 0: a free port
    int maxConnections = 500;
    std::chrono::seconds maxLife{120};
};

class EpsonWebSim {
public:
    // Listens on 127.0.0.1; the thread starts at once. The default rules answer the RT probe
    // with RT mode and the type letter X, the serial number request with 01123456AB77, and
    // everything else with a plain success. Throws std::runtime_error when it cannot listen.
    explicit EpsonWebSim(WebSimOptions options = {});
    ~EpsonWebSim();
    EpsonWebSim(const EpsonWebSim&) = delete;
    EpsonWebSim& operator=(const EpsonWebSim&) = delete;

    int port() const { return port_; }

    // Spoils the answer to a chosen request (its command XML holds the match). Each request
    // has a connection of its own, which ends with the answer: `cut` leaves it open after
    // the first half, `closed` closes it there, `missing` and `late` keep it open silent.
    AnswerFault faults;

    // Adds a rule before the existing ones: requests whose command XML contains `key`.
    void on(const std::string& key, std::vector<WebReply> replies);
    void on(const std::string& key, WebReply reply) { on(key, std::vector<WebReply>{std::move(reply)}); }

    struct Request {
        std::string bytes;          // everything the client sent on the connection
        std::string command;        // the command XML of the envelope (CP1252)
        bool clientClosed = false;  // the client closed the connection after the reply
    };
    std::vector<Request> requests() const;
    // The command XML of every request, in order.
    std::vector<std::string> commands() const;
    // Drops what was recorded so far.
    void clear();
    // Waits (bounded) until every connection so far has been dealt with.
    void settle() const;

private:
    struct Rule {
        std::string key;
        std::vector<WebReply> replies;
        std::size_t used = 0;
    };
    void run();
    void serve(int& fd);
    WebReply replyFor(const std::string& command);

    WebSimOptions options_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> busy_{0};
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<Request> requests_;
    // After a spoiled answer: the late one, the flood, the connection closed (on the
    // switch's clock).
    FaultTail tail_{faults};
    std::thread thread_;
};

}  // namespace q2::test
