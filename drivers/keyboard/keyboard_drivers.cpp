/*
 * Registers eight keyboard driver classes in the model table, each under its model number.
 */
#include "drivers/keyboard/keyboard_drivers.h"

#include "drivers/keyboard/SAREMA.h"
#include "drivers/keyboard/SFERA.h"
#include "drivers/keyboard/SWEDA.h"
#include "drivers/keyboard/SWEDA5000.h"
#include "drivers/keyboard/SWEDA_MASTER.h"
#include "drivers/keyboard/Sweda204.h"
#include "drivers/keyboard/XON_XOFF_RT.h"
#include "drivers/keyboard/clsKube.h"
#include "facade/model_table.h"

namespace q2 {

void registerKeyboardDrivers() {
    registerDriverClass<SWEDA>(2);
    registerDriverClass<SAREMA>(3);
    registerDriverClass<SFERA>(8);
    registerDriverClass<SWEDA5000>(11);
    // The number must equal modello in kProfiloClsKube, since caps() looks up the capabilities by
    // that value, whatever number is registered here.
    registerDriverClass<clsKube>(19);
    registerDriverClass<Sweda204>(21);
    registerDriverClass<SWEDA_MASTER>(24);
    registerDriverClass<XON_XOFF_RT>(33);
}

}  // namespace q2
