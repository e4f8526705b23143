/*
 * Hands the shared Ditron driver the profile that profiloCasio builds from the context.
 */
#include "drivers/ditron_serial/DITRON_CASIO.h"

#include "drivers/ditron_serial/profiles.h"

namespace q2 {

DITRON_CASIO::DITRON_CASIO(Context& ctx) : DitronDriver(ctx, ditron::profiloCasio(ctx)) {}

}  // namespace q2
