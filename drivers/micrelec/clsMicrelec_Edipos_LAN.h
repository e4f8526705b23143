// Model 45: the Micrelec Edipos register (LAN RT) over TCP; a reply is what arrives within
// WAITRX ms of the send. Its settings live in section [42].
#pragma once

#include "drivers/micrelec/micrelec_driver.h"

namespace q2 {

class clsMicrelec_Edipos_LAN final : public micrelec::MicrelecDriver {
public:
    explicit clsMicrelec_Edipos_LAN(Context& ctx);

    // Asks the register whether it works in RT mode and reads its serial number.
    bool IsRT() override { return leggiRT(); }
};

}  // namespace q2
