// Bitmap files written byte by byte, for the tests and the fuzz target of the picture reader.
#pragma once

#include <cstdint>
#include <string>

namespace q2::test {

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
