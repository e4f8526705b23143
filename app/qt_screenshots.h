// Pictures of the desktop front end for the documentation: with QUILMERA2_SCREENSHOT_DIR
// set, the program saves its windows as PNG files in that folder as they come up (the
// splash, the main window, the configuration dialog, the receipt preview, the message boxes,
// which it answers with their default button) and writes the
// file "pronto" once the main window and the dialog are done, so that a script may then
// hand it a receipt.
#pragma once

#include <functional>
#include <map>

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace q2 {

class QtMainWindow;

class ScreenshotSession : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kVariable = "QUILMERA2_SCREENSHOT_DIR";
    // The folder named by the environment, or empty when no pictures are wanted.
    static QString folderFromEnvironment();

    explicit ScreenshotSession(QString folder);

    // Saves `name`.png from the widget `delayMs` after the last call for that name.
    void grabLater(QWidget* widget, const QString& name, int delayMs);
    // The same with a picture of the caller's making.
    void grabLater(std::function<QPixmap()> picture, const QString& name, int delayMs);
    // The widget is saved as `name`.png shortly after each time it is shown.
    void grabWhenShown(QWidget* widget, const QString& name);
    // Every message box is saved as messaggio_<n>.png and answered with its default button,
    // so that nothing waits for an operator.
    void answerMessageBoxes();
    // After start-up: the main window is shown and saved, then (when the program has one)
    // the configuration dialog is opened, saved and cancelled.
    void serverStarted(QtMainWindow& window, bool withConfigDialog);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save(QWidget* widget, const QString& name);
    void ready();

    QString folder_;
    std::map<QString, QTimer*> timers_;
    std::map<QObject*, QString> shown_;
    bool answerBoxes_ = false;
    int boxes_ = 0;
};

}  // namespace q2
