// The Dataprocess answer reader (model 5) on arbitrary bytes, arriving all at once and one by
// one: it only ever takes bytes from the front of the buffer, a reply frame it takes ends at the
// first ETX, and an error number is read from the frame's characters 10 and 11. A text of the
// receipt goes into a frame's data only without control bytes, and that frame then holds no
// STX but its first byte and no ETX but its last; a printed text loses its control bytes and
// goes in whole. A number goes into its fixed field only when it fits its digits, and is read
// back from them.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <string>

#include "core/fields.h"
#include "drivers/framed/dataprocess_protocol.h"
#include "drivers/framed/framed_grammar.h"
#include "fuzz/fuzz_support.h"

namespace {

using q2::fuzz::valueAt;
using namespace q2::framed::dataprocess;

void readAll(const std::string& input, bool closure, std::size_t step) {
    std::string buffer;
    for (std::size_t at = 0; at < input.size(); at += step) {
        buffer += input.substr(at, step);
        const std::string before = buffer;
        const Esame e = esamina(buffer, closure);
        FUZZ_CHECK(buffer.size() <= before.size(), input);
        FUZZ_CHECK(before.compare(before.size() - buffer.size(), buffer.size(), buffer) == 0, input);
        FUZZ_CHECK(e.numeroErrore >= 0 && e.numeroErrore <= 99, input);
        FUZZ_CHECK(!testoErrore(e.numeroErrore).empty(), input);
        if (e.esito != Esame::Esito::Incompleto) buffer.clear();
    }
}

// The fixed numeric fields: given only when the value fits, and then its digits read it back.
void numeriLetti(const std::string& input) {
    namespace grammar = q2::test::grammar;
    const float qta = valueAt<float>(input, 0);
    const float pct = valueAt<float>(input, 4);
    const q2::Currency prezzo = q2::Currency::fromRaw(valueAt<std::int64_t>(input, 8) / 100);
    const double millesimi = std::round(std::fabs(static_cast<double>(qta)) * 1000.0);
    const auto q = quantita(qta);
    FUZZ_CHECK(q.has_value() == (std::isfinite(millesimi) && millesimi < 1e7), input);
    if (q) FUZZ_CHECK(q->size() == 7 && grammar::cifre(*q) && std::stod(*q) == millesimi, input);
    const double centesimi = std::round(std::fabs(static_cast<double>(pct)) * 100.0);
    const auto p = percentuale(pct);
    FUZZ_CHECK(p.has_value() == (std::isfinite(centesimi) && centesimi < 1e4), input);
    if (p) FUZZ_CHECK(p->size() == 4 && grammar::cifre(*p) && std::stod(*p) == centesimi, input);
    const long long cent = q2::centsOf(prezzo);
    const auto i = importo(prezzo);
    FUZZ_CHECK(i.has_value() == (cent >= 0 && cent < 1000000000LL), input);
    if (i) FUZZ_CHECK(std::stoll(*i) == cent && i->size() == 9u, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(q2::fuzz::textOf(data, size));
    readAll(input, false, input.size() + 1);
    readAll(input, true, input.size() + 1);
    readAll(input, false, 1);

    const std::string frame = componiFrame(static_cast<std::int16_t>(size % 100), 1, 56, input);
    FUZZ_CHECK(frame.front() == STX && frame.back() == ETX && frame.substr(8, input.size()) == input, input);

    bool controlli = false;
    for (char c : input) controlli = controlli || static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
    const auto dati = datiTesto("01", input);
    FUZZ_CHECK(dati.has_value() != controlli, input);
    if (dati) {
        const std::string f = componiFrame(1, 1, 66, *dati);
        FUZZ_CHECK(f.find(STX, 1) == std::string::npos && f.find(ETX) == f.size() - 1, input);
        FUZZ_CHECK(f.substr(10, input.size()) == input, input);
    }
    const auto stampato = datiTesto("01", testoStampato(input));
    FUZZ_CHECK(stampato && *stampato == "01" + q2::withoutControlBytes(input), input);
    numeriLetti(input);
    return 0;
}
