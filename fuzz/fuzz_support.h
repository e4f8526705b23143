// What the fuzz targets share: reading the fuzzer's bytes as text, and stopping the run
// loudly when a property does not hold, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q2::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text with its control and high bytes as \xNN, for the failure report.
inline std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

[[noreturn]] inline void fail(const char* property, std::string_view detail) {
    std::fprintf(stderr, "Property broken: %s\n  %s\n", property, printable(detail).c_str());
    std::abort();
}

// A receipt line that splits into `fields`, written the way a careful client writes it: a
// field plain when it can stand so, else in double quotes with its own quotes doubled.
// Nothing when a field cannot be written so that it reads back (an element that begins with
// a double quote is kept as it stands by the reader, quotes and all).
inline std::optional<std::string> receiptLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        if (i > 0) line += ',';
        const bool plain = f.find_first_of("\",") == std::string::npos && (f.empty() || (f.front() != ' ' && f.back() != ' '));
        if (plain) {
            line += f;
            continue;
        }
        if (f.empty() || f.front() == '"') return std::nullopt;
        line += '"';
        for (char c : f) line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line;
}

// The next value of type T taken off the front of `in`; the bytes that run short stay zero.
template <class T>
T take(std::string_view& in) {
    T value{};
    const std::size_t n = in.size() < sizeof(T) ? in.size() : sizeof(T);
    std::memcpy(&value, in.data(), n);
    in.remove_prefix(n);
    return value;
}

// The value of type T held by the bytes of `in` from `at`; zero when they run out before its end.
template <class T>
T valueAt(std::string_view in, std::size_t at) {
    T value{};
    if (in.size() >= at + sizeof(T)) std::memcpy(&value, in.data() + at, sizeof(T));
    return value;
}

}  // namespace q2::fuzz

// Fails the run with `detail` (a text) when `condition` is false.
#define FUZZ_CHECK(condition, detail) \
    do {                              \
        if (!(condition)) ::q2::fuzz::fail(#condition, (detail)); \
    } while (0)
