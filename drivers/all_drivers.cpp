#include "facade/all_drivers.h"

#include "drivers/epson/epson_drivers.h"
#include "drivers/epson/web_drivers.h"
#include "drivers/rch/rch_drivers.h"
#include "reference/reference_drivers.h"

namespace q2 {

void registerAllDrivers() {
    registerReferenceDrivers();
    registerEpsonSerialDrivers();
    registerEpsonWebDriver();
    registerRchDrivers();
}

}  // namespace q2
