// Model 36: the Olivetti ELA RT register over TCP (section [36]); it connects while it is made.
#pragma once

#include "drivers/olivetti_rt/olivetti_driver.h"

namespace q2 {

class OLIVETTIELAGESRT_IP final : public olivetti::OlivettiRtDriver {
public:
    explicit OLIVETTIELAGESRT_IP(Context& ctx);
};

}  // namespace q2
