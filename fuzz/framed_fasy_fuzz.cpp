// The Fasy register's last-subtotal reader and frame (model 12) on arbitrary bytes: a value is
// read only from digits between the first two colons; a frame of the same bytes has the length,
// sequence, text and block check it says; every command that takes the bytes as a text of the
// receipt takes them only when they hold neither "$" nor a control byte, and then holds them
// between its two "$" in a frame whose EOT, STX and ETX stand only where the frame puts them.
// Read back with the register's grammar, a sale line built from the bytes (its description
// without control bytes, and numbers taken from them) gives back exactly its quantity, price,
// description, department and adjustment, or is not built at all.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <optional>
#include <string>

#include "core/fields.h"
#include "drivers/framed/fasy_protocol.h"
#include "drivers/framed/framed_grammar.h"
#include "fuzz/fuzz_support.h"
#include "support/control_bytes.h"

namespace {

using q2::fuzz::valueAt;

void confinato(const std::optional<std::string>& comando, const std::string& input, const std::string& prima) {
    using namespace q2::framed::fasy;
    bool rifiuto = input.find('$') != std::string::npos;
    for (char c : input) rifiuto = rifiuto || q2::test::isControlByte(c);
    FUZZ_CHECK(comando.has_value() != rifiuto, input);
    if (!comando) return;
    FUZZ_CHECK(comando->compare(0, prima.size() + input.size() + 2, prima + "$" + input + "$") == 0, input);
    if (const auto frame = componiFrame(0x20, *comando)) {
        const std::size_t n = frame->size();
        FUZZ_CHECK(frame->find(EOT) == 0 && frame->find(STX) == n - 3 && frame->find(ETX) == n - 1, input);
        for (std::size_t i = 4; i < n - 3; ++i) FUZZ_CHECK(!q2::test::isControlByte((*frame)[i]), input);
    }
}

bool importoValido(double v) { return std::isfinite(v) && std::fabs(v) < 9.0e14; }

double letto(std::string v) {
    for (char& c : v)
        if (c == ',') c = '.';
    return std::stod(v);
}

bool vicino(const std::string& v, double atteso, double passo) {
    return std::fabs(letto(v) - atteso) <= passo + std::fabs(atteso) * 1e-12;
}

void rigaLetta(const std::string& input, int larghezza) {
    using namespace q2::framed::fasy;
    namespace grammar = q2::test::grammar;
    const float qta = valueAt<float>(input, 0);
    const auto reparto = valueAt<std::int16_t>(input, 4);
    const float sconto = valueAt<float>(input, 6);
    const q2::Currency prezzo = q2::Currency::fromRaw(valueAt<std::int32_t>(input, 10));
    const std::string descrizione = q2::withoutControlBytes(input).substr(0, static_cast<std::size_t>(larghezza));
    const auto riga = comandoRiga(qta, prezzo, reparto, input, q2::Currency{}, sconto, larghezza);
    const bool valida = reparto >= 0 && importoValido(qta) && importoValido(sconto) &&
                        descrizione.find('$') == std::string::npos;
    FUZZ_CHECK(riga.has_value() == valida, input);
    if (!riga) return;
    const auto r = grammar::rigaFasy(*riga);
    FUZZ_CHECK(r.has_value(), input);
    FUZZ_CHECK(r->descrizione == descrizione && r->conDescrizione == !descrizione.empty(), input);
    FUZZ_CHECK(r->reparto == std::to_string(reparto) && r->reso == (qta < 0), input);
    // The quantity is rounded twice: to the amount's four decimals, then to the three written.
    if (qta == 1.0f) FUZZ_CHECK(r->quantita.empty(), input);
    else FUZZ_CHECK(vicino(r->quantita, std::fabs(static_cast<double>(qta)), 0.00056), input);
    FUZZ_CHECK(vicino(r->prezzo, prezzo.toDouble(), 0.0051), input);
    FUZZ_CHECK(r->chiave == (sconto > 0 ? '1' : sconto < 0 ? '2' : 0), input);
    if (sconto != 0) FUZZ_CHECK(vicino(r->rettifica, std::fabs(static_cast<double>(sconto)), 0.0051), input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::framed::fasy;
    const std::string input(q2::fuzz::textOf(data, size));

    if (const auto value = ultimoSubtotale(input)) {
        const std::size_t first = input.find(':');
        FUZZ_CHECK(first != std::string::npos && input.find(':', first + 1) != std::string::npos, input);
    }

    const unsigned char sequence = static_cast<unsigned char>(0x20 + size % 0x60);
    const auto frame = componiFrame(sequence, input);
    FUZZ_CHECK(frame.has_value() == (input.size() <= kMaxTesto), input);
    if (frame) {
        FUZZ_CHECK(static_cast<unsigned char>((*frame)[1]) == input.size() + 47, input);
        FUZZ_CHECK(static_cast<unsigned char>((*frame)[2]) == sequence && frame->substr(4, input.size()) == input,
                   input);
        FUZZ_CHECK((*frame)[frame->size() - 2] == bcc(frame->substr(0, frame->size() - 2)), input);
    }
    confinato(comandoTesto(input), input, "%S");
    confinato(comandoCodiceFiscale(input), input, "%S");
    // A sale line carries its description cut to the register's width, and only that part is looked at.
    rigaLetta(input, 1000);
    rigaLetta(input, 30);
    rigaLetta(input, 0);
    // A printed text loses its control bytes and then stands between its two "$".
    const std::string stampato = testoStampato(input);
    if (const auto testo = comandoTesto(stampato)) FUZZ_CHECK(q2::test::grammar::campoFasy(*testo, 'a') == stampato, input);
    else FUZZ_CHECK(stampato.find('$') != std::string::npos, input);
    for (const std::string& line : dumpSeriale("x", input)) FUZZ_CHECK(line.size() <= 6 + 8 * 9 + 32, input);
    return 0;
}
