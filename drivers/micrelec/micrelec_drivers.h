// Plugs the Micrelec driver classes (models 26, 45, 47, 49, 50) into the model table.
#pragma once

namespace q2 {

void registerMicrelecDrivers();

}  // namespace q2
