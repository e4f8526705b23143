// What a Sarema-type register (or the noise on its cable) sends back, read the way the
// keystroke link reads it: the last flow-control byte decides the busy flag (the last byte
// of any kind on the Kube register), however the bytes are cut into reads. Besides, the
// key-language texts built from the same bytes stay within the line: a filtered text keeps
// only what the register prints, a code that may go as it is leaves the quotes closed and
// the line whole, and tickets add up to their amount. Read back with the key language, a
// sale line gives its own description, quantity, price, department and percentage, and a
// document reference its own codes; or neither is built.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/fields.h"
#include "drivers/keyboard/key_grammar.h"
#include "drivers/keyboard/sarema_protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::keyboard::sarema;

namespace {

// The flag as the last deciding byte leaves it.
bool expectedBusy(bool before, std::string_view input, bool othersClear) {
    for (auto it = input.rbegin(); it != input.rend(); ++it) {
        const char c = *it;
        if (c == CR || c == XOFF) return true;
        if (c == VT || c == XON || othersClear) return false;
    }
    return before;
}

void readsBusyFlag(std::string_view input) {
    const std::size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % (input.size() + 1);
    for (bool othersClear : {false, true}) {
        for (bool before : {false, true}) {
            const bool whole = busyAfter(before, input, othersClear);
            FUZZ_CHECK(whole == expectedBusy(before, input, othersClear), input);
            const bool pieces = busyAfter(busyAfter(before, input.substr(0, cut), othersClear), input.substr(cut),
                                          othersClear);
            FUZZ_CHECK(pieces == whole, input);
        }
    }
}

void textsStayInTheLine(std::string_view input) {
    const int width = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 60;
    const std::string text = FiltraTesto(input, width);
    FUZZ_CHECK(text.size() == std::min(input.size(), static_cast<std::size_t>(width)), text);
    for (char c : text) FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ' ', text);
    FUZZ_CHECK(typableAsIs(text), text);

    if (typableAsIs(input)) {
        const std::string line = quoted(input) + "@39F";
        FUZZ_CHECK(std::count(line.begin(), line.end(), kQuote) == 2, line);
        FUZZ_CHECK(line.find_first_of("\r\n\x0B\x11\x13") == std::string::npos, line);
    }
    // A sale line with the bytes as its description: one quoted text, no control byte.
    const std::string sale = *saleLine({width, true, false}, 1, Currency::fromRaw(10000), 3, input, Currency{}, 0);
    FUZZ_CHECK(std::count(sale.begin(), sale.end(), kQuote) == 2 && sale.ends_with("100H3R"), sale);
    for (char c : sale) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != '\x7F', sale);
}

long long centsOfLine(const std::string& line) {
    const std::size_t star = line.find('*');
    const long long count = star == std::string::npos ? 1 : std::stoll(line.substr(0, star));
    const std::size_t from = star == std::string::npos ? 0 : star + 1;
    return count * std::stoll(line.substr(from, line.find('H') - from));
}

void ticketsAddUp(std::string_view input) {
    if (input.size() < 4) return;
    const long long cents = (static_cast<unsigned char>(input[1]) << 16 | static_cast<unsigned char>(input[2]) << 8 |
                             static_cast<unsigned char>(input[3])) + 1;
    const int count = static_cast<unsigned char>(input[0]) % 20 + 2;
    const auto lines = ticketLines(Currency::fromRaw(cents * 100), count, "5T");
    // Tickets of less than a cent are refused whole.
    FUZZ_CHECK(lines.empty() == (cents < count), input);
    long long typed = lines.empty() ? cents : 0;
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.ends_with("H5T"), line);
        typed += centsOfLine(line);
    }
    FUZZ_CHECK(typed == cents, input);
}

// Department, price, quantity and percentage from the first bytes, the rest the description.
void saleReadsBack(std::string_view input) {
    if (input.size() < 6) return;
    const auto byte = [&](std::size_t i) { return static_cast<signed char>(input[i]); };
    const auto department = static_cast<std::int16_t>(byte(0) * 2);
    const long long cents = byte(1) * 1000LL + static_cast<unsigned char>(input[2]);
    const float qta = static_cast<float>(byte(3)) / 8.0f;
    const float percent = byte(4) == 0 ? 0.0f : std::ldexp(1.0f, byte(4) / 4);
    const std::string_view description = input.substr(5);
    const auto line = saleLine({20, true, false}, qta, Currency::fromRaw(cents * 100), department, description,
                               Currency{}, percent);
    FUZZ_CHECK(line.has_value() == (department >= 1 && qta != 0 && plainDecimal(percentText(percent))), input);
    if (!line) return;
    const auto sale = q2::test::grammar::readSaremaSale(*line);
    FUZZ_CHECK(sale.has_value(), *line);
    FUZZ_CHECK(sale->isReturn == (qta < 0) && sale->description == FiltraTesto(description, 20) &&
                   sale->quantity && std::stod(*sale->quantity) == std::fabs(qta) && sale->cents == cents &&
                   sale->department == department,
               *line);
    FUZZ_CHECK(sale->percent.has_value() == (percent != 0), *line);
    // Seven significant digits, as the percentage is written.
    if (sale->percent)
        FUZZ_CHECK(std::fabs(std::stod(*sale->percent) - percent) <= 1e-6 * std::fabs(percent), *line);
}

void referenceReadsBack(std::string_view input) {
    const std::size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % (input.size() + 1);
    const std::string serial(input.substr(0, cut)), lottery(input.substr(cut));
    if (!typableAsIs(serial) || !typableAsIs(lottery)) return;
    const auto line = ComponiRiferimento("105M", q2::DateTime{2024, 2, 1}, 34, 12, serial, lottery);
    FUZZ_CHECK(line.has_value() == ((serial + lottery).find_first_of("-\\") == std::string::npos), input);
    if (!line) return;
    const auto ref = q2::test::grammar::readSaremaReference(*line);
    FUZZ_CHECK(ref && ref->closure == "0012" && ref->document == "0034" && ref->date == "01-02-24" &&
                   ref->key == "105M",
               *line);
    std::vector<std::string> codes;
    for (const std::string& c : {serial, lottery})
        if (!c.empty()) codes.push_back(c);
    FUZZ_CHECK(ref->codes == codes, *line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    readsBusyFlag(input);
    textsStayInTheLine(input);
    ticketsAddUp(input);
    saleReadsBack(input);
    referenceReadsBack(input);
    return 0;
}
