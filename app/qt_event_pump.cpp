#include "app/qt_event_pump.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <set>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

namespace q2 {

QtEventPump::QtEventPump() {
    // Just before Qt's loop blocks, its notifiers are brought up to date: a port opened or
    // closed since the last look is watched, or no longer, from that moment.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        aboutToBlock_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { syncNotifiers(); });
}

QtEventPump::~QtEventPump() {
    QObject::disconnect(aboutToBlock_);
    for (auto& [key, notifier] : notifiers_) delete notifier;
}

void QtEventPump::syncNotifiers() {
    std::set<std::pair<int, short>> wanted;
    for (const Clock::Watched& w : watched())
        if (w.fd >= 0) wanted.insert({w.fd, w.events});
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // It may be the notifier whose signal runs now: it goes once control is back in the loop.
        it->second->setEnabled(false);
        it->second->deleteLater();
        it = notifiers_.erase(it);
    }
    for (const auto& key : wanted) {
        if (notifiers_.count(key)) continue;
        auto* notifier =
            new QSocketNotifier(key.first, (key.second & POLLOUT) ? QSocketNotifier::Write : QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [this] {
            // Nothing may leave a Qt slot by an exception; a poller that fails runs again next time.
            try {
                runPollers();
            } catch (const std::exception& err) {
                std::cerr << "quilmera2: " << err.what() << std::endl;
            }
        });
        notifiers_[key] = notifier;
    }
}

void QtEventPump::doEvents() {
    CallbackPump::doEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtEventPump::waitUntil(Clock& clock, std::int64_t deadlineMs) {
    if (!clock.runsInRealTime()) return CallbackPump::waitUntil(clock, deadlineMs);
    inputTaken_ = false;
    doEvents();
    if (inputTaken_ || anyReady(watched())) return clock.monotonicMs() < deadlineMs;
    const std::int64_t left = deadlineMs - clock.monotonicMs();
    if (left <= 0) return false;
    // The timer only has to wake the loop; a notifier or any window event may come first.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(std::min<std::int64_t>(left, 24LL * 3600 * 1000)));
    syncNotifiers();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return clock.monotonicMs() < deadlineMs;
}

}  // namespace q2
