// Plugs the RCH PRINTF drivers (models 34, 41 and 22) into the model table.
#pragma once

namespace q2 {

void registerRchDrivers();

}  // namespace q2
