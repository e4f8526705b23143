/*
 * Binds models 26, 45 and 47 to the Edipos classes and 49 and 50 to the G100 ones; nothing here
 * runs by itself, so registerMicrelecDrivers must be called for the bindings to exist.
 */
#include "drivers/micrelec/micrelec_drivers.h"

#include "drivers/micrelec/Micrelec_G100_RS232.h"
#include "drivers/micrelec/clsMicrelec_Edipos_2_0.h"
#include "drivers/micrelec/clsMicrelec_Edipos_LAN.h"
#include "drivers/micrelec/clsMicrelec_Edipos_LAN_1_4.h"
#include "drivers/micrelec/clsMicrelec_G100_LAN.h"
#include "facade/model_table.h"

namespace q2 {

void registerMicrelecDrivers() {
    registerDriverClass<clsMicrelec_Edipos_2_0>(26);
    registerDriverClass<clsMicrelec_Edipos_LAN>(45);
    registerDriverClass<clsMicrelec_Edipos_LAN_1_4>(47);
    registerDriverClass<clsMicrelec_G100_LAN>(49);
    registerDriverClass<Micrelec_G100_RS232>(50);
}

}  // namespace q2
