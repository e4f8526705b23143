#include "platform/cp1252.h"

#include <cstdint>

namespace q2 {

char plainLetter(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) return c;
    // 0xC0..0xFF, each byte's plain letter ('.' for the two signs among them).
    static constexpr char kDa0xC0[] =
        "AAAAAAACEEEEIIII"   // À Á Â Ã Ä Å Æ Ç È É Ê Ë Ì Í Î Ï
        "DNOOOOO.OUUUUYTs"   // Ð Ñ Ò Ó Ô Õ Ö × Ø Ù Ú Û Ü Ý Þ ß
        "aaaaaaaceeeeiiii"   // à á â ã ä å æ ç è é ê ë ì í î ï
        "dnooooo.ouuuuyty";  // ð ñ ò ó ô õ ö ÷ ø ù ú û ü ý þ ÿ
    if (b >= 0xC0) return (b == 0xD7 || b == 0xF7) ? c : kDa0xC0[b - 0xC0];
    switch (b) {
        case 0x8A: return 'S';  // Š
        case 0x8C: return 'O';  // Œ
        case 0x8E: return 'Z';  // Ž
        case 0x9A: return 's';  // š
        case 0x9C: return 'o';  // œ
        case 0x9E: return 'z';  // ž
        case 0x9F: return 'Y';  // Ÿ
        default: return c;
    }
}

namespace {

// Code points of the bytes 0x80-0x9F. The five bytes Windows-1252 leaves undefined pass
// through as the C1 controls of the same number, so every byte survives a round trip.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t codePoint(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t{b};
}

// The CP1252 byte of a code point, or -1 when the code page lacks it.
int byteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return 0x80 + i;
    return -1;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`; a malformed one counts as one bad byte (-1).
long long nextCodePoint(std::string_view s, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    int length;
    char32_t c;
    if (lead < 0x80) { ++i; return lead; }
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; c = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; c = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; c = lead & 0x07; }
    else { ++i; return -1; }
    if (i + length > s.size()) { ++i; return -1; }
    for (int k = 1; k < length; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) { ++i; return -1; }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) { ++i; return -1; }
    i += length;
    return c;
}

}  // namespace

std::string cp(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const long long c = nextCodePoint(utf8, i);
        const int b = c < 0 ? -1 : byteOf(static_cast<char32_t>(c));
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";
}  // namespace

bool isUtf8Text(std::string_view bytes) {
    if (bytes.substr(0, kBom.size()) == kBom) return true;
    bool wide = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        if (nextCodePoint(bytes, i) < 0) return false;
        wide = true;
    }
    return wide;
}

bool textFromFile(std::string_view bytes, std::string& text, std::size_t& badOffset) {
    text.clear();
    if (!isUtf8Text(bytes)) {
        text.assign(bytes);
        return true;
    }
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    text.reserve(bytes.size());
    bool ok = true;
    for (std::size_t i = 0; i < bytes.size();) {
        const long long c = nextCodePoint(bytes, i);
        const int b = c < 0 ? -1 : byteOf(static_cast<char32_t>(c));
        if (b < 0 && ok) {
            ok = false;
            badOffset = text.size();
        }
        text += b < 0 ? '?' : static_cast<char>(b);
    }
    return ok;
}

std::string toUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size() + cp1252.size() / 4);
    for (char ch : cp1252) appendUtf8(out, codePoint(static_cast<unsigned char>(ch)));
    return out;
}

char upperChar(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
    // à..þ face À..Þ 32 places below, except ÷ (0xF7), which is no letter.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
    switch (b) {
        case 0x9A: return static_cast<char>(0x8A);  // š -> Š
        case 0x9C: return static_cast<char>(0x8C);  // œ -> Œ
        case 0x9E: return static_cast<char>(0x8E);  // ž -> Ž
        case 0xFF: return static_cast<char>(0x9F);  // ÿ -> Ÿ
        default: return c;  // ß and µ have no capital of their own in CP1252
    }
}

namespace {

char lowerChar(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 0x20);
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 0x20);  // × is no letter
    switch (b) {
        case 0x8A: return static_cast<char>(0x9A);
        case 0x8C: return static_cast<char>(0x9C);
        case 0x8E: return static_cast<char>(0x9E);
        case 0x9F: return static_cast<char>(0xFF);
        default: return c;
    }
}

}  // namespace

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upperChar(c);
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerChar(c);
    return out;
}

std::string trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

std::string_view trimBlanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace q2
