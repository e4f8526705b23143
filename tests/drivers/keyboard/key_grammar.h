// How the keyboard registers read what they are typed, for the round-trip checks of the
// tests and fuzz targets: each reader takes the bytes a driver sent and gives back the
// fields the register would see in them, or nothing where the register would not read
// one command of that kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q2::test::grammar {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline std::string_view leadingDigits(std::string_view t) {
    std::size_t n = 0;
    while (n < t.size() && isDigit(t[n])) ++n;
    return t.substr(0, n);
}

// ---- Sweda key messages: "K", the key-lock position, the keys (CR not included) ----

// The register reads the keys left to right; digits before a key are its operand.
enum class SwedaKey { None, Number, Point, Minus, Quantity, Percent, Amount, Sale, Subtotal, Payment, Text, TaxCode,
                      Drawer, Clear };

// What the first key of a message's keys is (None: the keys do not begin with a key, the
// form a free text without "SE" relies on).
inline SwedaKey firstSwedaKey(std::string_view keys) {
    if (keys.empty()) return SwedaKey::None;
    if (isDigit(keys[0])) return SwedaKey::Number;
    const std::string_view two = keys.substr(0, 2);
    if (two == "- ") return SwedaKey::Minus;
    if (two == ". ") return SwedaKey::Point;
    if (two == "* ") return SwedaKey::Quantity;
    if (two == "% ") return SwedaKey::Percent;
    if (two == "GE") return SwedaKey::Amount;
    if (two == "ST") return SwedaKey::Subtotal;
    if (two == "SE") return SwedaKey::Text;
    if (two == "CF" || two == "FC") return SwedaKey::TaxCode;
    if (two == "AC") return SwedaKey::Drawer;
    if (two == "CL") return SwedaKey::Clear;
    if (two.size() == 2 && two[0] == 'R' && isDigit(two[1])) return SwedaKey::Sale;
    if (two.size() == 2 && two[0] == 'T' && two[1] >= '1' && two[1] <= '8') return SwedaKey::Payment;
    return SwedaKey::None;
}

struct SwedaSale {
    long long cents;
    int department;
    std::string description;
};

// A sale message "K", position, the price's digits, "R", the department's digits, then the
// description, one blank apart from the department where there is one (the register ends
// the department at the first byte that is no digit and takes that blank as the gap).
inline std::optional<SwedaSale> readSwedaSale(std::string_view message) {
    if (message.size() < 2 || message[0] != 'K') return std::nullopt;
    std::string_view keys = message.substr(2);
    const std::string_view price = leadingDigits(keys);
    if (price.empty() || price.size() > 15) return std::nullopt;
    keys.remove_prefix(price.size());
    if (keys.empty() || keys[0] != 'R') return std::nullopt;
    keys.remove_prefix(1);
    const std::string_view department = leadingDigits(keys);
    if (department.empty() || department.size() > 6) return std::nullopt;
    keys.remove_prefix(department.size());
    if (!keys.empty() && keys[0] == ' ') keys.remove_prefix(1);
    return SwedaSale{std::stoll(std::string(price)), std::stoi(std::string(department)), std::string(keys)};
}

// A free text without "SE": "K", position, the text and "AC". Nothing when the register
// would read keys at its start.
inline std::optional<std::string> readSwedaTextAC(std::string_view message) {
    if (message.size() < 4 || message[0] != 'K' || !message.ends_with("AC")) return std::nullopt;
    const std::string_view keys = message.substr(2);
    if (firstSwedaKey(keys) != SwedaKey::None) return std::nullopt;
    return std::string(keys.substr(0, keys.size() - 2));
}

// A typed number: "K", position, digits and the key; or the two messages of a number with a
// point ("digits. " then "digits" and the key). The value's text ("12.5") and the key.
struct SwedaNumber {
    std::string text;
    std::string key;
};
inline std::optional<SwedaNumber> readSwedaNumber(const std::vector<std::string>& messages, std::size_t& at) {
    const auto digitsAndKey = [](std::string_view m, std::string& digits, std::string& key) {
        if (m.size() < 2 || m[0] != 'K') return false;
        const std::string_view keys = m.substr(2);
        digits = std::string(leadingDigits(keys));
        key = std::string(keys.substr(digits.size()));
        return !digits.empty();
    };
    std::string whole, key;
    if (at >= messages.size() || !digitsAndKey(messages[at], whole, key)) return std::nullopt;
    ++at;
    if (key != ". ") return SwedaNumber{whole, key};
    std::string fraction;
    if (at >= messages.size() || !digitsAndKey(messages[at], fraction, key)) return std::nullopt;
    ++at;
    return SwedaNumber{whole + "." + fraction, key};
}

// ---- The Sarema key language: postfix, numbers and quoted texts before their key ----

struct SaremaSale {
    bool isReturn = false;
    std::optional<std::string> description;
    std::optional<std::string> quantity;
    long long cents = 0;
    long long department = 0;
    std::optional<long long> valueCents;      // with its code
    std::string valueCode;
    std::optional<std::string> percent;       // with its code
    std::string percentCode;
};

// A signed number: an optional "-", digits, at most one point.
inline std::string_view saremaNumber(std::string_view t) {
    std::size_t n = 0;
    if (n < t.size() && t[n] == '-') ++n;
    bool point = false;
    const std::size_t start = n;
    while (n < t.size() && (isDigit(t[n]) || (t[n] == '.' && !point))) {
        point = point || t[n] == '.';
        ++n;
    }
    return n == start ? std::string_view() : t.substr(0, n);
}

// A sale line as the register reads it, to the end of the line; nothing when some part of it
// is no element of a sale (the line would be another command, or none).
inline std::optional<SaremaSale> readSaremaSale(std::string_view line) {
    SaremaSale s;
    if (line.starts_with("9M")) {
        s.isReturn = true;
        line.remove_prefix(2);
    }
    if (line.starts_with("\"")) {
        const std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        s.description = std::string(line.substr(1, close - 1));
        line.remove_prefix(close + 1);
    }
    std::string_view n = saremaNumber(line);
    if (n.empty()) return std::nullopt;
    line.remove_prefix(n.size());
    if (line.starts_with("*")) {
        s.quantity = std::string(n);
        line.remove_prefix(1);
        n = saremaNumber(line);
        if (n.empty()) return std::nullopt;
        line.remove_prefix(n.size());
    }
    if (!line.starts_with("H") || n.find('.') != std::string_view::npos) return std::nullopt;
    s.cents = std::stoll(std::string(n));
    line.remove_prefix(1);
    n = leadingDigits(line);
    if (n.empty() || n.size() > 6 || !line.substr(n.size()).starts_with("R")) return std::nullopt;
    s.department = std::stoll(std::string(n));
    line.remove_prefix(n.size() + 1);
    while (!line.empty()) {
        n = saremaNumber(line);
        if (n.empty() || line.size() < n.size() + 3) return std::nullopt;
        const std::string code(line.substr(n.size(), 3));
        line.remove_prefix(n.size() + 3);
        if ((code == "H3M" || code == "H7M") && !s.valueCents && n.find('.') == std::string_view::npos) {
            s.valueCents = std::stoll(std::string(n));
            s.valueCode = code;
        } else if ((code == "*1M" || code == "*5M") && !s.percent) {
            s.percent = std::string(n);
            s.percentCode = code;
        } else {
            return std::nullopt;
        }
    }
    return s;
}

// A document reference of a void or a return: quote, closure-document-dd-mm-yy, then
// "-" and the serial number ("\" and the lottery code after it) or "-" and the lottery
// code, quote, the key.
struct SaremaReference {
    std::string closure, document, date;
    std::vector<std::string> codes;  // what follows the date, "-" and "\" splitting it
    std::string key;
};
inline std::optional<SaremaReference> readSaremaReference(std::string_view line) {
    if (!line.starts_with("\"")) return std::nullopt;
    const std::size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view text = line.substr(1, close - 1);
    SaremaReference r;
    r.key = std::string(line.substr(close + 1));
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '-' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    if (parts.size() < 5 || parts[0].size() != 4 || parts[1].size() != 4) return std::nullopt;
    r.closure = parts[0];
    r.document = parts[1];
    r.date = parts[2] + "-" + parts[3] + "-" + parts[4];
    r.codes.assign(parts.begin() + 5, parts.end());
    return r;
}

// ---- SFERA: key codes and printed lines ----

struct SferaSale {
    bool isReturn = false;
    std::string quantity;  // the digits and points as typed ("." for 0Ch)
    std::string price;
    int department = 0;
};

// A sale's "K" data: [1Fh] quantity keys, 0Dh, price keys, the department key (4Bh..7Ch).
inline std::optional<SferaSale> readSferaSale(std::string_view data) {
    SferaSale s;
    if (!data.empty() && data[0] == '\x1F') {
        s.isReturn = true;
        data.remove_prefix(1);
    }
    const auto keysOf = [](std::string_view keys, std::string& out) {
        for (char c : keys) {
            if (c >= 0 && c <= 9) out += static_cast<char>('0' + c);
            else if (c == '\x0C') out += '.';
            else return false;
        }
        return true;
    };
    const std::size_t separator = data.find('\x0D');
    if (separator == std::string_view::npos || data.size() < separator + 2) return std::nullopt;
    const auto key = static_cast<unsigned char>(data.back());
    if (key < 0x4B || key > 0x7C) return std::nullopt;
    if (!keysOf(data.substr(0, separator), s.quantity) ||
        !keysOf(data.substr(separator + 1, data.size() - separator - 2), s.price))
        return std::nullopt;
    s.department = key - 74;
    return s;
}

// A "!P" line's data: the text field of `width`, then the fixed 17-character tail. The
// visible text (up to the first NUL); nothing when the tail is not where it belongs.
inline std::optional<std::string> readSferaPrintLine(std::string_view data, std::size_t width) {
    static constexpr std::string_view kTail = "0000000000000001A";
    if (data.size() != width + kTail.size() || data.substr(width) != kTail) return std::nullopt;
    const std::string_view field = data.substr(0, width);
    return std::string(field.substr(0, field.find('\0')));
}

}  // namespace q2::test::grammar
