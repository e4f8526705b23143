// Model 20, the Custom fiscal printer on the serial port (section [20]); its answers come through the serial control's receive event.
#pragma once

#include "drivers/custom/custom_driver.h"

namespace q2 {

class CUSTOM_FISCAL_PRINT_INT final : public custom::CustomDriver {
public:
    explicit CUSTOM_FISCAL_PRINT_INT(Context& ctx);
};

}  // namespace q2
