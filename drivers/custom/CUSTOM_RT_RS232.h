// Model 40, the Custom RT printers on the serial port (section [40]), read by polling.
#pragma once

#include "drivers/custom/custom_driver.h"

namespace q2 {

class CUSTOM_RT_RS232 final : public custom::CustomRtDriver {
public:
    explicit CUSTOM_RT_RS232(Context& ctx);
};

}  // namespace q2
