// Model 7: the Wincor-Nixdorf fiscal register on the ENQ-polled frame link.
#pragma once

#include "drivers/framed/enq_driver.h"

namespace q2 {

class ER400SMART final : public framed::EnqDriver {
public:
    // Reads section [7]; in RT mode warns the operator that this register is no RT register.
    explicit ER400SMART(Context& ctx);
};

}  // namespace q2
