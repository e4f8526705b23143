// The Italiana Macchi data-frame reader (model 23) on arbitrary bytes: the reply text is taken
// from inside the frame only, three characters short of its ETX. A text of the receipt goes
// into its field, cut or filled to the field's width, only when what would be sent holds no
// control byte (a code); a printed text loses its control bytes first; the frame then holds no
// STX but its first byte and no ETX but its last. Read back with the register's grammar, a sale
// or a return built from the bytes gives back exactly its department, description and amount,
// or is not built at all when the department or the amount does not fit its digits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fields.h"
#include "drivers/framed/framed_grammar.h"
#include "drivers/framed/macchi_protocol.h"
#include "fuzz/fuzz_support.h"

using q2::fuzz::valueAt;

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
    const auto testo = comandoTesto(false, input);
    FUZZ_CHECK(testo.has_value(), input);
    const std::string f = componiFrame(1, *testo);
    FUZZ_CHECK(f.find(STX, 1) == std::string::npos && f.find(ETX) == f.size() - 1, input);
    const auto letto = q2::test::grammar::comandoMacchi(*testo);
    FUZZ_CHECK(letto && letto->comando == 'p' && letto->testo == campoStampato(input, 24) &&
                   letto->testo.rfind(q2::withoutControlBytes(input).substr(0, 24), 0) == 0,
               input);

    const auto reparto = valueAt<std::int16_t>(input, 0);
    const q2::Currency importo = q2::Currency::fromRaw(valueAt<std::int64_t>(input, 2) / 1000);
    const long long cent = q2::centsOf(importo);
    const bool valida = reparto >= 0 && reparto <= 99 && cent >= 0 && cent <= 99999999;
    const auto vendita = comandoVendita(reparto, input, importo);
    const auto reso = comandoReso(reparto, importo);
    FUZZ_CHECK(vendita.has_value() == valida && reso.has_value() == valida, input);
    if (valida) {
        const auto v = q2::test::grammar::comandoMacchi(*vendita);
        const auto r = q2::test::grammar::comandoMacchi(*reso);
        FUZZ_CHECK(v && v->comando == 'R' && std::stoi(v->reparto) == reparto && std::stoll(v->importo) == cent &&
                       v->testo == campoStampato(input, 12),
                   input);
        FUZZ_CHECK(r && r->comando == 'r' && std::stoi(r->reparto) == reparto && std::stoll(r->importo) == cent,
                   input);
    }
    return 0;
}
