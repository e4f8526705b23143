// The Italiana Macchi data-frame reader (model 23) on arbitrary bytes: the reply text is taken
// from inside the frame only, three characters short of its ETX. A text of the receipt goes
// into its field, cut or filled to the field's width, only when what would be sent holds no
// control byte; the frame then holds no STX but its first byte and no ETX but its last.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framed/macchi_protocol.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::framed::macchi;
    const std::string input(q2::fuzz::textOf(data, size));

    if (const auto text = testoRisposta(input)) {
        const std::size_t etx = input.find(ETX);
        FUZZ_CHECK(etx != std::string::npos && text->size() + 4 == etx, input);
        FUZZ_CHECK(input.compare(1, text->size(), *text) == 0, input);
    }
    const std::string frame = componiFrame(static_cast<std::int16_t>(size % 1000), input);
    FUZZ_CHECK(frame.front() == STX && frame.back() == ETX, input);

    for (const int larghezza : {12, 16, 24}) {
        const std::string inviato = input.substr(0, static_cast<std::size_t>(larghezza));
        bool controlli = false;
        for (char c : inviato) controlli = controlli || static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
        const auto campo = campoTesto(input, larghezza);
        FUZZ_CHECK(campo.has_value() != controlli, input);
        if (campo) FUZZ_CHECK(campo->size() == static_cast<std::size_t>(larghezza) && campo->compare(0, inviato.size(), inviato) == 0, input);
    }
    if (const auto testo = comandoTesto(false, input)) {
        const std::string f = componiFrame(1, *testo);
        FUZZ_CHECK(f.find(STX, 1) == std::string::npos && f.find(ETX) == f.size() - 1, input);
    }
    return 0;
}
