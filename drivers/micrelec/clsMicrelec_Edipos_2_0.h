// Model 26: the Micrelec Edipos register (SF20 RT) on the serial port. It alone voids and
// takes back documents of another register, and always runs its ready test.
#pragma once

#include "drivers/micrelec/micrelec_driver.h"

namespace q2 {

class clsMicrelec_Edipos_2_0 final : public micrelec::MicrelecDriver {
public:
    explicit clsMicrelec_Edipos_2_0(Context& ctx);
};

}  // namespace q2
