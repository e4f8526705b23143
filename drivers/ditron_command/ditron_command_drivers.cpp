#include "drivers/ditron_command/ditron_command_drivers.h"

#include <memory>

#include "drivers/ditron_command/DITRON_REST.h"
#include "drivers/ditron_command/DITRON_Streaming.h"
#include "drivers/ditron_command/DITRON_WinECR.h"
#include "facade/model_table.h"

namespace q2 {

void registerDitronCommandDrivers() {
    registerDriverFactory(31, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<DITRON_WinECR>(ctx); });
    registerDriverFactory(32, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<DITRON_REST>(ctx); });
    registerDriverFactory(39,
                          [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<DITRON_Streaming>(ctx); });
}

}  // namespace q2
