// The serial ports the operator can pick in the configuration dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace q2 {

class SerialControl;

// The ports named in a list of device names: "COM<n>" for every n from 1 to 255 such
// that a name reads "COM<n>" without regard to letter case, in ascending n, each once.
// Names are whole names: COM1 is not found inside COM10, nor in COM01.
std::vector<std::string> EnumSerialPorts(const std::vector<std::string>& nomiDispositivi);

// Whether a device node is there to be opened; nothing is opened. A /dev/ttyS<k> node that
// the kernel reports without a UART behind it (its sysfs "type" 0) does not count.
bool DispositivoPresente(const std::string& percorso);

// The device names of this PC in the list's terms: "COM<n>" for every port number from 1
// to 255 whose device (`dispositivoDi(n)`) is present.
std::vector<std::string> NomiDispositiviSeriali(const std::function<std::string(int)>& dispositivoDi,
                                                const std::function<bool(const std::string&)>& presente =
                                                    DispositivoPresente);

// The ports present for the main window's serial control: the devices it would open for
// each port number (key COM<n> of [PORTS] in QUILMERA2.INI, else /dev/ttyS<n-1>).
// Never fails: at worst the list is shorter or empty.
std::vector<std::string> EnumSerialPorts(const SerialControl& comm1);

}  // namespace q2
