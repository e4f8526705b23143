#pragma once

namespace q2 {

// Plugs the Ditron command-language drivers into the model table.
void registerDitronCommandDrivers();

}  // namespace q2
