// Plugs every driver class built into this program into the model table; the front end
// calls it once at start. Each driver family adds its own registration call here.
#pragma once

namespace q2 {

void registerAllDrivers();

}  // namespace q2
