/*
 * Collects a page as rows of text in memory and appends it to a file when the page or document
 * ends. Callers give positions in the current unit, while x_ and y_ are held in millimetres, so a
 * change of scale does not move the position. print and paintPicture find their row through rowAt;
 * newPage and endDoc both write through flushPage.
 */
#include "reference/printer_device.h"

#include <cmath>

#include "core/context.h"
#include "core/layout.h"
#include "platform/files.h"

namespace q2 {

namespace {
constexpr double kMmPerPoint = 25.4 / 72.0;
// Courier New: a line is 1.1328 of the font size, a character 0.6 of it.
constexpr double kLineFactor = 1.1328;
constexpr double kCharFactor = 0.6;
constexpr double kMmPerTwip = 1.0 / 56.692913385826771;

std::string millimetres(double mm) { return layout::formatNumber(Currency::fromDouble(mm), "0.0"); }
}  // namespace

TextFilePrinter::~TextFilePrinter() {
    try {
        // A document still open when the program ends is printed as it stands.
        endDoc();
    } catch (...) {
    }
}

void TextFilePrinter::setFont(const std::string& name, double points) {
    font_ = name;
    points_ = points;
}

// At 12 points a line is about 4.80 mm high and a character 2.54 mm wide.
double TextFilePrinter::lineHeightMm() const { return points_ * kMmPerPoint * kLineFactor; }
double TextFilePrinter::charWidthMm() const { return points_ * kMmPerPoint * kCharFactor; }

double TextFilePrinter::textHeight(const std::string&) { return lineHeightMm() / unit_; }

int TextFilePrinter::rowAt(double yMm) const {
    // A position between two rows goes to the lower one; the small tolerance keeps rounding errors
    // in sums of line heights from skipping a row.
    const double r = std::ceil(yMm / lineHeightMm() - 1e-6);
    return r < 0 ? 0 : static_cast<int>(r);
}

// The reference holds only until the next call, because growing the vector can move the rows.
TextFilePrinter::Row& TextFilePrinter::row(int index) {
    if (static_cast<int>(rows_.size()) <= index) rows_.resize(static_cast<std::size_t>(index) + 1);
    return rows_[static_cast<std::size_t>(index)];
}

void TextFilePrinter::print(const std::string& text, bool lineEnd) {
    open_ = true;
    Row& r = row(rowAt(y_));
    const auto column = static_cast<std::size_t>(std::lround(x_ / charWidthMm()));
    if (!text.empty()) {
        // Fills the gap with spaces: "xy" at column 4 after "ab" gives "ab  xy". Text already in
        // those columns is overwritten.
        if (r.text.size() < column + text.size()) r.text.resize(column + text.size(), ' ');
        r.text.replace(column, text.size(), text);
    }
    x_ += static_cast<double>(text.size()) * charWidthMm();
    if (lineEnd) {
        x_ = 0;
        y_ += lineHeightMm();
    }
}

void TextFilePrinter::paintPicture(const Bitmap&, double x, double y, double width, double height) {
    open_ = true;
    (void)x;
    const double top = y * unit_, bottom = (y + height) * unit_;
    const int first = rowAt(top);
    row(first).picture = "[IMMAGINE " + millimetres(width * unit_) + " x " + millimetres(height * unit_) + " mm]";
    // At 12 points, a picture 55.3 mm high at the top ends at row 12, so rows 1 to 11 are covered
    // and give no empty lines.
    for (int i = first + 1; i < rowAt(bottom); ++i) row(i).covered = true;
}

void TextFilePrinter::flushPage(const std::string& marker) {
    // Empty rows at the foot of the page, covered ones included, are not written.
    std::size_t last = rows_.size();
    while (last > 0 && rows_[last - 1].text.empty() && rows_[last - 1].picture.empty()) --last;
    std::string out;
    for (std::size_t i = 0; i < last; ++i) {
        const Row& r = rows_[i];
        if (!r.picture.empty()) out += r.picture + "\r\n";
        if (!r.text.empty() || (r.picture.empty() && !r.covered)) out += r.text + "\r\n";
    }
    out += marker + "\r\n";
    rows_.clear();
    x_ = y_ = 0;
    files::append(path_, out);
}

void TextFilePrinter::newPage() {
    open_ = true;
    flushPage("[NUOVA PAGINA]");
}

void TextFilePrinter::endDoc() {
    if (!open_) return;
    // Cleared before writing, so the destructor does not end the same document again if the write
    // throws.
    open_ = false;
    // Each new document starts in twips again; newPage keeps the scale.
    unit_ = kMmPerTwip;
    flushPage("[FINE DOCUMENTO]");
}

PrinterDevice& defaultPrinter(Context& ctx) {
    if (!ctx.printer) ctx.printer = std::make_shared<TextFilePrinter>(files::join(ctx.programDir, "STAMPA.TXT"));
    return *ctx.printer;
}

}  // namespace q2
