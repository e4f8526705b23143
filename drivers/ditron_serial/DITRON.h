// Model 1: a Ditron register driven by remote keyboard, its replies read by its own handler (section [1]).
#pragma once

#include "drivers/ditron_serial/ditron_driver.h"

namespace q2 {

class DITRON final : public ditron::DitronDriver {
public:
    // Reads its INI keys; in RT mode warns the operator that the register is no RT register.
    explicit DITRON(Context& ctx);
};

}  // namespace q2
