/*
 * Keeps the department rates and running amounts as text in the settings store, one key per
 * department numbered from 0. Nothing is cached here: each call goes back to the store, so a rate
 * changed by the dialog counts at the next call. Amounts are added up by reading, summing and
 * rewriting, and a closure restarts them.
 */
#include "drivers/olivetti_ela/ela16_book.h"

#include <string>

#include "core/context.h"
#include "core/numbers.h"
#include "drivers/olivetti_ela/ela16_protocol.h"
#include "platform/settings_store.h"

namespace q2::ela16 {

namespace {

std::string chiave(const char* prefisso, std::size_t indice) { return prefisso + std::to_string(indice); }

// The number a stored text begins with ("." before the decimals); 0 when it holds none.
double numero(SettingsStore& store, const std::string& key) {
    try {
        return leadingNumber(store.getSetting(kExecutableApp, kSezione, key, "0"));
    } catch (const RunError&) {
        return 0;  // a number too large for any amount, written by hand
    }
}

}  // namespace

std::array<float, kReparti> DepartmentBook::aliquote() const {
    std::array<float, kReparti> out{};
    for (std::size_t i = 0; i < kReparti; ++i) out[i] = static_cast<float>(numero(store_, chiaveAliquota(i)));
    return out;
}

std::array<Currency, kReparti> DepartmentBook::totali() const {
    std::array<Currency, kReparti> out{};
    for (std::size_t i = 0; i < kReparti; ++i) out[i] = Currency::fromDouble(numero(store_, chiave("IvaCount", i)));
    return out;
}

// Each key is rewritten even when its amount is zero, so a missing or unreadable one becomes a
// plain number. A stored 12.75 plus 3.00 is written back as 15.75.
void DepartmentBook::aggiungi(const std::array<Currency, kReparti>& importi) {
    const std::array<Currency, kReparti> prima = totali();
    for (std::size_t i = 0; i < kReparti; ++i)
        store_.saveSetting(kExecutableApp, kSezione, chiave("IvaCount", i), importoMemorizzato(prima[i] + importi[i]));
}

void DepartmentBook::azzera() {
    for (std::size_t i = 0; i < kReparti; ++i) store_.saveSetting(kExecutableApp, kSezione, chiave("IvaCount", i), "0");
}

}  // namespace q2::ela16
