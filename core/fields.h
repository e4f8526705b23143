// The fixed-width fields of register commands: whole numbers in a set count of digits,
// amounts in cents, texts fitted to a width, and the labels, signed numbers and dates more
// than one family writes alike; and the fields of a register's reply. Every driver family
// writes its command data with these. A number that does not fit its field (negative, or more digits than the
// field has) gives nothing: such a command must not go out at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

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

// Label, blanks and value in `width` characters; no blank at all when the two do not fit.
std::string alignedRight(std::string_view label, std::string_view value, std::size_t width);

// Numbers as signed text: one blank before a value that is not negative, a point as
// decimal separator, no trailing zeros (" 10", " 12.5", "-3").
std::string asSignedText(float value);
std::string asSignedText(Currency value);

// A date as "ddmmyy".
std::string dateDdMmYy(const DateTime& d);

// Client text meets the command languages through these: a control byte (00h-1Fh, 7Fh) of a
// receipt's text has nothing to tell a register, and several languages give such bytes a
// meaning of their own (frame ends, escape sequences, field separators).
bool isControlByte(char c);
bool hasControlByte(std::string_view text);
std::string withoutControlBytes(std::string_view text);
// The same text with a blank in place of each control byte.
std::string controlBytesBlanked(std::string_view text);

// A number written as plain decimal digits, the only form a register's numeric field or
// number keys take: an optional "-", digits with at most one point, at least one digit
// ("12", "0.5", ".25", "5.", "-3"). An exponent ("1E+07"), "inf", "nan", blanks or a "+"
// are not.
bool plainDecimal(std::string_view text);

// The numeric STX/ETX frames of the Epson and Custom printers share their check and their
// cut. The check: the sum of the byte values of the frame's body, modulo 100 (held wide, so
// a frame of any length is built).
int byteSumModulo100(std::string_view body);
// Cuts the buffer to the reply: from its first STX up to the byte before the first ETX after
// it (STX kept, ETX dropped). False, and the buffer untouched, when there is no such pair.
bool cutStxToEtx(std::string& buffer);

// `length` characters of a cut reply from `position`, counting its STX as character 1;
// what exists of them when the reply is shorter.
std::string replyField(std::string_view reply, std::size_t position, std::size_t length);

}  // namespace q2
