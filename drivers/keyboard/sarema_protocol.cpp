/*
 * Builds the key strings the register is typed with and judges the bytes it sends back. The small
 * text builders turn amounts, quantities and percentages into digits; saleLine and subtotalLine
 * chain them with their keys, and ticketLines splits a total before passing each part to
 * paymentLine. Nothing is remembered between calls: the caller holds the busy flag and hands it to
 * busyAfter with each read. A builder with an optional result gives nullopt instead of a
 * half-built line, so test it before typing.
 */
#include "drivers/keyboard/sarema_protocol.h"

#include <algorithm>
#include <cmath>

#include "core/fields.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "drivers/keyboard/sweda_protocol.h"
#include "platform/cp1252.h"

namespace q2::keyboard::sarema {

namespace {

bool flowControl(char c) { return c == VT || c == XON || c == CR || c == XOFF; }

// dd-mm-yy
std::string dashedDate(const DateTime& d) {
    // The century is dropped: 2024 gives 24.
    return dueCifre(d.day) + "-" + dueCifre(d.month) + "-" + dueCifre(d.year % 100);
}

}  // namespace

bool busyAfter(bool busy, std::string_view received, bool othersClear) {
    // The whole read is walked without an early exit because a later byte overrides an earlier
    // one. XOFF then "A" ends false with othersClear and true without it; an empty read leaves the
    // flag as it was.
    for (char c : received) {
        if (c == VT || c == XON) busy = false;
        else if (c == CR || c == XOFF) busy = true;
        else if (othersClear) busy = false;
    }
    return busy;
}

bool holdsOtherBytes(std::string_view received) {
    return std::any_of(received.begin(), received.end(), [](char c) { return !flowControl(c); });
}

bool typableAsIs(std::string_view code) {
    return std::none_of(code.begin(), code.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // below 0x20; as unsigned they stay typable.
        const auto b = static_cast<unsigned char>(c);
        return c == kQuote || b < 0x20 || b == 0x7F;
    });
}

std::string FiltraTesto(std::string_view text, int length) {
    std::string out;
    // A negative length is raised to 0 before the cast; cast directly, it would become a huge size
    // and let the whole text through.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(std::max(length, 0)));
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // An accented letter is typed as its plain letter, never as a blank.
        char c = plainLetter(text[i]);
        // Must follow the folding, so that the plain letter of a lower-case accented one is raised
        // too. Left in lower case, it would fail the next test and turn into a blank.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ' ';
        out += kept ? c : ' ';
    }
    return out;
}

// Nothing is escaped, so the text must hold no quote: FiltraTesto turns quotes into blanks, and
// typableAsIs tests codes that are typed unchanged.
std::string quoted(std::string_view text) { return kQuote + std::string(text) + kQuote; }

std::string centsText(Currency amount) { return std::to_string(centsOf(amount)); }

std::string quantityText(float qta) {
    // The sign is left out because saleLine types it as the "9M" key.
    std::string t = fixedText(std::fabs(static_cast<double>(qta)), 3);
    // Zeros are stripped only behind a decimal point; otherwise "10" would shrink to "1". "1.500"
    // gives "1.5", and "0.000" gives "0", the text saleLine refuses.
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    return t;
}

std::string percentText(float percent) {
    std::string t = layout::singleText(percent);
    std::replace(t.begin(), t.end(), ',', '.');
    if (t.starts_with("-0.")) t.erase(1, 1);
    return t;
}

std::string FormattaSconto(Currency amount, bool subtotal) {
    // Only the key tells a discount from a surcharge, and a surcharge keeps its minus: 150 cents
    // on a sale line gives "150H3M", -150 gives "-150H7M". The callers here skip an amount of 0,
    // which would count as a surcharge.
    const bool discount = amount > Currency{};
    return centsText(amount) + (subtotal ? (discount ? "H4M" : "H8M") : (discount ? "H3M" : "H7M"));
}

std::string FormattaScontoRiga(float percent, bool subtotal) {
    const bool discount = percent > 0;
    return percentText(percent) + (subtotal ? (discount ? "*2M" : "*6M") : (discount ? "*1M" : "*5M"));
}

std::optional<std::string> saleLine(const SaleLineForm& form, float qta, Currency price, std::int16_t department,
                                    std::string_view description, Currency valueDiscount, float percentDiscount) {
    // Three decimals that turn the quantity into 0 leave no quantity to type.
    if (department < 1 || !std::isfinite(qta) || quantityText(qta) == "0") return std::nullopt;
    // The test runs on the very text that would be typed, before the line is begun. A percentage
    // of 0 means no discount and is not tested.
    if (percentDiscount != 0 && !plainDecimal(percentText(percentDiscount))) return std::nullopt;
    std::string line;
    if (qta < 0) line += "9M";
    const std::string text = FiltraTesto(description, form.descriptionWidth);
    if (!text.empty() || form.quoteEmptyDescription) line += quoted(text);
    // The test is on the signed quantity, so a return of -1 is typed "9M" and "1*" even when
    // hideQuantityOne is set.
    if (!(qta == 1 && form.hideQuantityOne)) line += quantityText(qta) + "*";
    line += centsText(price) + "H" + std::to_string(department) + "R";
    // Discounts come after the department key because they act on the sale just typed. Two pieces
    // of "Pane" at 150 cents in department 3, less 50 cents, give "PANE"2*150H3R50H3M.
    if (valueDiscount != Currency{}) line += FormattaSconto(valueDiscount, false);
    if (percentDiscount != 0) line += FormattaScontoRiga(percentDiscount, false);
    return line;
}

std::optional<std::string> subtotalLine(Currency valueDiscount, float percentDiscount) {
    if (percentDiscount != 0 && !plainDecimal(percentText(percentDiscount))) return std::nullopt;
    std::string line = "=";
    // The value goes before the percentage, as on a sale line: 100 cents and 10 percent give
    // "=100H4M10*2M". With neither, "=" goes alone.
    if (valueDiscount != Currency{}) line += FormattaSconto(valueDiscount, true);
    if (percentDiscount != 0) line += FormattaScontoRiga(percentDiscount, true);
    return line;
}

std::vector<std::string> customerBlock(const std::string& code) {
    const bool vatNumber = code.size() == 11;
    const std::string rule(20, '#');
    std::string upperCode = code;
    std::transform(upperCode.begin(), upperCode.end(), upperCode.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    // The fixed blanks fill the 20-character frame: 4 + 11 + 5 for an 11-character code, 2 + 16 +
    // 2 for a 16-character one.
    const std::vector<std::string> texts = {
        std::string(20, ' '),
        rule,
        vatNumber ? "#  P.IVA CLIENTE:  #" : "# CODICE FISCALE : #",
        vatNumber ? "#   " + code + "    #" : "# " + upperCode + " #",
        rule,
    };
    std::vector<std::string> commands;
    for (const std::string& t : texts) commands.push_back(quoted(t) + "@");
    return commands;
}

std::string paymentLine(Currency amount, int count, std::string_view tender) {
    if (amount <= Currency{}) return std::string(tender);
    // Three tickets of 500 cents with tender "5T" give "3*500H5T"; a count of 1 or less is not
    // typed.
    return (count > 1 ? std::to_string(count) + "*" : std::string()) + centsText(amount) + "H" + std::string(tender);
}

std::vector<std::string> ticketLines(Currency total, int count, std::string_view tender) {
    if (total <= Currency{} || count <= 1) return {paymentLine(total, 1, tender)};
    const long long cents = centsOf(total);
    // The division rounds down, so the last ticket takes the remainder and is never below the
    // others. 1000 cents over 3 tickets give 333 each and 1000 - 666 = 334 for the last:
    // "2*333H5T" and "334H5T".
    const long long each = cents / count;
    if (each == 0) return {};
    const long long last = cents - each * (count - 1);
    // One cent is 100 raw units of Currency.
    const auto amount = [](long long c) { return Currency::fromRaw(c * 100); };
    if (last == each) return {paymentLine(amount(each), count, tender)};
    return {paymentLine(amount(each), count - 1, tender), paymentLine(amount(last), 1, tender)};
}

std::string plainTender(std::string_view type, std::int16_t number) {
    // A known letter wins over the number: "C" with number 5 is still "1T". The number counts only
    // for other types.
    if (type == "C") return "1T";
    if (type == "A") return "2T";
    if (type == "R") return "3T";
    if (type == "B") return "5T";
    if (type == "N") return "12M";
    if (number >= 1 && number <= 9) return std::to_string(number) + "T";
    return "10T";
}

std::vector<std::string> paymentOrder() {
    return {"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::optional<std::string> ComponiRiferimento(std::string_view key, const DateTime& date, std::int16_t document,
                                              std::int16_t closure, std::string_view serial,
                                              std::string_view lottery) {
    const auto closureDigits = digits(closure, 4), documentDigits = digits(document, 4);
    if (!closureDigits || !documentDigits) return std::nullopt;
    // "-" ends the serial number and "\" the serial number before a lottery code: inside
    // either code they would make the register read fields the document does not have.
    const auto separated = [](std::string_view code) { return code.find_first_of("-\\") != std::string_view::npos; };
    if (separated(serial) || separated(lottery)) return std::nullopt;
    std::string text = *closureDigits + "-" + *documentDigits + "-" + dashedDate(date);
    // The serial number always follows "-", and the lottery code follows "\" only when a serial
    // stands before it; alone, it takes the serial's place after "-". Closure 12, document 7 on 5
    // March 2024 with ABC and XYZ read 0012-0007-05-03-24-ABC\XYZ.
    if (!serial.empty()) {
        text += "-" + std::string(serial);
        if (!lottery.empty()) text += "\\" + std::string(lottery);
    } else if (!lottery.empty()) {
        text += "-" + std::string(lottery);
    }
    return quoted(text) + std::string(key);
}

std::string ComponiRiferimentoSpeciale(std::string_view key, const DateTime& date, std::string_view value) {
    return quoted(dashedDate(date) + "/" + std::string(value)) + std::string(key);
}

std::optional<std::string> journalByNumber(std::int32_t first, std::int32_t last) {
    const auto a = digits(first, 4), b = digits(last, 4);
    if (!a || !b) return std::nullopt;
    // Fixed widths let the two numbers stand without a separator: 12 to 15 is typed "00120015"3w.
    return quoted(*a + *b) + "3w";
}

std::string journalByDate(const DateTime& first, const DateTime& last) {
    return quoted(dataRichiesta(first) + dataRichiesta(last)) + "2w";
}

std::optional<std::string> barcodeKey(std::string_view type, bool saremaSet) {
    struct Key {
        std::string_view type;
        const char* plain;
        const char* sarema;  // nullptr: none in that set
    };
    static constexpr Key kKeys[] = {
        {"EAN13", "1Z", "2B"}, {"EAN8", "2Z", nullptr}, {"CODE39", "3Z", nullptr},
        {"CODE128", "4Z", "3B"}, {"CODE25", "5Z", nullptr}, {"QR", "6Z", nullptr},
    };
    for (const Key& k : kKeys) {
        if (k.type != type) continue;
        const char* key = saremaSet ? k.sarema : k.plain;
        // A known type without a key in this set ends like an unknown type. This test must precede
        // the conversion, since a std::string cannot be built from a null pointer.
        if (!key) return std::nullopt;
        return std::string(key);
    }
    return std::nullopt;
}

}  // namespace q2::keyboard::sarema
