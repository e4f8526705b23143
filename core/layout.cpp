/*
 * Turns amounts, whole numbers, floating-point values and dates into Italian-style text, and reads
 * stored numbers back. Pattern formatting runs from parsePattern through the scaling in
 * formatNumber to compose, which pads, groups, adds the fraction and places the sign. Currency is
 * written from its integer ten-thousandths, so no binary rounding enters there. Stored numbers
 * come back through parseRegional, which shares the separators used for writing. The functions
 * keep no state between calls.
 */
#include "core/layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/numbers.h"
#include "platform/cp1252.h"

namespace q2::layout {

namespace {

constexpr char kDecimal = ',';
constexpr char kThousands = '.';

struct Pattern {
    int minWhole = 1;   // zeros before the decimal point
    int decimals = 0;   // places after it
    bool grouped = false;
};

// Only zeros, commas and the first dot matter before the decimals; "#" adds nothing. "#,##0.00"
// gives minWhole 1, decimals 2 and grouped; "0000" gives minWhole 4 and no decimals.
Pattern parsePattern(std::string_view pattern) {
    Pattern p;
    const std::size_t dot = pattern.find('.');
    const std::string_view whole = pattern.substr(0, dot);
    p.minWhole = 0;
    for (char c : whole) {
        if (c == '0') ++p.minWhole;
        if (c == ',') p.grouped = true;
    }
    // Counts every character after the dot as a place, whatever it is.
    if (dot != std::string_view::npos) p.decimals = static_cast<int>(pattern.size() - dot - 1);
    return p;
}

std::string groupThousands(const std::string& digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A dot goes in where the digits still to come are a multiple of three: "1234567" gets one
        // before the 2 and one before the 5.
        if (i > 0 && (n - i) % 3 == 0) out += kThousands;
        out += digits[i];
    }
    return out;
}

// Writes |whole|.fraction under the pattern; `fraction` already has the pattern's places.
std::string compose(bool negative, unsigned long long whole, const std::string& fraction, const Pattern& p) {
    // Zero starts as no digits at all, so the pattern alone decides whether a 0 shows before the
    // comma.
    std::string digits = whole == 0 ? std::string() : std::to_string(whole);
    while (static_cast<int>(digits.size()) < p.minWhole) digits.insert(digits.begin(), '0');
    // Grouping follows the padding, so padded zeros are grouped too.
    if (p.grouped) digits = groupThousands(digits);
    std::string out = digits;
    if (p.decimals > 0) out += kDecimal + fraction;
    // A negative value that rounded away to zero loses its minus: -0.004 under "#0.00" prints
    // "0,00".
    const bool allZero = whole == 0 && fraction.find_first_not_of('0') == std::string::npos;
    if (negative && !allZero) out.insert(out.begin(), '-');
    return out;
}

// Turns C's "." and "e" into the regional comma and the capital E of the system's texts.
std::string regional(std::string text) {
    for (char& c : text) {
        if (c == '.') c = kDecimal;
        if (c == 'e') c = 'E';
    }
    return text;
}

// %G drops trailing zeros and turns to an exponent once the number needs more whole digits than
// `significant`: 10000000 with 7 digits gives "1E+07".
std::string shortest(double value, int significant) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", significant, value);
    std::string s = buf;
    if (s == "-0") s = "0";
    return regional(s);
}

// A number as the store keeps it: sign, digits, optional "," and digits; dots between
// thousands are passed over. Gives ten-thousandths rounded half to even at the fifth place.
double parseRegional(std::string_view raw) {
    const std::string text = trim(raw);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    bool sawDecimal = false, any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
        } else if (c == kThousands && !sawDecimal) {
            // Dots are skipped without checking their position, so "1.234,5" reads as 1234.5 but
            // "1.5" reads as 15.
            continue;
        } else if (c == kDecimal && !sawDecimal) {
            sawDecimal = true;
            digits += '.';
        } else {
            // A second comma, a dot after the comma or any other character rejects the whole text,
            // digits already read included. Empty text or a lone sign also ends in the throw
            // below.
            any = false;
            break;
        }
    }
    if (!any) throw RunError(errnum::TypeMismatch, "Type mismatch");
    const double value = std::strtod(digits.c_str(), nullptr);
    return negative ? -value : value;
}

}  // namespace

// Worked example: raw 12345678 under "#,##0.00" has unit 100, giving 123456 units and remainder
// 78, rounded up to 123457; scale 100 splits that into 1234 and "57", printed "1.234,57".
std::string formatNumber(Currency value, std::string_view pattern) {
    const Pattern p = parsePattern(pattern);
    const int places = p.decimals > 4 ? 4 : p.decimals;
    long long unit = 1;
    for (int i = places; i < 4; ++i) unit *= 10;
    const bool negative = value.raw < 0;
    // Negating in unsigned arithmetic also gives the right magnitude for the most negative value,
    // which has no positive signed counterpart.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value.raw)
                                            : static_cast<unsigned long long>(value.raw);
    unsigned long long units = magnitude / unit;
    if ((magnitude % unit) * 2 >= static_cast<unsigned long long>(unit) && unit > 1) ++units;  // half away from zero
    long long scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    const unsigned long long whole = units / scale;
    std::string fraction;
    if (places > 0) {
        fraction = std::to_string(units % scale);
        // Restores the leading zeros lost by to_string: 5 hundredths must become "05", not "5".
        fraction.insert(fraction.begin(), static_cast<std::size_t>(places) - fraction.size(), '0');
    }
    // Currency holds four places, so further places in the pattern are filled with zeros.
    fraction.append(static_cast<std::size_t>(p.decimals - places), '0');
    return compose(negative, whole, fraction, p);
}

std::string formatNumber(long long value, std::string_view pattern) {
    const Pattern p = parsePattern(pattern);
    const bool negative = value < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    return compose(negative, magnitude, std::string(static_cast<std::size_t>(p.decimals), '0'), p);
}

std::string singleText(float value) { return shortest(value, 7); }

std::string doubleText(double value) { return shortest(value, 15); }

std::string storeAmountText(Currency value) {
    const bool negative = value.raw < 0;
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value.raw)
                                                  : static_cast<unsigned long long>(value.raw);
    std::string out = std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    // Padding to four digits must come before trimming: raw 10500 leaves 500, padded to "0500" and
    // trimmed to "05", giving "1,05".
    fraction.insert(fraction.begin(), 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += kDecimal + fraction;
    if (negative) out.insert(out.begin(), '-');
    return out;
}

Currency parseStoreAmount(std::string_view text) { return Currency::fromDouble(parseRegional(text)); }

std::int32_t parseStoreWhole(std::string_view text) { return toInt32(parseRegional(text)); }

std::string blanks(int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), ' ') : std::string(); }

std::string paddedLine(const std::string& label, const std::string& amount, int width) {
    // Lengths are counted in bytes. An exact fit gives a gap of 0, so label and amount then touch.
    const int gap = width - static_cast<int>(label.size()) - static_cast<int>(amount.size());
    return label + blanks(gap < 0 ? 1 : gap) + amount;
}

std::string centredTitle(const std::string& title, int width) {
    const double half = (width - static_cast<double>(title.size())) / 2.0;
    // With width 40, a 35-byte title gets 2 blanks (2.5) and a 33-byte one gets 4 (3.5). A title
    // wider than the line gets none and is not cut.
    return blanks(static_cast<int>(roundHalfEven(half))) + title;
}

namespace {
std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
std::string fourDigits(int v) {
    std::string s = std::to_string(v);
    // The size test keeps the unsigned subtraction from wrapping to a huge count when the text is
    // longer than four characters.
    return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
}
}  // namespace

std::string dateWithDashes(const DateTime& d) {
    return twoDigits(d.day) + "-" + twoDigits(d.month) + "-" + fourDigits(d.year);
}

std::string dateWithSlashes(const DateTime& d) {
    return twoDigits(d.day) + "/" + twoDigits(d.month) + "/" + fourDigits(d.year);
}

// A text shorter than `count` comes back whole.
std::string left(const std::string& text, std::size_t count) { return text.substr(0, count); }

}  // namespace q2::layout
