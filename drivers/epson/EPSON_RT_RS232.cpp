#include "drivers/epson/EPSON_RT_RS232.h"

namespace q2 {

EPSON_RT_RS232::EPSON_RT_RS232(Context& ctx) : EpsonSerialDriver(ctx, epson::profiloRT()) {}

}  // namespace q2
