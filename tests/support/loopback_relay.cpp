/*
 * Forwards TCP traffic between a driver and a simulator from a single thread that polls the
 * listener and both ends of each connection. Bytes from the driver are passed on and also gathered
 * as the current request; when the target answers, that text decides whether the answer is
 * forwarded or both ends are closed. The test's thread arms a loss under the mutex, while the
 * counters and the stop flag are atomic.
 */
#include "support/loopback_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "drivers/loopback_sim.h"

namespace q2::test {

namespace {

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send() may take only part, hence the loop; MSG_NOSIGNAL turns a closed peer into false
        // instead of a SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One connection of the driver and its twin to the target.
struct Pair {
    // -1 marks a closed pair until the end of the round, when it is erased.
    int driver = -1, target = -1;
    std::string request;  // what the driver sent since the target last answered
};

}  // namespace

LoopbackRelay::LoopbackRelay(int targetPort) : target_(targetPort) {
    listener_ = listenLoopback(port_);
    thread_ = std::thread([this] { run(); });
}

LoopbackRelay::~LoopbackRelay() {
    stop_ = true;
    // The thread polls the listener, so it must end before the listener closes.
    thread_.join();
    ::close(listener_);
}

void LoopbackRelay::loseAnswerTo(std::string match, std::function<bool(const std::string&)> spare) {
    std::lock_guard<std::mutex> lock(mutex_);
    match_ = std::move(match);
    spare_ = std::move(spare);
    // Good for one loss; a second call before it happens replaces the first.
    armed_ = true;
}

void LoopbackRelay::run() {
    std::vector<Pair> pairs;
    auto closePair = [](Pair& p) {
        ::close(p.driver);
        ::close(p.target);
        p.driver = p.target = -1;
    };
    while (!stop_) {
        // Rebuilt each round: the listener is entry 0, pair i has entries 1 + 2i and 2 + 2i.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.driver, POLLIN, 0});
            fds.push_back({p.target, POLLIN, 0});
        }
        // The 20 ms limit lets the loop notice stop_ on a quiet line.
        if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int driver = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int target = driver < 0 ? -1 : connectLoopback(target_);
            if (target < 0) {
                if (driver >= 0) ::close(driver);
            } else {
                pairs.push_back({driver, target, {}});
                ++connections_;
            }
        }
        // A pair accepted this round has no entry yet: with three entries, pair 1 would need index
        // 4, so it waits for the next round.
        for (std::size_t i = 0; i < pairs.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
            Pair& p = pairs[i];
            char buf[65536];
            if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(p.driver, buf, sizeof buf, 0);
                if (n <= 0 || !sendAll(p.target, buf, static_cast<std::size_t>(n))) {
                    closePair(p);
                    continue;
                }
                p.request.append(buf, static_cast<std::size_t>(n));
            }
            if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(p.target, buf, sizeof buf, 0);
                if (n <= 0) {
                    closePair(p);
                    continue;
                }
                const std::string answer(buf, static_cast<std::size_t>(n));
                bool lose = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // `spare_` runs under the mutex, so it must not call loseAnswerTo(). A spared
                    // answer leaves the loss armed.
                    if (armed_ && p.request.find(match_) != std::string::npos && !(spare_ && spare_(answer))) {
                        armed_ = false;
                        lose = true;
                    }
                }
                if (lose) {
                    // Counted before closing, so a driver that sees the close finds lost() already
                    // raised.
                    ++lost_;
                    closePair(p);
                    continue;
                }
                p.request.clear();
                if (!sendAll(p.driver, answer.data(), answer.size())) closePair(p);
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.driver < 0; });
    }
    for (Pair& p : pairs) closePair(p);
}

}  // namespace q2::test
