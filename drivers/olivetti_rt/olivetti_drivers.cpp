#include "drivers/olivetti_rt/olivetti_drivers.h"

#include <memory>

#include "drivers/olivetti_rt/OLIVETTIELAGES10.h"
#include "drivers/olivetti_rt/OLIVETTIELAGESRT.h"
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_IP.h"
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_15.h"
#include "drivers/olivetti_rt/OLIVETTIELAGESRT_IP_15.h"
#include "facade/model_table.h"

namespace q2 {

void registerOlivettiRtDrivers() {
    registerDriverFactory(16, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<OLIVETTIELAGES10>(ctx); });
    registerDriverFactory(35, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<OLIVETTIELAGESRT>(ctx); });
    registerDriverFactory(36, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<OLIVETTIELAGESRT_IP>(ctx); });
    registerDriverFactory(43, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<OLIVETTIELAGESRT_15>(ctx); });
    registerDriverFactory(44, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<OLIVETTIELAGESRT_IP_15>(ctx); });
}

}  // namespace q2
