/*
 * Runs the shared RT driver on the profile profiloRtIp gives.
 */
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_IP.h"

namespace q2 {

OLIVETTIELAGESRT_IP::OLIVETTIELAGESRT_IP(Context& ctx) : OlivettiRtDriver(ctx, olivetti::profiloRtIp()) {}

}  // namespace q2
