// The server window on the desktop: what the logic asks of it shows, its controls and its
// timer reach the logic, and the program's end leaves every event loop.
#include "app/qt_main_window.h"

#include <filesystem>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/qt_operator.h"
#include "core/context.h"
#include "platform/cp1252.h"
#include "support/fake_window.h"
#include "support/test_context.h"
#include "ui/qt_test_app.h"

namespace q2 {
namespace {

using test::activeModal;
using test::onNextTurn;
using test::qtApp;

// Takes a QObject rather than a widget, so the entries of the menu can be looked up as well as the
// controls of the window. A missing one is reported by name and null is returned.
template <typename T>
T* child(QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The window driven by the real logic on a test context with a recording facade.
struct Server {
    // Members are built in this order and destroyed in reverse: the application exists before the
    // window, and the logic goes before the window, dialog and context it was given.
    QApplication& app = qtApp();
    test::TestContext t;
    test::FakeConfigDialog dialog;
    QtMainWindow window{false};
    // Not owned: the logic holds the facade. It stays null until the logic asks the factory for
    // one.
    test::RecordingFacade* facade = nullptr;
    std::unique_ptr<frmStato> stato;

    Server() {
        t.ctx.cfg.CfgInterval = 20;
        // The factory notes the raw pointer before it gives the facade away, so a test can read
        // the recorded calls later.
        stato = std::make_unique<frmStato>(t.ctx, window, dialog, [this]() -> std::unique_ptr<QuilmeraApi> {
            auto f = std::make_unique<test::RecordingFacade>();
            facade = f.get();
            return f;
        });
        // The window needs the logic to exist, and it is attached before Form_Load so the two are
        // already connected when loading starts.
        window.attach(*stato);
        stato->Form_Load();
    }
};

TEST(QtMainWindow, ShowsWhatTheLogicSets) {
    qtApp();
    QtMainWindow window(false);
    // The logic's texts are code page 1252 with CR LF line ends; the label must show the same
    // letters in Unicode with a plain LF.
    window.setStatus(cp("FERMA SERVER:\r\nil comando verrà eseguito appena possibile"));
    window.setRelease("release 2.0.0");
    window.setToggleCaption("&Ferma");
    window.setToggleEnabled(false);
    EXPECT_EQ(child<QLabel>(window, "lbStatus")->text(),
              QString::fromUtf8("FERMA SERVER:\nil comando verrà eseguito appena possibile"));
    EXPECT_EQ(child<QLabel>(window, "lbRelease")->text(), "release 2.0.0");
    EXPECT_EQ(child<QPushButton>(window, "cmdToggleServer")->text(), "&Ferma");
    EXPECT_FALSE(child<QPushButton>(window, "cmdToggleServer")->isEnabled());
    EXPECT_EQ(child<QLabel>(window, "Label1")->text(), "Server registratore di cassa");
    EXPECT_EQ(child<QLabel>(window, "Label3")->text(), "Operazione in corso");
    EXPECT_EQ(child<QPushButton>(window, "cmdNascondi")->text(), "&Nascondi");
    EXPECT_EQ(child<QPushButton>(window, "cmdEsci")->text(), "&Termina");

    for (bool connected : {true, false}) {
        window.setConnectedPicture(connected);
        // The window is never shown here, so isVisible would be false for both pictures.
        // isVisibleTo asks whether each would be seen if the window were.
        EXPECT_EQ(child<QLabel>(window, "imgConnesso")->isVisibleTo(&window), connected);
        EXPECT_EQ(child<QLabel>(window, "imgSconnesso")->isVisibleTo(&window), !connected);
    }
}

TEST(QtMainWindow, TheBusyPointerIsTheProgramsHourglassUntilSetBack) {
    qtApp();
    // The override cursor belongs to the whole application, so one left behind by another test
    // would spoil the checks below.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        // The inner block destroys the window while it is still busy, for the check after it.
        QtMainWindow window(false);
        MousePointer& pointer = window;
        pointer.setBusy(true);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // A state, not a count: one call sets the default pointer back, and a second does nothing.
        pointer.setBusy(true);
        pointer.setBusy(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        pointer.setBusy(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        pointer.setBusy(true);
    }
    // A window that goes while busy leaves the default pointer.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtMainWindow, BorderlessAndOutOfTheTaskBarOnlyWhenTheIconCanBringItBack) {
    qtApp();
    for (bool tray : {true, false}) {
        QtMainWindow window(tray);
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        // The window type is a field of several bits, not a single flag. Qt::Tool shares bits with
        // other types, so the type is masked out and compared whole.
        EXPECT_EQ((window.windowFlags() & Qt::WindowType_Mask) == Qt::Tool, tray);
        // Without an icon nothing is added and the window's own context menu is mnFile.
        window.addTrayIcon("Registratore di cassa V.2.0.0");
        EXPECT_EQ(window.trayIcon() != nullptr, tray);
    }
}

TEST(QtMainWindow, TheMenuHoldsItsEntriesInOrderWithNascondiHidden) {
    qtApp();
    QtMainWindow window(false);
    QStringList entries;
    // Each entry becomes one string, with "-" for a separator and a mark for a hidden entry, so
    // that order, names, texts and visibility are checked in one comparison.
    for (QAction* a : window.mnFile().actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + "=" + a->text() +
                                                                 (a->isVisible() ? "" : " (nascosto)"));
    EXPECT_EQ(entries, QStringList({"mnConfig=&Configura", "mnNascondi=&Nascondi (nascosto)",
                                    "mnApriServer=&Apri server", "-", "mnEsci=&Esci"}));
}

TEST(QtMainWindow, TheTimerRunsThePollCycleAndTheButtonStopsIt) {
    Server s;
    // The receipt is in place before the timer starts, so the polling finds it. It has one R line,
    // hence the single InviaRiga call expected below.
    s.t.writeReceipt("N,1\r\nR,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n");
    s.stato->AttivaTimer(true);
    EXPECT_TRUE(s.window.timer1().isActive());
    // The interval in milliseconds is the CfgInterval of 20 set by Server.
    EXPECT_EQ(s.window.timer1().interval(), 20);
    EXPECT_EQ(child<QPushButton>(s.window, "cmdToggleServer")->text(), "&Ferma");
    EXPECT_TRUE(child<QLabel>(s.window, "imgConnesso")->isVisibleTo(&s.window));

    const std::string receipt = s.t.ctx.FileScontrino;
    // Waiting runs the event loop, without which the timer could not fire. The receipt file
    // disappearing is the sign that it was taken; the wait gives up after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(receipt); }, 5000));
    // Checked first, because the pointer is set when the logic creates its facade and the next
    // lines follow it.
    ASSERT_NE(s.facade, nullptr);
    EXPECT_EQ(s.facade->callsOf("InviaRiga").size(), 1u);
    EXPECT_EQ(s.facade->callsOf("InviaChiusuraScontrino").size(), 1u);
    EXPECT_EQ(child<QLabel>(s.window, "lbStatus")->text(), "attesa scontrino...");

    // A real mouse click on the button, so the whole path from the control to the logic is
    // covered. The timer is already stopped when the click returns.
    QTest::mouseClick(child<QPushButton>(s.window, "cmdToggleServer"), Qt::LeftButton);
    EXPECT_FALSE(s.window.timer1().isActive());
    EXPECT_EQ(child<QPushButton>(s.window, "cmdToggleServer")->text(), "&Avvia");
    EXPECT_EQ(child<QLabel>(s.window, "lbStatus")->text(), "SERVER FERMO!");
}

TEST(QtMainWindow, TheMenuAndTheHideButtonReachTheLogic) {
    Server s;
    // The action is triggered directly, so no menu has to be opened, which would block in a loop
    // of its own.
    child<QAction>(s.window.mnFile(), "mnApriServer")->trigger();
    EXPECT_TRUE(s.window.isVisible());
    QTest::mouseClick(child<QPushButton>(s.window, "cmdNascondi"), Qt::LeftButton);
    // Without an icon the window goes to the task bar instead of disappearing; the server starts.
    EXPECT_TRUE(s.window.isMinimized() || !s.window.isVisible());
    EXPECT_TRUE(s.window.timer1().isActive());

    // Queued before exec, which returns only after the program is asked to quit. The timer that
    // hiding the window started must be stopped by then.
    onNextTurn([&] { child<QAction>(s.window.mnFile(), "mnEsci")->trigger(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(s.window.quitRequested());
    EXPECT_FALSE(s.window.timer1().isActive());
}

TEST(QtMainWindow, QuitFromInsideAModalBoxEndsTheEventLoopAndTheBox) {
    qtApp();
    QtMainWindow window(false);
    QtOperator op;
    // None of the box's answers is -1, so the check for IDNO also shows that messageBox really
    // returned.
    int answer = -1;
    bool boxWasUp = false;
    // Two nested loops. The outer action runs in exec and queues the inner one before it blocks in
    // messageBox; the inner one then runs in the box's own loop and quits with 7. The box ends
    // first, giving IDNO as nobody answered it, and exec then returns 7.
    onNextTurn([&] {
        onNextTurn([&] {
            boxWasUp = activeModal<QMessageBox>() != nullptr;
            window.quit(7);
        });
        answer = op.messageBox({"test.quit", "Proseguo il lavoro ?", "Quilmera2", Buttons::YesNo, Icon::Question, true});
    });
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_TRUE(boxWasUp);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(window.quitRequested());
    EXPECT_EQ(window.exitCode(), 7);
}

}  // namespace
}  // namespace q2
