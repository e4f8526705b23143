/*
 * Runs the shared RT driver on the profile profiloRt gives.
 */
#include "drivers/olivetti_rt/OLIVETTIELAGESRT.h"

namespace q2 {

OLIVETTIELAGESRT::OLIVETTIELAGESRT(Context& ctx) : OlivettiRtDriver(ctx, olivetti::profiloRt()) {}

}  // namespace q2
