/*
 * Turns numbers, amounts, texts and dates into the fields of register commands, and cuts fields
 * back out of replies. The number writers narrow down to digits(), which alone decides whether a
 * value fits, so its empty result passes unchanged through roundedDigits and centsDigits. Replies
 * go the other way: cutStxToEtx trims the buffer first, and replyField then counts positions in
 * what is left. No function keeps state between calls.
 */
#include "core/fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace q2 {

namespace {

std::string twoDigits(int v) {
    std::string s = std::to_string(v % 100);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::optional<std::string> digits(long long value, int width) {
    if (value < 0) return std::nullopt;
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) > width) return std::nullopt;
    return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

std::optional<std::string> roundedDigits(double value, int width) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::round(value);  // halves away from zero
    // The upper bound keeps the cast within long long, since converting a larger double would be
    // undefined.
    if (whole < 0 || whole >= 1e18) return std::nullopt;
    return digits(static_cast<long long>(whole), width);
}

// Raw amounts count ten-thousandths, so 12350 (1.2350) leaves rest 50 and becomes 124 cents, 12349
// stays 123, and -12350 becomes -124.
long long centsOf(Currency amount) {
    long long whole = amount.raw / 100;
    const long long rest = amount.raw % 100;
    if (std::llabs(rest) * 2 >= 100) whole += rest > 0 ? 1 : -1;
    return whole;
}

std::optional<std::string> centsDigits(Currency amount, int width) { return digits(centsOf(amount), width); }

std::string fitted(std::string_view text, int width) {
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::string out(text.substr(0, w));
    out.resize(w, ' ');
    return out;
}

std::string alignedRight(std::string_view label, std::string_view value, std::size_t width) {
    std::string out(label);
    // Compared before subtracting, because the unsigned difference would wrap to a huge count. An
    // overlong pair is not cut and exceeds the width.
    if (label.size() + value.size() < width) out.append(width - label.size() - value.size(), ' ');
    out.append(value);
    return out;
}

std::string asSignedText(float value) {
    char buf[32];
    // Seven significant digits hide float noise, but from 1E+07 upwards this writes an exponent,
    // which plainDecimal refuses.
    std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(value));
    std::string s = buf;
    if (s == "-0") s = "0";
    return s[0] == '-' ? s : " " + s;
}

std::string asSignedText(Currency value) {
    const bool negative = value.raw < 0;
    // Negated as unsigned, so even the lowest raw value has a magnitude without signed overflow.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value.raw) : static_cast<unsigned long long>(value.raw);
    std::string out = std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    // Leading zeros must return before trailing ones go: raw 10500 gives "500", then "0500", and
    // ends as " 1.05".
    fraction.insert(fraction.begin(), 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
    return (negative ? "-" : " ") + out;
}

std::string dateDdMmYy(const DateTime& d) { return twoDigits(d.day) + twoDigits(d.month) + twoDigits(d.year); }

std::string replyField(std::string_view reply, std::size_t position, std::size_t length) {
    if (position < 1 || position > reply.size()) return {};
    return std::string(reply.substr(position - 1, length));
}

bool isControlByte(char c) {
    // Where char is signed, bytes from 80h up would be negative and pass as control bytes, losing
    // accented letters.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

bool hasControlByte(std::string_view text) {
    for (char c : text)
        if (isControlByte(c)) return true;
    return false;
}

std::string withoutControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!isControlByte(c)) out += c;
    return out;
}

std::string controlBytesBlanked(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (isControlByte(c)) c = ' ';
    return out;
}

bool plainDecimal(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    bool digit = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

int byteSumModulo100(std::string_view body) {
    unsigned long sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    return static_cast<int>(sum % 100);
}

bool cutStxToEtx(std::string& buffer) {
    const std::size_t start = buffer.find('\x02');
    if (start == std::string::npos) return false;
    // Searched from the STX on, so a stray ETX ahead of it cannot end the frame.
    const std::size_t end = buffer.find('\x03', start);
    if (end == std::string::npos) return false;
    buffer = buffer.substr(start, end - start);
    return true;
}

}  // namespace q2
