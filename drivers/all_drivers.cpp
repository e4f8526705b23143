#include "facade/all_drivers.h"

#include "drivers/ditron_command/ditron_command_drivers.h"
#include "drivers/epson/epson_drivers.h"
#include "drivers/epson/web_drivers.h"
#include "reference/reference_drivers.h"

namespace q2 {

void registerAllDrivers() {
    registerReferenceDrivers();
    registerEpsonSerialDrivers();
    registerEpsonWebDriver();
    registerDitronCommandDrivers();
}

}  // namespace q2
