// The listening side of the simulators that serve on a loopback TCP port.
#pragma once

namespace q2::test {

// Listens on 127.0.0.1 at a free port, or at `at` when it is not 0 (`port` set to it);
// returns the descriptor.
int listenLoopback(int& port, int at = 0);
// A connection accepted within `ms` milliseconds, or -1.
int acceptWithin(int listener, int ms);
// True when `fd` has input (or has hung up) within `ms` milliseconds. While `flooding`, the
// wait ends early, with false, as soon as the client can take more of the flood.
bool readableWithin(int fd, int ms, bool flooding = false);

}  // namespace q2::test
