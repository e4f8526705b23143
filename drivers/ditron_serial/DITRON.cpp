/*
 * Builds the driver by handing DitronDriver the profile that profiloDitron makes from the context.
 */
#include "drivers/ditron_serial/DITRON.h"

#include "drivers/ditron_serial/profiles.h"

namespace q2 {

DITRON::DITRON(Context& ctx) : DitronDriver(ctx, ditron::profiloDitron(ctx)) {}

}  // namespace q2
