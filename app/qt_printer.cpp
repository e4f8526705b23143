/*
 * Prints text and pictures on the default printer, or into a PDF file when a path is given. The
 * document opens by itself on the first output and stays open until endDoc() or the destructor. x_
 * and y_ hold the text position in device pixels, while callers give picture places in twips or
 * millimetres, which unit() converts. A failure is raised as a RunError.
 */
#include "app/qt_printer.h"

#include <cstdlib>

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "app/qt_look.h"
#include "platform/types.h"

namespace q2 {

namespace {

constexpr std::int32_t kPrinterError = 482;

QFont printerFont(const std::string& name, double points) {
    QFont f;
    // The families are tried in order, so a system without the requested font still gets a
    // fixed-pitch one.
    f.setFamilies({QString::fromStdString(name), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Monospace")});
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSizeF(points);
    return f;
}

}  // namespace

std::string QtPrinterDevice::pdfPathFromEnvironment() {
    const char* path = std::getenv(kPdfVariable);
    // An unset variable gives the empty path, which selects the default printer.
    return path ? path : "";
}

QtPrinterDevice::QtPrinterDevice(std::string pdfPath)
    : pdfPath_(std::move(pdfPath)), font_(printerFont("Courier New", 12)) {}

QPrinter& QtPrinterDevice::printer() const {
    // Made on first use and then kept, for later documents too.
    if (!printer_) {
        if (pdfPath_.empty()) {
            printer_ = std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
        } else {
            printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer_->setOutputFormat(QPrinter::PdfFormat);
            printer_->setOutputFileName(QString::fromStdString(pdfPath_));
        }
        printer_->setDocName(QStringLiteral("Quilmera2"));
    }
    return *printer_;
}

double QtPrinterDevice::unit() const {
    const double dpi = printer().resolution();
    // Device pixels per unit: at 600 dpi a millimetre is 600 / 25.4 = 23.6 pixels and a twip 600 /
    // 1440 = 0.42.
    return millimetres_ ? dpi / 25.4 : dpi / 1440.0;
}

QtPrinterDevice::~QtPrinterDevice() {
    // endDoc() can throw, and an exception leaving a destructor would end the program.
    try {
        // A document still open when the program ends is printed as it stands.
        endDoc();
    } catch (...) {
    }
}

void QtPrinterDevice::begin() {
    if (open_) return;
    if (pdfPath_.empty() && QPrinterInfo::defaultPrinter().isNull()) throw RunError(kPrinterError, "Printer error");
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(&printer())) {
        // setFont() takes a non-null painter as ready for use, so one that failed to start is not
        // kept.
        painter_.reset();
        throw RunError(kPrinterError, "Printer error");
    }
    // The font may have been chosen before the document was open.
    painter_->setFont(font_);
    painter_->setPen(Qt::black);
    // Set after the steps that can fail, so a failed start is tried again on the next call.
    open_ = true;
    pages_ = 1;
}

void QtPrinterDevice::setFont(const std::string& name, double points) {
    font_ = printerFont(name, points);
    if (painter_) painter_->setFont(font_);
}

// Measured for the printer rather than the screen, in device pixels.
double QtPrinterDevice::lineHeight() const { return QFontMetricsF(font_, &printer()).height(); }

double QtPrinterDevice::textHeight(const std::string&) { return lineHeight() / unit(); }

void QtPrinterDevice::setScaleMillimetres() { millimetres_ = true; }

void QtPrinterDevice::print(const std::string& text, bool lineEnd) {
    begin();
    const QFontMetricsF metrics(font_, &printer());
    // A line that would run off the page goes on a new one, as the printer object does.
    const double pageHeight = printer().pageLayout().paintRectPixels(printer().resolution()).height();
    // The test of y_ keeps a line taller than the page from ejecting an empty one. On a page of
    // 6600 pixels a line of 100 still fits at 6500 but not at 6501.
    if (y_ > 0 && y_ + metrics.height() > pageHeight) newPage();
    const QString s = look::text(text);
    // drawText() wants the baseline, and y_ is the top of the line, hence the ascent.
    if (!s.isEmpty()) painter_->drawText(QPointF(x_, y_ + metrics.ascent()), s);
    // Without lineEnd the next text continues from here on the same line.
    x_ += metrics.horizontalAdvance(s);
    if (lineEnd) {
        x_ = 0;
        y_ += metrics.height();
    }
}

void QtPrinterDevice::paintPicture(const Bitmap& picture, double x, double y, double width, double height) {
    begin();
    const double u = unit();
    // Placed from the page's origin; the text position is neither used nor moved.
    painter_->drawImage(QRectF(x * u, y * u, width * u, height * u), look::toImage(picture));
}

void QtPrinterDevice::newPage() {
    begin();
    if (!printer().newPage()) throw RunError(kPrinterError, "Printer error");
    ++pages_;
    x_ = y_ = 0;
}

void QtPrinterDevice::endDoc() {
    if (!open_) return;
    // Cleared before the steps that can fail, so the destructor does not try to end the same
    // document again.
    open_ = false;
    const bool done = painter_->end();
    painter_.reset();
    // The state is reset before the failure is reported, so the next document starts at the top
    // left and in twips. The font is kept.
    x_ = y_ = 0;
    millimetres_ = false;
    if (!done) throw RunError(kPrinterError, "Printer error");
}

}  // namespace q2
