// The ENQ-polled registers' message reader (models 7 and 14) on arbitrary bytes: fillers are
// taken only from the front, a message is complete only when EOT ends it and carries its third
// and fourth bytes; a frame the codec builds from the same bytes has the length and sum it says;
// every command that takes the bytes as a text of the receipt (description, free text, display
// line, tax code) takes them only when they cannot break its field or the frame, and its frame
// then holds no control byte but its first ETX and last EOT.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "drivers/framed/dollar_field.h"
#include "drivers/framed/enq_protocol.h"
#include "fuzz/fuzz_support.h"

namespace {

bool controllo(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool haControlli(const std::string& s) {
    for (char c : s)
        if (controllo(c)) return true;
    return false;
}

// A command built from a text: refused exactly when the text holds a control byte or one of
// `separatori`; otherwise the text stands between `prima` and `dopo`, the frame that carries
// the command has its ETX and EOT only at its ends, and no control byte in its command.
void confinato(const std::optional<std::string>& comando, const std::string& input, const std::string& separatori,
               const std::string& prima, const std::string& dopo) {
    using namespace q2::framed::enq;
    const bool rifiuto = haControlli(input) || input.find_first_of(separatori) != std::string::npos;
    FUZZ_CHECK(comando.has_value() != rifiuto, input);
    if (!comando) return;
    FUZZ_CHECK(comando->compare(0, prima.size() + input.size() + dopo.size(), prima + input + dopo) == 0, input);
    if (const auto frame = componiFrame(0x31, *comando)) {
        FUZZ_CHECK(frame->find(ETX, 1) == std::string::npos && frame->find(EOT) == frame->size() - 1, input);
        FUZZ_CHECK(frame->front() == ETX && !haControlli(frame->substr(3, comando->size())), input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::framed::enq;
    const std::string input(q2::fuzz::textOf(data, size));

    std::string buffer = input;
    const std::size_t fillers = togliFiller(buffer);
    FUZZ_CHECK(fillers + buffer.size() == input.size() && input.substr(fillers) == buffer, input);
    FUZZ_CHECK(buffer.empty() || (buffer[0] != SYN && buffer[0] != BEL), input);

    const Messaggio m = leggiMessaggio(buffer);
    if (m.stato == Messaggio::Stato::Completo) {
        FUZZ_CHECK(buffer.size() >= 4 && buffer.back() == EOT, input);
        FUZZ_CHECK(m.numero == static_cast<unsigned char>(buffer[2]) && m.statoRegistratore == buffer[3], input);
    } else if (m.stato == Messaggio::Stato::TroppoCorto) {
        FUZZ_CHECK(buffer.size() < 4 && buffer.back() == EOT, input);
    } else {
        FUZZ_CHECK(buffer.empty() || buffer.back() != EOT, input);
    }

    const auto frame = componiFrame(input.empty() ? 0x31 : static_cast<unsigned char>(input[0]), input);
    FUZZ_CHECK(frame.has_value() == (input.size() <= kMaxTesto), input);
    if (frame) {
        FUZZ_CHECK(frame->size() == input.size() + 6 && frame->front() == ETX && frame->back() == EOT, input);
        FUZZ_CHECK(static_cast<unsigned char>((*frame)[1]) == input.size() + 38, input);
        FUZZ_CHECK(frame->substr(3, input.size()) == input, input);
        FUZZ_CHECK(frame->substr(frame->size() - 3, 2) == checksum(frame->substr(0, frame->size() - 3)), input);
    }

    const auto riga = comandoRiga(1, q2::Currency{}, 1, input, q2::Currency{}, 0, Formato{});
    FUZZ_CHECK(riga.has_value() == q2::framed::campoTraDollari(input), input);
    confinato(riga, input, "$", "*SC$", "$C");
    confinato(comandoTesto(input, true), input, "~", "*T ", "~");
    confinato(comandoTesto(input, false), input, "", "*T ", "");
    confinato(comandoDisplay(input), input, "", "*U ", "");
    confinato(comandoCodiceFiscale(input), input, "$", "*So$", "$Q");
    return 0;
}
