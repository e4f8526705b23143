// The termios a serial port gets from the control's settings: pure functions, so that what
// a pseudo-terminal would not keep (data bits, parity) can be checked without a device.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace q2::serial_line {

struct LineSettings {
    unsigned baud = 9600;
    char parity = 'N';  // N, E, O, M or S
    int dataBits = 8;
    bool twoStopBits = false;  // "1.5" too: the UART gives 1.5 stop bits for 5 data bits
};

// "9600,N,8,1": four fields, blanks around them allowed, the parity letter in either case,
// speeds from 50 to 4000000, 5 to 8 data bits, stop bits 1, 1.5 or 2.
std::optional<LineSettings> parse(const std::string& text);

// Makes `t` fully raw (every byte value passes, reads never block), sets the flow control of
// `handshaking` (0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both) and, when given, the line settings.
// Returns the speed when it has no Bnnn constant and must be set apart, else 0.
unsigned compose(termios& t, const std::optional<LineSettings>& line, int handshaking);

}  // namespace q2::serial_line
