#include "drivers/micrelec/micrelec_drivers.h"

#include <memory>

#include "drivers/micrelec/Micrelec_G100_RS232.h"
#include "drivers/micrelec/clsMicrelec_Edipos_2_0.h"
#include "drivers/micrelec/clsMicrelec_Edipos_LAN.h"
#include "drivers/micrelec/clsMicrelec_Edipos_LAN_1_4.h"
#include "drivers/micrelec/clsMicrelec_G100_LAN.h"
#include "facade/model_table.h"

namespace q2 {

namespace {

template <class Driver>
std::unique_ptr<BASE> crea(Context& ctx) {
    return std::make_unique<Driver>(ctx);
}

}  // namespace

void registerMicrelecDrivers() {
    registerDriverFactory(26, &crea<clsMicrelec_Edipos_2_0>);
    registerDriverFactory(45, &crea<clsMicrelec_Edipos_LAN>);
    registerDriverFactory(47, &crea<clsMicrelec_Edipos_LAN_1_4>);
    registerDriverFactory(49, &crea<clsMicrelec_G100_LAN>);
    registerDriverFactory(50, &crea<Micrelec_G100_RS232>);
}

}  // namespace q2
