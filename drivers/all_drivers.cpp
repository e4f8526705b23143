#include "facade/all_drivers.h"

#include "drivers/custom/custom_drivers.h"
#include "drivers/epson/epson_drivers.h"
#include "drivers/epson/web_drivers.h"
#include "drivers/framed/framed_drivers.h"
#include "drivers/rch/rch_drivers.h"
#include "reference/reference_drivers.h"

namespace q2 {

void registerAllDrivers() {
    registerReferenceDrivers();
    registerEpsonSerialDrivers();
    registerEpsonWebDriver();
    registerCustomDrivers();
    registerFramedDrivers();
    registerRchDrivers();
}

}  // namespace q2
