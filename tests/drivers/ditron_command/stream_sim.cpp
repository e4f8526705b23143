#include "drivers/ditron_command/stream_sim.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "drivers/loopback_sim.h"

namespace q2::test {

DitronStreamSim::DitronStreamSim() {
    listener_ = listenLoopback(port_);
    thread_ = std::thread([this] { run(); });
}

DitronStreamSim::~DitronStreamSim() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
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
        if (!reachable_ && listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
        if (reachable_ && listener_ < 0) {
            int port = 0;
            listener_ = listenLoopback(port, port_);
        }
        if (listener_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int fd = acceptWithin(listener_, 20);
        if (fd < 0) continue;
        ++active_;
        serve(fd);
        ::close(fd);
        // A late reply or a flood belongs to its own connection, gone now.
        if (faults.fired()) faults.disarm();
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
    // Bytes that must not wait for the next line: a late reply, a flood (never blocking, so
    // a driver that stopped reading cannot hold the simulator).
    const auto push = [fd](const std::string& bytes) {
        return bytes.empty() || ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 ||
               errno == EAGAIN;
    };
    while (!stop_) {
        if (!push(faults.due())) return;
        if (faults.flooding()) {
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLOUT) && !push(faults.floodChunk(65536))) return;
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
        } else if (!readableWithin(fd, 20)) {
            continue;
        }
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
                const AnswerFault::Out out = faults.shape(line, a.text + "\r\n");
                if (!out.now.empty() && ::write(fd, out.now.data(), out.now.size()) < 0) return;
                if (out.close) return;
            }
        }
    }
}

}  // namespace q2::test
