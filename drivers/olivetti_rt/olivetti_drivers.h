// Plugs the Olivetti GES/RT driver classes (models 16, 35, 36, 43, 44) into the model table.
#pragma once

namespace q2 {

void registerOlivettiRtDrivers();

}  // namespace q2
