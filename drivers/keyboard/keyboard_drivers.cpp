#include "drivers/keyboard/keyboard_drivers.h"

#include "drivers/keyboard/SFERA.h"
#include "drivers/keyboard/SWEDA.h"
#include "drivers/keyboard/SWEDA5000.h"
#include "drivers/keyboard/SWEDA_MASTER.h"
#include "drivers/keyboard/Sweda204.h"
#include "facade/model_table.h"

namespace q2 {

void registerKeyboardDrivers() {
    registerDriverClass<SWEDA>(2);
    registerDriverClass<SFERA>(8);
    registerDriverClass<SWEDA5000>(11);
    registerDriverClass<Sweda204>(21);
    registerDriverClass<SWEDA_MASTER>(24);
}

}  // namespace q2
