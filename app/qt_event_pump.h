// The desktop front end's event pump: a yield delivers the window system's pending events
// as well as the pollers (serial receive dispatch, stop signals); an idle timer runs the
// pollers while the event loop waits.
#pragma once

#include <QTimer>

#include "platform/event_pump.h"

namespace q2 {

class QtEventPump : public CallbackPump {
public:
    // How often the event loop runs the pollers when nobody yields.
    static constexpr int kIdleMs = 10;

    QtEventPump();
    void doEvents() override;
    // Only the pollers, as the idle timer runs them.
    void runPollers() { CallbackPump::doEvents(); }

private:
    QTimer idle_;
};

}  // namespace q2
