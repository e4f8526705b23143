/*
 * Hands profiloRS232() to the shared RT driver, which does the rest.
 */
#include "drivers/custom/CUSTOM_RT_RS232.h"

namespace q2 {

CUSTOM_RT_RS232::CUSTOM_RT_RS232(Context& ctx) : CustomRtDriver(ctx, custom::profiloRS232()) {}

}  // namespace q2
