/*
 * Builds the driver from the profiloEco profile, with 29 as the section to read.
 */
#include "drivers/ditron_serial/DITRON_2014.h"

#include "drivers/ditron_serial/profiles.h"

namespace q2 {

DITRON_2014::DITRON_2014(Context& ctx) : DitronDriver(ctx, ditron::profiloEco(ctx, 29)) {}

}  // namespace q2
