// Model 41: the RCH PRINTF registers on the network. The driver owns its TCP connection
// and asks the register whether it works in RT mode as soon as it is created.
#pragma once

#include "drivers/rch/printf_driver.h"

namespace q2 {

class RCH_PRINTF_ETH final : public rch::PrintfDriverRT {
public:
    // Reads section [41] (TIME_OUT from [34]) and its tender map, then asks for RT mode.
    explicit RCH_PRINTF_ETH(Context& ctx);

    TcpSocket& socket();
};

}  // namespace q2
