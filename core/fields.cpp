#include "core/fields.h"

#include <cmath>
#include <cstdlib>

namespace q2 {

std::optional<std::string> digits(long long value, int width) {
    if (value < 0) return std::nullopt;
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) > width) return std::nullopt;
    return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

std::optional<std::string> roundedDigits(double value, int width) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::round(value);  // halves away from zero
    if (whole < 0 || whole >= 1e18) return std::nullopt;
    return digits(static_cast<long long>(whole), width);
}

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

}  // namespace q2
