#include "drivers/epson/epson_drivers.h"

#include <memory>

#include "drivers/epson/EPSON_RT_RS232.h"
#include "drivers/epson/clsEpsonFP.h"
#include "facade/model_table.h"

namespace q2 {

void registerEpsonSerialDrivers() {
    registerDriverFactory(25, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<clsEpsonFP>(ctx); });
    registerDriverFactory(46,
                          [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<EPSON_RT_RS232>(ctx); });
}

}  // namespace q2
