// Plugs the on-screen test register (model 0) and the printer register (model 999) into the
// model table; the front end calls this once at start.
#pragma once

namespace q2 {

void registerReferenceDrivers();

}  // namespace q2
