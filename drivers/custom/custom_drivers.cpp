#include "drivers/custom/custom_drivers.h"

#include <memory>

#include "drivers/custom/CUSTOM_FISCAL_PRINT_INT.h"
#include "drivers/custom/CUSTOM_IP.h"
#include "drivers/custom/CUSTOM_RT_RS232.h"
#include "facade/model_table.h"

namespace q2 {

void registerCustomDrivers() {
    registerDriverFactory(
        20, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<CUSTOM_FISCAL_PRINT_INT>(ctx); });
    registerDriverFactory(27, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<CUSTOM_IP>(ctx); });
    registerDriverFactory(40,
                          [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<CUSTOM_RT_RS232>(ctx); });
}

}  // namespace q2
