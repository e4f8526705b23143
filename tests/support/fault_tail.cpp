#include "support/fault_tail.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "support/pty_pair.h"

namespace q2::test {

namespace {

// How much of a flood one poll offers the line at the most (16 KiB): past most drivers' caps
// in one poll, and little enough that a simulator on the driver's processor lets the driver
// read soon.
constexpr int kFloodChunksPerPoll = 4;

}  // namespace

FaultLine ptyLine(PtyPair& pty) {
    return {[&pty](const std::string& bytes) { pty.write(bytes); },
            [&pty](const std::string& bytes) { return pty.writeSome(bytes); }, [&pty] { pty.hangUp(); }};
}

FaultLine socketLine(int& fd) {
    const auto some = [&fd](const std::string& bytes) -> std::size_t {
        if (fd < 0 || bytes.empty()) return 0;
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    };
    const auto all = [&fd](const std::string& bytes) {
        for (std::size_t sent = 0; fd >= 0 && sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    };
    return {all, some,
            [&fd] {
                if (fd < 0) return;
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
                fd = -1;
            }};
}

std::string FaultTail::shape(std::string_view command, const std::string& answer) {
    AnswerFault::Out out = faults_.shape(command, answer);
    closing_ = closing_ || out.close;
    return std::move(out.now);
}

bool FaultTail::finish(const FaultLine& line, bool queueEmpty) {
    if (closing_ && queueEmpty) {
        closing_ = false;
        line.close();
        return false;
    }
    if (const std::string late = faults_.due(); !late.empty()) line.write(late);
    for (int i = 0; i < kFloodChunksPerPoll && faults_.flooding(); ++i) {
        const std::string chunk = faults_.floodChunk();
        if (line.writeSome(chunk) < chunk.size()) break;
    }
    // A line that still takes more would keep a flooding simulator busy until the driver's
    // buffers are full; on the driver's processor it would hold the driver off the reading
    // it floods, for as long as the scheduler lets it. It lets the driver read first.
    if (faults_.flooding()) std::this_thread::yield();
    return true;
}

}  // namespace q2::test
