/*
 * Opens a loopback TCP listener and uses poll to limit how long a simulator waits for a client or
 * its input.
 */
#include "drivers/loopback_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

namespace q2::test {

int listenLoopback(int& port, int at) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(at));
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // With `at` 0 the kernel picks the port, so it is read back through getsockname.
    port = ntohs(addr.sin_port);
    return fd;
}

bool readableWithin(int fd, int ms, bool flooding) {
    pollfd p{fd, static_cast<short>(flooding ? POLLIN | POLLOUT : POLLIN), 0};
    // poll reports POLLHUP and POLLERR unasked, so a hang-up gives true; POLLOUT alone masks to 0,
    // false.
    return ::poll(&p, 1, ms) > 0 && (p.revents & ~POLLOUT) != 0;
}

int acceptWithin(int listener, int ms) {
    // The listener is blocking, so accept4 without this wait could outlast `ms`.
    if (!readableWithin(listener, ms)) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace q2::test
