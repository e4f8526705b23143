// Model 4: the RCH register typed on by key codes over the select/poll line.
#pragma once

#include "drivers/rch/keycode_driver.h"

namespace q2 {

class RCHG2000 final : public rch::keycode::KeycodeDriver {
public:
    // Reads no key; in RT mode warns the operator that this register is no RT register.
    explicit RCHG2000(Context& ctx);
};

}  // namespace q2
