// Model 25: the Epson FP 90 / FP 9X / FP 260 fiscal printers on the serial port. The
// printer type of the MODEL key of section [25] chooses the commands (the profile).
#pragma once

#include "drivers/epson/epson_serial_driver.h"

namespace q2 {

class clsEpsonFP final : public epson::EpsonSerialDriver {
public:
    // Reads section [25]; in RT mode warns the operator that this printer is no RT register.
    explicit clsEpsonFP(Context& ctx);

    const std::string& ModelloFP() const { return profilo().modelloFP; }
};

}  // namespace q2
