#include "core/types.h"

#include <cmath>

#include "core/numbers.h"

namespace q2 {

Currency Currency::fromDouble(double value) {
    // 2^63 ten-thousandths: the first amount a 64-bit integer cannot hold.
    constexpr double kLimit = 9223372036854775808.0;
    const double rounded = roundHalfEven(value * 10000.0);
    if (!std::isfinite(rounded) || rounded >= kLimit || rounded < -kLimit)
        throw RunError(errnum::Overflow, "Overflow");
    return Currency{static_cast<std::int64_t>(rounded)};
}

}  // namespace q2
