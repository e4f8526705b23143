#include "drivers/framed/framed_fields.h"

#include <cmath>

#include "platform/serial_control.h"

namespace q2::framed {

std::optional<Currency> comeImporto(double valore) {
    // Well inside the 2^63 ten-thousandths the currency holds, so the rounding cannot cross it.
    constexpr double kLimite = 9.0e14;
    if (!std::isfinite(valore) || std::fabs(valore) >= kLimite) return std::nullopt;
    return Currency::fromDouble(valore);
}

bool lineaGuasta(const RunError& errore) {
    return errore.number() == commerr::ReadError || errore.number() == commerr::WriteError;
}

}  // namespace q2::framed
