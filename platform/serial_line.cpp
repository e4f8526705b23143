/*
 * Turns a settings text such as "9600,N,8,1" into LineSettings and applies them to a termios
 * structure in memory. parse refuses the whole text when a single field is bad, so the
 * LineSettings it yields hold values that compose can translate without checking them again.
 * compose touches no device: it edits the caller's structure, and a non-zero return leaves the
 * caller a speed still to be set by other means.
 */
#include "platform/serial_line.h"

#include <cctype>
#include <string_view>

namespace q2::serial_line {

namespace {

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

std::optional<unsigned> parseUnsigned(const std::string& s, unsigned maxValue) {
    // Nine digits at most keep v at or below 999999999, so the multiplication cannot overflow a
    // 32-bit unsigned; the caller's maximum is checked afterwards.
    if (s.empty() || s.size() > 9) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > maxValue) return std::nullopt;
    return v;
}

// The Bnnn constant of a standard speed, or B0 when the speed needs termios2.
speed_t standardSpeed(unsigned baud) {
    struct Entry { unsigned baud; speed_t code; };
    static constexpr Entry table[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& e : table)
        if (e.baud == baud) return e.code;
    return B0;
}

tcflag_t dataBitsFlag(int bits) {
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

}  // namespace

std::optional<LineSettings> parse(const std::string& text) {
    std::string fields[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const auto comma = text.find(',', start);
        // A comma must follow each of the first three fields and none the fourth, so "9600,N,8"
        // and "9600,N,8,1,0" are both refused.
        if ((comma == std::string::npos) != (i == 3)) return std::nullopt;
        const std::size_t len = comma == std::string::npos ? std::string::npos : comma - start;
        fields[i] = trimmed(std::string_view(text).substr(start, len));
        start = comma + 1;
    }
    LineSettings ls;
    const auto baud = parseUnsigned(fields[0], 4'000'000);
    if (!baud || *baud < 50) return std::nullopt;
    ls.baud = *baud;

    if (fields[1].size() != 1) return std::nullopt;
    ls.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(fields[1][0])));
    if (std::string_view("NEOMS").find(ls.parity) == std::string_view::npos) return std::nullopt;

    const auto data = parseUnsigned(fields[2], 8);
    if (!data || *data < 5) return std::nullopt;
    ls.dataBits = static_cast<int>(*data);

    // Compared as text, so "1.0" or "01" is refused.
    if (fields[3] == "1") ls.twoStopBits = false;
    else if (fields[3] == "1.5" || fields[3] == "2") ls.twoStopBits = true;
    else return std::nullopt;
    return ls;
}

unsigned compose(termios& t, const std::optional<LineSettings>& line, int handshaking) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (handshaking == 1 || handshaking == 3) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    }
    if (handshaking == 2 || handshaking == 3) t.c_cflag |= CRTSCTS;
    // Without line settings, the data size, parity, stop bits and speed already in t stay as they
    // were.
    if (!line) return 0;

    // The size codes share bits and are or-ed in, so the old ones must go first: a leftover CS8
    // would swallow a CS7.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= dataBitsFlag(line->dataBits);
    // CMSPAR turns the parity bit into a constant, and PARODD then picks mark instead of space.
    // 'N' adds nothing, as the flags were cleared above.
    switch (line->parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (line->twoStopBits) t.c_cflag |= CSTOPB;
    const speed_t code = standardSpeed(line->baud);
    // t keeps its former speed bits in this case; 14400, for one, is not in the table and comes
    // back as the return value.
    if (code == B0) return line->baud;
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    return 0;
}

}  // namespace q2::serial_line
