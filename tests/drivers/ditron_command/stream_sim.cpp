#include "drivers/ditron_command/stream_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace q2::test {

DitronStreamSim::DitronStreamSim() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

DitronStreamSim::~DitronStreamSim() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

std::vector<std::vector<std::string>> DitronStreamSim::batches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_;
}

void DitronStreamSim::settle() const {
    for (int i = 0; i < 2000 && active_ > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DitronStreamSim::run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++active_;
        serve(fd);
        ::close(fd);
        --active_;
    }
}

void DitronStreamSim::serve(int fd) {
    std::size_t batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batches_.emplace_back();
        batch = batches_.size() - 1;
    }
    std::string pending;
    std::size_t index = 0;
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t at; (at = pending.find("\r\n")) != std::string::npos;) {
            const std::string line = pending.substr(0, at);
            pending.erase(0, at + 2);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                batches_[batch].push_back(line);
            }
            const Action a = script ? script(index, line) : Action{};
            ++index;
            if (a.kind == Action::Close) return;
            if (a.kind == Action::Reply) {
                const std::string reply = a.text + "\r\n";
                if (::write(fd, reply.data(), reply.size()) < 0) return;
            }
        }
    }
}

}  // namespace q2::test
