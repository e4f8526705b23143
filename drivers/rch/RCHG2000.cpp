/*
 * Builds the key-code driver with the G2000 profile and adds nothing.
 */
#include "drivers/rch/RCHG2000.h"

namespace q2 {

RCHG2000::RCHG2000(Context& ctx) : KeycodeDriver(ctx, rch::keycode::kProfiloG2000) {}

}  // namespace q2
