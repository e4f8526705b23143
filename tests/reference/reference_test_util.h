// Helpers of the reference registers' tests: fixtures and expected texts.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "platform/cp1252.h"

namespace q2::test {

// A fixture of tests/reference/data: written in UTF-8 with LF line ends, compared as the
// program writes it (CP1252, CR LF).
inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUILMERA2_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = cp(s.str()), out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Lines, each ended by CR LF.
inline std::string crlfLines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

inline void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A bitmap file with a 40-byte header; `pixels` are the rows as stored, padding included,
// `palette` four bytes a colour.
inline std::string bmpFile(int width, int height, int bits, const std::string& palette, const std::string& pixels,
                           std::uint32_t compression = 0) {
    std::string info;
    put32(info, 40);
    put32(info, static_cast<std::uint32_t>(width));
    put32(info, static_cast<std::uint32_t>(height));
    put16(info, 1);
    put16(info, static_cast<unsigned>(bits));
    put32(info, compression);
    put32(info, static_cast<std::uint32_t>(pixels.size()));
    put32(info, 2835);
    put32(info, 2835);
    put32(info, static_cast<std::uint32_t>(palette.size() / 4));
    put32(info, 0);
    std::string file = "BM";
    put32(file, static_cast<std::uint32_t>(14 + info.size() + palette.size() + pixels.size()));
    put32(file, 0);
    put32(file, static_cast<std::uint32_t>(14 + info.size() + palette.size()));
    return file + info + palette + pixels;
}

}  // namespace q2::test
