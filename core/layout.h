// Texts of the documents the registers print and show: amounts and quantities written the
// way an Italian system writes them (comma before the decimals, dot between thousands),
// padded lines of a fixed width and the dates of the documents. The reference registers
// print with them; the drivers use them for display lines and non-fiscal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2::layout {

// Formats with one of the patterns the documents use: "#0.00", "#,##0.00", "#,###0.00"
// (a comma anywhere in the whole part groups thousands), "0000", "#0". Halves away from zero.
std::string formatNumber(Currency value, std::string_view pattern);
std::string formatNumber(long long value, std::string_view pattern);

// A single-precision number as text: its shortest form (7 significant digits), "," as
// decimal separator; 2 -> "2", 1.5 -> "1,5".
std::string singleText(float value);
// A double-precision number as text: up to 15 significant digits, "," as decimal separator.
std::string doubleText(double value);

// The settings store's form of an amount: shortest form, "," before the decimals, no
// thousands separator ("12,5", "-3", "0").
std::string storeAmountText(Currency value);
// Reads such an amount back (dots between thousands are passed over); anything that is not
// a number throws RunError(TypeMismatch).
Currency parseStoreAmount(std::string_view text);
// A whole number kept in the store: read as above, rounded half to even.
std::int32_t parseStoreWhole(std::string_view text);

// Label, blanks, amount: `width` characters in all. A label and amount that do not fit
// are kept apart by one blank and run past the width rather than fail the document.
std::string paddedLine(const std::string& label, const std::string& amount, int width);
// `count` blanks (none for a count below 1).
std::string blanks(int count);
// A title preceded by (width - length) / 2 blanks, halves to the even neighbour.
std::string centredTitle(const std::string& title, int width);

// "dd-MM-yyyy" for documents referred to, "dd/mm/yyyy" for today.
std::string dateWithDashes(const DateTime& d);
std::string dateWithSlashes(const DateTime& d);

// The first `count` characters of a text.
std::string left(const std::string& text, std::size_t count);

}  // namespace q2::layout
