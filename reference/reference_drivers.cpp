/*
 * Ties one driver class to model number 0 and another to 999.
 */
#include "reference/reference_drivers.h"

#include "facade/model_table.h"
#include "reference/demo.h"
#include "reference/lineprinter.h"

namespace q2 {

void registerReferenceDrivers() {
    registerDriverClass<DEMO>(0);
    registerDriverClass<LINEPRINTER>(999);
}

}  // namespace q2
