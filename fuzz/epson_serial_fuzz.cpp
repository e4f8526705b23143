// What a serial Epson printer (or the noise on its cable) sends back, read the way the link
// reads it: the bytes arrive all at once and one by one, each arrival is classified, an ACK
// or NAK is taken out, a complete reply is cut and its error decoded at both classes' code
// positions. Besides, a frame the codec builds from the same bytes reads back to its fields,
// and the sale and void records built from numbers of any value read back, at the printer's
// fixed positions, to exactly those numbers, or are not built at all.
#include <cmath>
#include <string>
#include <string_view>

#include "drivers/epson/epson_records.h"
#include "drivers/epson/protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::epson;

namespace {

using q2::fuzz::take;

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

void readReply(std::string buffer) {
    const std::string before = buffer;
    if (!cutReply(buffer)) {
        FUZZ_CHECK(buffer == before, before);
        return;
    }
    FUZZ_CHECK(!buffer.empty() && buffer[0] == STX && buffer.find(ETX) == std::string::npos, before);
    FUZZ_CHECK(before.find(buffer + ETX) != std::string::npos, before);
    if (!isErrorReply(buffer)) return;
    for (std::size_t position : {std::size_t{8}, std::size_t{10}}) {
        const ErrorOutcome e = decodeError(buffer, position);
        FUZZ_CHECK(!e.message.empty(), buffer);
        FUZZ_CHECK(e.result == 0 || e.result == 1 || e.result == 20 || e.result == 300 || e.result == 310, buffer);
    }
}

// One arrival: the buffer as it stands is classified; a complete reply is read and dropped.
void arrive(std::string& buffer, std::string_view bytes) {
    buffer.append(bytes);
    const std::string before = buffer;
    switch (classify(buffer)) {
        case Reception::Ack:
        case Reception::Nak: {
            // What went is noise up to and including the mark, never a reply's byte.
            FUZZ_CHECK(buffer.size() < before.size() && endsWith(before, buffer), before);
            const std::string_view gone = std::string_view(before).substr(0, before.size() - buffer.size());
            FUZZ_CHECK(gone.find(STX) == std::string_view::npos, before);
            FUZZ_CHECK(gone.find_first_of(std::string{ACK, NAK}) == gone.size() - 1, before);
            // A reply that came with the ACK is read at once.
            if (buffer.find(ETX) != std::string::npos) {
                readReply(buffer);
                buffer.clear();
            }
            break;
        }
        case Reception::Frame:
            FUZZ_CHECK(buffer == before && buffer.find(ETX) != std::string::npos, before);
            readReply(buffer);
            buffer.clear();
            break;
        case Reception::Nothing: FUZZ_CHECK(buffer == before, before); break;
    }
}

std::string twoDigits(int n) { return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

void frameReadsBack(std::string_view input) {
    if (input.size() < 5) return;
    const std::int16_t sequence = static_cast<std::int16_t>(1 + static_cast<unsigned char>(input[0]) % 99);
    const std::string classe = static_cast<unsigned char>(input[1]) % 2 ? "1" : "";
    std::string codice;
    for (char c : input.substr(2, 3)) codice += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    std::string dati;
    for (char c : input.substr(5))
        if (c != STX && c != ETX) dati += c;

    std::string buffer = buildFrame(sequence, classe, codice, dati);
    const std::string frame = buffer;
    FUZZ_CHECK(classify(buffer) == Reception::Frame && buffer == frame, frame);
    FUZZ_CHECK(cutReply(buffer) && buffer + ETX == frame, frame);
    const std::string expected = twoDigits(sequence) + "E" + classe + codice + dati;
    FUZZ_CHECK(replyField(buffer, 2, expected.size()) == expected, frame);
    FUZZ_CHECK(replyField(buffer, 2 + expected.size(), 2) == twoDigits(checksum(expected)), frame);
    FUZZ_CHECK(replyField(buffer, 4 + expected.size(), 1).empty(), frame);
}

// The input as a receipt text: the records that print it carry no control byte, each in a
// frame that reads back whole, with the text inside its own field; a code holding one is
// what the guard refuses.
void clientTextStaysInItsField(std::string_view input) {
    const std::string text(input);
    const std::string clean = printableText(text);
    FUZZ_CHECK(!hasControlByte(clean), text);
    FUZZ_CHECK(hasControlByte(text) == (clean != text), text);
    FUZZ_CHECK(clean.size() <= text.size(), text);
    const auto intestazione = datiIntestazione(1, text);
    const auto vendita = recordVendita(clean, 25, 32, 1.0, Currency::fromDouble(1.5), 1);
    for (const std::string& dati : {datiDisplay(text, text), datiCortesia(text), intestazione.value_or(""),
                                    vendita.value_or("")}) {
        FUZZ_CHECK(!hasControlByte(dati), dati);
        std::string buffer = buildFrame(1, "1", "080", dati);
        const std::string frame = buffer;
        FUZZ_CHECK(classify(buffer) == Reception::Frame && cutReply(buffer) && buffer + ETX == frame, frame);
        FUZZ_CHECK(replyField(buffer, 9, dati.size()) == dati, frame);
    }
    // The fixed widths hold whatever the text was.
    FUZZ_CHECK(datiDisplay(text, text).size() == 45 && datiCortesia(text).size() == 42, text);
    if (vendita) FUZZ_CHECK(vendita->size() == 2 + 32 + 7 + 9 + 2 + 1, *vendita);
}

void numbersReadBack(std::string_view input) {
    std::string_view rest = input;
    const double quantity = take<double>(rest);
    const Currency price = Currency::fromRaw(take<std::int64_t>(rest) % 100'000'000'000'000LL);
    const std::int16_t department = take<std::int16_t>(rest);
    const std::int32_t closure = take<std::int32_t>(rest) % 20000;
    const std::int32_t document = take<std::int32_t>(rest) % 20000;
    const std::string text = printableText(rest);

    // Sale: operator, description (32), quantity in thousandths (7), price in cents (9),
    // department (2), "1".
    const auto sale = recordVendita(text, 40, 32, quantity, price, department);
    const double thousandths = quantity * 1000.0;
    const bool fits = std::isfinite(thousandths) && std::round(thousandths) >= 0 && std::round(thousandths) < 1e7 &&
                      centsOf(price) >= 0 && centsOf(price) < 1'000'000'000 && department >= 0 && department < 100;
    FUZZ_CHECK(sale.has_value() == fits, input);
    if (sale) {
        FUZZ_CHECK(sale->size() == 2 + 32 + 7 + 9 + 2 + 1 && !hasControlByte(*sale), *sale);
        FUZZ_CHECK(sale->substr(2, 32) == fitted(text.substr(0, 40), 32), *sale);
        FUZZ_CHECK(std::stoll(sale->substr(34, 7)) == static_cast<long long>(std::round(thousandths)), *sale);
        FUZZ_CHECK(std::stoll(sale->substr(41, 9)) == centsOf(price), *sale);
        FUZZ_CHECK(std::stoi(sale->substr(50, 2)) == department && sale->substr(52) == "1", *sale);
    }

    // Void: "0140001VOID ", closure and document in four digits, the date, the serial number.
    const auto annullo = datiAnnullo(closure, document, DateTime{2024, 5, 5}, "77XAB123456");
    const bool inRange = closure >= 0 && closure <= 9999 && document >= 0 && document <= 9999;
    FUZZ_CHECK(annullo.has_value() == inRange, input);
    if (annullo) {
        FUZZ_CHECK(annullo->size() == 12 + 4 + 1 + 4 + 1 + 8 + 1 + 11, *annullo);
        FUZZ_CHECK(std::stoi(annullo->substr(12, 4)) == closure && std::stoi(annullo->substr(17, 4)) == document, *annullo);
        FUZZ_CHECK(annullo->substr(21) == " 05052024 77XAB123456", *annullo);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);

    std::string whole;
    arrive(whole, input);
    std::string byByte;
    for (char c : input) arrive(byByte, std::string_view(&c, 1));

    frameReadsBack(input);
    clientTextStaysInItsField(input);
    numbersReadBack(input);
    return 0;
}
