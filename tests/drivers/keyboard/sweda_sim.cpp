#include "drivers/keyboard/sweda_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace q2::test {

SwedaSim::SwedaSim(CallbackPump& pump) : pump_(pump) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    slavePath_ = name;
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    pollerId_ = pump_.add([this] { poll(); });
}

SwedaSim::~SwedaSim() {
    stopThread();
    pump_.remove(pollerId_);
    ::close(master_);
    ::close(slave_);
}

void SwedaSim::on(const std::string& prefix, std::vector<std::string> pieces, int times) {
    scripts_[prefix].push_back({std::move(pieces), times});
}

void SwedaSim::inject(const std::string& bytes) { writeNow(bytes); }

void SwedaSim::poll() {
    receive();
    if (!out_.empty()) {
        writeNow(out_.front());
        out_.pop_front();
    }
}

void SwedaSim::receive() {
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 0);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            rx_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    for (std::size_t cr = rx_.find('\r'); cr != std::string::npos; cr = rx_.find('\r')) {
        const std::string message = rx_.substr(0, cr);
        rx_.erase(0, cr + 1);
        messages.push_back(message);
        answer(message);
    }
}

void SwedaSim::answer(const std::string& message) {
    auto best = scripts_.end();
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it)
        if (!it->second.empty() && message.starts_with(it->first) &&
            (best == scripts_.end() || it->first.size() > best->first.size()))
            best = it;
    if (best == scripts_.end()) {
        out_.push_back("OK\r");
        return;
    }
    Script& s = best->second.front();
    for (const std::string& piece : s.pieces) out_.push_back(piece);
    if (s.times > 0 && --s.times == 0) best->second.pop_front();
}

void SwedaSim::writeNow(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("pty write failed");
    }
    pollfd p{slave_, POLLIN, 0};
    ::poll(&p, 1, 0);
}

void SwedaSim::runOnThread(std::chrono::seconds limit) {
    stopThread();
    pump_.remove(pollerId_);
    pollerId_ = 0;
    stopThread_ = false;
    thread_ = std::thread([this, limit] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stopThread_ && std::chrono::steady_clock::now() < end) {
            try {
                std::lock_guard<std::mutex> lock(threadMutex_);
                poll();
            } catch (const std::exception&) {
                break;
            }
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, 2);
        }
    });
}

void SwedaSim::stopThread() {
    stopThread_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace q2::test
