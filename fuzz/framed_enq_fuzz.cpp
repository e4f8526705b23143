// The ENQ-polled registers' message reader (models 7 and 14) on arbitrary bytes: fillers are
// taken only from the front, a message is complete only when EOT ends it and carries its third
// and fourth bytes; a frame the codec builds from the same bytes has the length and sum it says;
// every command that takes the bytes as a text of the receipt (description, free text, display
// line, tax code) takes them only when they cannot break its field or the frame, and its frame
// then holds no control byte but its first ETX and last EOT. Read back with the register's
// grammar, a sale line built from the bytes (its text, and numbers taken from them) gives back
// exactly its description, department, quantity, price and adjustment, or is not built at all;
// a printed text loses its control bytes and comes back whole unless it holds the "~" that ends
// a text line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <cmath>
#include <string>

#include "core/fields.h"
#include "drivers/framed/dollar_field.h"
#include "drivers/framed/framed_grammar.h"
#include "drivers/framed/enq_protocol.h"
#include "fuzz/fuzz_support.h"
#include "support/control_bytes.h"

namespace {

using q2::fuzz::valueAt;

// A command built from a text: refused exactly when the text holds a control byte or one of
// `separatori`; otherwise the text stands between `prima` and `dopo`, the frame that carries
// the command has its ETX and EOT only at its ends, and no control byte in its command.
void confinato(const std::optional<std::string>& comando, const std::string& input, const std::string& separatori,
               const std::string& prima, const std::string& dopo) {
    using namespace q2::framed::enq;
    const bool rifiuto = q2::test::hasControlByte(input) || input.find_first_of(separatori) != std::string::npos;
    FUZZ_CHECK(comando.has_value() != rifiuto, input);
    if (!comando) return;
    FUZZ_CHECK(comando->compare(0, prima.size() + input.size() + dopo.size(), prima + input + dopo) == 0, input);
    if (const auto frame = componiFrame(0x31, *comando)) {
        FUZZ_CHECK(frame->find(ETX, 1) == std::string::npos && frame->find(EOT) == frame->size() - 1, input);
        FUZZ_CHECK(frame->front() == ETX && !q2::test::hasControlByte(frame->substr(3, comando->size())), input);
    }
}

bool importoValido(double v) { return std::isfinite(v) && std::fabs(v) < 9.0e14; }

bool vicino(const std::string& letto, double atteso, double passo) {
    return std::fabs(std::stod(letto) - atteso) <= passo + std::fabs(atteso) * 1e-12;
}

// A sale line from the bytes: the numbers are taken from its first bytes, the text is all of it.
void rigaLetta(const std::string& input) {
    using namespace q2::framed::enq;
    namespace grammar = q2::test::grammar;
    const float qta = valueAt<float>(input, 0);
    const auto reparto = valueAt<std::int16_t>(input, 4);
    const float sconto = valueAt<float>(input, 6);
    const q2::Currency prezzo = q2::Currency::fromRaw(valueAt<std::int32_t>(input, 10));
    const auto riga = comandoRiga(qta, prezzo, reparto, input, q2::Currency{}, sconto, Formato{'.', false});
    const bool valida = reparto >= 0 && importoValido(qta) && importoValido(sconto) &&
                        q2::framed::campoTraDollari(input);
    FUZZ_CHECK(riga.has_value() == valida, input);
    if (!riga) return;
    const auto r = grammar::rigaEnq(*riga);
    FUZZ_CHECK(r.has_value(), input);
    FUZZ_CHECK(r->descrizione == input && r->reparto == std::to_string(reparto) && r->reso == !(qta > 0), input);
    // The quantity is rounded twice: to the amount's four decimals, then to the three written.
    FUZZ_CHECK(vicino(r->quantita, std::fabs(static_cast<double>(qta)), 0.00056), input);
    FUZZ_CHECK(vicino(r->prezzo, prezzo.toDouble(), 0.0051), input);
    FUZZ_CHECK(r->chiave == (sconto > 0 ? 'H' : sconto < 0 ? 'I' : 0), input);
    if (sconto != 0) FUZZ_CHECK(vicino(r->rettifica, std::fabs(static_cast<double>(sconto)), 0.51), input);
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
    confinato(comandoTesto(input, false), input, "~", "*T ", "");
    confinato(comandoDisplay(input), input, "~", "*U ", "");
    rigaLetta(input);
    // A printed text: its control bytes dropped, then back whole from the register's reading.
    const std::string stampato = testoStampato(input);
    FUZZ_CHECK(stampato == q2::withoutControlBytes(input), input);
    for (const bool chiusa : {true, false}) {
        const auto testo = comandoTesto(stampato, chiusa);
        FUZZ_CHECK(testo.has_value() == (stampato.find('~') == std::string::npos), input);
        if (testo) FUZZ_CHECK(q2::test::grammar::testoEnq(*testo, chiusa) == stampato, input);
    }
    confinato(comandoCodiceFiscale(input), input, "$", "*So$", "$Q");
    return 0;
}
