#pragma once

namespace q2 {

// Registers models 1, 10, 17 and 29.
void registerDitronSerialDrivers();

}  // namespace q2
