// The system's default printer for the printer register, through QPrinter and QPainter.
// With QUILMERA2_PRINT_TO_PDF=<file> in the environment every document goes to that PDF
// file instead (each document replaces the previous one).
#pragma once

#include <memory>
#include <string>

#include <QFont>

#include "reference/printer_device.h"

class QPainter;
class QPrinter;

namespace q2 {

class QtPrinterDevice : public PrinterDevice {
public:
    static constexpr const char* kPdfVariable = "QUILMERA2_PRINT_TO_PDF";
    // The PDF file named by the environment, or empty for the default printer.
    static std::string pdfPathFromEnvironment();

    explicit QtPrinterDevice(std::string pdfPath = pdfPathFromEnvironment());
    ~QtPrinterDevice() override;

    void setFont(const std::string& name, double points) override;
    void print(const std::string& text, bool lineEnd) override;
    double textHeight(const std::string& text) override;
    double currentX() const override { return x_ / unit(); }
    double currentY() const override { return y_ / unit(); }
    void setCurrentX(double x) override { x_ = x * unit(); }
    void setCurrentY(double y) override { y_ = y * unit(); }
    void setScaleMillimetres() override;
    void paintPicture(const Bitmap& picture, double x, double y, double width, double height) override;
    void newPage() override;
    void endDoc() override;

    bool documentOpen() const { return open_; }
    int pagesPrinted() const { return pages_; }

private:
    // The printer is looked up when it is first needed, not when the program starts.
    QPrinter& printer() const;
    void begin();
    double unit() const;  // device pixels per unit: twips until the scale is set
    double lineHeight() const;  // device pixels

    std::string pdfPath_;
    mutable std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    QFont font_;
    bool millimetres_ = false;
    double x_ = 0, y_ = 0;  // device pixels from the printable area's corner
    bool open_ = false;
    int pages_ = 0;
};

}  // namespace q2
