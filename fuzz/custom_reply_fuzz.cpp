// The Custom reply reader on arbitrary bytes: the cuts never invent bytes, an error reply's code
// and the reply data are read without running past the reply, and a frame the codec builds, sent
// back behind an ACK and line noise, is cut back to the same command and data. Besides, data
// built from length-counted texts, four-digit numbers and nine-digit amounts of any value
// reads back, field by field, to exactly what it was built from, or is not built at all.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/fields.h"

#include "drivers/custom/protocol.h"
#include "fuzz/fuzz_support.h"

namespace {

using q2::fuzz::take;

// A payment's data as the printer reads it: a length-counted description, a length-counted
// reference, four-digit closure and document numbers, the amount in nine digits of cents.
void fieldsReadBack(std::string_view input) {
    using namespace q2;
    using namespace q2::custom;
    std::string_view rest = input;
    const std::int32_t closure = take<std::int32_t>(rest) % 20000;
    const std::int32_t document = take<std::int32_t>(rest) % 20000;
    const Currency amount = Currency::fromRaw(take<std::int64_t>(rest) % 100'000'000'000'000LL);
    const std::size_t cut = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % (rest.size() + 1);
    const std::string first = printableText(rest.substr(0, cut));
    const std::string second = printableText(rest.substr(cut));

    const auto a = withLength(first), b = withLength(second);
    FUZZ_CHECK(a.has_value() == (first.size() <= 99) && b.has_value() == (second.size() <= 99), input);
    const auto z = number4(closure), d = number4(document);
    FUZZ_CHECK(z.has_value() == (closure >= 0 && closure <= 9999) && d.has_value() == (document >= 0 && document <= 9999),
               input);
    const auto cents = centsDigits(amount);
    FUZZ_CHECK(cents.has_value() == (centsOf(amount) >= 0 && centsOf(amount) <= 999'999'999), input);
    if (!a || !b || !z || !d || !cents) return;

    const std::string data = *a + *b + *z + *d + *cents;
    std::size_t at = 0;
    auto text = [&] {
        const std::size_t n = static_cast<std::size_t>(std::stoi(data.substr(at, 2)));
        const std::string t = data.substr(at + 2, n);
        at += 2 + n;
        return t;
    };
    FUZZ_CHECK(text() == first && text() == second, data);
    FUZZ_CHECK(std::stoi(data.substr(at, 4)) == closure && std::stoi(data.substr(at + 4, 4)) == document, data);
    FUZZ_CHECK(std::stoll(data.substr(at + 8)) == centsOf(amount) && data.size() == at + 17, data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::custom;
    const std::string input(q2::fuzz::textOf(data, size));

    std::string serial = input;
    if (cutReply(serial)) {
        FUZZ_CHECK(!serial.empty() && serial[0] == STX, input);
        FUZZ_CHECK(serial.find(ETX) == std::string::npos, input);
        FUZZ_CHECK(input.find(serial) != std::string::npos, input);
        if (isErrorReply(serial)) FUZZ_CHECK(errorCode(serial).size() <= 2, input);
        if (const auto d = replyData(serial)) FUZZ_CHECK(d->size() + 12 == serial.size(), input);
    } else {
        FUZZ_CHECK(serial == input, input);
    }

    std::string tcp = input;
    if (cutReplyWithEtx(tcp)) {
        FUZZ_CHECK(tcp.size() >= 2 && tcp.front() == STX && tcp.back() == ETX, input);
        FUZZ_CHECK(input.find(tcp) != std::string::npos, input);
    } else {
        FUZZ_CHECK(tcp == input, input);
    }

    // The input as the data of a command (without the bytes that end a frame), answered as a reply.
    std::string dati;
    for (char c : input)
        if (c != STX && c != ETX) dati += c;
    const std::string frame = buildFrame("3", "101", dati);
    std::string reply = std::string(1, ACK) + "noise" + frame;
    FUZZ_CHECK(cutReply(reply), input);
    FUZZ_CHECK(reply == frame.substr(0, frame.size() - 1), input);
    FUZZ_CHECK(reply.substr(4, 4) == "3101", input);
    FUZZ_CHECK(reply.substr(8, dati.size()) == dati, input);
    const int sum = checksum(reply.substr(1, reply.size() - 3));
    const std::string digits = std::to_string(100 + sum).substr(1);
    FUZZ_CHECK(reply.substr(reply.size() - 2) == digits, input);

    // The input as a receipt text: printed, it loses its control bytes and stays inside its
    // length-counted field of one whole frame; as a code, it is taken only when it has none.
    const std::string printed = printableText(input);
    FUZZ_CHECK(printable(printed) && printable(input) == (printed == input), input);
    if (const auto field = withLength(printed.substr(0, 99))) {
        const std::string textFrame = buildFrame("3", "002", "1" + *field);
        std::string cut = textFrame;
        FUZZ_CHECK(cutReply(cut) && cut + ETX == textFrame, textFrame);
        FUZZ_CHECK(textFrame.find(STX, 1) == std::string::npos && textFrame.find(ETX) == textFrame.size() - 1, textFrame);
        FUZZ_CHECK(cut.substr(9, 2) == field->substr(0, 2) && cut.substr(11, printed.substr(0, 99).size()) ==
                                                                   printed.substr(0, 99), textFrame);
    }

    fieldsReadBack(q2::fuzz::textOf(data, size));
    return 0;
}
