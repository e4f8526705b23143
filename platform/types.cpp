/*
 * Rounds doubles to whole numbers with ties to even, and builds Currency amounts on that: 1.00005
 * scales to about 10000.5 before rounding.
 */
#include "platform/types.h"

#include <cmath>

namespace q2 {

double roundHalfEven(double value) {
    if (!std::isfinite(value)) return value;
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5) return below + 1.0;
    if (fraction < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

Currency Currency::fromDouble(double value) {
    // 2^63 ten-thousandths: the first amount a 64-bit integer cannot hold.
    constexpr double kLimit = 9223372036854775808.0;
    const double rounded = roundHalfEven(value * 10000.0);
    // NaN and infinity come through roundHalfEven unchanged and are refused here; -2^63 itself
    // still fits.
    if (!std::isfinite(rounded) || rounded >= kLimit || rounded < -kLimit)
        throw RunError(errnum::Overflow, "Overflow");
    return Currency{static_cast<std::int64_t>(rounded)};
}

}  // namespace q2
