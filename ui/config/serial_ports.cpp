#include "ui/config/serial_ports.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <set>

#include <sys/stat.h>

#include "platform/cp1252.h"
#include "platform/serial_control.h"

namespace q2 {

namespace {
constexpr int kUltimaPorta = 255;
constexpr std::string_view kPrefissoTtyS = "/dev/ttyS";
}  // namespace

std::vector<std::string> EnumSerialPorts(const std::vector<std::string>& nomiDispositivi) {
    std::set<std::string> nomi;
    for (const std::string& nome : nomiDispositivi) nomi.insert(upper(nome));
    std::vector<std::string> porte;
    for (int n = 1; n <= kUltimaPorta; ++n) {
        std::string voce = "COM" + std::to_string(n);
        if (nomi.count(voce)) porte.push_back(std::move(voce));
    }
    return porte;
}

bool DispositivoPresente(const std::string& percorso) {
    struct stat info {};
    if (percorso.empty() || ::stat(percorso.c_str(), &info) != 0) return false;
    // The 8250 driver creates its ttyS nodes whether or not a UART answers at the address;
    // sysfs tells the empty ones by their port type 0 (no port is opened to find out).
    if (percorso.rfind(kPrefissoTtyS, 0) == 0) {
        std::ifstream tipo("/sys/class/tty/" + percorso.substr(5) + "/type");
        int valore = -1;
        if (tipo >> valore && valore == 0) return false;
    }
    return true;
}

std::vector<std::string> NomiDispositiviSeriali(const std::function<std::string(int)>& dispositivoDi,
                                                const std::function<bool(const std::string&)>& presente) {
    std::vector<std::string> nomi;
    for (int n = 1; n <= kUltimaPorta; ++n) {
        try {
            if (presente(dispositivoDi(n))) nomi.push_back("COM" + std::to_string(n));
        } catch (const std::exception&) {
            // A port that cannot be looked at is simply not offered.
        }
    }
    return nomi;
}

std::vector<std::string> EnumSerialPorts(const SerialControl& comm1) {
    try {
        return EnumSerialPorts(NomiDispositiviSeriali(
            [&](int n) { return comm1.devicePathOf(static_cast<std::int16_t>(n)); }));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace q2
