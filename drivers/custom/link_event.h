// Model 20's serial link: the printer's answers arrive through the serial control's receive
// event (mvarCommObj_OnComm), which runs while the link waits on the program's one wait.
// A NAK makes the frame go again at once; silence ends the command after one wait.
#pragma once

#include "drivers/custom/link.h"

namespace q2 {
class SerialControl;
}

namespace q2::custom {

class EventLink final : public Link {
public:
    explicit EventLink(Context& ctx);
    ~EventLink() override;

    // The serial control lent through CommObj (nullptr: none); its receive event comes here.
    void setPort(SerialControl* port);

    // Waits for what the receive event makes of the answer, at most TIMOUT seconds and the
    // second the printer's clock could still be in: true on ACK, a frame or the time-out,
    // false on NAK.
    bool WaitRegistratore();
    void mvarCommObj_OnComm();

private:
    std::int32_t scambia(const std::string& frame, bool fRisposta) override;

    SerialControl* port_ = nullptr;
};

}  // namespace q2::custom
