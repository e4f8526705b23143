#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
}

PtyPair::~PtyPair() {
    ::close(master_);
    ::close(slave_);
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
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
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

}  // namespace q2::test
