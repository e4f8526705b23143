#include "facade/all_drivers.h"

#include "drivers/epson/epson_drivers.h"
#include "drivers/epson/web_drivers.h"
#include "drivers/keyboard/keyboard_drivers.h"
#include "reference/reference_drivers.h"

namespace q2 {

void registerAllDrivers() {
    registerReferenceDrivers();
    registerEpsonSerialDrivers();
    registerEpsonWebDriver();
    registerKeyboardDrivers();
}

}  // namespace q2
