// The desktop front end's event pump: a yield delivers the window system's pending events
// as well as the pollers (serial receive dispatch, stop signals). The pollers' descriptors
// sit in Qt's own event loop as socket notifiers, so their input is dispatched the moment
// it comes, whether the program waits inside a driver or idles in the main loop.
#pragma once

#include <map>
#include <utility>

#include <QSocketNotifier>

#include "platform/event_pump.h"

namespace q2 {

class QtEventPump : public CallbackPump {
public:
    QtEventPump();
    ~QtEventPump() override;
    void doEvents() override;
    // On a real clock the wait blocks in Qt's event loop, so that windows stay live; on a
    // test's fake clock it is the plain wait.
    bool waitUntil(Clock& clock, std::int64_t deadlineMs) override;
    // Only the pollers, as a notifier runs them.
    void runPollers() { CallbackPump::doEvents(); }

private:
    // Makes the notifiers match the descriptors the waits wake on now.
    void syncNotifiers();

    std::map<std::pair<int, short>, QSocketNotifier*> notifiers_;
    QMetaObject::Connection aboutToBlock_;
};

}  // namespace q2
