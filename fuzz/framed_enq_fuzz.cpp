// The ENQ-polled registers' message reader (models 7 and 14) on arbitrary bytes: fillers are
// taken only from the front, a message is complete only when EOT ends it and carries its third
// and fourth bytes; a frame the codec builds from the same bytes has the length and sum it says;
// a sale line takes the bytes as its description only when they cannot break its "$" field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framed/dollar_field.h"
#include "drivers/framed/enq_protocol.h"
#include "fuzz/fuzz_support.h"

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
    if (riga) FUZZ_CHECK(riga->compare(0, input.size() + 6, "*SC$" + input + "$C") == 0, input);
    return 0;
}
