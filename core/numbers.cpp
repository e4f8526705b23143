/*
 * Turns text into numbers, dates and amounts, and numbers back into text. The lenient reader and
 * the strict one both cut a text into a Decimal, whose parts are views into the caller's
 * characters and must not outlive them. Most values then pass through a double and a rounding step
 * that checks the range of the target. Currency skips the double and is built from the digits.
 * Values out of range leave as RunError(Overflow), except in wholeNumber, which answers 0.
 */
#include "core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/cp1252.h"

namespace q2 {

namespace {

constexpr std::string_view kBlanks = " \t";

[[noreturn]] void overflow() { throw RunError(errnum::Overflow, "Overflow"); }
[[noreturn]] void typeMismatch() { throw RunError(errnum::TypeMismatch, "Type mismatch"); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves `i` past the run of digits and returns that run. An empty result is no error here: callers
// test for it where a digit is required.
std::string_view takeDigits(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return s.substr(start, i - start);
}

// A decimal number cut into its parts: sign, digits before and after the point, exponent.
struct Decimal {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
    // Stays 0 in strict readings; only leadingNumber sets it.
    long long exponent = 0;
    bool hasDigits() const { return !whole.empty() || !fraction.empty(); }
};

// Rebuilds a plain text from the parts, because from_chars takes no leading "+". An empty side
// becomes "0", so "-.5" is read as "-0.5e0".
double toDouble(const Decimal& d) {
    std::string text;
    text.reserve(d.whole.size() + d.fraction.size() + 24);
    if (d.negative) text += '-';
    text.append(d.whole.empty() ? "0" : d.whole).append(".").append(d.fraction.empty() ? "0" : d.fraction);
    text += 'e';
    text += std::to_string(d.exponent);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // On a range error from_chars leaves `value` untouched, so the direction has to be worked out
    // below.
    if (ec != std::errc::result_out_of_range) return value;

    // Too big or too small for a double: which one depends on where the first
    // significant digit stands.
    const std::size_t firstWhole = d.whole.find_first_not_of('0');
    // The value lies below 10 to the power of `magnitude`, before the exponent is added: 12 gives
    // 2, 0.001 gives -2. So "1e400" sums to 401 and overflows, while "1e-400" sums to -399 and
    // becomes zero.
    long long magnitude;
    if (firstWhole != std::string_view::npos) {
        magnitude = static_cast<long long>(d.whole.size() - firstWhole);
    } else {
        const std::size_t firstFraction = d.fraction.find_first_not_of('0');
        if (firstFraction == std::string_view::npos) return 0.0;
        magnitude = -static_cast<long long>(firstFraction);
    }
    if (magnitude + d.exponent > 0) overflow();
    return d.negative ? -0.0 : 0.0;
}

// The whole text as [sign] digits [. digits], at least one digit, nothing else.
Decimal strictDecimal(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    Decimal d;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
    d.whole = takeDigits(t, i);
    if (i < t.size() && t[i] == '.') d.fraction = takeDigits(t, ++i);
    // "5." and ".5" pass, "." fails for want of digits, and "1e3" fails because the reading stops
    // before its end.
    if (i != t.size() || !d.hasDigits()) typeMismatch();
    return d;
}

}  // namespace

double leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    Decimal d;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
    d.whole = takeDigits(text, i);
    if (i < text.size() && text[i] == '.') d.fraction = takeDigits(text, ++i);
    if (!d.hasDigits()) return 0.0;

    // An exponent counts only when a digit follows the "E" (and its sign).
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        // Looks ahead with its own index, so "5E+" still reads as 5.
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        const std::string_view digits = takeDigits(text, j);
        if (!digits.empty()) {
            long long e = 0;
            // The cap keeps a long run of exponent digits from overflowing `e`.
            for (char c : digits) e = std::min<long long>(e * 10 + (c - '0'), 1'000'000'000LL);
            d.exponent = negativeExponent ? -e : e;
        }
    }
    return toDouble(d);
}

std::int16_t toInt16(double value) {
    const double r = roundHalfEven(value);
    // Written as a negated range test so that NaN, which fails both comparisons, overflows too.
    // The test follows the rounding: 32767.5 becomes 32768 and is refused, -32768.5 becomes -32768
    // and passes.
    if (!(r >= std::numeric_limits<std::int16_t>::min() && r <= std::numeric_limits<std::int16_t>::max()))
        overflow();
    return static_cast<std::int16_t>(r);
}

std::int32_t toInt32(double value) {
    const double r = roundHalfEven(value);
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
        overflow();
    return static_cast<std::int32_t>(r);
}

std::int16_t fieldInt16(std::string_view text) { return toInt16(toDouble(strictDecimal(text))); }

std::int32_t fieldInt32(std::string_view text) { return toInt32(toDouble(strictDecimal(text))); }

Currency fieldCurrency(std::string_view text) {
    // Worked out on the digits themselves, so that no binary fraction creeps in.
    const Decimal d = strictDecimal(text);
    // For an all-zero whole part the search gives npos; min turns that into the size, leaving an
    // empty view.
    std::string_view whole = d.whole.substr(std::min(d.whole.find_first_not_of('0'), d.whole.size()));
    // Fifteen digits plus the four decimals make at most nineteen, which fit in `raw` without
    // wrapping.
    if (whole.size() > 15) overflow();  // more than 922 337 203 685 477 in any case

    std::uint64_t raw = 0;
    for (char c : whole) raw = raw * 10 + static_cast<std::uint64_t>(c - '0');
    // Scales to ten-thousandths, padding missing decimals with zeros: "1.5" becomes 15000.
    for (std::size_t k = 0; k < 4; ++k)
        raw = raw * 10 + (k < d.fraction.size() ? static_cast<std::uint64_t>(d.fraction[k] - '0') : 0);

    if (d.fraction.size() > 4) {
        const char next = d.fraction[4];
        const bool moreAfter = d.fraction.find_first_not_of('0', 5) != std::string_view::npos;
        // Halves go to the even neighbour: "0.00005" stays 0, "0.00015" becomes 2, and "0.000051"
        // is above the half and becomes 1.
        if (next > '5' || (next == '5' && (moreAfter || raw % 2 == 1))) ++raw;
    }
    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one unit further. That last magnitude has no positive int64 form,
    // so it is mapped to the minimum directly instead of being negated.
    if (raw > kMaxPositive + (d.negative ? 1 : 0)) overflow();
    if (!d.negative) return Currency::fromRaw(static_cast<std::int64_t>(raw));
    return Currency::fromRaw(raw == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(raw));
}

namespace {

// `month` must be 1 to 12, since it indexes the table.
int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Has no overflow check: callers pass at most four digits.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// d/m/y with "/", "-" or "." (the same both times), then optionally blanks and h:m[:s].
DateTime parseDateTime(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    std::size_t i = 0;
    auto part = [&](std::size_t minDigits, std::size_t maxDigits) {
        const std::string_view digits = takeDigits(t, i);
        if (digits.size() < minDigits || digits.size() > maxDigits) typeMismatch();
        return digits;
    };
    auto expect = [&](char c) {
        if (i >= t.size() || t[i] != c) typeMismatch();
        ++i;
    };

    DateTime dt;
    dt.day = number(part(1, 2));
    if (i >= t.size() || (t[i] != '/' && t[i] != '-' && t[i] != '.')) typeMismatch();
    // Kept so that the second separator must match: "1/2-2024" is refused.
    const char separator = t[i++];
    dt.month = number(part(1, 2));
    expect(separator);
    const std::string_view year = part(1, 4);
    if (year.size() == 3) typeMismatch();
    dt.year = number(year);
    // Two-digit years: 00-29 are this century's, 30-99 the last one's.
    if (year.size() <= 2) dt.year += dt.year < 30 ? 2000 : 1900;
    // The month is tested before daysInMonth uses it. The year test catches four-digit forms such
    // as "0050".
    if (dt.year < 100 || dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > daysInMonth(dt.year, dt.month))
        typeMismatch();

    dt.hour = dt.minute = dt.second = 0;
    if (i == t.size()) return dt;
    const std::size_t timeStart = t.find_first_not_of(kBlanks, i);
    // Equality means that no blank follows the year, as in "1/2/2024x".
    if (timeStart == i || timeStart == std::string_view::npos) typeMismatch();
    i = timeStart;
    dt.hour = number(part(1, 2));
    expect(':');
    dt.minute = number(part(1, 2));
    if (i < t.size()) {
        expect(':');
        dt.second = number(part(1, 2));
    }
    if (i != t.size() || dt.hour > 23 || dt.minute > 59 || dt.second > 59) typeMismatch();
    return dt;
}

}  // namespace

DateTime fieldDate(std::string_view text) {
    // The time is checked before it is dropped, so "1/2/2024 25:00" still throws.
    DateTime dt = parseDateTime(text);
    dt.hour = dt.minute = dt.second = 0;
    return dt;
}

DateTime fieldDateTime(std::string_view text) { return parseDateTime(text); }

std::string signedText(long long value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string fixedText(double value, int decimals) {
    if (!std::isfinite(value)) overflow();
    if (decimals < 0) decimals = 0;
    const std::size_t places = static_cast<std::size_t>(decimals);

    // The shortest decimal text that reads back as `value`: 1.005 is "1.005" here, not
    // the 1.00499999... that the binary value holds, so its half rounds up as written.
    char buffer[400];
    // Works on the absolute value; the sign is added at the end, once the rounded digits are
    // known.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (ec != std::errc()) overflow();
    const std::string_view shortest(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t point = shortest.find('.');
    // Holding both parts without the point lets a carry run from the decimals into the whole part.
    std::string digits(shortest.substr(0, point));  // whole part, then the kept decimals
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : shortest.substr(point + 1);

    digits.append(fraction.substr(0, std::min(places, fraction.size())));
    digits.append(places - std::min(places, fraction.size()), '0');
    // With two decimals, 9.995 gives "999" and a next digit 5; the nines turn to zeros and a 1
    // goes in front, making "1000", then "10.00".
    if (fraction.size() > places && fraction[places] >= '5') {
        std::size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) digits.insert(digits.begin(), '1');
        else ++digits[k - 1];
    }

    // Counted after the carry, which may have added a digit.
    const std::size_t wholeDigits = digits.size() - places;
    std::string out;
    // A negative value that rounds to zero loses its sign: -0.004 with two decimals gives "0.00".
    if (std::signbit(value) && digits.find_first_not_of('0') != std::string::npos) out += '-';
    out.append(digits, 0, wholeDigits);
    if (places > 0) out.append(".").append(digits, wholeDigits, std::string::npos);
    return out;
}

std::int32_t wholeNumber(std::string_view text) {
    try {
        // Either step may throw: "1e999" in leadingNumber, "3000000000" in toInt32.
        return toInt32(leadingNumber(text));
    } catch (const RunError&) {
        return 0;
    }
}

}  // namespace q2
