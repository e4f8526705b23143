// The fixed-width fields of register commands: whole numbers in a set count of digits,
// amounts in cents and texts fitted to a width. Every driver family writes its command
// data with these. A number that does not fit its field (negative, or more digits than the
// field has) gives nothing: such a command must not go out at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace q2 {

// A whole number in exactly `width` digits with leading zeros.
std::optional<std::string> digits(long long value, int width);
// A value rounded to a whole number (halves away from zero), in exactly `width` digits.
std::optional<std::string> roundedDigits(double value, int width);

// The amount in whole cents, halves away from zero.
long long centsOf(Currency amount);
// The amount in cents, in `width` digits (nine as a rule: "000000000").
std::optional<std::string> centsDigits(Currency amount, int width = 9);

// The text padded with blanks or cut to exactly `width` characters; nothing for a width
// below 1.
std::string fitted(std::string_view text, int width);

}  // namespace q2
