// Model 27, the Custom RT printers over TCP (section [27]; the address and port of the configuration).
#pragma once

#include "drivers/custom/custom_driver.h"

namespace q2 {

class CUSTOM_IP final : public custom::CustomDriver {
public:
    explicit CUSTOM_IP(Context& ctx);
};

}  // namespace q2
