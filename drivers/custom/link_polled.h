// Model 40's serial link: the link reads the serial control itself, first until the ACK or
// NAK of a send, then until the reply frame. It does not deliver the program's events while
// it looks (only its pauses do); between two looks it waits on the port's descriptor for a
// few milliseconds, so that it neither spins nor misses a byte.
#pragma once

#include "drivers/custom/link.h"

namespace q2 {
class SerialControl;
}

namespace q2::custom {

class PolledLink final : public Link {
public:
    explicit PolledLink(Context& ctx);

    void setPort(SerialControl* port) { port_ = port; }

private:
    std::int32_t scambia(const std::string& frame, bool fRisposta) override;
    // Waits until the port has input or a few milliseconds pass, never beyond `deadline`.
    void guardaPorta(std::int64_t deadline);

    SerialControl* port_ = nullptr;
};

}  // namespace q2::custom
