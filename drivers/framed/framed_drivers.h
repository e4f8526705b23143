#pragma once

namespace q2 {

// Plugs the framed-protocol driver classes of other makers into the model table.
void registerFramedDrivers();

}  // namespace q2
