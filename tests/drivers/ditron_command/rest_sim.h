// A Ditron register's web service on a loopback port: HTTP/1.1 with keep-alive and a login
// challenge (Basic, 401 for a wrong user or password), answering by route. It records each
// request's method, path and form fields.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/answer_fault.h"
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
        static Reply json(const std::string& body, int status = 200) { return Reply{status, body}; }
    };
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

private:
    void run();
    void serve(int& fd);
    Reply answer(const Request& r);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, std::function<Reply(const Request&)>> routes_;
    std::vector<Request> requests_;
    // After the responses: the late one, the flood, the connection closed (on the switch's
    // clock).
    FaultTail tail_{faults};
    std::thread thread_;
};

}  // namespace q2::test
