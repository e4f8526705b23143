// The windows and the printer of the reference registers and the facade on the desktop:
// the receipt preview, the printer register's default printer (to PDF), the closure wait
// window.
#include <cstdlib>
#include <string>

#include <QLabel>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>

#include <gtest/gtest.h>

#include "app/qt_preview.h"
#include "app/qt_printer.h"
#include "app/qt_wait_window.h"
#include "core/bitmap.h"
#include "core/context.h"
#include "core/receipt_preview.h"
#include "facade/wait_window.h"
#include "reference/lineprinter.h"
#include "support/test_context.h"
#include "ui/qt_test_app.h"

namespace q2 {
namespace {

using test::qtApp;

// Values copied out of Qt's text objects so that a test can compare them after the iterator has
// moved on. The size is kept in pixels, and QFont::pixelSize answers -1 for a font whose size was
// set in points, so the checks below also require fonts set in pixels.
struct Fragment {
    QString text;
    bool bold;
    int pixels;
    bool fixedPitch;
    bool image;
};

// The fragments of one line of the box.
std::vector<Fragment> fragmentsOf(const QTextBlock& block) {
    std::vector<Fragment> out;
    // Qt starts a new fragment where the character format changes: a line in one format gives one
    // entry, an empty line gives none.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat format = f.charFormat();
        const QFont font = format.font();
        out.push_back({f.text(), font.bold(), font.pixelSize(), font.fixedPitch(), format.isImageFormat()});
    }
    return out;
}

TEST(QtPreview, ShowsTheDocumentLinesWithLogoFontsAndBold) {
    qtApp();
    test::TestContext t;
    // The window reference is taken before the screen is moved into the preview. Moving the
    // unique_ptr hands over the pointer and leaves the object where it is, so the reference stays
    // good as long as the preview keeps the screen.
    auto screen = std::make_unique<QtPreviewScreen>();
    QtPreviewWindow& window = screen->window();
    ReceiptPreview preview(t.ctx, std::move(screen));
    t.ctx.fModoRT = true;

    EXPECT_FALSE(window.isVisible());
    preview.StampaIntestazione(0);
    preview.StampaRiga("n. 1 X                    2,50", false);
    preview.StampaRiga("  ------ NON FISCALE ------", true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Visualizzazione scontrino");
    // At 96 dots per inch a pixel is 1440 / 96 = 15 twips, so 5565 / 15 = 371 and 7035 / 15 = 469.
    EXPECT_EQ(window.size(), QSize(371, 469));  // 5565 x 7035 twips

    const QTextDocument& doc = *window.box().document();
    // Plain text puts one newline between blocks, so an index in this list is also the block
    // number used further down.
    const QStringList lines = window.box().toPlainText().split('\n');
    const QString logo(QChar::ObjectReplacementCharacter);
    // Each row printed above comes back with one more blank in front. The last, empty entry is the
    // line where the caret stands after the final line end.
    EXPECT_EQ(lines, QStringList({QString(13, ' ') + logo, QString(20, ' ') + "Quenk SRL",
                                  QString(18, ' ') + "Demo Quilmera2", "", " FAC-SIMILE DOC. DI VENDITA", "",
                                  " n. 1 X                    2,50", "   ------ NON FISCALE ------", ""}));

    // The logo at its own size after 13 blanks; the header at 9 points, the rest at 12, all
    // in a fixed-pitch font; only the line printed bold is bold.
    const auto first = fragmentsOf(doc.findBlockByNumber(0));
    // The 13 blanks and the image have different formats, hence two fragments with the image
    // second.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(first[1].image);
    // Fragment keeps only the fact that there is an image, so the block is walked again for the
    // format that carries its size.
    QTextImageFormat image;
    for (auto it = doc.findBlockByNumber(0).begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat()) image = it.fragment().charFormat().toImageFormat();
    EXPECT_EQ(image.width(), 90);
    EXPECT_EQ(image.height(), 83);
    // At 96 dots per inch 9 points are 9 * 96 / 72 = 12 pixels and 12 points are 16. Blocks 3 and
    // 5 are empty lines without fragments, so they have no row here.
    struct Expected {
        int block;
        int pixels;
        bool bold;
    } expected[] = {{1, 12, false}, {2, 12, false}, {4, 16, false}, {6, 16, false}, {7, 16, true}};
    for (const Expected& e : expected) {
        const auto fragments = fragmentsOf(doc.findBlockByNumber(e.block));
        // This has to stop the test, because the checks after it read fragments[0].
        ASSERT_EQ(fragments.size(), 1u) << e.block;
        EXPECT_EQ(fragments[0].pixels, e.pixels) << e.block;
        EXPECT_EQ(fragments[0].bold, e.bold) << e.block;
        EXPECT_TRUE(fragments[0].fixedPitch) << e.block;
    }

    preview.Hide();
    EXPECT_FALSE(window.isVisible());
    // A header printed after hiding starts the box afresh: the nine lines of the first receipt are
    // gone.
    preview.StampaIntestazione(3);
    EXPECT_EQ(window.box().toPlainText().split('\n').size(), 4);  // logo line, two header lines, caret line
}

TEST(QtPrinter, PrintsTheDocumentsOfThePrinterRegisterIntoAPdf) {
    qtApp();
    test::TestContext t;
    const std::string pdf = t.tmp.file("stampa.pdf");
    // The variable is set only while the device is being constructed, so the constructor is where
    // the path has to be read. Unsetting it at once keeps devices made later in this process from
    // picking up the same file.
    setenv(QtPrinterDevice::kPdfVariable, pdf.c_str(), 1);
    auto device = std::make_shared<QtPrinterDevice>();
    unsetenv(QtPrinterDevice::kPdfVariable);
    // The register prints through the context while the test keeps its own pointer to the same
    // device, to ask for its state afterwards.
    t.ctx.printer = device;

    // Positions are in twips until the scale becomes millimetres, and a line end moves one
    // text height down.
    device->setFont("Courier New", 12);
    device->print("", true);
    const double twips = device->textHeight("A");
    EXPECT_NEAR(device->currentY(), twips, 1e-6);
    // 12 points are 240 twips, and 240 * 1.13 = 271.2; the tolerance of 40 leaves room for the
    // fonts of the machine.
    EXPECT_NEAR(twips, 12 * 20 * 1.13, 40);  // about one line of 12 points
    device->setScaleMillimetres();
    // A millimetre is 1440 / 25.4 = 56.6929 twips, so a height of 271.2 twips would read about
    // 4.78.
    EXPECT_NEAR(device->textHeight("A"), twips / 56.6929, 0.01);
    // The document opened by the lines above is closed here; otherwise the documentOpen check
    // after InviaAperturaScontrino would pass on the leftover one.
    device->endDoc();

    LINEPRINTER register999(t.ctx);
    std::int32_t numero = 0;
    ASSERT_EQ(register999.InviaAperturaScontrino(numero), 0);
    EXPECT_TRUE(device->documentOpen());
    register999.InviaRiga(1, Currency::fromDouble(10), 1, "ACQUA", {}, 0);
    register999.ClearDisplay();  // the rest goes on a second page
    Currency pagato = Currency::fromDouble(20);
    std::int16_t nessuno = 0;
    register999.InviaTotale(pagato, "C", nessuno);
    register999.InviaChiusuraScontrino(0);
    EXPECT_FALSE(device->documentOpen());
    EXPECT_EQ(device->pagesPrinted(), 2);

    // The file is looked at only after the receipt's closure has ended the document, since a PDF
    // is complete only then.
    ASSERT_TRUE(t.tmp.exists("stampa.pdf"));
    const std::string bytes = t.tmp.read("stampa.pdf");
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_GT(bytes.size(), 1000u);
}

TEST(QtPrinter, WithoutADefaultPrinterTheDocumentFailsWithPrinterError) {
    qtApp();
    // With a default printer installed the print below would reach real paper, so the test steps
    // aside.
    if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a default printer is installed: nothing goes to it";
    QtPrinterDevice device("");
    try {
        device.print("x", true);
        // Reached only when print does not throw; without it a silent success would pass the test.
        ADD_FAILURE() << "printed without a printer";
    } catch (const RunError& err) {
        EXPECT_EQ(err.number(), 482);
        EXPECT_FALSE(device.documentOpen());
    }
}

TEST(QtWaitWindow, ShowsTheClosureTextsAndHides) {
    qtApp();
    QtWaitWindow window;
    window.show(chiusuraFiscaleTexts());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Quilmera2");
    // At 15 twips a pixel, 5475 / 15 = 365 and 3555 / 15 = 237.
    EXPECT_EQ(window.size(), QSize(365, 237));  // 5475 x 3555 twips
    EXPECT_EQ(window.label(1)->text(), "CHIUSURA FISCALE IN CORSO");
    EXPECT_EQ(window.label(2)->text(),
              "Con i nuovi Registratori Telematici l'operazione potrebbe richiedere molti minuti");
    EXPECT_EQ(window.label(3)->text(),
              "Non effettuare operazioni sul registratore di cassa, non chiudere Quilmera2");
    EXPECT_EQ(window.label(3)->palette().color(QPalette::WindowText), QColor(0xc0, 0, 0));
    EXPECT_TRUE(window.label(1)->font().bold());
    EXPECT_FALSE(window.label(2)->font().bold());

    // The hide call goes through the WaitWindow interface, and it must take the Qt window off the
    // screen as well.
    WaitWindow& asFacadeSeesIt = window;
    asFacadeSeesIt.hide();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace q2
