#include "drivers/custom/CUSTOM_IP.h"

namespace q2 {

CUSTOM_IP::CUSTOM_IP(Context& ctx) : CustomDriver(ctx, custom::profiloIP()) {}

}  // namespace q2
