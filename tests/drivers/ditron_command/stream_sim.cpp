#include "drivers/ditron_command/stream_sim.h"

#include <unistd.h>

#include <chrono>

#include "drivers/loopback_sim.h"

namespace q2::test {

DitronStreamSim::DitronStreamSim() {
    faults.gives({Fault::Refuse});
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
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait_for(lock, std::chrono::seconds(2), [this] { return active_ == 0; });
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
        int fd = acceptWithin(listener_, 20);
        if (fd < 0) continue;
        ++active_;
        tail_.forget();
        serve(fd);
        if (fd >= 0) ::close(fd);
        // A late reply or a flood belongs to its own connection, gone now.
        if (faults.fired()) faults.disarm();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --active_;
        }
        ended_.notify_all();
    }
}

void DitronStreamSim::serve(int& fd) {
    std::size_t batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batches_.emplace_back();
        batch = batches_.size() - 1;
    }
    std::string pending;
    std::size_t index = 0;
    while (!stop_) {
        if (!tail_.finish(socketLine(fd))) return;
        if (!readableWithin(fd, 20, faults.flooding())) continue;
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
            Action a = script ? script(index, line) : Action{};
            // The refusal is a reply beginning with "E"; this register has no answer for paper out.
            if (faults.registerAnswer(line, {Fault::Refuse})) a = Action{Action::Reply, "E"};
            ++index;
            if (a.kind == Action::Close) return;
            if (a.kind == Action::Unfinished && ::write(fd, a.text.data(), a.text.size()) < 0) return;
            if (a.kind == Action::Reply) {
                const std::string out = tail_.shape(line, a.text + "\r\n");
                if (!out.empty() && ::write(fd, out.data(), out.size()) < 0) return;
                if (tail_.closing()) {
                    (void)tail_.finish(socketLine(fd));
                    return;
                }
            }
        }
    }
}

}  // namespace q2::test
