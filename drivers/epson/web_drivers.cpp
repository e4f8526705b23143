#include "drivers/epson/web_drivers.h"

#include <memory>

#include "drivers/epson/EPSON_MATE_WEB.h"
#include "facade/model_table.h"

namespace q2 {

void registerEpsonWebDriver() {
    registerDriverFactory(30,
                          [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<EPSON_MATE_WEB>(ctx); });
}

}  // namespace q2
