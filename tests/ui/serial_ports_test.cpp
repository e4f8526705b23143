/*
 * Checks how the list of serial ports is built, from three kinds of input: plain device names, a
 * mapping from port number to device path joined with a presence test, and the port map of an INI
 * file read through SerialControl. The first two use literals and lambdas, so their results do not
 * depend on the machine. The last ones work on files in a temporary directory and also check the
 * presence test by itself.
 */
#include "ui/config/serial_ports.h"

#include <map>

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "platform/serial_control.h"

namespace q2 {
namespace {

using Porte = std::vector<std::string>;

// One row of the table: the label shown on failure, the names given and the list expected. The
// lists are compared as vectors, so order and repetitions count.
struct CasoElenco {
    const char* caso;
    Porte nomi;
    Porte attese;
};

TEST(EnumSerialPorts, ListsThePortsNamedInTheDeviceList) {
    // The order is by number, as text order would put COM10 before COM3. A prefix, a suffix or a
    // leading zero (XCOM2, COM3X, COM01) disqualifies a name, and 0 and 256 lie just outside the
    // accepted 1 to 255.
    const CasoElenco casi[] = {
        {"ascending by number", {"COM10", "COM3", "COM1"}, {"COM1", "COM3", "COM10"}},
        {"letter case aside", {"com3", "Com7"}, {"COM3", "COM7"}},
        {"whole names only", {"COM10", "XCOM2", "COM3X", "COM01"}, {"COM10"}},
        {"out of range", {"COM0", "COM256"}, {}},
        {"the last port", {"COM255"}, {"COM255"}},
        {"each once", {"COM4", "COM4", "com4"}, {"COM4"}},
        {"other devices", {"LPT1", "NUL", "PhysicalDrive0"}, {}},
        {"no device", {}, {}},
    };
    for (const CasoElenco& c : casi) EXPECT_EQ(EnumSerialPorts(c.nomi), c.attese) << c.caso;
}

TEST(EnumSerialPorts, NamesThePortsWhoseDeviceIsPresent) {
    // Numbers missing from this map fall back to /dev/ttyS(n-1), so every number has a path and
    // only the presence test decides.
    const std::map<int, std::string> dispositivi = {{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {5, "/dev/ttyUSB0"}};
    const auto dispositivoDi = [&](int n) {
        auto it = dispositivi.find(n);
        return it == dispositivi.end() ? "/dev/ttyS" + std::to_string(n - 1) : it->second;
    };
    const auto presente = [](const std::string& p) { return p == "/dev/ttyS1" || p == "/dev/ttyUSB0"; };
    // COM1 leads to /dev/ttyS0, which is not present; 2 and 5 lead to the two paths that are.
    EXPECT_EQ(NomiDispositiviSeriali(dispositivoDi, presente), (Porte{"COM2", "COM5"}));

    // A device that cannot be looked at is left out, and the rest are still listed.
    const auto capriccioso = [](const std::string& p) {
        // This is the path of COM1. COM3 reaches /dev/ttyS2 through the fallback and must still be
        // found.
        if (p == "/dev/ttyS0") throw std::runtime_error("stat failed");
        return p == "/dev/ttyS2";
    };
    EXPECT_EQ(NomiDispositiviSeriali(dispositivoDi, capriccioso), (Porte{"COM3"}));
}

TEST(EnumSerialPorts, FollowsThePortMapOfTheIniFile) {
    test::TempDir tmp;
    test::FakeClock clock;
    tmp.write("device-a", "");
    // Both ports are mapped, but only the file behind COM7 has been created.
    tmp.write("QUILMERA2.INI", "[PORTS]\r\nCOM7=" + tmp.file("device-a") + "\r\nCOM9=" + tmp.file("missing") +
                                   "\r\n");
    SerialControl comm1(tmp.file("QUILMERA2.INI"), clock);
    const Porte porte = EnumSerialPorts(comm1);
    // Only these two ports are looked for, because the list may also hold ports of the machine
    // that runs the test.
    EXPECT_NE(std::find(porte.begin(), porte.end(), "COM7"), porte.end());
    EXPECT_EQ(std::find(porte.begin(), porte.end(), "COM9"), porte.end());
    EXPECT_FALSE(comm1.PortOpen()) << "nothing is opened to list the ports";
}

TEST(EnumSerialPorts, AMissingDeviceIsNotPresent) {
    test::TempDir tmp;
    tmp.write("present", "");
    // An ordinary file counts as present, so the path has to exist but need not be a serial
    // device.
    EXPECT_TRUE(DispositivoPresente(tmp.file("present")));
    EXPECT_FALSE(DispositivoPresente(tmp.file("absent")));
    EXPECT_FALSE(DispositivoPresente(""));
}

}  // namespace
}  // namespace q2
