// What an RCH key-code register (or the noise on its line) sends back, read the way the
// key-code link reads it: cleaned to 7 bits, then matched as a status block, whole or in
// part. Besides, the frames the codec builds from the same bytes carry a BCC that checks,
// the key-code texts are four-digit keys only, and the same bytes as a sale description
// give a record of fixed width without a control byte, or none.
#include <optional>
#include <string>
#include <string_view>

#include "drivers/rch/keycode_protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::rch::keycode;

namespace {

void readAnswer(std::string_view input) {
    std::string cleaned(input);
    const std::string copy = PulisciRicevuto(cleaned);
    FUZZ_CHECK(copy == cleaned && cleaned.size() == input.size(), input);
    for (std::size_t i = 0; i < input.size(); ++i)
        FUZZ_CHECK(static_cast<unsigned char>(cleaned[i]) == (static_cast<unsigned char>(input[i]) & 0x7F), input);
    std::string again = cleaned;
    FUZZ_CHECK(PulisciRicevuto(again) == cleaned, input);

    // A whole block is a block from its first character on; a beginning that fails never recovers.
    bool possible = true;
    for (std::size_t n = 0; n <= cleaned.size() && n <= kLunghezzaStato + 1; ++n) {
        const bool now = inizioConforme(std::string_view(cleaned).substr(0, n));
        FUZZ_CHECK(possible || !now, cleaned);
        possible = now;
    }
    if (statoConforme(cleaned)) {
        FUZZ_CHECK(possible && intestazioneValida(cleaned), cleaned);
        FUZZ_CHECK(cleaned[4] == '0' && cleaned[5] == STX && cleaned[7] == EM && cleaned[8] == ETX, cleaned);
        FUZZ_CHECK(carattereStato(cleaned) == cleaned[6], cleaned);
    }
}

bool xorIsZero(std::string_view bytes) {
    unsigned char x = 0;
    for (char c : bytes) x ^= static_cast<unsigned char>(c);
    return x == 0;
}

void framesCheck(std::string_view input) {
    const std::string funzione(input.substr(0, 3));
    const std::string select = frameSelezione(funzione);
    const std::string selectHead{EOT, '0', '1', STX, 'p'};
    FUZZ_CHECK(select.substr(0, 5) == selectHead, select);
    FUZZ_CHECK(xorIsZero(std::string_view(select).substr(3)), select);

    const std::string dati = frameDati(input);
    const std::string datiHead{SOH, '0', '1', '0', '0', STX};
    FUZZ_CHECK(dati.substr(0, 6) == datiHead, dati);
    FUZZ_CHECK(xorIsZero(std::string_view(dati).substr(5)), dati);
    FUZZ_CHECK(dati.substr(6, input.size()) == input && dati.size() == input.size() + 9, dati);
}

bool onlyKeys(const std::string& keys) {
    if (keys.size() % 4 != 0) return false;
    return keys.find_first_not_of("0123456789") == std::string::npos;
}

void keysCheck(std::string_view input) {
    for (const KeyTable* k : {&kTastiG2000, &kTastiMizar}) {
        const std::string testo = TestoToTasti(input, *k);
        FUZZ_CHECK(onlyKeys(testo), testo);
        FUZZ_CHECK(testo.size() <= k->inizioTesto.size() + k->fineTesto.size() + 16 * 8, testo);
        FUZZ_CHECK(onlyKeys(CifreToTasti(input, *k)), input);
    }
}

void recordCheck(std::string_view input) {
    const std::optional<std::string> record = RecordVendita(input, Currency::fromDouble(1.5), 3);
    if (!record) return;
    FUZZ_CHECK(record->size() == 32 && record->front() == 'r', *record);
    for (char c : *record) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != '\x7f', *record);
    FUZZ_CHECK(record->substr(21) == "00000150 03", *record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    readAnswer(input);
    framesCheck(input);
    keysCheck(input);
    recordCheck(input);
    return 0;
}
