// Model 35: the Olivetti ELA RT register on the serial port (section [35]).
#pragma once

#include "drivers/olivetti_rt/olivetti_driver.h"

namespace q2 {

class OLIVETTIELAGESRT final : public olivetti::OlivettiRtDriver {
public:
    explicit OLIVETTIELAGESRT(Context& ctx);
};

}  // namespace q2
