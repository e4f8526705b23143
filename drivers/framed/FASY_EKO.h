// Model 14: the Fasy EKO register, on the same ENQ-polled link and command language as model 7.
#pragma once

#include "drivers/framed/enq_driver.h"

namespace q2 {

class FASY_EKO final : public framed::EnqDriver {
public:
    // Reads section [14]; in RT mode warns the operator that this register is no RT register.
    explicit FASY_EKO(Context& ctx);
};

}  // namespace q2
