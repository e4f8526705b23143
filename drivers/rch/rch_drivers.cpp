#include "drivers/rch/rch_drivers.h"

#include <memory>

#include "drivers/rch/RCH_ONDA.h"
#include "drivers/rch/RCH_PRINTF.h"
#include "drivers/rch/RCH_PRINTF_ETH.h"
#include "facade/model_table.h"

namespace q2 {

void registerRchDrivers() {
    registerDriverFactory(22, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<RCH_ONDA>(ctx); });
    registerDriverFactory(34, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<RCH_PRINTF>(ctx); });
    registerDriverFactory(41,
                          [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<RCH_PRINTF_ETH>(ctx); });
}

}  // namespace q2
