// The key language of the Sarema-type registers (SAREMA, clsKube, XON_XOFF_RT) as pure
// functions. A command line is read by the register left to right as key presses, postfix:
// numbers and quoted texts first, then the key that uses them ("2*150H3R": quantity 2,
// price 150 cents, department 3). The link types each line byte by byte and reads nothing
// back but the flow-control bytes, whose meaning is here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace q2::keyboard::sarema {

inline constexpr char kQuote = '"';
inline constexpr char VT = '\x0B';
inline constexpr char XON = '\x11';
inline constexpr char XOFF = '\x13';
inline constexpr char CR = '\r';
inline constexpr char LF = '\n';

// What one read of the port leaves of the busy flag: VT and XON clear it, CR and XOFF set
// it, so the last flow-control byte decides. With `othersClear` (the Kube register) any
// other byte clears it as well, so the last byte of any kind decides.
bool busyAfter(bool busy, std::string_view received, bool othersClear);
// Whether a read holds a byte other than the four flow-control bytes.
bool holdsOtherBytes(std::string_view received);

// A code the register takes between quotes as it is (customer and lottery codes, document
// references, barcodes, display texts): a quote would end the text early and a control byte
// (CR, LF, VT, XON, XOFF, ...) would end the line or pace the link, so neither may be typed.
bool typableAsIs(std::string_view code);

// Accented letters folded to their plain letters and upper-cased; every byte other than
// A-Z, 0-9, "." and blank becomes a blank, so the text keeps its positions; then cut to
// `length` bytes (none below 1). No trimming.
std::string FiltraTesto(std::string_view text, int length);
// Quote, text, quote.
std::string quoted(std::string_view text);

// The amount in whole cents (halves away from zero) with its minus sign: 1250, -150.
std::string centsText(Currency amount);
// |Qta| to three decimals with a point, trailing zeros and a bare point dropped: 1, 1.5, 2.125.
std::string quantityText(float qta);
// A percentage with a point and no trailing zeros: 10, 12.5, 0.5; a negative one keeps its
// minus and gets no leading zero (-3, -.5).
std::string percentText(float percent);

// Value discount (amount above 0) or surcharge (otherwise): the cents, then "H3M"/"H7M" on
// a sale line or "H4M"/"H8M" on the subtotal.
std::string FormattaSconto(Currency amount, bool subtotal);
// Percentage discount or surcharge: the percentage, then "*1M"/"*5M" on a sale line or
// "*2M"/"*6M" on the subtotal.
std::string FormattaScontoRiga(float percent, bool subtotal);

// How a class types the parts of a sale line it may leave out.
struct SaleLineForm {
    int descriptionWidth;       // FiltraTesto's length
    bool quoteEmptyDescription; // an empty description still gives two quotes
    bool hideQuantityOne;       // a quantity of exactly 1 goes untyped
};
// "9M" for a return (Qta below 0), the quoted description, quantity and "*", the price's
// cents and "H", the department and "R", then the value and the percentage discount.
// Nothing for a department below 1 (no department has one; its minus would be typed), a
// quantity that is 0 in three decimals, or a percentage that is no plain number.
std::optional<std::string> saleLine(const SaleLineForm& form, float qta, Currency price, std::int16_t department,
                                    std::string_view description, Currency valueDiscount, float percentDiscount);
// "=", then the subtotal's value and percentage discount when they are not 0; nothing for
// a percentage that is no plain number.
std::optional<std::string> subtotalLine(Currency valueDiscount, float percentDiscount);

// The five commands that print a customer code as a framed block of 20-character lines:
// blanks, "#" rule, heading (VAT number for 11 characters, else tax code), value, "#" rule.
std::vector<std::string> customerBlock(const std::string& code);

// A payment: the cents and "H" when the amount is above 0 (after "count*" for several
// tickets), then the tender code; the tender code alone otherwise.
std::string paymentLine(Currency amount, int count, std::string_view tender);
// How tickets for `total` are typed: every ticket of the same value where the total divides
// evenly, else all but the last of the lower value and the last one with the rest, on a line
// of its own, so that the lines add up to the total. Nothing when a ticket would be worth
// less than a cent.
std::vector<std::string> ticketLines(Currency total, int count, std::string_view tender);

// The tender code of the plain map of SAREMA and clsKube: "C" 1T, "A" 2T, "R" 3T, "B" 5T,
// "N" 12M, anything else the payment number 1 to 9 and "T", else 10T.
std::string plainTender(std::string_view type, std::int16_t number);

// The 19 payment kinds in the order the register wants them paid.
std::vector<std::string> paymentOrder();

// A document referred to by a void or a return: quote, closure and document in four digits,
// the date dd-mm-yy, the serial number and/or the lottery code, quote, the key. Nothing when
// a number does not fit four digits, or a code holds "-" or "\", the reference's separators.
std::optional<std::string> ComponiRiferimento(std::string_view key, const DateTime& date, std::int16_t document,
                                              std::int16_t closure, std::string_view serial,
                                              std::string_view lottery);
// A free reference: quote, dd-mm-yy, "/", the value, quote, the key.
std::string ComponiRiferimentoSpeciale(std::string_view key, const DateTime& date, std::string_view value);

// The journal print by document numbers (each in four digits) or by dates (ddmmyy each);
// nothing when a number does not fit.
std::optional<std::string> journalByNumber(std::int32_t first, std::int32_t last);
std::string journalByDate(const DateTime& first, const DateTime& last);

// The barcode key for a type; nothing when the command set has none for it.
std::optional<std::string> barcodeKey(std::string_view type, bool saremaSet);

}  // namespace q2::keyboard::sarema
