// Model 44: the Olivetti ELA RT register with the RT 1.5 commands, over TCP (section [44]);
// it connects and probes the register while it is made.
#pragma once

#include "drivers/olivetti_rt/olivetti_driver.h"

namespace q2 {

class OLIVETTIELAGESRT_IP_15 final : public olivetti::OlivettiRt15Driver {
public:
    explicit OLIVETTIELAGESRT_IP_15(Context& ctx);
};

}  // namespace q2
