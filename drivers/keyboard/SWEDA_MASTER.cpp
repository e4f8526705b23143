/*
 * Gives the shared Sweda driver the profile of this model.
 */
#include "drivers/keyboard/SWEDA_MASTER.h"

namespace q2 {

SWEDA_MASTER::SWEDA_MASTER(Context& ctx) : SwedaDriver(ctx, keyboard::kProfiloSWEDA_MASTER) {}

}  // namespace q2
