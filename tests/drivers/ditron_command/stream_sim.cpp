#include "drivers/ditron_command/stream_sim.h"

#include <sys/socket.h>
#include <unistd.h>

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
        const int fd = acceptWithin(listener_, 20);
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
        if (!readableWithin(fd, 20)) continue;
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
