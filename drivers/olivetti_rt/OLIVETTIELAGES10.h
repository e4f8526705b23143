// Model 16: the Olivetti ELA GES register before RT, on the serial port (section [16]).
#pragma once

#include "drivers/olivetti_rt/olivetti_driver.h"

namespace q2 {

class OLIVETTIELAGES10 final : public olivetti::OlivettiDriver {
public:
    explicit OLIVETTIELAGES10(Context& ctx);
};

}  // namespace q2
