// The program's version, as the splash, the tray and the main window show it.
#pragma once

#include <string>

namespace q2 {

// "versione 2.0 rev. 0", "Registratore di cassa V.2.0.0", "release 2.0.0".
std::string TestoVersioneSplash();
std::string TestoVersioneTray();
std::string TestoRelease();

}  // namespace q2
