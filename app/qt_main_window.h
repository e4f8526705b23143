// frmStato on the desktop: the borderless server window with its status, connection light
// and buttons, the poll timer Timer1, the notification icon and its menu mnFile. Every
// click goes to the window's logic (core/main_window.h); nothing is decided here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QMenu>
#include <QPoint>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "core/main_window.h"
#include "facade/mouse_pointer.h"

class QAction;
class QLabel;
class QPushButton;

namespace q2 {

// It also owns the program's mouse pointer: the drivers' hourglass is Qt's override cursor,
// over every window of the program (the server window is usually hidden).
class QtMainWindow : public QWidget, public MainWindowView, public MousePointer {
    Q_OBJECT
public:
    // `useTray`: the notification area exists. Without it the window lives in the task
    // bar instead: it minimises where it would hide, and its own context menu is mnFile.
    explicit QtMainWindow(bool useTray = QSystemTrayIcon::isSystemTrayAvailable());
    ~QtMainWindow() override;

    // The logic the controls report to. `onError` receives a failure no handler caught.
    void attach(frmStato& stato, std::function<void(const std::string&)> onError = {});

    void setStatus(const std::string& text) override;
    void setRelease(const std::string& text) override;
    void setConnectedPicture(bool connected) override;
    void setToggleCaption(const std::string& caption) override;
    void setToggleEnabled(bool enabled) override;
    void showWindow() override;
    void hideWindow() override;
    void addTrayIcon(const std::string& tip) override;
    void removeTrayIcon() override;
    void showPopupMenu() override;
    void startTimer(int intervalMs) override;
    void stopTimer() override;
    bool timerActive() const override;
    // Ends the event loops, those of open modal windows included, with `exitCode`.
    void quit(int exitCode) override;
    void setBusy(bool busy) override;

    bool quitRequested() const { return quitRequested_; }
    int exitCode() const { return exitCode_; }
    bool usesTray() const { return useTray_; }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu& mnFile() { return mnFile_; }
    QTimer& timer1() { return timer1_; }

signals:
    // What the window shows has changed (status, light, captions).
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void run(const std::function<void(frmStato&)>& handler);
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);

    bool useTray_;
    frmStato* stato_ = nullptr;
    std::function<void(const std::string&)> onError_;
    QLabel* title_;
    QLabel* release_;
    QLabel* statusCaption_;
    QLabel* status_;
    QLabel* connected_;
    QLabel* disconnected_;
    QPushButton* toggle_;
    QPushButton* hide_;
    QPushButton* exit_;
    QTimer timer1_;
    QMenu mnFile_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    bool placed_ = false;
    QPoint dragFrom_;
    bool quitRequested_ = false;
    int exitCode_ = 0;
    bool busy_ = false;
};

// Ends the modal windows that are open, each with its cancel answer.
void closeModalWindows();
// Ends every event loop with `exitCode` after closing the modal windows that run one.
void quitEventLoops(int exitCode);

}  // namespace q2
