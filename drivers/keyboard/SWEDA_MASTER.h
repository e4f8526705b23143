// Model 24: the Sweda Master register, every key typed in the position "X", error lines
// beginning with "E".
#pragma once

#include "drivers/keyboard/sweda_driver.h"

namespace q2 {

class SWEDA_MASTER final : public keyboard::SwedaDriver {
public:
    // Reads section [24]; in RT mode warns the operator that this register is no RT register.
    explicit SWEDA_MASTER(Context& ctx);

};

}  // namespace q2
