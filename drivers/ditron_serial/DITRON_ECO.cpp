/*
 * Hands the shared Ditron driver the profile profiloEco builds for model 10.
 */
#include "drivers/ditron_serial/DITRON_ECO.h"

#include "drivers/ditron_serial/profiles.h"

namespace q2 {

DITRON_ECO::DITRON_ECO(Context& ctx) : DitronDriver(ctx, ditron::profiloEco(ctx, 10)) {}

}  // namespace q2
