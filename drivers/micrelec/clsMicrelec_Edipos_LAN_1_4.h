// Model 47: the Micrelec Edipos register (LAN RT 1.4) over TCP; a reply is complete once it
// has the parts its command announces.
#pragma once

#include "drivers/micrelec/micrelec_driver.h"

namespace q2 {

class clsMicrelec_Edipos_LAN_1_4 final : public micrelec::MicrelecDriver {
public:
    explicit clsMicrelec_Edipos_LAN_1_4(Context& ctx);

    // Asks the register whether it works in RT mode and reads its serial number.
    bool IsRT() override { return leggiRT(); }
};

}  // namespace q2
