// What a Ditron register (or the noise on its cable) sends back, read the way both Ditron
// links read it: the bytes arrive all at once and one by one, the first complete frame is
// cut with its doubled DLE bytes undone, and its status is read. Besides, a frame the codec
// builds from the same bytes reads back to its sequence byte and payload, and the same bytes
// as a client's text go into the payload as one string field of printable bytes whose length
// byte counts them (or, where the text may not lose a byte, not at all).
#include <optional>
#include <string>
#include <string_view>

#include "drivers/ditron_serial/protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2::ditron;

namespace {

// The reply as it stood on the line: DLE STX, the body with its DLE bytes doubled, DLE ETX.
std::string onTheLine(const Risposta& r) {
    std::string s{DLE, STX};
    for (char c : r.corpo.substr(2)) {
        if (c == DLE) s += DLE;
        s += c;
    }
    return s + DLE + ETX;
}

void read(const Risposta& r, std::string_view input) {
    FUZZ_CHECK(r.corpo.size() >= 2 && r.corpo[0] == DLE && r.corpo[1] == STX, input);
    // Doubling what was undone gives back bytes that were on the line.
    FUZZ_CHECK(input.find(onTheLine(r)) != std::string_view::npos, input);
    const Stato s = leggiStato(r);
    if (s.livello == Stato::Livello::Critico || s.livello == Stato::Livello::Errore) {
        FUZZ_CHECK(!testoStato(s).empty() && s.numero >= 0 && s.numero < 256, input);
    }
    FUZZ_CHECK(r.matricola().size() <= 10, input);
}

std::optional<Risposta> byByte(std::string_view input) {
    std::string buffer;
    for (char c : input) {
        buffer += c;
        if (auto r = tagliaRisposta(buffer)) {
            FUZZ_CHECK(buffer.empty(), input);
            return r;
        }
        FUZZ_CHECK(buffer.size() <= 1 || (buffer[0] == DLE && buffer[1] == STX), input);
    }
    return std::nullopt;
}

void frameReadsBack(std::string_view input) {
    if (input.empty()) return;
    const auto seq = static_cast<std::uint8_t>(input[0]);
    const std::string payload(input.substr(1));
    std::string buffer = CreaPacchetto(seq, payload);
    const std::string frame = buffer;
    const std::optional<Risposta> r = tagliaRisposta(buffer);
    FUZZ_CHECK(r.has_value() && buffer.empty(), frame);
    const std::string head{DLE, STX, static_cast<char>(seq), '\0', '\0', '\0'};
    FUZZ_CHECK(r->corpo == head + payload, frame);
    FUZZ_CHECK(static_cast<std::uint8_t>(frame.back()) == bcc(seq, payload), frame);
}

void textStaysInItsField(std::string_view input) {
    const std::string text(input.substr(0, 250));
    std::string printable;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != '\x7F') printable += c;
    const std::string before("\x03\0", 2);
    const std::optional<std::string> field = campoStringa(text, Controlli::Togli, before);
    const std::string head{'\x13', static_cast<char>(printable.size() + 2)};
    FUZZ_CHECK(field && *field == head + before + printable, text);
    const std::string payload = "A" + *field + '\x38';
    std::string buffer = CreaPacchetto(1, payload);
    const std::optional<Risposta> r = tagliaRisposta(buffer);
    FUZZ_CHECK(r && r->corpo.substr(6) == payload, text);
    const std::optional<std::string> code = campoStringa(text, Controlli::Rifiuta);
    FUZZ_CHECK(code.has_value() == (printable.size() == text.size()), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = q2::fuzz::textOf(data, size);

    std::string whole(input);
    const std::optional<Risposta> atOnce = tagliaRisposta(whole);
    if (atOnce) read(*atOnce, input);
    // The first frame is the same however the bytes arrive.
    const std::optional<Risposta> piecewise = byByte(input);
    FUZZ_CHECK(atOnce.has_value() == piecewise.has_value(), input);
    if (atOnce && piecewise) FUZZ_CHECK(atOnce->corpo == piecewise->corpo, input);

    frameReadsBack(input);
    textStaysInItsField(input);
    return 0;
}
