// Model 17: a Ditron register driven by remote keyboard, every answer polled by the command that waits for it (section [17]).
#pragma once

#include "drivers/ditron_serial/ditron_driver.h"

namespace q2 {

class DITRON_CASIO final : public ditron::DitronDriver {
public:
    // Reads its INI keys; in RT mode warns the operator that the register is no RT register.
    explicit DITRON_CASIO(Context& ctx);
};

}  // namespace q2
