// Plugs the Epson web-service printer (model 30) into the model table.
#pragma once

namespace q2 {

void registerEpsonWebDriver();

}  // namespace q2
