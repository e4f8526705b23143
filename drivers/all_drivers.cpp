#include "facade/all_drivers.h"

#include "drivers/epson/epson_drivers.h"
#include "drivers/epson/web_drivers.h"
#include "drivers/micrelec/micrelec_drivers.h"
#include "reference/reference_drivers.h"

namespace q2 {

void registerAllDrivers() {
    registerReferenceDrivers();
    registerEpsonSerialDrivers();
    registerEpsonWebDriver();
    registerMicrelecDrivers();
}

}  // namespace q2
