// Turning texts into numbers and numbers into texts, the same way everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2 {

// The value of the number at the start of a text: optional blanks, an optional sign,
// digits with "." as decimal point; reading stops at the first character that cannot
// continue the number; 0 when there is none. "&H"/"&O" prefixes are not numbers here.
// An exponent ("E", a sign, digits) counts only when a digit follows the "E"; a value
// too large for a double throws RunError(Overflow).
double leadingNumber(std::string_view text);
// A whole number read from a register's answer: 0 when the text gives none that fits in
// 32 bits ("9e99", "", letters).
std::int32_t wholeNumber(std::string_view text);

// Rounds to the nearest whole number, halves to the even neighbour (roundHalfEven, beside
// Currency in platform/types.h); a value outside the range of the target throws
// RunError(Overflow).
std::int16_t toInt16(double value);
std::int32_t toInt32(double value);

// Strict readings of receipt fields: the whole trimmed text must be a number with "."
// as decimal separator (else RunError(TypeMismatch)), then rounded as above.
std::int16_t fieldInt16(std::string_view text);
std::int32_t fieldInt32(std::string_view text);
Currency fieldCurrency(std::string_view text);
// Dates in receipt lines are dd/mm/yyyy (also d/m/yy, "-" or "." between the parts);
// a time "hh:mm[:ss]" may follow after a blank. Anything else: RunError(TypeMismatch).
DateTime fieldDate(std::string_view text);      // the date part only
DateTime fieldDateTime(std::string_view text);  // date and time

// " 5" for 5, "-1" for -1: a blank before a value that is not negative.
std::string signedText(long long value);

// Formats a value with `decimals` decimals, halves away from zero, "." as separator.
std::string fixedText(double value, int decimals);

}  // namespace q2
