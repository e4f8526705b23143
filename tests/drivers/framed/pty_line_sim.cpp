#include "drivers/framed/pty_line_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace q2::test {

PtyLine::PtyLine() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    slavePath_ = name;
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyLine::~PtyLine() {
    stopThread();
    ::close(master_);
    ::close(slave_);
}

std::string PtyLine::read() {
    // poll() makes the pty hand over what the driver wrote before we look.
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 0);
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return out;
}

void PtyLine::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw std::runtime_error("pty write failed");
        }
    }
    pollfd p{slave_, POLLIN, 0};
    ::poll(&p, 1, 0);
}

void PtyLine::runOnThread(std::function<void()> poll, std::chrono::milliseconds every, std::chrono::seconds limit) {
    stop_ = false;
    thread_ = std::thread([this, poll = std::move(poll), every, limit] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(every.count()));
            std::lock_guard<std::mutex> lock(mutex_);
            poll();
        }
    });
}

void PtyLine::stopThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace q2::test
