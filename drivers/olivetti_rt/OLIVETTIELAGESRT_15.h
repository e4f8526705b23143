// Model 43: the Olivetti ELA RT register with the RT 1.5 commands, on the serial port (section [43]).
#pragma once

#include "drivers/olivetti_rt/olivetti_driver.h"

namespace q2 {

class OLIVETTIELAGESRT_15 final : public olivetti::OlivettiRt15Driver {
public:
    explicit OLIVETTIELAGESRT_15(Context& ctx);
};

}  // namespace q2
