// A Ditron register's web service on a loopback port: HTTP/1.1 with keep-alive and a login
// challenge (Basic, 401 for a wrong user or password), answering by route. It records each
// request's method, path and form fields.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/answer_fault.h"
#include "support/fake_clock.h"
#include "support/fault_tail.h"

namespace q2::test {

class DitronRestSim {
public:
    struct Request {
        std::string method, path;
        std::map<std::string, std::string> fields;  // form body or query string, decoded (UTF-8)
        bool loggedIn = false;
    };
    struct Reply {
        int status = 200;
        std::string body;
        bool drop = false;  // closes the connection without answering
        // A register that takes its time: the body goes one byte at a time, each `trickleMs`
        // after the one before on `trickleClock`, which the service moves itself; `endless`
        // goes on with blanks after the body for as long as the client stays.
        FakeClock* trickleClock = nullptr;
        std::int64_t trickleMs = 0;
        bool endless = false;
        static Reply json(const std::string& body, int status = 200) { return Reply{status, body}; }
    };
    // What the service does with a request that comes on a connection it has already answered
    // on: serves it, closes the connection without reading it (a server that closes a
    // kept-alive connection just as the next request goes out), or sends a stray response
    // with `strayBody` in front of its answer.
    enum class KeptAlive { Served, Closed, Stray };
    void onKeptAlive(KeptAlive what, std::string strayBody = {});
    DitronRestSim();
    ~DitronRestSim();

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string user = "pavex", password = "pavex";
    // Routes by path prefix; the longest matching prefix answers. Defaults: init "result" 0,
    // batch "code" 0, close and ecrconfig 200, /dwn/ 404.
    void on(const std::string& prefix, std::function<Reply(const Request&)> route);
    std::vector<Request> requests() const;
    // Spoils a chosen response (status line, headers and body); a request is matched by its
    // method, path and batch content ("POST /ecrwec/cmd/batch CLEAR...").
    AnswerFault faults;
    // The paths of the requests, in order.
    std::vector<std::string> paths() const;
    // Waits (bounded) until every accepted connection has ended, and with it what its fault
    // left to clear: a fault armed after that is never the one cleared.
    void settle() const;
    // A register busy at each session's opening: from a session's first asking on, every
    // "/ecrwec/init" is answered busy ("result" 5) at once, until `forMs` have passed since
    // that first asking on the fault switch's clock; the asking after them opens the session,
    // answered as late as the fault switch says (quilmera2-sim --busy MS). 0: never busy.
    void answerSessionsBusy(int forMs);
    // A register slow to write the answer files its batches name ("INFO CODICE=N, FILE='...'"):
    // each is there `afterMs` after the first GET of it from "/dwn/" that follows its batch, on
    // the fault switch's clock. Every GET of it before then is answered 404 at once, however
    // late the fault switch holds the other answers; the first one after it gets the file, as
    // late as the fault switch says (quilmera2-sim --answer-late MS). A file holds the
    // register's answer to its question: the serial number (code 1), the RT state (19) or the
    // last receipt's numbers (10), always closure 12, document 35. Negative, as at the start:
    // "/dwn/" answers by its route.
    void writeAnswerFilesLate(int afterMs);
    // Each answer file given so far (writeAnswerFilesLate()), in order: its name, how many GETs
    // of it were answered 404 first and how long after the first one it was given.
    struct Given {
        std::string name;
        int notYet = 0;
        std::int64_t afterMs = 0;
    };
    std::vector<Given> answerFilesGiven() const;

private:
    void run();
    void serve(int& fd);
    // Sends `head`, then the reply's body trickled; false when the client went.
    bool trickle(int fd, const std::string& head, const Reply& reply);
    Reply answer(const Request& r);
    // Whether the session's opening asked now is answered busy (answerSessionsBusy()).
    bool sessionBusy();
    // The answer files a batch names, written anew (writeAnswerFilesLate()).
    void namesAnswerFiles(const std::string& batch);
    // The answer file `name` asked for now (writeAnswerFilesLate()): not one a batch named,
    // not written yet, or written (`text`, which is then given and forgotten).
    enum class Download { Unnamed, NotYet, Written };
    Download download(const std::string& name, std::string& text);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> active_{0};
    mutable std::mutex mutex_;
    // Told when a connection has ended (active_ lowered under mutex_).
    mutable std::condition_variable ended_;
    std::map<std::string, std::function<Reply(const Request&)>> routes_;
    std::vector<Request> requests_;
    KeptAlive keptAlive_ = KeptAlive::Served;
    std::string strayBody_;
    int sessionBusyMs_ = 0;
    std::optional<AnswerFault::Clock::time_point> sessionAskedAt_;  // the busy session's first asking
    int answerFilesAfterMs_ = -1;
    struct AnswerFile {
        std::string text;
        std::optional<AnswerFault::Clock::time_point> firstAsked;
        int notYet = 0;
    };
    std::map<std::string, AnswerFile> answerFiles_;  // by name, as "/dwn/" asks for it
    std::vector<Given> given_;
    // After the responses: the late one, the flood, the connection closed (on the switch's
    // clock).
    FaultTail tail_{faults};
    std::thread thread_;
};

}  // namespace q2::test
