/*
 * Binds each serial Epson class to the model number under which the table finds it.
 */
#include "drivers/epson/epson_drivers.h"

#include "drivers/epson/EPSON_RT_RS232.h"
#include "drivers/epson/clsEpsonFP.h"
#include "facade/model_table.h"

namespace q2 {

void registerEpsonSerialDrivers() {
    registerDriverClass<clsEpsonFP>(25);
    registerDriverClass<EPSON_RT_RS232>(46);
}

}  // namespace q2
