/*
 * Runs the RT 1.5 driver on the profile profiloRt15 gives.
 */
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_15.h"

namespace q2 {

OLIVETTIELAGESRT_15::OLIVETTIELAGESRT_15(Context& ctx) : OlivettiRt15Driver(ctx, olivetti::profiloRt15()) {}

}  // namespace q2
