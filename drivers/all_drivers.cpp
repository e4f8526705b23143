#include "facade/all_drivers.h"

#include "reference/reference_drivers.h"

namespace q2 {

void registerAllDrivers() {
    registerReferenceDrivers();
}

}  // namespace q2
