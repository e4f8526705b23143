#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <cerrno>
#include <stdexcept>

namespace q2::test {

PtyPair::PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    slavePath_ = name;
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // A server started by the test must not inherit the simulator's ends: it would keep the
    // line up after hangUp().
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() { hangUp(); }

void PtyPair::hangUp() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

std::size_t PtyPair::writeSome(const std::string& bytes) {
    for (;;) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        throw std::runtime_error("pty write failed");
    }
}

std::string PtyPair::readAvailable() {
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
        return out;
    }
}

void PtyPair::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // Until the driver reads; only a driver that never reads again keeps it here.
            pollfd out{master_, POLLOUT, 0};
            ::poll(&out, 1, 1000);
        } else if (n < 0 && errno != EINTR) {
            throw std::runtime_error("pty write failed");
        }
    }
    pollfd p{slave_, POLLIN, 0};
    ::poll(&p, 1, 0);
}

std::vector<std::string> piecesOf(const std::string& bytes, int pieces) {
    std::vector<std::string> out;
    if (bytes.empty()) return out;
    const std::size_t n = static_cast<std::size_t>(std::max(1, pieces));
    const std::size_t size = (bytes.size() + n - 1) / n;
    for (std::size_t i = 0; i < bytes.size(); i += size) out.push_back(bytes.substr(i, size));
    return out;
}

void PtyPair::waitForInput(int ms) {
    // Input only: waking for room to write as well made a flood slower and less steady, not
    // faster. A pty master is writable again as soon as the reader has taken a few bytes, so
    // the flood went out in small pieces, a thread switch for each, on a busy machine.
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, ms);
}

void PollThread::start(std::function<void()> poll, PtyPair& pty, std::chrono::milliseconds every,
                       std::chrono::seconds limit) {
    stop();
    stop_ = false;
    thread_ = std::thread([this, poll = std::move(poll), &pty, every, limit] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            try {
                std::lock_guard<std::mutex> lock(mutex_);
                poll();
            } catch (const std::exception&) {
                break;
            }
            pty.waitForInput(static_cast<int>(every.count()));
        }
    });
}

void PollThread::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace q2::test
