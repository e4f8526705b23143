// A client's values in the Ditron command language, read back the way the register reads a
// line. A text as it stands (codes, references) is one quoted value whose apostrophes are
// doubled, or refused when it holds a control byte; as a printed text its control bytes are
// blanks and, once cleaned at any level, it is one quoted value too. A sale row gives back
// its department, price, quantity and description, each in its own field; a percentage
// its own value; the reference of an earlier document its closure and its number. A value
// its field cannot hold gives no line at all.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/services.h"
#include "drivers/ditron_command/command_reader.h"
#include "drivers/ditron_command/protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::ditroncmd;
namespace lang = q2::test::ditronlang;

namespace {

bool controlFree(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
    return true;
}

// Takes `n` bytes off the front of the input as a little-endian value (zeros past its end).
template <class T>
T take(std::string_view& in) {
    unsigned char bytes[sizeof(T)] = {};
    const std::size_t n = std::min(sizeof(T), in.size());
    std::memcpy(bytes, in.data(), n);
    in.remove_prefix(n);
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
}

// The amount in cents as the line must carry it: halves away from zero.
long long centsOf(Currency c) {
    const long long a = c.raw < 0 ? -(c.raw + 1) + 1 : c.raw;  // magnitudes fit: prices stay far from the edge
    const long long cents = a / 100 + (a % 100 >= 50 ? 1 : 0);
    return c.raw < 0 ? -cents : cents;
}

// The sale row read back: one line, "vend", its fields as meant.
void saleRow(std::int16_t reparto, Currency prezzo, float qta, const std::string& quoted, std::string_view original,
             std::string_view input) {
    const std::optional<std::string> line = RigaVendita(reparto, prezzo, qta, quoted);
    if (!line) {
        // Only a department or a quantity the fields cannot hold gives no line.
        const float q = std::fabs(qta);
        FUZZ_CHECK(reparto < 1 || !std::isfinite(qta) || q >= 1e7f || (q != 0 && q < 1e-4f), input);
        return;
    }
    FUZZ_CHECK(line->size() >= 2 && line->find("\r\n") == line->size() - 2, input);
    const std::optional<lang::Comando> c = lang::leggi(line->substr(0, line->size() - 2));
    FUZZ_CHECK(c && c->nome == "vend", input);
    FUZZ_CHECK(lang::intero(c->campo("rep").value_or("x")) == std::optional<long long>(reparto), input);
    FUZZ_CHECK(lang::centesimi(c->campo("pre").value_or("x")) == std::optional<long long>(centsOf(prezzo)), input);
    if (qta == 1.0f) {
        FUZZ_CHECK(!c->campo("qty"), input);
    } else {
        const std::optional<double> q = lang::decimale(c->campo("qty").value_or("x"));
        // Seven significant digits, as the quantity is written.
        FUZZ_CHECK(q && std::fabs(*q - std::fabs(qta)) <= std::fabs(qta) * 1e-6, input);
    }
    FUZZ_CHECK(c->ha("reso") == (qta < 0), input);
    FUZZ_CHECK(c->campo("des").value_or("") == original, input);
    FUZZ_CHECK(c->campo("des").has_value() == !quoted.empty(), input);
    FUZZ_CHECK(c->campi.size() == 2u + (qta != 1.0f) + !quoted.empty(), input);
}

void percentage(float perc, bool conDescrizione, std::string_view input) {
    const std::optional<std::string> line = ScontoPercentualeRiga(perc, conDescrizione);
    if (!line) {
        FUZZ_CHECK(std::fabs(perc) > 100.0f, input);
        return;
    }
    if (!(perc > 0) && !(perc < 0)) {
        FUZZ_CHECK(line->empty(), input);
        return;
    }
    const std::optional<lang::Comando> c = lang::leggi(line->substr(0, line->size() - 2));
    FUZZ_CHECK(c && c->nome == (perc > 0 ? "perca" : "percb"), input);
    const std::optional<long long> aliq = lang::centesimi(c->campo("aliq").value_or("x"));
    FUZZ_CHECK(aliq && *aliq >= 0 && *aliq <= 10000 && std::llabs(*aliq - std::llround(std::fabs(perc) * 100)) <= 1,
               input);
}

void reference(std::int32_t chiusura, std::int32_t numero, std::string_view input) {
    const std::optional<std::string> r = RiferimentoDocumento(chiusura, numero);
    const bool fits = chiusura >= 0 && chiusura <= 9999 && numero >= 0 && numero <= 9999;
    FUZZ_CHECK(r.has_value() == fits, input);
    if (!r) return;
    const std::optional<lang::Comando> c = lang::leggi("INP ALFA=" + *r + ", TERM=145");
    FUZZ_CHECK(c && c->campo("alfa") && c->campo("alfa")->size() == 8, input);
    FUZZ_CHECK(lang::intero(c->campo("alfa")->substr(0, 4)) == std::optional<long long>(chiusura), input);
    FUZZ_CHECK(lang::intero(c->campo("alfa")->substr(4)) == std::optional<long long>(numero), input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::textOf(data, size);
    const std::string_view input = rest;
    const auto reparto = take<std::int16_t>(rest);
    // Prices as a receipt can give them: up to 15 whole digits.
    const Currency prezzo{take<std::int64_t>(rest) % 9'000'000'000'000'000'000LL};
    const auto qta = take<float>(rest);
    const auto perc = take<float>(rest);
    const auto chiusura = take<std::int32_t>(rest);
    const auto numero = take<std::int32_t>(rest);
    const std::string_view text = rest.substr(0, 200);

    percentage(perc, false, input);
    percentage(perc, true, input);
    reference(chiusura, numero, input);
    reference(chiusura % 10001, numero % 10001, input);

    const std::optional<std::string> raw = quotedText(text);
    FUZZ_CHECK(raw.has_value() == controlFree(text), input);
    if (raw) saleRow(reparto, prezzo, qta, *raw, text, input);

    const std::string printed = blankControls(text);
    FUZZ_CHECK(printed.size() == text.size() && controlFree(printed), input);
    for (std::int16_t level : {0, 1, 3, 9}) {
        std::string copy = printed;
        const std::string cleaned = PulisciTesto(copy, level, level != 0);
        const std::optional<std::string> quoted = quotedText(cleaned);
        FUZZ_CHECK(quoted.has_value(), input);
        saleRow(reparto, prezzo, qta, *quoted, cleaned, input);
        saleRow(1, Currency::fromDouble(2.5), 1, *quoted, cleaned, input);
    }
    return 0;
}
