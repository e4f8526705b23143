// Model 34: the RCH registers that speak PRINTF on the serial port.
#pragma once

#include "drivers/rch/printf_driver.h"

namespace q2 {

class RCH_PRINTF final : public rch::PrintfDriverRT {
public:
    // Reads section [34] and its tender map.
    explicit RCH_PRINTF(Context& ctx);
};

}  // namespace q2
