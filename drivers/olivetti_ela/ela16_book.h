// The ELA 1.6 department book in the per-user settings store (application: the executable's
// name, section "OLIVETTIELA16"): the VAT rate of each of the eight departments (IvaAli0 to
// IvaAli7, written by the department VAT-rate dialog) and the amount each has taken since
// the last fiscal closure (IvaCount0 to IvaCount7, kept by the driver).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace q2 {
class SettingsStore;
}

namespace q2::ela16 {

inline constexpr std::size_t kReparti = 8;

// Where the book lives in the settings store (application kExecutableApp), and the key of a
// department's rate, which the department VAT-rate dialog writes too.
inline constexpr const char* kSezione = "OLIVETTIELA16";
inline std::string chiaveAliquota(std::size_t indice) { return "IvaAli" + std::to_string(indice); }

class DepartmentBook {
public:
    explicit DepartmentBook(SettingsStore& store) : store_(store) {}

    // The rates in percent; a missing or unreadable value is 0.
    std::array<float, kReparti> aliquote() const;
    // The amounts since the last closure; a missing or unreadable value is 0.
    std::array<Currency, kReparti> totali() const;
    // Adds a receipt's department amounts to the stored ones.
    void aggiungi(const std::array<Currency, kReparti>& importi);
    // The fiscal closure: every stored amount becomes "0".
    void azzera();

private:
    SettingsStore& store_;
};

}  // namespace q2::ela16
