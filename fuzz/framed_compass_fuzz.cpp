// The Compass reply reader (model 13) on arbitrary bytes: every reply gets one of its three
// outcomes with the register's digit in the error text; the frame of the same bytes carries them
// and their checksum between ESC "P" and ESC "\". A description drops every control byte and
// 0xFE; a tax code goes into the header only without control bytes and 0xFE; every command
// built from them has ESC only where its frame begins and ends. Read back with the register's
// grammar, a sale line built from the bytes (its description, and numbers taken from them)
// gives back exactly its department, description, price, quantity and adjustment, or is not
// built at all.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <string>

#include "core/fields.h"
#include "drivers/framed/compass_protocol.h"
#include "drivers/framed/framed_grammar.h"
#include "fuzz/fuzz_support.h"

namespace {

using q2::fuzz::valueAt;

bool importoValido(double v) { return std::isfinite(v) && std::fabs(v) < 9.0e14; }

bool vicino(const std::string& letto, double atteso, double passo) {
    return std::fabs(std::stod(letto) - atteso) <= passo + std::fabs(atteso) * 1e-12;
}

void rigaLetta(const std::string& input, const std::string& descrizione) {
    using namespace q2::framed::compass;
    const float qta = valueAt<float>(input, 0);
    const auto reparto = valueAt<std::int16_t>(input, 4);
    const float sconto = valueAt<float>(input, 6);
    const q2::Currency prezzo = q2::Currency::fromRaw(valueAt<std::int32_t>(input, 10));
    const auto riga = comandoRiga(qta, prezzo, reparto, input, q2::Currency{}, sconto);
    FUZZ_CHECK(riga.has_value() == (reparto >= 0 && importoValido(qta) && importoValido(sconto)), input);
    if (!riga) return;
    const auto r = q2::test::grammar::rigaCompass(*riga);
    FUZZ_CHECK(r.has_value(), input);
    FUZZ_CHECK(r->reso == (qta < 0) && r->reparto == std::to_string(reparto) && r->descrizione == descrizione, input);
    FUZZ_CHECK(r->prezzo == std::to_string(q2::centsOf(prezzo)), input);
    if (qta == 1.0f) FUZZ_CHECK(r->quantita.empty(), input);
    else FUZZ_CHECK(vicino(r->quantita, std::fabs(static_cast<double>(qta)) * 1000, 0.51), input);
    FUZZ_CHECK(r->codice == (sconto > 0 ? "102" : sconto < 0 ? "104" : ""), input);
    if (sconto != 0) FUZZ_CHECK(vicino(r->valore, std::fabs(static_cast<double>(sconto)) * 100, 0.51), input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::framed::compass;
    const std::string input(q2::fuzz::textOf(data, size));

    const std::string command = input.substr(0, 2);
    const Esito e = leggiRisposta(input, command);
    FUZZ_CHECK(e.codice() == 0 || e.codice() == 1 || e.codice() == 10, input);
    if (e.codice() == 0) FUZZ_CHECK(input.size() >= 7 && input.compare(0, 4, "\x1BP#Z") == 0 && input[6] == '0', input);
    if (e.codice() == 1) FUZZ_CHECK(e.messaggio == "Ricevuto da ECR codice di errore " + input.substr(6, 1), input);

    const std::string frame = componiFrame(input);
    FUZZ_CHECK(frame.size() == input.size() + 6 && frame.substr(2, input.size()) == input, input);
    FUZZ_CHECK(frame.substr(input.size() + 2, 2) == checksum(input), input);

    std::string senzaSeparatori;
    for (char c : q2::withoutControlBytes(input))
        if (c != SEP) senzaSeparatori += c;
    const auto descr = preparaDescrizione(input, 16);
    FUZZ_CHECK(descr.has_value(), input);
    // A short text is closed by its LF; a long one is its first 16 characters.
    const bool corta = senzaSeparatori.size() < 16;
    const std::string testo = corta ? descr->substr(0, descr->size() - 1) : *descr;
    FUZZ_CHECK(descr->size() <= 16 && (corta ? descr->back() == LF : descr->size() == 16) && campoValido(testo) &&
                   testo == senzaSeparatori.substr(0, 16),
               input);
    rigaLetta(input, testo);
    const auto intestazione = comandoIntestazione(input);
    FUZZ_CHECK(intestazione.has_value() == (input.empty() || campoValido(input)), input);
    for (const auto& comando : {comandoRiga(2, q2::Currency{}, 1, input, q2::Currency{}, 0), intestazione}) {
        if (!comando) continue;
        const std::string f = componiFrame(*comando);
        FUZZ_CHECK(f.find(ESC, 1) == f.size() - 2, input);
    }
    return 0;
}
