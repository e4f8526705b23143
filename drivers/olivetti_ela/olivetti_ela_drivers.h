// Plugs the Olivetti ELA driver classes into the model table.
#pragma once

namespace q2 {

// Registers the Olivetti ELA driver classes with the model table.
void registerOlivettiElaDrivers();

}  // namespace q2
