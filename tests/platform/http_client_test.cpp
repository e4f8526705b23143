// The HTTP client against a loopback server that answers with a body of a chosen size: what
// it keeps of a response is bounded.
#include "platform/delivery.h"
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/event_pump.h"

namespace q2 {
namespace {

// A socket listening on a free loopback port (`receiveBuffer`: its receive buffer's size, 0:
// the system's), and that port.
int listenOnLoopback(int& port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Answers one request with `bodySize` bytes of body, then closes.
class OneAnswer {
public:
    explicit OneAnswer(std::size_t bodySize) {
        fd_ = listenOnLoopback(port_);
        thread_ = std::thread([this, bodySize] {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            char buf[4096];
            ::recv(c, buf, sizeof buf, 0);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n";
            ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
            const std::string chunk(65536, 'x');
            for (std::size_t sent = 0; sent < bodySize;) {
                const std::size_t n = std::min(chunk.size(), bodySize - sent);
                if (::send(c, chunk.data(), n, MSG_NOSIGNAL) <= 0) break;  // the client gave up
                sent += n;
            }
            ::close(c);
        });
    }
    ~OneAnswer() {
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Reads a request's head and body and answers it; or, given `resetAfter`, resets the
// connection once that many bytes of the body have come (0: right after the head). Its
// receive buffer is small, so that a body that does not fit in what the two ends hold cannot
// all have left the client when the reset comes.
class ResettingServer {
public:
    explicit ResettingServer(std::optional<std::size_t> resetAfter) {
        fd_ = listenOnLoopback(port_, 64 << 10);
        thread_ = std::thread([this, resetAfter] {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            // The head as it came, then only a count of the body's bytes.
            std::string head;
            std::size_t body = 0;
            bool headEnded = false;
            std::vector<char> buf(64 << 10);
            for (;;) {
                if (headEnded) {
                    if (resetAfter && body >= *resetAfter) break;
                    if (!resetAfter && body >= bodySize(head)) {
                        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                        ::send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
                        break;
                    }
                }
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 10000) <= 0) break;
                // Never past the byte the reset is due at.
                std::size_t want = buf.size();
                if (resetAfter && headEnded) want = std::min(want, *resetAfter - body);
                if (!headEnded) want = 1;
                const ssize_t n = ::recv(c, buf.data(), want, 0);
                if (n <= 0) break;
                if (headEnded) {
                    body += static_cast<std::size_t>(n);
                } else {
                    head.push_back(buf[0]);
                    headEnded = head.ends_with("\r\n\r\n");
                }
            }
            // Closed with a reset: what the client has not sent yet can no longer go.
            const linger reset{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(c);
        });
    }
    ~ResettingServer() {
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    static std::size_t bodySize(const std::string& head) {
        const std::size_t at = head.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A request counts as sent only once all of it, head and body, has left: one cut after its
// head or inside its body cannot have been run.
TEST(HttpClient, ARequestCutBeforeItsEndIsNotSent) {
    SystemClock clock;
    CallbackPump pump;
    Delivery delivery;
    HttpClient http(pump, clock, delivery);
    // A slow machine (the sanitizers' build) takes its time over megabytes.
    http.readTimeoutS = 60;
    struct Case {
        const char* name;
        std::size_t bodyBytes;
        std::optional<std::size_t> resetAfter;
    };
    // A body past a mebibyte waits for the server's leave (100 Continue) after the head, or a
    // second without it; one of 20 MiB does not fit in the socket buffers of the two ends.
    const Case cases[] = {
        {"a small request answered", 100, std::nullopt},
        {"a large request answered", 7u << 20, std::nullopt},
        {"a large request reset after its head", 7u << 20, 0},
        {"a large request reset inside its body", 20u << 20, 256u << 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResettingServer server(c.resetAfter);
        HttpClient::Response r;
        std::string error;
        delivery.reset();
        EXPECT_EQ(http.request("POST", server.url(), {{"v", std::string(c.bodyBytes, 'x')}}, "", r, error),
                  !c.resetAfter)
            << error;
        EXPECT_EQ(delivery.notSent(), c.resetAfter.has_value());
        http.closeConnections();
    }
}

TEST(HttpClient, ABodyPastItsLimitFailsTheRequest) {
    SystemClock clock;
    CallbackPump pump;
    Delivery delivery;
    HttpClient http(pump, clock, delivery);
    http.maxResponseBytes = 64u << 10;
    {
        OneAnswer server(1000);
        HttpClient::Response r;
        std::string error;
        ASSERT_TRUE(http.request("GET", server.url(), {}, "", r, error)) << error;
        EXPECT_EQ(r.body.size(), 1000u);
    }
    {
        OneAnswer server(64u << 20);
        HttpClient::Response r;
        std::string error;
        EXPECT_FALSE(http.request("GET", server.url(), {}, "", r, error));
        EXPECT_EQ(error, "risposta troppo lunga");
        EXPECT_TRUE(r.body.empty());
    }
}

}  // namespace
}  // namespace q2
