/*
 * Ties each model number to its driver class. The number should agree with the modello in that
 * class's profile, which caps() uses to look up the capabilities.
 */
#include "drivers/ditron_serial/ditron_serial_drivers.h"

#include "drivers/ditron_serial/DITRON.h"
#include "drivers/ditron_serial/DITRON_2014.h"
#include "drivers/ditron_serial/DITRON_CASIO.h"
#include "drivers/ditron_serial/DITRON_ECO.h"
#include "facade/driver_class.h"
#include "facade/model_table.h"

namespace q2 {

void registerDitronSerialDrivers() {
    registerDriverClass<DITRON>(1);
    registerDriverClass<DITRON_ECO>(10);
    registerDriverClass<DITRON_CASIO>(17);
    registerDriverClass<DITRON_2014>(29);
}

}  // namespace q2
