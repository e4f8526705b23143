#include "app/qt_front_end.h"

#include <iostream>
#include <memory>

#include <QApplication>
#include <QTimer>

#include "app/headless.h"
#include "app/qt_event_pump.h"
#include "app/qt_look.h"
#include "app/qt_main_window.h"
#include "app/qt_operator.h"
#include "app/qt_preview.h"
#include "app/qt_printer.h"
#include "app/qt_screenshots.h"
#include "app/qt_splash.h"
#include "app/qt_wait_window.h"
#include "app/server_wiring.h"
#include "core/context.h"
#include "core/receipt_preview.h"

#if __has_include("ui/config/qt_configura_dialog.h")
#include "ui/config/qt_configura_dialog.h"
#define QUILMERA2_QT_CONFIG_DIALOG 1
#endif

namespace q2 {

namespace {

std::unique_ptr<ConfigDialog> makeConfigDialog(Context& ctx, SerialControl& comm1) {
#ifdef QUILMERA2_QT_CONFIG_DIALOG
    return makeQtConfigDialog(ctx, comm1, nullptr);
#else
    (void)comm1;
    return std::make_unique<HeadlessConfigDialog>(ctx, std::cerr);
#endif
}

constexpr bool kHaveConfigDialog =
#ifdef QUILMERA2_QT_CONFIG_DIALOG
    true;
#else
    false;
#endif

}  // namespace

int runQt(const std::string& programDir, bool dbg, int& argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilmera2"));
    QApplication::setWindowIcon(look::programIcon());
    // The server lives hidden in the notification area: closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtEventPump pump;
    QtOperator ui;
    QtMainWindow view;
    QtSplash splash;
    QtWaitWindow waitWindow;
    ServerWiring server(programDir, pump, ui);
    Context& ctx = server.ctx();
    ctx.fDbg = dbg;

    auto previewScreen = std::make_unique<QtPreviewScreen>();
    QtPreviewWindow& previewWindow = previewScreen->window();
    ctx.preview = std::make_shared<ReceiptPreview>(ctx, std::move(previewScreen));
    ctx.printer = std::make_shared<QtPrinterDevice>();

    std::unique_ptr<ConfigDialog> dialog = makeConfigDialog(ctx, server.comm1());
    server.attach({view, *dialog, splash, &waitWindow, &view});
    view.attach(server.stato(), [&ctx](const std::string& line) {
        if (ctx.LogFile) ctx.LogFile->WriteLine(line);
    });
    // A stop signal while a box or a dialog waits for the operator: it is ended with the
    // answer that gives up, and so is any that comes up until the window has closed, so that
    // the handlers under them end and the close they hold can run.
    QTimer stopping;
    stopping.setInterval(50);
    QObject::connect(&stopping, &QTimer::timeout, [] { closeModalWindows(); });
    server.afterStopRequest = [&view, &stopping] {
        if (view.quitRequested()) return;
        closeModalWindows();
        stopping.start();
    };

    std::unique_ptr<ScreenshotSession> screenshots;
    if (const QString folder = ScreenshotSession::folderFromEnvironment(); !folder.isEmpty()) {
        screenshots = std::make_unique<ScreenshotSession>(folder);
        screenshots->grabWhenShown(&splash, QStringLiteral("splash"));
        screenshots->answerMessageBoxes();
        QObject::connect(&previewWindow, &QtPreviewWindow::changed, screenshots.get(), [&] {
            if (!previewWindow.isVisible()) return;
            screenshots->grabLater(&previewWindow, QStringLiteral("anteprima"), 1200);
            screenshots->grabLater([&] { return previewWindow.grabTop(); }, QStringLiteral("anteprima_inizio"), 1200);
        });
    }

    if (!server.start()) return server.exitCode();
    // Closed while it started (a stop signal, the operator's answer).
    if (view.quitRequested()) return view.exitCode();
    if (screenshots) screenshots->serverStarted(view, kHaveConfigDialog);

    const int code = QApplication::exec();
    return view.quitRequested() ? view.exitCode() : code;
}

}  // namespace q2
