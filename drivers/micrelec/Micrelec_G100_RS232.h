// Model 50: the Micrelec G100 RT register on the serial port: twelve VAT rates, thirteen
// departments, the subtotal command, surcharges, the fiscal code sent at once.
#pragma once

#include "drivers/micrelec/micrelec_driver.h"

namespace q2 {

class Micrelec_G100_RS232 final : public micrelec::MicrelecDriver {
public:
    explicit Micrelec_G100_RS232(Context& ctx);

    // Always RT; reads the serial number.
    bool IsRT() override { return leggiRT(); }
};

}  // namespace q2
