/*
 * Answers the narrower void and return forms with NonSupportato, typing nothing; everything else
 * comes from the shared Sweda driver.
 */
#include "drivers/keyboard/SWEDA.h"

namespace q2 {

SWEDA::SWEDA(Context& ctx) : SwedaDriver(ctx, keyboard::kProfiloSWEDA) {}

std::int32_t SWEDA::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency) {
    return codice::NonSupportato;
}

std::int32_t SWEDA::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t) {
    return codice::NonSupportato;
}

}  // namespace q2
