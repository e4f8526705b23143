/*
 * Registers each driver class under the number its profile carries as modello, so the two have to
 * stay equal.
 */
#include "drivers/custom/custom_drivers.h"

#include "drivers/custom/CUSTOM_FISCAL_PRINT_INT.h"
#include "drivers/custom/CUSTOM_IP.h"
#include "drivers/custom/CUSTOM_RT_RS232.h"
#include "facade/model_table.h"

namespace q2 {

void registerCustomDrivers() {
    registerDriverClass<CUSTOM_FISCAL_PRINT_INT>(20);
    registerDriverClass<CUSTOM_IP>(27);
    registerDriverClass<CUSTOM_RT_RS232>(40);
}

}  // namespace q2
