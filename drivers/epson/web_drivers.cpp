/*
 * Binds number 30 to the driver class that serves it.
 */
#include "drivers/epson/web_drivers.h"

#include "drivers/epson/EPSON_MATE_WEB.h"
#include "facade/model_table.h"

namespace q2 {

void registerEpsonWebDriver() { registerDriverClass<EPSON_MATE_WEB>(30); }

}  // namespace q2
