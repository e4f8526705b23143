/*
 * Windows are saved as PNG files from timers, which gives each one time on the event loop to lay
 * out and paint before it is grabbed. The event filter turns Show events into such delayed grabs,
 * while serverStarted triggers the menu's actions one after the other and finishes with the marker
 * file. Timers are kept by picture name, so a new request for a name replaces the one still
 * waiting.
 */
#include "app/qt_screenshots.h"

#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QWidget>

#include "app/qt_main_window.h"

namespace q2 {

namespace {
constexpr int kSettleMs = 1000;
}  // namespace

QString ScreenshotSession::folderFromEnvironment() {
    const char* folder = std::getenv(kVariable);
    return folder ? QString::fromLocal8Bit(folder) : QString();
}

ScreenshotSession::ScreenshotSession(QString folder) : folder_(std::move(folder)) { QDir().mkpath(folder_); }

void ScreenshotSession::save(QWidget* widget, const QString& name) {
    widget->grab().save(QDir(folder_).filePath(name + QStringLiteral(".png")), "PNG");
}

void ScreenshotSession::grabLater(QWidget* widget, const QString& name, int delayMs) {
    // The widget may be destroyed before the timer fires: the pointer then reads null, the picture
    // comes back null and no file is written.
    QPointer<QWidget> target(widget);
    grabLater([target] { return target ? target->grab() : QPixmap(); }, name, delayMs);
}

void ScreenshotSession::grabLater(std::function<QPixmap()> picture, const QString& name, int delayMs) {
    QTimer*& timer = timers_[name];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
    }
    // Drops the picture function of the earlier call, which would otherwise run as well. Starting
    // the timer again restarts its wait: with a delay of 500, calls at 0 and 300 ms give one file,
    // at 800 ms.
    timer->disconnect();
    connect(timer, &QTimer::timeout, this, [this, picture = std::move(picture), name] {
        const QPixmap pm = picture();
        if (!pm.isNull()) pm.save(QDir(folder_).filePath(name + QStringLiteral(".png")), "PNG");
    });
    timer->start(delayMs);
}

void ScreenshotSession::grabWhenShown(QWidget* widget, const QString& name) {
    shown_[widget] = name;
    widget->installEventFilter(this);
}

void ScreenshotSession::answerMessageBoxes() {
    answerBoxes_ = true;
    qApp->installEventFilter(this);
}

bool ScreenshotSession::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && answerBoxes_) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            // Numbered when shown, not when saved, so a box closed within the next 500 ms leaves a
            // gap in the file names.
            const QString name = QStringLiteral("messaggio_%1").arg(++boxes_);
            QPointer<QMessageBox> target(box);
            QTimer::singleShot(kSettleMs / 2, this, [this, target, name] {
                if (!target || !target->isVisible()) return;
                // Saved before the click, since the click closes the box.
                save(target, name);
                if (QAbstractButton* b = target->defaultButton()) b->click();
            });
        }
    }
    if (event->type() == QEvent::Show) {
        auto it = shown_.find(watched);
        if (it != shown_.end()) grabLater(static_cast<QWidget*>(watched), it->second, kSettleMs / 2);
    }
    // The event is only observed here: the base class returns false, so it still reaches its
    // widget.
    return QObject::eventFilter(watched, event);
}

void ScreenshotSession::serverStarted(QtMainWindow& window, bool withConfigDialog) {
    // The menu's commands, as the operator would choose them.
    const auto command = [&window](const char* name) {
        if (auto* action = window.mnFile().findChild<QAction*>(QString::fromLatin1(name))) action->trigger();
    };
    command("mnApriServer");
    QTimer::singleShot(kSettleMs, this, [this, &window, command, withConfigDialog] {
        save(&window, QStringLiteral("finestra_principale"));
        if (!withConfigDialog) {
            ready();
            return;
        }
        // The dialog is modal: it is saved and cancelled from inside its own event loop.
        QTimer::singleShot(kSettleMs, this, [this] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                save(dialog, QStringLiteral("configurazione"));
                if (auto* d = qobject_cast<QDialog*>(dialog)) d->reject();
            }
        });
        // Returns only once the dialog has closed, so the timer that rejects it has to be set
        // beforehand and the marker is written afterwards.
        command("mnConfig");
        ready();
    });
}

void ScreenshotSession::ready() {
    QFile marker(QDir(folder_).filePath(QStringLiteral("pronto")));
    if (marker.open(QIODevice::WriteOnly)) marker.close();
}

}  // namespace q2
