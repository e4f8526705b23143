// What an RCH key-code register (or the noise on its line) sends back, read the way the
// key-code link reads it: cleaned to 7 bits, then matched as a status block, whole or in
// part. Besides, the frames the codec builds from the same bytes carry a BCC that checks,
// the key-code texts are four-digit keys only, and the same bytes as a sale description,
// price and department give a record that reads back, field by field, to the description as
// the 7-bit register prints it and to the same price and department, or none when a number
// does not fit its field; a quantity keys its own value or nothing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "drivers/rch/keycode_protocol.h"
#include "platform/cp1252.h"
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

template <class T>
T numberFrom(std::string_view input, std::size_t at) {
    T value{};
    if (input.size() >= at + sizeof value) std::memcpy(&value, input.data() + at, sizeof value);
    return value;
}

void recordCheck(std::string_view input) {
    const Currency prezzo = Currency::fromRaw(numberFrom<std::int64_t>(input, 0) % 2000000000000LL);
    const auto reparto = numberFrom<std::int16_t>(input, 8);
    const std::optional<std::string> record = RecordVendita(input, prezzo, reparto);
    const bool fits = centsOf(prezzo) >= 0 && centsOf(prezzo) <= 99999999 && reparto >= 0 && reparto <= 99;
    FUZZ_CHECK(record.has_value() == fits, input);
    if (!record) return;
    // "r", 20 characters of description, 8 digits of cents, a blank, 2 digits of department.
    FUZZ_CHECK(record->size() == 32 && record->front() == 'r', *record);
    for (std::size_t i = 0; i < 20; ++i) {
        const unsigned char given = i < input.size() ? static_cast<unsigned char>(input[i]) : ' ';
        // An accented letter goes as its plain letter; any other byte the 7-bit record cannot
        // carry as a blank.
        const auto plain = static_cast<unsigned char>(plainLetter(static_cast<char>(given)));
        const char expected = plain < 0x20 || plain >= 0x7F ? ' ' : static_cast<char>(plain);
        FUZZ_CHECK((*record)[1 + i] == expected, *record);
    }
    const std::string cents = record->substr(21, 8);
    FUZZ_CHECK(cents.find_first_not_of("0123456789") == std::string::npos, *record);
    FUZZ_CHECK(std::stoll(cents) == centsOf(prezzo), *record);
    FUZZ_CHECK((*record)[29] == ' ', *record);
    FUZZ_CHECK(std::stoi(record->substr(30, 2)) == reparto, *record);
}

// The digits and point the keys type ("1202" "1053" "1205" -> "2.5").
std::string typed(const std::string& keys, const KeyTable& k) {
    std::string out;
    for (std::size_t i = 0; i + 4 <= keys.size(); i += 4) {
        const std::string key = keys.substr(i, 4);
        out += key == k.punto ? '.' : key[3];
    }
    return out;
}

void quantityCheck(std::string_view input) {
    const auto q = numberFrom<float>(input, 10);
    char shortest[64];
    std::snprintf(shortest, sizeof shortest, "%.7G", static_cast<double>(q));
    const bool plain = std::isfinite(q) && std::strchr(shortest, 'E') == nullptr;
    for (const KeyTable* k : {&kTastiG2000, &kTastiMizar}) {
        const std::optional<std::string> keys = QuantitaToTasti(q, *k);
        FUZZ_CHECK(keys.has_value() == plain, shortest);
        if (!keys) continue;
        FUZZ_CHECK(onlyKeys(*keys), *keys);
        // The value typed is the quantity, without its sign, to the digits the form keeps.
        const double value = std::strtod(typed(*keys, *k).c_str(), nullptr);
        const double expected = std::fabs(std::strtod(shortest, nullptr));
        FUZZ_CHECK(std::fabs(value - expected) <= 0.0005 + 1e-9 * expected, shortest);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    readAnswer(input);
    framesCheck(input);
    keysCheck(input);
    recordCheck(input);
    quantityCheck(input);
    return 0;
}
