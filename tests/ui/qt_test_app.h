// The one QApplication of the widget tests (offscreen platform), made on first use.
#pragma once

#include <cstdlib>

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace q2::test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "test_qt";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: widgets of static objects may outlive the tests.
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The offscreen platform says so each time a window asks it to raise itself.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (!message.startsWith(QStringLiteral("This plugin does not support")))
                qt_message_output(type, context, message);
        });
        auto* a = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

// Runs `action` on the first turn of the event loop that the code under test starts next
// (a box's exec, a dialog's exec).
template <typename F>
void onNextTurn(F action) {
    QTimer::singleShot(0, &qtApp(), action);
}

// The modal widget the code under test is waiting on, as type T (nullptr: none such).
template <typename T>
T* activeModal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

}  // namespace q2::test
