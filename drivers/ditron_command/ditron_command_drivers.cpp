/*
 * Ties three driver classes to the numbers 31, 32 and 39; none of these ties exists until the one
 * function here is called.
 */
#include "drivers/ditron_command/ditron_command_drivers.h"

#include "drivers/ditron_command/DITRON_REST.h"
#include "drivers/ditron_command/DITRON_Streaming.h"
#include "drivers/ditron_command/DITRON_WinECR.h"
#include "facade/model_table.h"

namespace q2 {

void registerDitronCommandDrivers() {
    registerDriverClass<DITRON_WinECR>(31);
    registerDriverClass<DITRON_REST>(32);
    registerDriverClass<DITRON_Streaming>(39);
}

}  // namespace q2
