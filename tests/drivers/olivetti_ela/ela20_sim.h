// An Olivetti ELA 2.0 register for the tests, on the master side of a pseudo-terminal. Its
// commands (the 13xx set, "112", "212", "312", "912") travel in the serial Olivetti field
// frame and are answered as the GES/RT register answers them, so the field-frame register
// engine of the GES/RT tests serves it: it checks each frame's sum, records the command and
// its fields, answers by kind of command (as scripted: ACK and reply, ACK then reply, NAK,
// XON/XOFF first, silence, raw bytes, another echo, pieces; else the normal reply, with the
// serial number in field 3 of "1302"/"1" and the receipt total in field 4 of "1302"/"10"),
// and expects one ACK after each complete reply.
#pragma once

#include <string>
#include <utility>

#include "drivers/olivetti_rt/olivetti_sim.h"

namespace q2::test {

class Ela20Sim : public OlivettiSim {
public:
    explicit Ela20Sim(CallbackPump& pump, Pause pause = {}) : OlivettiSim(pump, Transport::Serial, std::move(pause)) {
        total = "12.50";
        // Its statuses other than 0 and 999 are all one error to the driver: no paper out of
        // its own, only the refusal.
        faults.gives({Fault::Refuse});
    }

    // True when every frame received carried a sum the register's signed 16-bit reckoning
    // holds (at most 7FFF) and matching its body.
    bool sumsFitSigned16() const;
};

}  // namespace q2::test
