/*
 * Runs the registration function of one driver family after another, so that a single call covers
 * them all. The direct calls also keep the families' object files linked in when they come from a
 * static library; a new family joins by its header and a call in this list.
 */
#include "facade/all_drivers.h"

#include "drivers/custom/custom_drivers.h"
#include "drivers/ditron_serial/ditron_serial_drivers.h"
#include "drivers/ditron_command/ditron_command_drivers.h"
#include "drivers/epson/epson_drivers.h"
#include "drivers/epson/web_drivers.h"
#include "drivers/framed/framed_drivers.h"
#include "drivers/olivetti_ela/olivetti_ela_drivers.h"
#include "drivers/olivetti_rt/olivetti_drivers.h"
#include "drivers/micrelec/micrelec_drivers.h"
#include "drivers/keyboard/keyboard_drivers.h"
#include "drivers/rch/rch_drivers.h"
#include "reference/reference_drivers.h"

namespace q2 {

void registerAllDrivers() {
    registerReferenceDrivers();
    registerDitronSerialDrivers();
    registerEpsonSerialDrivers();
    registerEpsonWebDriver();
    registerOlivettiRtDrivers();
    registerOlivettiElaDrivers();
    registerCustomDrivers();
    registerFramedDrivers();
    registerMicrelecDrivers();
    registerDitronCommandDrivers();
    registerKeyboardDrivers();
    registerRchDrivers();
}

}  // namespace q2
