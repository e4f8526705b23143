// (Named *_sim.cpp so that it goes into the simulator library with the simulators.)
#include "drivers/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>

namespace q2::test {

// Keeping the slave open here too lets the driver close and reopen its port: on Linux, reading a
// master with no open slave fails with EIO.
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

void PtyPair::readInto(std::string& rx) {
    // poll() makes the pty hand over what the driver wrote before we look.
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 0);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            rx.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN, nothing left to read, ends the loop; so does any other error, without the caller
        // being told.
        break;
    }
}

void PtyPair::write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The non-blocking master may take only part, so `done` marks where the next try starts; a
        // full buffer (EAGAIN) is retried at once.
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            throw std::runtime_error("pty write failed");
        }
    }
    // poll() on the slave makes the pty deliver at once, so the driver's next look sees it.
    pollfd p{slave_, POLLIN, 0};
    ::poll(&p, 1, 0);
}

void PtyPair::waitForInput(int ms) {
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, ms);
}

void PollThread::start(std::function<void()> poll, PtyPair& pty, std::chrono::milliseconds every,
                       std::chrono::seconds limit) {
    // Assigning to a joinable std::thread terminates the program, so an earlier thread is joined
    // first, before stop_ is cleared.
    stop();
    stop_ = false;
    // `pty` is captured by reference and must outlive the thread.
    thread_ = std::thread([this, poll = std::move(poll), &pty, every, limit] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            try {
                // The lock ends with the try block, before the wait, so paused() can get in
                // between polls.
                std::lock_guard<std::mutex> lock(mutex_);
                poll();
            } catch (const std::exception&) {
                break;
            }
            pty.waitForInput(static_cast<int>(every.count()));
        }
    });
}

// May block for a running poll plus one `every` wait; calling it from within the poll would make
// the thread join itself.
void PollThread::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace q2::test
