// Plugs the serial Epson drivers (models 25 and 46) into the model table.
#pragma once

namespace q2 {

void registerEpsonSerialDrivers();

}  // namespace q2
