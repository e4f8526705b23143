/*
 * Shows the test register's receipt as a rich-text document in a read-only box. The preview's
 * logic calls QtPreviewScreen, which passes the calls on to the window it owns. A change brings
 * the complete list of lines, and the document is rebuilt from it rather than extended. changed()
 * follows once the new content is in place.
 */
#include "app/qt_preview.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>
#include <QVBoxLayout>

#include "app/qt_look.h"

namespace q2 {

namespace {
// A name inside the document, not a place to load from: the resource and the image format have to
// use the same one.
const QUrl kLogoUrl(QStringLiteral("quilmera2-preview:picLogo"));
}  // namespace

QtPreviewWindow::QtPreviewWindow()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmScontrinoDemo"));
    setWindowTitle(QStringLiteral("Visualizzazione scontrino"));
    setWindowIcon(look::programIcon());
    setFixedSize(look::px(5565), look::px(7035));

    rt_ = new QTextEdit(this);
    rt_->setObjectName(QStringLiteral("RT"));
    rt_->setReadOnly(true);
    // Without this the rebuilding of the document would be recorded as undo steps.
    rt_->setUndoRedoEnabled(false);
    // A line wider than the window is not broken, which keeps the receipt's columns intact.
    rt_->setLineWrapMode(QTextEdit::NoWrap);
    rt_->setFont(look::receiptFont(12));
    QPalette pal = rt_->palette();
    // Paper white and black, whatever colours the desktop theme has.
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    rt_->setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rt_);
}

void QtPreviewWindow::clearContent() {
    rt_->clear();
    emit changed();
}

void QtPreviewWindow::showContent(const std::vector<PreviewLine>& lines, const Bitmap& logo) {
    QTextDocument* doc = rt_->document();
    // Clearing also drops the document's resources, so the logo is added again after it.
    doc->clear();
    doc->setDocumentMargin(6);
    if (!logo.empty()) doc->addResource(QTextDocument::ImageResource, kLogoUrl, look::toImage(logo));

    QTextCursor cursor(doc);
    QTextBlockFormat block;
    block.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(block);
    bool first = true;
    for (const PreviewLine& line : lines) {
        // A cleared document already holds one empty block, which the first line uses: three lines
        // need two insertBlock() calls. A line without runs still leaves an empty row.
        if (!first) cursor.insertBlock(block);
        first = false;
        for (const PreviewRun& run : line.runs) {
            if (run.logo) {
                // Without a bitmap no resource was added, and the image would point to nothing.
                if (logo.empty()) continue;
                QTextImageFormat image;
                image.setName(kLogoUrl.toString());
                image.setWidth(logo.width);
                image.setHeight(logo.height);
                image.setVerticalAlignment(QTextCharFormat::AlignBottom);
                cursor.insertImage(image);
                continue;
            }
            QTextCharFormat format;
            format.setFont(look::receiptFont(run.points, run.bold));
            cursor.insertText(look::text(run.text), format);
        }
    }
    // The caret stays at the end, where the next line goes: keep it in view.
    rt_->moveCursor(QTextCursor::End);
    rt_->ensureCursorVisible();
    emit changed();
}

QPixmap QtPreviewWindow::grabTop() {
    QScrollBar* bar = rt_->verticalScrollBar();
    // The scroll position is kept and put back, so taking the picture does not move the operator's
    // view.
    const int at = bar->value();
    bar->setValue(bar->minimum());
    const QPixmap pm = grab();
    bar->setValue(at);
    return pm;
}

QtPreviewScreen::QtPreviewScreen() : window_(new QtPreviewWindow) {}

// The window has no Qt parent that would delete it.
QtPreviewScreen::~QtPreviewScreen() { delete window_; }

void QtPreviewScreen::setVisible(bool visible) {
    if (!visible) {
        window_->hide();
        return;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->rt_->setFocus();
    // Paints at once instead of queuing an update, so the window is drawn even if the caller does
    // not return to the event loop soon.
    window_->repaint();
}

void QtPreviewScreen::contentCleared() { window_->clearContent(); }

void QtPreviewScreen::contentChanged(const std::vector<PreviewLine>& lines, const Bitmap& logo) {
    window_->showContent(lines, logo);
}

}  // namespace q2
