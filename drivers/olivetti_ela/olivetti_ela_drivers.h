// Plugs the Olivetti ELA driver classes into the model table.
#pragma once

namespace q2 {

void registerOlivettiElaDrivers();

}  // namespace q2
