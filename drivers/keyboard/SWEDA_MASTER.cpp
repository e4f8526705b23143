#include "drivers/keyboard/SWEDA_MASTER.h"

namespace q2 {

SWEDA_MASTER::SWEDA_MASTER(Context& ctx) : SwedaDriver(ctx, keyboard::kProfiloSWEDA_MASTER) {}

std::int32_t SWEDA_MASTER::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency,
                                            const std::string&) {
    return codice::NonSupportato;
}

std::int32_t SWEDA_MASTER::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t,
                                                    const std::string&) {
    return codice::NonSupportato;
}

}  // namespace q2
