// Model 10: a Ditron register driven by remote keyboard (section [10]).
#pragma once

#include "drivers/ditron_serial/ditron_driver.h"

namespace q2 {

class DITRON_ECO final : public ditron::DitronDriver {
public:
    // Reads its INI keys; in RT mode warns the operator that the register is no RT register.
    explicit DITRON_ECO(Context& ctx);
};

}  // namespace q2
