/*
 * Binds five model numbers to the Olivetti driver classes in the facade's model table. Each number
 * must equal the modello of the class's profile, because the profile builds its INI section name
 * from it.
 */
#include "drivers/olivetti_rt/olivetti_drivers.h"

#include "drivers/olivetti_rt/OLIVETTIELAGES10.h"
#include "drivers/olivetti_rt/OLIVETTIELAGESRT.h"
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_IP.h"
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_15.h"
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_IP_15.h"
#include "facade/model_table.h"

namespace q2 {

void registerOlivettiRtDrivers() {
    registerDriverClass<OLIVETTIELAGES10>(16);
    registerDriverClass<OLIVETTIELAGESRT>(35);
    registerDriverClass<OLIVETTIELAGESRT_IP>(36);
    registerDriverClass<OLIVETTIELAGESRT_15>(43);
    registerDriverClass<OLIVETTIELAGESRT_IP_15>(44);
}

}  // namespace q2
