/*
 * Runs the LINEPRINTER register on narrow paper, 21 characters after a leading blank, and compares
 * the text that ends up in STAMPA.TXT, where the logo, page breaks and document ends appear as
 * bracketed markers. The calls follow the same order as for DEMO: opening, lines, payments,
 * closing. Both registers keep their counters in the same DEMO settings section, so a closure on
 * one resets what the other sees, and one test checks that hand-over. Other tests fix the points
 * where the two differ, such as payments of nothing, change without rounding and the closure
 * number.
 */
#include "reference/lineprinter.h"

#include <memory>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/receipt_preview.h"
#include "reference/demo.h"
#include "reference/printer_device.h"
#include "reference_test_util.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::crlfLines;

Currency eur(double v) { return Currency::fromDouble(v); }

// " " + label + blanks + amount: 21 characters after the leading blank.
std::string line(const std::string& label, const std::string& amount) {
    // The sizes are unsigned, so a label and amount over 21 characters would wrap to a huge count
    // and throw. Exactly 21 gives no blank at all; longer expected lines are written out by hand.
    return " " + label + std::string(21 - label.size() - amount.size(), ' ') + amount;
}

// A grey 24-bit picture of the given size as a .bmp file.
std::string greyBmp(int width, int height) {
    // Rows in a .bmp are padded to a multiple of four bytes. A width of 90 needs 270 bytes, which
    // rounds up to 272, and 83 rows make 22576 bytes of pixels.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    return test::bmpFile(width, height, 24, "", std::string(stride * static_cast<std::size_t>(height), '\x80'));
}

// The marker carries the printed size, which keeps the picture's proportions: a 90 x 83 picture at
// 60 mm wide is 60 * 83 / 90 = 55,3 mm high. Changing the picture in SetUp changes this text.
const std::string kLogo = "[IMMAGINE 60,0 x 55,3 mm]";

// Unlike DEMO, this register is built without a queued answer, since no mode box appears. The logo
// lies in this fixture's own folder, so registers built on a local context print without it.
class LinePrinterTest : public ::testing::Test {
protected:
    test::TestContext t;
    std::unique_ptr<LINEPRINTER> lp;

    void SetUp() override {
        t.tmp.write("prog/logo.bmp", greyBmp(90, 83));
        lp = std::make_unique<LINEPRINTER>(t.ctx);
    }
    std::string printed() const {
        return t.tmp.exists("prog/STAMPA.TXT") ? t.tmp.read("prog/STAMPA.TXT") : std::string();
    }
    std::string stored(const std::string& key) {
        return t.settings.getSetting(kExecutableApp, "DEMO", key, "<none>");
    }
    void store(const std::string& key, const std::string& value) {
        t.settings.saveSetting(kExecutableApp, "DEMO", key, value);
    }
    void open(std::int32_t number = 0) { lp->InviaAperturaScontrino(number); }
    void sale(double price) { lp->InviaRiga(1, eur(price), 1, "", {}, 0); }
    void pay(double amount, const std::string& type, std::int16_t number = 0) {
        Currency a = eur(amount);
        lp->InviaTotale(a, type, number);
    }
};

// The cash counter holds what stays in the drawer, 20 less 10 of change. The closure number prints
// as 0001 although it is not stored, and this register does not write it. The on-screen form stays
// hidden.
TEST_F(LinePrinterTest, OneLineReceiptWithChange) {
    open();
    sale(10);
    pay(20, "C");
    EXPECT_EQ(lp->InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(printed(), crlfLines({kLogo, "", line("n. 1 X ", "10,00"), " ", " ", line("TOTALE", "10,00"), " ",
                                    line("CONTANTE", "20,00"), line("RESTO", "10,00"), " ",
                                    " 14/12/2026  0001-0001", "[FINE DOCUMENTO]"}));
    EXPECT_EQ(stored("CONTANTE"), "10");
    EXPECT_EQ(stored("REPARTO1"), "10");
    EXPECT_EQ(stored("NUMEROSCONTRINO"), "1");
    EXPECT_EQ(stored("NUMEROCHIUSURA"), "<none>");
    EXPECT_EQ(t.tmp.read("exchange/LASTSCO1.txt"), "00010001\r\n");
    EXPECT_FALSE(frmScontrinoDemo(t.ctx).visible());
}

TEST_F(LinePrinterTest, ReceiptWithoutPaymentsIsPaidInCashAtTheClosing) {
    open();
    lp->InviaRiga(2, eur(3.5), 4, "CAFFE", {}, 0);
    lp->InviaSubtotale(eur(1), 0);
    // The non-fiscal closing still pays the open 6,00 in cash, and its argument 99 does not become
    // the receipt number. The discount of 1 also comes off department 4, from 7 to 6.
    lp->InviaChiusuraScontrinoNF(99);
    EXPECT_EQ(printed(), crlfLines({kLogo, "", line("n. 2 X ", "3,50"), "  CAFFE", " ", " ", line("SUBTOTALE", "7,00"),
                                    line("Sconto ", "-1,00"), line("TOTALE", "6,00"), " ", line("CONTANTE", "6,00"),
                                    " ", " 14/12/2026  0001-0001", "[FINE DOCUMENTO]"}));
    EXPECT_EQ(stored("CONTANTE"), "6");
    EXPECT_EQ(stored("REPARTO4"), "6");
}

TEST_F(LinePrinterTest, ChangeGrowsWhileThePaymentsComeIn) {
    open();
    sale(10);
    // The cheque of 15 on a bill of 10 gives 5 in change, and the further 3 in cash raises it to
    // 8. All the change leaves the cash counter, whichever tender caused it: 3 - 8 = -5, while
    // ASSEGNI keeps the full 15.
    pay(15, "A");
    pay(3, "C");
    EXPECT_EQ(lp->resto(), eur(8));
    lp->InviaChiusuraScontrino(0);
    EXPECT_NE(printed().find(line("RESTO", "8,00") + "\r\n"), std::string::npos);
    EXPECT_EQ(stored("ASSEGNI"), "15");
    EXPECT_EQ(stored("CONTANTE"), "-5");
}

// Zero and negative amounts both mean whatever is still due, so the card is booked with 12. The
// total is then down to zero, and the closing finds nothing left to take in cash.
TEST_F(LinePrinterTest, APaymentOfNothingPaysTheRest) {
    for (double amount : {0.0, -4.0}) {
        test::TestContext local;
        LINEPRINTER p(local.ctx);
        std::int32_t n = 0;
        p.InviaAperturaScontrino(n);
        p.InviaRiga(1, eur(12), 1, "", {}, 0);
        Currency a = eur(amount);
        std::int16_t none = 0;
        p.InviaTotale(a, "B", none);
        EXPECT_EQ(p.totaleDocumento(), Currency{});
        p.InviaChiusuraScontrino(0);
        EXPECT_EQ(local.settings.getSetting(kExecutableApp, "DEMO", "BANCOMAT", ""), "12") << amount;
        EXPECT_EQ(local.settings.getSetting(kExecutableApp, "DEMO", "CONTANTE", ""), "0") << amount;
    }
}

TEST_F(LinePrinterTest, TendersAreBookedAsTheTestRegisterBooksThem) {
    // Labels that overflow the 21 characters get one blank before the amount: "NON PAGATO SERVIZI"
    // and "10,00" make 23. The number given with "CS" is ignored, and for "TR" it divides the
    // amount, so 10 over 3 prints as 3,33.
    struct Case {
        const char* type;
        std::int16_t number;
        std::string printed;
        const char* key;
    } cases[] = {
        {"CM", 0, line("NON PAGATO MERCI", "10,00"), "NONPAGATOMERCE"},  // exactly 21
        {"CS", 2, " NON PAGATO SERVIZI 10,00", "NONPAGATOSERVIZI"},
        {"CF", 0, " NON PAGATO FATTURE 10,00", "NONPAGATOFATTURE"},
        {"SN", 0, line("NON PAGATO SSN", "10,00"), "NONPAGATOSSN"},
        {"TR", 0, " TICKET RESTAURANT 10,00", "NONPAGATOTICKET"},
        {"TR", 3, " TICKET 3 x 3,33 10,00", "NONPAGATOTICKET"},
        {"R", 0, line("CARTE.CRED.", "10,00"), "CARTECREDITO"},
        {"N", 0, line("CREDITO", "10,00"), "CREDITO"},
        {"", 3, line("TOTALE 3", "10,00"), "TOTALE3"},
        {"", 57, line("TOTALE 57", "10,00"), "TOTALE57"},
        {"X", 0, line("CONTANTE", "10,00"), "CONTANTE"},
    };
    for (const Case& c : cases) {
        test::TestContext local;
        LINEPRINTER p(local.ctx);
        std::int32_t n = 0;
        p.InviaAperturaScontrino(n);
        p.InviaRiga(1, eur(10), 1, "", {}, 0);
        Currency a = eur(10);
        std::int16_t number = c.number;
        p.InviaTotale(a, c.type, number);
        p.InviaChiusuraScontrino(0);
        const std::string text = local.tmp.read("prog/STAMPA.TXT");
        // The search includes the line breaks on both sides, so the whole line must match and not
        // just a part of it.
        EXPECT_NE(text.find("\r\n" + c.printed + "\r\n"), std::string::npos) << c.type << c.number << "\n" << text;
        EXPECT_EQ(local.settings.getSetting(kExecutableApp, "DEMO", c.key, ""), "10") << c.type;
    }
    // A number no tender can have still fails the payment.
    open();
    Currency a = eur(1);
    std::int16_t bad = 100;
    EXPECT_THROW(lp->InviaTotale(a, "", bad), RunError);
}

TEST_F(LinePrinterTest, ASubtotalAdjustmentOfAnEmptyDocumentMovesOnlyTheTotal) {
    open();
    // There are no departments to share the discount, so the total alone goes to -2.
    EXPECT_EQ(lp->InviaSubtotale(eur(2), 0), 0);
    EXPECT_EQ(lp->totaleDocumento(), eur(-2));
}

TEST_F(LinePrinterTest, ReceiptNumbers) {
    // A number given at the opening is the last one used, so 57 prints as 0058. A number given at
    // the fiscal closing is taken as it stands, so 57 prints as 0057. The exchange file must carry
    // the same number as the paper.
    struct Case {
        std::int32_t opening, closing;
        bool nonFiscal;
        const char* number;
    } cases[] = {{57, 0, false, "0058"}, {0, 57, false, "0057"}, {57, 0, true, "0058"}};
    for (const Case& c : cases) {
        test::TestContext local;
        LINEPRINTER p(local.ctx);
        std::int32_t n = c.opening;
        if (c.nonFiscal)
            p.InviaAperturaScontrinoNF(n);
        else
            p.InviaAperturaScontrino(n);
        p.InviaRiga(1, eur(1), 1, "", {}, 0);
        if (c.nonFiscal)
            p.InviaChiusuraScontrinoNF(c.closing);
        else
            p.InviaChiusuraScontrino(c.closing);
        EXPECT_NE(local.tmp.read("prog/STAMPA.TXT").find(std::string(" 14/12/2026  0001-") + c.number + "\r\n"),
                  std::string::npos)
            << c.opening << " " << c.closing;
        EXPECT_EQ(local.tmp.read("exchange/LASTSCO1.txt"), std::string("0001") + c.number + "\r\n");
    }
}

TEST_F(LinePrinterTest, MfModeDateLine) {
    // The mode is changed after the construction and still takes effect, so it is looked up while
    // the document is made. Here the number prints as #12 and the query answers 12 without leading
    // zeros, where DEMO would pad it to four digits.
    t.ctx.fModoRT = false;
    store("NUMEROSCONTRINO", "11");
    open();
    sale(1);
    lp->InviaChiusuraScontrino(0);
    EXPECT_NE(printed().find("\r\n 14/12/2026        #12\r\n[FINE DOCUMENTO]"), std::string::npos);
    EXPECT_FALSE(t.tmp.exists("exchange/LASTSCO1.txt"));
    EXPECT_EQ(lp->Query("LASTSCO"), "NUM: 12\r\nTOT: ERR NOT_SUPPORTED");
}

TEST_F(LinePrinterTest, AMissingLogoPrintsWithoutItAndIsLoggedOnce) {
    // The file is spoiled after SetUp built the register, which works because the picture is read
    // at printing time. The document keeps its blank first line, and the numbering goes on to
    // 0002.
    t.tmp.write("prog/logo.bmp", "not a picture");
    for (int i = 0; i < 2; ++i) {
        open();
        sale(1);
        lp->InviaChiusuraScontrino(0);
    }
    const std::string one = crlfLines({"", line("n. 1 X ", "1,00"), " ", " ", line("TOTALE", "1,00"), " ",
                                       line("CONTANTE", "1,00"), " "});
    EXPECT_EQ(printed(), one + crlfLines({" 14/12/2026  0001-0001", "[FINE DOCUMENTO]"}) + one +
                             crlfLines({" 14/12/2026  0001-0002", "[FINE DOCUMENTO]"}));
    const std::string log = t.logText();
    const std::size_t first = log.find("Stampa senza logo: ");
    ASSERT_NE(first, std::string::npos);
    // Two receipts run through the same register, so a warning for each document would show up as
    // a second match.
    EXPECT_EQ(log.find("Stampa senza logo: ", first + 1), std::string::npos);
    EXPECT_NE(log.find("logo.bmp"), std::string::npos);
}

TEST_F(LinePrinterTest, ClearDisplayMovesTheRestToANewPage) {
    open();
    sale(1);
    // Clearing in the middle of a document ends the page and not the document: the sale stays on
    // the first page, the total and the payment go on the next one, and no second logo is printed.
    EXPECT_EQ(lp->ClearDisplay(), 0);
    pay(1, "C");
    lp->InviaChiusuraScontrino(0);
    EXPECT_EQ(printed(), crlfLines({kLogo, "", line("n. 1 X ", "1,00"), " ", " ", "[NUOVA PAGINA]",
                                    line("TOTALE", "1,00"), " ", line("CONTANTE", "1,00"), " ",
                                    " 14/12/2026  0001-0001", "[FINE DOCUMENTO]"}));
}

// The journal adds up 100,50 + 1.234,50 = 1.335,00. The totals report adds 50 + 30 + 7 = 87,00 and
// leaves out the unpaid amount. The closure resets these counters and the receipt number but keeps
// NONPAGATOSSN, and the closure number stays at 5, where DEMO would raise it.
TEST_F(LinePrinterTest, ReportsPrintTheSharedCounters) {
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"REPARTO1", "100,5"}, {"REPARTO10", "1234,5"}, {"TOTALE2", "30"}, {"CONTANTE", "50"},
             {"CREDITO", "7"}, {"NONPAGATOSSN", "3"}, {"NUMEROSCONTRINO", "12"}, {"NUMEROCHIUSURA", "5"}})
        store(key, value);
    const std::string rule = " " + std::string(21, '-');
    EXPECT_EQ(lp->InviaGiornaleIVA(), 0);
    EXPECT_EQ(lp->InviaRapportoTotali(), 0);
    EXPECT_EQ(lp->InviaChiusuraFiscale(), 0);
    EXPECT_EQ(printed(),
              crlfLines({kLogo, "", "     GIORNALE IVA", " ", rule, line("REPARTO 1", "100,50"),
                         line("REPARTO 10", "1.234,50"), rule, line("TOTALE ", "1.335,00"), "[FINE DOCUMENTO]",
                         kLogo, "", "    RAPPORTO TOTALI", " ", rule, line("CONTANTE", "50,00"),
                         line("TOTALE 2", "30,00"), line("CREDITO", "7,00"), rule, line("TOTALE ", "87,00"),
                         "[FINE DOCUMENTO]", kLogo, "", "   CHIUSURA FISCALE", " ", rule,
                         line("REPARTO 1", "100,50"), line("REPARTO 10", "1.234,50"), rule,
                         line("TOTALE ", "1.335,00"), rule, "  Effettuati Azzeram.", rule, "[FINE DOCUMENTO]"}));
    for (const char* key : {"REPARTO1", "REPARTO10", "TOTALE2", "CONTANTE", "CREDITO", "NUMEROSCONTRINO"})
        EXPECT_EQ(stored(key), "0") << key;
    EXPECT_EQ(stored("NONPAGATOSSN"), "3");
    EXPECT_EQ(stored("NUMEROCHIUSURA"), "5");

    // The on-screen register goes on from the reset counters with its own closure number.
    t.ui.expect("", IDOK, "demo.mode");
    // This register reads the counters the printer has just reset, so its first receipt is 0001
    // under closure 5, and the exchange line becomes 00050001.
    DEMO demo(t.ctx);
    std::int32_t n = 0;
    demo.InviaAperturaScontrino(n);
    demo.InviaChiusuraScontrino(0);
    EXPECT_EQ(demo.Query("LASTSCO"), "NUM: 0001\r\nTOT: ERR NOT_SUPPORTED");
    EXPECT_EQ(t.tmp.read("exchange/LASTSCO1.txt"), "00050001\r\n");
}

TEST_F(LinePrinterTest, DisplayAndTheAnswersOfARegisterWithoutMemory) {
    t.ui.expect("Display operatore:\r\nUNO\r\nDUE", IDOK, "lineprinter.display");
    EXPECT_EQ(lp->Display("UNO", "DUE", 1), 0);
    // A selector of 7 still opens a box, with empty text, so an answer has to be queued for it.
    t.ui.expect("", IDOK, "lineprinter.display");
    EXPECT_EQ(lp->Display("UNO", "DUE", 7), 0);
    EXPECT_EQ(t.ui.shown.back().text, "");
    EXPECT_TRUE(t.ui.allAnswered());

    EXPECT_EQ(lp->InviaAperturaCassetto(), 0);
    EXPECT_EQ(lp->InviaIntestazione({"X"}), 0);
    // The header lines are accepted with 0 but not stored, whereas DEMO keeps them under
    // Intestazione.
    EXPECT_EQ(t.settings.getSetting(kExecutableApp, "Intestazione", "Riga1", "<none>"), "<none>");
    EXPECT_EQ(lp->StampaDGFE(1, {}, {}, 1, 2), 300);
    // GetSerialNo gives an empty string while the MAT query gives the default serial number, so
    // the two are not interchangeable here.
    EXPECT_EQ(lp->GetSerialNo(), "");
    EXPECT_EQ(lp->Query("MAT"), "25IAT123456");
    EXPECT_EQ(lp->Query("LASTSCO"), "NUM: 0\r\nTOT: ERR NOT_SUPPORTED");
    EXPECT_EQ(lp->Query("Mat"), "Mat: ERR NOT_SUPPORTED");
    EXPECT_EQ(lp->GetOrdineTotali(), (std::vector<std::string>{"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR",
                                                               "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_STREQ(lp->caps().className, "LINEPRINTER");
    EXPECT_FALSE(lp->caps().annullaDocumento);
    EXPECT_FALSE(lp->caps().inviaAperturaPraticaReso);
    EXPECT_EQ(printed(), "");
}

TEST_F(LinePrinterTest, SerialNumberFromItsOwnSection) {
    t.tmp.write("prog/QUILMERA2.INI", "[999]\r\nMATRICOLADEMO=99ABC000042\r\n");
    // A second register is built because the one from SetUp was created before the INI file
    // existed. The serial number comes from section [999], while DEMO reads the same key from [0].
    LINEPRINTER p(t.ctx);
    EXPECT_EQ(p.Query("MAT"), "99ABC000042");
    EXPECT_EQ(p.matricola(), "99ABC000042");
}

TEST_F(LinePrinterTest, TextLines) {
    open();
    // The cut to 21 characters comes before the trim, so the three leading blanks cost three
    // characters and 18 are printed. The tax code line fills the width exactly: 5 characters of
    // label plus 16.
    lp->InviaTesto("   TESTO LIBERO DI PROVA LUNGO");
    lp->InviaCodiceFiscale("RSSMRA80A01H501U");
    lp->InviaChiusuraScontrino(0);
    EXPECT_NE(printed().find("\r\n TESTO LIBERO DI PR\r\n C.F. RSSMRA80A01H501U\r\n"), std::string::npos);
}

}  // namespace
}  // namespace q2
