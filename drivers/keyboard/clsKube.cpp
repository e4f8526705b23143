/*
 * Builds the model 19 register on the shared Sarema driver from its own INI section, and refuses
 * voids and returns with nothing typed.
 */
#include "drivers/keyboard/clsKube.h"

#include "core/ini.h"

namespace q2 {

clsKube::clsKube(Context& ctx) : SaremaDriver(ctx, keyboard::kProfiloClsKube) {
    LeggiDebug(ctx_, profilo_.sezione);
    hideQuantityOne_ = iniText("DISABLE_SINGLE_QTA", "0") == "1";
    link_.discardTimeout = iniText("DISCARD_TO", "0") == "1";
    // Zero still waits up to one second per byte, because the link adds a second.
    link_.busyLimitSeconds = iniShort("TIMOUT", "10", 10, 0);
    warnIfRt();
}

std::int32_t clsKube::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t clsKube::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}

}  // namespace q2
