/*
 * Ties six framed driver classes to their model numbers in the model table; 12 is the model of the
 * Fasy link, 23 that of the Macchi exchange.
 */
#include "drivers/framed/framed_drivers.h"

#include "drivers/framed/COMPASS.h"
#include "drivers/framed/DATAPROCESS.h"
#include "drivers/framed/ER400SMART.h"
#include "drivers/framed/FASY.h"
#include "drivers/framed/FASY_EKO.h"
#include "drivers/framed/MACCHI_S750.h"
#include "facade/model_table.h"

namespace q2 {

void registerFramedDrivers() {
    registerDriverClass<DATAPROCESS>(5);
    registerDriverClass<ER400SMART>(7);
    registerDriverClass<FASY>(12);
    registerDriverClass<COMPASS>(13);
    registerDriverClass<FASY_EKO>(14);
    registerDriverClass<MACCHI_S750>(23);
}

}  // namespace q2
