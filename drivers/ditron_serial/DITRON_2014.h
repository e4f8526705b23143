// Model 29: the model-10 driver reading section [29]; it reads the port only on a data event and leaves a lone ACK unanswered.
#pragma once

#include "drivers/ditron_serial/ditron_driver.h"

namespace q2 {

class DITRON_2014 final : public ditron::DitronDriver {
public:
    // Reads its INI keys; in RT mode warns the operator that the register is no RT register.
    explicit DITRON_2014(Context& ctx);
};

}  // namespace q2
