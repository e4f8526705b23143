/*
 * Runs the RT 1.5 driver on the profile profiloRtIp15 gives.
 */
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_IP_15.h"

namespace q2 {

OLIVETTIELAGESRT_IP_15::OLIVETTIELAGESRT_IP_15(Context& ctx) : OlivettiRt15Driver(ctx, olivetti::profiloRtIp15()) {}

}  // namespace q2
