// Model 3: the Sarema register, typed on in its key language; no RT mode and no replies.
#pragma once

#include "drivers/keyboard/sarema_driver.h"

namespace q2 {

class SAREMA final : public keyboard::SaremaDriver {
public:
    // Reads section [3]; in RT mode warns the operator that this register is no RT register.
    explicit SAREMA(Context& ctx);
};

}  // namespace q2
