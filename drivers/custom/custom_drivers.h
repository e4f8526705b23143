// Plugs the Custom driver classes (models 20, 27 and 40) into the model table.
#pragma once

namespace q2 {

void registerCustomDrivers();

}  // namespace q2
