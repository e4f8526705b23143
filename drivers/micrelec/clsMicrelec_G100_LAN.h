// Model 49: the Micrelec G100 RT register over TCP: ten VAT rates, the serial number asked once
// at creation, its own state-file questions, no customer display.
#pragma once

#include "drivers/micrelec/micrelec_driver.h"

namespace q2 {

class clsMicrelec_G100_LAN final : public micrelec::MicrelecDriver {
public:
    explicit clsMicrelec_G100_LAN(Context& ctx);
};

}  // namespace q2
