// The HTTP client against a loopback server that answers with a body of a chosen size: what
// it keeps of a response is bounded.
#include "platform/delivery.h"
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/event_pump.h"

namespace q2 {
namespace {

// Answers one request with `bodySize` bytes of body, then closes.
class OneAnswer {
public:
    explicit OneAnswer(std::size_t bodySize) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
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
