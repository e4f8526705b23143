/*
 * Enters OLIVETTIELA16 under number 9 and OLIVETTIELA20 under number 15 in the model table.
 */
#include "drivers/olivetti_ela/olivetti_ela_drivers.h"

#include "drivers/olivetti_ela/OLIVETTIELA16.h"
#include "drivers/olivetti_ela/OLIVETTIELA20.h"
#include "facade/model_table.h"

namespace q2 {

void registerOlivettiElaDrivers() {
    registerDriverClass<OLIVETTIELA16>(9);
    registerDriverClass<OLIVETTIELA20>(15);
}

}  // namespace q2
