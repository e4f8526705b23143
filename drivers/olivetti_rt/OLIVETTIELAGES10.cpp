/*
 * Runs the shared Olivetti driver on the profile profiloGes10 gives.
 */
#include "drivers/olivetti_rt/OLIVETTIELAGES10.h"

namespace q2 {

OLIVETTIELAGES10::OLIVETTIELAGES10(Context& ctx) : OlivettiDriver(ctx, olivetti::profiloGes10()) {}

}  // namespace q2
