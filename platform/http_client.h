// HTTP requests of the network registers' web services, over libcurl. One client is one
// short conversation; each of its requests goes on a connection of its own, closed after
// its answer, so that nothing an earlier answer left behind is read as a later one's. Every
// wait is the program's one wait (the event pump on the given clock), so a front end stays
// live and the tests' fake clock runs the time-outs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace q2 {

class Clock;
class Delivery;
class EventPump;

class HttpClient {
public:
    // Each request tells `delivery` whether all of it left us: one whose connection was never
    // made, or whose head or body did not all get out on it, surely never reached the server
    // as a request it could run.
    HttpClient(EventPump& pump, Clock& clock, Delivery& delivery);
    // What one request counts for in the delivery record, whatever its size: a link whose
    // command is one request among others declares it with Delivery::expect(kRequest).
    static constexpr std::size_t kRequest = 1;
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    int connectTimeoutS = 10;  // to reach the server and get the request out
    // The longest the whole answer may take once the request is out (a login challenge and
    // the request sent again after it included), however its bytes trickle in.
    int readTimeoutS = 10;
    // The most a response may carry, headers and body each (0 = no limit): a longer one is
    // broken off as soon as it passes the limit and fails as TooLong ("risposta troppo
    // lunga"), so that a server that never stops cannot fill the memory.
    std::size_t maxResponseBytes = 1u << 20;
    // Answer a login challenge with these (never written to any log).
    std::string user, password;

    using Params = std::vector<std::pair<std::string, std::string>>;
    struct Response {
        int status = 0;
        std::string body;        // as received
        std::string diagnostic;  // the status line and headers, for the log
    };
    // Why the last request got no response.
    enum class Failure {
        None,
        TimedOut,    // the server stayed silent past its limit
        TooLong,     // more than maxResponseBytes
        Connection,  // not reached, or the connection closed or broken before the response ended
        Other,       // anything else (a response that is no HTTP, ...)
    };
    Failure lastFailure() const { return failure_; }
    // Sends one request: "POST" puts `params` url-encoded in the body (with the content type
    // `contentType` when it is not empty), "GET" in the query string. Parameter values are
    // CP1252 and travel as UTF-8. False when no response came (`error` and lastFailure() say
    // why). A request other than GET is never sent again unanswered: once bytes of it have
    // left, a connection that dies fails it as Connection (only an answer such as the login
    // challenge lets it go out once more). Redirects are not followed.
    bool request(const std::string& method, const std::string& url, const Params& params,
                 const std::string& contentType, Response& response, std::string& error);
    // Closes what is left of the client's connections.
    void closeConnections();

private:
    std::string encode(const Params& params);

    EventPump& pump_;
    Clock& clock_;
    Delivery& delivery_;
    void* easy_ = nullptr;  // CURL*
    void* multi_ = nullptr; // CURLM*
    Failure failure_ = Failure::None;
};

}  // namespace q2
