/*
 * Binds each RCH driver class to its model number in the model table; besides 34, 41 and 22 it
 * also registers models 4 and 18.
 */
#include "drivers/rch/rch_drivers.h"

#include "drivers/rch/RCHG2000.h"
#include "drivers/rch/RCH_MIZAR.h"
#include "drivers/rch/RCH_ONDA.h"
#include "drivers/rch/RCH_PRINTF.h"
#include "drivers/rch/RCH_PRINTF_ETH.h"
#include "facade/model_table.h"

namespace q2 {

void registerRchDrivers() {
    registerDriverClass<RCHG2000>(4);
    registerDriverClass<RCH_MIZAR>(18);
    registerDriverClass<RCH_ONDA>(22);
    registerDriverClass<RCH_PRINTF>(34);
    registerDriverClass<RCH_PRINTF_ETH>(41);
}

}  // namespace q2
