// Plugs the keyboard-emulation drivers into the model table.
#pragma once

namespace q2 {

void registerKeyboardDrivers();

}  // namespace q2
