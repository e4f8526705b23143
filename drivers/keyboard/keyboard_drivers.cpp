#include "drivers/keyboard/keyboard_drivers.h"

#include "drivers/keyboard/SWEDA.h"
#include "facade/model_table.h"

namespace q2 {

void registerKeyboardDrivers() { registerDriverClass<SWEDA>(2); }

}  // namespace q2
