/*
 * Binds model 20 to the shared driver by passing it profiloFiscalPrint().
 */
#include "drivers/custom/CUSTOM_FISCAL_PRINT_INT.h"

namespace q2 {

CUSTOM_FISCAL_PRINT_INT::CUSTOM_FISCAL_PRINT_INT(Context& ctx) : CustomDriver(ctx, custom::profiloFiscalPrint()) {}

}  // namespace q2
