// Line speeds that have no Bnnn constant (14400, 28800, 56000, 128000, 256000 ...).
// Kept apart because the kernel's termios2 header clashes with <termios.h>.
#pragma once

namespace q2::serial_speed {

// Sets both directions of the open tty to `baud`; false with errno set when refused.
bool setCustom(int fd, unsigned baud);
// The output speed the tty reports, 0 when it cannot be read.
unsigned get(int fd);

}  // namespace q2::serial_speed
