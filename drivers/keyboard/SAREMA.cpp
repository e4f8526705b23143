/*
 * Sets up the shared Sarema driver with this model's profile, settings and RT warning.
 */
#include "drivers/keyboard/SAREMA.h"

#include "core/ini.h"

namespace q2 {

SAREMA::SAREMA(Context& ctx) : SaremaDriver(ctx, keyboard::kProfiloSAREMA) {
    readSaremaDelay();
    readPause();
    LeggiDebug(ctx_, profilo_.sezione);
    readClosureWait();
    warnIfRt();
}

}  // namespace q2
