// HTTP requests of the network registers' web services, over libcurl. One client is one
// short conversation: its requests share a kept-alive connection until the client closes
// its connections or goes. Every wait is the program's one wait (the event pump on the
// given clock), so a front end stays live and the tests' fake clock runs the time-outs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace q2 {

class Clock;
class EventPump;

class HttpClient {
public:
    HttpClient(EventPump& pump, Clock& clock);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    int connectTimeoutS = 10;  // to reach the server
    int readTimeoutS = 10;     // the longest the server may stay silent once reached
    // The most of a response's body (and, apart, of its headers) kept: a longer one ends the
    // request as failed ("risposta troppo lunga") as soon as it passes the limit, so that
    // a server that never stops cannot fill the memory.
    std::size_t maxBodyBytes = 1u << 20;
    static constexpr std::size_t kMaxHeaderBytes = 64u << 10;
    // Answer a login challenge with these (never written to any log).
    std::string user, password;

    using Params = std::vector<std::pair<std::string, std::string>>;
    struct Response {
        int status = 0;
        std::string body;        // as received
        std::string diagnostic;  // the status line and headers, for the log
    };
    // Sends one request: "POST" puts `params` url-encoded in the body (with the content type
    // `contentType` when it is not empty), "GET" in the query string. Parameter values are
    // CP1252 and travel as UTF-8. False when no response came (`error` says why).
    bool request(const std::string& method, const std::string& url, const Params& params,
                 const std::string& contentType, Response& response, std::string& error);
    // Closes the kept-alive connection.
    void closeConnections();

private:
    std::string encode(const Params& params);

    EventPump& pump_;
    Clock& clock_;
    void* easy_ = nullptr;  // CURL*
    void* multi_ = nullptr; // CURLM*
};

}  // namespace q2
