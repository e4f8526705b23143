/*
 * Draws the borderless server window and passes what the operator does to the attached frmStato.
 * Clicks, timer ticks, menu entries and tray events go through run(), which calls one handler and
 * turns an exception into a text for the error callback. The MainWindowView setters work the other
 * way and change the widgets. attach() has to come first, because run() drops events while no
 * logic is set. quit() stops the timer, ends open modal windows and then the event loops.
 */
#include "app/qt_main_window.h"

#include <algorithm>
#include <exception>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt_look.h"
#include "platform/types.h"

namespace q2 {

namespace {

constexpr int kWidth = 430;
constexpr int kHeight = 250;
// Shared by the layout and paintEvent: the header widgets have to lie on the band painted with
// this height.
constexpr int kHeaderHeight = 78;
// The shell's mouse messages for the icon, as the window's logic knows them.
constexpr int kDoubleClick = 515;
constexpr int kRightButtonUp = 517;

// The parent owns the label, so the caller has nothing to delete.
QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

void closeModalWindows() {
    // A modal window's loop ends when the window does; a box that refuses to be closed by
    // the operator is ended all the same.
    for (int guard = 0; guard < 32; ++guard) {
        // Asked again on each turn, since ending one modal window can leave another one active
        // beneath it. The limit of 32 turns keeps a window that stays modal from holding the
        // program here.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) break;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // done() ends the dialog without consulting its closeEvent, which OperatorMessageBox
            // uses to refuse closing. No button counts as clicked, so that box then reports its
            // unanswered answer.
            dialog->done(QDialog::Rejected);
        } else {
            modal->hide();
        }
    }
}

void quitEventLoops(int exitCode) {
    closeModalWindows();
    QCoreApplication::exit(exitCode);
}

// Qt::Tool keeps the window out of the task bar when the tray icon stands for it; without a tray
// it has to be a Qt::Window, so that hideWindow() can minimise it there.
QtMainWindow::QtMainWindow(bool useTray)
    : QWidget(nullptr, Qt::FramelessWindowHint | (useTray ? Qt::Tool : Qt::Window)), useTray_(useTray) {
    setObjectName(QStringLiteral("frmStato"));
    setWindowTitle(QStringLiteral("Quilmera2"));
    setWindowIcon(look::programIcon());
    setFixedSize(kWidth, kHeight);

    auto* logo = label(this, "Image1", {});
    logo->setPixmap(look::registerPicture(56));
    logo->setFixedSize(56, 56);

    title_ = label(this, "Label1", QStringLiteral("Server registratore di cassa"));
    title_->setFont(look::formFont(QStringLiteral("MS Sans Serif"), 13.5, true));
    release_ = label(this, "lbRelease", QStringLiteral("release 2.0.0"));
    release_->setFont(look::formFont(QStringLiteral("MS Sans Serif"), 8.25));
    // Light text colours, because paintEvent puts a dark gradient behind these two labels.
    for (QLabel* l : {title_, release_}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, l == title_ ? QColor(Qt::white) : QColor(0xc8, 0xd6, 0xea));
        l->setPalette(pal);
    }

    statusCaption_ = label(this, "Label3", QStringLiteral("Operazione in corso"));
    statusCaption_->setFont(look::formFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    status_ = label(this, "lbStatus", QStringLiteral("verifica connessione in corso..."));
    status_->setFont(look::formFont(QStringLiteral("MS Sans Serif"), 9.75));
    status_->setFrameShape(QFrame::StyledPanel);
    status_->setFrameShadow(QFrame::Sunken);
    // A label is transparent by default; without the fill the Base background role would not be
    // painted.
    status_->setAutoFillBackground(true);
    status_->setBackgroundRole(QPalette::Base);
    status_->setMargin(6);
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_->setMinimumHeight(48);

    connected_ = label(this, "imgConnesso", {});
    connected_->setPixmap(look::lightPicture(true, 30));
    disconnected_ = label(this, "imgSconnesso", {});
    disconnected_->setPixmap(look::lightPicture(false, 30));
    // The window starts as disconnected. An explicit hide() also holds when the parent is shown
    // later, so the two lights do not appear on top of each other.
    connected_->hide();

    toggle_ = new QPushButton(QStringLiteral(" in Avvio"), this);
    toggle_->setObjectName(QStringLiteral("cmdToggleServer"));
    hide_ = new QPushButton(QStringLiteral("&Nascondi"), this);
    hide_->setObjectName(QStringLiteral("cmdNascondi"));
    exit_ = new QPushButton(QStringLiteral("&Termina"), this);
    exit_->setObjectName(QStringLiteral("cmdEsci"));
    for (QPushButton* b : {toggle_, hide_, exit_}) b->setMinimumSize(110, 30);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(12);
    header->addWidget(logo);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addStretch();
    titles->addWidget(title_);
    titles->addWidget(release_);
    titles->addStretch();
    header->addLayout(titles, 1);

    auto* statusRow = new QGridLayout;
    statusRow->setHorizontalSpacing(10);
    statusRow->setVerticalSpacing(4);
    statusRow->addWidget(statusCaption_, 0, 0);
    statusRow->addWidget(status_, 1, 0);
    // The two lights share one place; the logic shows one of them.
    statusRow->addWidget(disconnected_, 1, 1, Qt::AlignCenter);
    statusRow->addWidget(connected_, 1, 1, Qt::AlignCenter);
    // The text column takes the spare width and the light keeps its own.
    statusRow->setColumnStretch(0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(toggle_);
    buttons->addStretch();
    buttons->addWidget(hide_);
    buttons->addWidget(exit_);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 10, 14, 14);
    body->setSpacing(12);
    body->addLayout(statusRow);
    body->addStretch();
    body->addLayout(buttons);

    auto* root = new QVBoxLayout(this);
    // The margin of one pixel leaves the frame drawn by paintEvent uncovered.
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);
    auto* headerArea = new QWidget(this);
    // One pixel less for the top margin: 1 + 77 = 78, so the header area ends where the painted
    // band ends.
    headerArea->setFixedHeight(kHeaderHeight - 1);
    headerArea->setLayout(header);
    root->addWidget(headerArea);
    root->addLayout(body, 1);

    timer1_.setObjectName(QStringLiteral("Timer1"));
    // Connecting does not start the timer; ticks come after startTimer().
    connect(&timer1_, &QTimer::timeout, this, [this] { run([](frmStato& s) { s.Timer1_Timer(); }); });
    connect(toggle_, &QPushButton::clicked, this, [this] { run([](frmStato& s) { s.cmdToggleServer_Click(); }); });
    connect(hide_, &QPushButton::clicked, this, [this] { run([](frmStato& s) { s.cmdNascondi_Click(); }); });
    connect(exit_, &QPushButton::clicked, this, [this] { run([](frmStato& s) { s.cmdEsci_Click(); }); });

    mnFile_.setObjectName(QStringLiteral("mnFile"));
    mnFile_.setTitle(QStringLiteral("&File"));
    // One menu row: object name, caption and the member of frmStato it calls. A row with a null
    // name is a separator, so the name has to be tested before it is used.
    struct Entry {
        const char* name;
        const char* text;
        void (frmStato::*handler)();
    };
    const Entry entries[] = {
        {"mnConfig", "&Configura", &frmStato::mnConfig_Click},
        {"mnNascondi", "&Nascondi", &frmStato::cmdNascondi_Click},
        {"mnApriServer", "&Apri server", &frmStato::mnApriServer_Click},
        {nullptr, nullptr, nullptr},
        {"mnEsci", "&Esci", &frmStato::cmdEsci_Click},
    };
    for (const Entry& e : entries) {
        if (!e.name) {
            mnFile_.addSeparator();
            continue;
        }
        QAction* action = mnFile_.addAction(QString::fromUtf8(e.text));
        action->setObjectName(QString::fromLatin1(e.name));
        // Copied so that the lambda holds the pointer by value: the entries array is gone by the
        // time the action is triggered.
        auto handler = e.handler;
        connect(action, &QAction::triggered, this, [this, handler] { run([handler](frmStato& s) { (s.*handler)(); }); });
        // mnNascondi is part of the menu but never shown.
        if (std::string_view(e.name) == "mnNascondi") action->setVisible(false);
    }
}

// The override cursor belongs to the application, not to this window, so a busy state still set
// here would leave the hourglass behind.
QtMainWindow::~QtMainWindow() { setBusy(false); }

void QtMainWindow::setBusy(bool busy) {
    // Qt stacks override cursors and each one needs its own restore. Acting on a change alone
    // keeps the pair balanced: setBusy(true) twice and setBusy(false) once brings the normal
    // cursor back.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Keeps the address of the logic and does not own it: stato has to live as long as events can
// reach this window.
void QtMainWindow::attach(frmStato& stato, std::function<void(const std::string&)> onError) {
    stato_ = &stato;
    onError_ = std::move(onError);
}

// Runs one handler of the logic. Nothing may leave a Qt slot by an exception.
void QtMainWindow::run(const std::function<void(frmStato&)>& handler) {
    if (!stato_) return;
    try {
        handler(*stato_);
    } catch (const RunError& err) {
        // A RunError has its own branch so that its number gets into the text: number 482 with
        // "Printer error" gives "Errore 482 - Printer error". Without a callback the failure ends
        // here silently.
        if (onError_) onError_("Errore " + std::to_string(err.number()) + " - " + err.description());
    } catch (const std::exception& err) {
        if (onError_) onError_(std::string("Errore ") + err.what());
    } catch (const ReceiptLife::StageFault& guasto) {
        if (onError_) onError_("Errore " + guasto.what());
    } catch (...) {
        if (onError_) onError_("Errore sconosciuto");
    }
}

void QtMainWindow::setStatus(const std::string& text) {
    status_->setText(look::text(text));
    emit changed();
}

void QtMainWindow::setRelease(const std::string& text) {
    release_->setText(look::text(text));
    emit changed();
}

void QtMainWindow::setConnectedPicture(bool connected) {
    // Both lights are set together, so exactly one is chosen in their shared cell.
    connected_->setVisible(connected);
    disconnected_->setVisible(!connected);
    emit changed();
}

void QtMainWindow::setToggleCaption(const std::string& caption) {
    toggle_->setText(look::text(caption));
    emit changed();
}

void QtMainWindow::setToggleEnabled(bool enabled) { toggle_->setEnabled(enabled); }

void QtMainWindow::showWindow() {
    // Centred on the first showing alone; later ones keep the place the operator dragged the
    // window to.
    if (!placed_) {
        look::centreOnScreen(*this);
        placed_ = true;
    }
    // show() by itself would leave a minimised window minimised.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void QtMainWindow::hideWindow() {
    if (useTray_) {
        hide();
    } else {
        // Hidden without an icon to bring it back it would be lost: it stays in the task bar.
        if (!placed_) {
            // The task bar can restore the window without going through showWindow(), so it gets
            // its place before it is minimised.
            look::centreOnScreen(*this);
            placed_ = true;
        }
        showMinimized();
    }
}

void QtMainWindow::addTrayIcon(const std::string& tip) {
    if (!useTray_) return;
    // The icon is made and connected once. Further calls change the tip and show it again, also
    // after removeTrayIcon(), which just hides it.
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>(look::programIcon());
        // The tray icon does not take ownership of the menu. mnFile_ is declared before tray_, so
        // it is destroyed after the icon that uses it.
        tray_->setContextMenu(&mnFile_);
        connect(tray_.get(), &QSystemTrayIcon::activated, this, &QtMainWindow::onTrayActivated);
    }
    tray_->setToolTip(look::text(tip));
    tray_->show();
}

void QtMainWindow::removeTrayIcon() {
    if (tray_) tray_->hide();
}

void QtMainWindow::onTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    // The right button's menu is mnFile, which the icon opens itself.
    if (reason == QSystemTrayIcon::DoubleClick) run([](frmStato& s) { s.MessaggioTray(kDoubleClick); });
}

// popup() returns at once and does not wait for a choice; the chosen action arrives later through
// run().
void QtMainWindow::showPopupMenu() { mnFile_.popup(QCursor::pos()); }

// An interval of 0 would make the timer fire whenever the event loop is idle, so 0 and negative
// values become 1 ms.
void QtMainWindow::startTimer(int intervalMs) { timer1_.start(std::max(intervalMs, 1)); }

void QtMainWindow::stopTimer() { timer1_.stop(); }

bool QtMainWindow::timerActive() const { return timer1_.isActive(); }

void QtMainWindow::quit(int exitCode) {
    // Set before anything is closed: from here on closeEvent no longer calls cmdEsci_Click, so a
    // late close request cannot start the exit again.
    quitRequested_ = true;
    exitCode_ = exitCode;
    timer1_.stop();
    mnFile_.close();
    hide();
    quitEventLoops(exitCode);
}

// Painted from back to front: window colour, header band, then the frame, which would be covered
// if it came earlier.
void QtMainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    QLinearGradient g(0, 0, width(), kHeaderHeight);
    g.setColorAt(0, QColor(0x1b, 0x3a, 0x66));
    g.setColorAt(1, QColor(0x2d, 0x5a, 0x94));
    p.fillRect(QRect(0, 0, width(), kHeaderHeight), g);
    p.setPen(QColor(0x1b, 0x3a, 0x66));
    // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle. For 430 x
    // 250 the reduced 429 x 249 puts them on column 429 and row 249, the last visible ones.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
    // Asked to close from outside (the window manager, the session ending): the logic
    // closes the window, which ends the program once no handler is running.
    event->ignore();
    if (!quitRequested_) run([](frmStato& s) { s.cmdEsci_Click(); });
}

void QtMainWindow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // Without a tray the click reaches the logic as the shell's right-button message. With one,
    // the icon carries the menu and the click has no effect here.
    if (!useTray_) run([](frmStato& s) { s.MessaggioTray(kRightButtonUp); });
}

// The window has no title bar: it is moved by dragging it anywhere.
void QtMainWindow::mousePressEvent(QMouseEvent* event) {
    // Keeps the distance from the window's corner to the pointer. Pressed at (500, 300) with the
    // corner at (400, 200) it is (100, 100); moving the pointer to (520, 310) then puts the corner
    // at (420, 210).
    if (event->button() == Qt::LeftButton) dragFrom_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void QtMainWindow::mouseMoveEvent(QMouseEvent* event) {
    // buttons() holds what is pressed during the move; button() names no button in a move event.
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragFrom_);
    QWidget::mouseMoveEvent(event);
}

}  // namespace q2
