#include "app/qt_event_pump.h"

#include <exception>
#include <iostream>

#include <QCoreApplication>

namespace q2 {

QtEventPump::QtEventPump() {
    idle_.setInterval(kIdleMs);
    QObject::connect(&idle_, &QTimer::timeout, [this] {
        // Nothing may leave a Qt slot by an exception; a poller that fails runs again next time.
        try {
            runPollers();
        } catch (const std::exception& err) {
            std::cerr << "quilmera2: " << err.what() << std::endl;
        }
    });
    idle_.start();
}

void QtEventPump::doEvents() {
    CallbackPump::doEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace q2
