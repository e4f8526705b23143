// What a Sweda register (or the noise on its cable) sends back, read the way the keyboard
// link reads it, for each class's error prefix: the first CR-ended line that means
// something decides; text after the last CR is never read; lines after an EOT line are
// not looked at. Besides, the number messages the codec builds from the same bytes carry
// the number's digits in order, an amount's cents read back to the amount, and the same bytes
// as a client's text make one whole message with the text in its place and no control byte,
// or none at all where the text may not lose a byte. Read back with the register's grammar,
// a sale built from the bytes gives its own price, department and description, and a free
// text without "SE" is that text, or neither is built at all.
#include <optional>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "drivers/keyboard/key_grammar.h"
#include "drivers/keyboard/sweda_protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::keyboard;

namespace {

void readAnswer(std::string_view input, const SwedaTraits& traits) {
    const EsitoRisposta esito = leggiRisposta(input, traits);
    const std::int32_t r = risultatoRisposta(esito);
    FUZZ_CHECK(r == 0 || r == 1 || r == 10 || r == 20 || r == 30 || r == kSubtotaleRichiesto || r == kRichiestaData,
               input);
    const std::size_t cr = input.rfind(CR);
    // What follows the last CR is still on its way: it changes nothing.
    const std::string_view whole = cr == std::string_view::npos ? std::string_view() : input.substr(0, cr + 1);
    FUZZ_CHECK(risultatoRisposta(leggiRisposta(whole, traits)) == r, input);
    if (esito.tipo == EsitoRisposta::Tipo::Errore) {
        const std::string prefix(traits.prefissoErrore);
        FUZZ_CHECK(whole.starts_with(prefix) || whole.find(CR + prefix) != std::string_view::npos, input);
    }
    // Lines that mean nothing ahead of the answer change nothing.
    FUZZ_CHECK(risultatoRisposta(leggiRisposta("OK\r\r" + std::string(input), traits)) == r, input);
}

void numberReadsBack(std::string_view input) {
    std::string digits;
    for (char c : input) digits += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    if (digits.empty() || digits.size() > 12) return;
    const std::size_t point = static_cast<unsigned char>(input[0]) % (digits.size() + 1);
    const std::string number = point == 0 || point == digits.size() ? digits
                                                                    : digits.substr(0, point) + "." + digits.substr(point);
    std::string typed;
    for (const std::string& m : messaggiNumero('X', number, "GE", -1)) {
        FUZZ_CHECK(m.size() >= 3 && m.starts_with("KX") && m.back() == CR, m);
        typed += m.substr(2, m.size() - 3);
    }
    std::string expected = number;
    if (const std::size_t p = expected.find('.'); p != std::string::npos) expected.replace(p, 1, ". ");
    FUZZ_CHECK(typed == expected + "GE", typed);

    const long long cents = std::stoll(digits.substr(0, 9));
    const std::string amount = formattaImporto(Currency::fromRaw(cents * 100));
    FUZZ_CHECK(amount.size() >= 3 && std::stoll(amount) == cents, amount);
}

void textStaysInItsMessage(std::string_view input) {
    const std::optional<std::string> dropped = typedText(input, ControlBytes::Drop);
    FUZZ_CHECK(dropped.has_value(), input);
    std::string printable;
    for (char c : input)
        if (!isControlByte(c)) printable += c;
    FUZZ_CHECK(*dropped == printable, input);
    for (const char* keys : {"SE", "R3", "CF"}) {
        const std::string m = messaggio('X', keys + *dropped);
        FUZZ_CHECK(m.find(CR) == m.size() - 1, m);
        FUZZ_CHECK(m.substr(2 + 2, m.size() - 5) == printable, m);
        for (std::size_t i = 0; i + 1 < m.size(); ++i) FUZZ_CHECK(!isControlByte(m[i]), m);
    }
    const std::optional<std::string> refused = typedText(input, ControlBytes::Refuse);
    FUZZ_CHECK(refused.has_value() == (printable.size() == input.size()), input);
    if (refused) FUZZ_CHECK(*refused == input, input);
}

void wholeCents(std::string_view input) {
    std::int64_t raw = 0;
    for (char c : input.substr(0, 7)) raw = raw * 256 + static_cast<unsigned char>(c);
    if (!input.empty() && (static_cast<unsigned char>(input[0]) & 1)) raw = -raw;
    const long long cents = centesimiInteri(Currency::fromRaw(raw));
    const long long size = raw < 0 ? -raw : raw;
    FUZZ_CHECK(cents * 100 <= size && size < (cents + 1) * 100, input);
}

// Price and department from the first bytes (signed), the rest as the description.
void saleReadsBack(std::string_view input) {
    if (input.size() < 4) return;
    const auto byte = [&](std::size_t i) { return static_cast<signed char>(input[i]); };
    const long long cents = byte(0) * 1000LL + static_cast<unsigned char>(input[1]);
    const std::int32_t reparto = byte(2) * 300 + static_cast<unsigned char>(input[3]);
    const std::string descrizione = *typedText(input.substr(4), ControlBytes::Drop);
    const Currency prezzo = Currency::fromRaw(cents * 100);
    const std::optional<std::string> tasti = tastiVendita(prezzo, reparto, descrizione);
    FUZZ_CHECK(tasti.has_value() == (cents >= 0 && reparto >= 1), input);
    if (!tasti) return;
    // Descriptions are trimmed before they are typed; a leading blank would be the gap.
    if (descrizione.starts_with(" ")) return;
    const auto sale = test::grammar::readSwedaSale("KX" + *tasti);
    FUZZ_CHECK(sale.has_value(), *tasti);
    FUZZ_CHECK(sale->cents == cents && sale->department == reparto && sale->description == descrizione, *tasti);
}

void freeTextReadsBack(std::string_view input) {
    const std::string testo = *typedText(input, ControlBytes::Drop);
    const bool keys = testoLetteComeTasti(testo);
    const auto read = test::grammar::readSwedaTextAC("KX" + testo + "AC");
    // Never typed where the register would read keys; read back whole where it is typed.
    FUZZ_CHECK(keys || read == testo, testo);
    if (read) FUZZ_CHECK(*read == testo, testo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    for (const SwedaTraits* t : {&kTraitsSWEDA, &kTraitsSWEDA5000, &kTraitsSweda204, &kTraitsSWEDA_MASTER})
        readAnswer(input, *t);
    numberReadsBack(input);
    textStaysInItsMessage(input);
    wholeCents(input);
    saleReadsBack(input);
    freeTextReadsBack(input);
    return 0;
}
