// Model 46: the Epson RT printers on the serial port (section [46]).
#pragma once

#include "drivers/epson/epson_serial_driver.h"

namespace q2 {

class EPSON_RT_RS232 final : public epson::EpsonSerialDriver {
public:
    explicit EPSON_RT_RS232(Context& ctx);
};

}  // namespace q2
