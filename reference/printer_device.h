// The default printer as the printer register uses it: a print surface with a current
// position, text output, a picture painted into a rectangle, new pages and the end of the
// printed document. The headless printer renders each page as text lines into a file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/bitmap.h"

namespace q2 {

struct Context;

class PrinterDevice {
public:
    virtual ~PrinterDevice() = default;
    virtual void setFont(const std::string& name, double points) = 0;
    // Prints at the current position; with `lineEnd` the position moves to the start of the
    // next line, else it stays just after the text. The first output begins a document.
    virtual void print(const std::string& text, bool lineEnd) = 0;
    // The height of a text in the current scale.
    virtual double textHeight(const std::string& text) = 0;
    virtual double currentX() const = 0;
    virtual double currentY() const = 0;
    virtual void setCurrentX(double x) = 0;
    virtual void setCurrentY(double y) = 0;
    // From now on positions and sizes are in millimetres (twips before).
    virtual void setScaleMillimetres() = 0;
    virtual void paintPicture(const Bitmap& picture, double x, double y, double width, double height) = 0;
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
};

// Lays each page out in rows of the text height and appends it to a text file when the page
// is done: the rows as printed (empty rows as empty lines), a marker line where a picture
// begins ("[IMMAGINE 60,0 x 55,3 mm]"), "[NUOVA PAGINA]" after a page that a new page ended
// and "[FINE DOCUMENTO]" after the last page of a document. Texts are CP1252, CR LF ended.
class TextFilePrinter : public PrinterDevice {
public:
    explicit TextFilePrinter(std::string path) : path_(std::move(path)) {}
    ~TextFilePrinter() override;

    void setFont(const std::string& name, double points) override;
    void print(const std::string& text, bool lineEnd) override;
    double textHeight(const std::string& text) override;
    double currentX() const override { return x_ / unit_; }
    double currentY() const override { return y_ / unit_; }
    void setCurrentX(double x) override { x_ = x * unit_; }
    void setCurrentY(double y) override { y_ = y * unit_; }
    void setScaleMillimetres() override { unit_ = 1.0; }
    void paintPicture(const Bitmap& picture, double x, double y, double width, double height) override;
    void newPage() override;
    void endDoc() override;

    const std::string& path() const { return path_; }
    bool documentOpen() const { return open_; }

private:
    struct Row {
        std::string text;
        std::string picture;  // marker of a picture that begins on this row
        bool covered = false;  // inside a picture
    };
    double lineHeightMm() const;
    double charWidthMm() const;
    int rowAt(double yMm) const;
    Row& row(int index);
    void flushPage(const std::string& marker);

    std::string path_;
    std::string font_ = "Courier New";
    double points_ = 12;
    double unit_ = 1.0 / 56.6929;  // millimetres per unit: twips until the scale is set
    double x_ = 0, y_ = 0;         // millimetres
    bool open_ = false;
    std::vector<Row> rows_;
};

// The program's default printer, made on first use (headless unless a front end put its
// own into the context): STAMPA.TXT in the program's folder.
PrinterDevice& defaultPrinter(Context& ctx);

}  // namespace q2
