#include "reference/reference_drivers.h"

#include <memory>

#include "facade/model_table.h"
#include "reference/demo.h"
#include "reference/lineprinter.h"

namespace q2 {

void registerReferenceDrivers() {
    registerDriverFactory(0, [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<DEMO>(ctx); });
    registerDriverFactory(999,
                          [](Context& ctx) -> std::unique_ptr<BASE> { return std::make_unique<LINEPRINTER>(ctx); });
}

}  // namespace q2
