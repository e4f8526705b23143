// The command language byte for byte: formats, command lines and the frame of each kind.
#include <gtest/gtest.h>

#include "drivers/ditron_command/protocol.h"

namespace q2::ditroncmd {
namespace {

Currency money(double v) { return Currency::fromDouble(v); }

// Prices and percentages have two decimals and a point, and half a cent rounds up: 0.005 gives
// "0.01". ImportoCompatto instead drops trailing zeros and the zero before the point, so 0.5 is
// ".5", yet a zero amount still prints "0".
TEST(DitronProtocol, NumberFormats) {
    EXPECT_EQ(PriceToStr(money(2.5)), "2.50");
    EXPECT_EQ(PriceToStr(money(1234)), "1234.00");
    EXPECT_EQ(PriceToStr(money(-0.5)), "-0.50");
    EXPECT_EQ(PriceToStr(money(0.005)), "0.01");
    EXPECT_EQ(QtaToStr(2), "2");
    EXPECT_EQ(QtaToStr(1.5f), "1.5");
    EXPECT_EQ(QtaToStr(0.25f), "0.25");
    EXPECT_EQ(PercToStr(12.5f), "12.50");
    EXPECT_EQ(ImportoCompatto(money(12.5)), "12.5");
    EXPECT_EQ(ImportoCompatto(money(1234.56)), "1234.56");
    EXPECT_EQ(ImportoCompatto(money(10)), "10");
    EXPECT_EQ(ImportoCompatto(money(0.5)), ".5");
    EXPECT_EQ(ImportoCompatto(money(0)), "0");
    EXPECT_EQ(QuattroCifre(12), "0012");
    // The doubled apostrophe lets the text stand between apostrophes in a command without closing
    // the value.
    EXPECT_EQ(RaddoppiaApici("L'ARTE"), "L''ARTE");
    // A lone CR or a lone LF is enough to refuse a text, since a line break would split one
    // command into two.
    EXPECT_FALSE(rigaSingola("A\rB"));
    EXPECT_FALSE(rigaSingola("A\nB"));
    EXPECT_EQ(senzaRitorni("0012 0034\r\n"), "0012 0034");
}

// Dates and the archive stamp are fixed-width digits: a part that does not fit gives nothing,
// never a wider field that moves the ones after it.
TEST(DitronProtocol, DatesAndStampsFitTheirDigitsOrGiveNothing) {
    // The short date is day, month and the last two digits of the year, so the century is lost:
    // 1999 ends in "99".
    EXPECT_EQ(DataBreve(DateTime{2024, 3, 1}), "010324");
    EXPECT_EQ(DataBreve(DateTime{1999, 12, 31}), "311299");
    EXPECT_EQ(TimbroArchivio(DateTime{2024, 3, 5, 9, 7, 2}), "20240305090702");
    // These dates would need a third digit or a minus sign. Both formats refuse them, so the
    // caller has to handle an empty result.
    const DateTime fuoriCampo[] = {{2024, 3, 100}, {2024, 100, 1}, {2024, 3, -1}, {-2024, 3, 1}};
    for (const DateTime& d : fuoriCampo) {
        SCOPED_TRACE(std::to_string(d.year) + "/" + std::to_string(d.month) + "/" + std::to_string(d.day));
        EXPECT_EQ(DataBreve(d), std::nullopt);
        EXPECT_EQ(TimbroArchivio(d), std::nullopt);
    }
    EXPECT_EQ(TimbroArchivio(DateTime{10000, 1, 1}), std::nullopt);
    // The hour is 120 here, three digits where the stamp has room for two.
    EXPECT_EQ(TimbroArchivio(DateTime{2024, 1, 1, 24 * 5, 0, 0}), std::nullopt);
}

TEST(DitronProtocol, SaleRowsAndDiscounts) {
    // A quantity of 1 is left out, but 0 is written. A negative one prints without its sign and
    // adds the word reso at the end, so -2 becomes "qty=2" with "reso".
    EXPECT_EQ(RigaVendita(1, money(2.5), 1, "ACQUA"), "vend rep= 1, pre=2.50, des='ACQUA'\r\n");
    EXPECT_EQ(RigaVendita(1, money(2.5), 0, ""), "vend rep= 1, pre=2.50, qty=0\r\n");
    EXPECT_EQ(RigaVendita(3, money(1), -2, "X"), "vend rep= 3, pre=1.00, qty=2, des='X', reso\r\n");
    // The sign picks the command: a positive amount is a discount, a negative one a surcharge
    // entered with the TSPIU key, and zero gives no line at all. Percentages follow the same sign
    // rule with perca and percb.
    EXPECT_EQ(ScontoValoreRiga(money(1)), "Sconto val=1.00\r\n");
    EXPECT_EQ(ScontoValoreRiga(money(-1)), "inp num = 1.00, term = TSPIU\r\n");
    EXPECT_EQ(ScontoValoreRiga(money(0)), "");
    EXPECT_EQ(ScontoPercentualeRiga(10, false), "perca aliq=10.00\r\n");
    EXPECT_EQ(ScontoPercentualeRiga(-5, false), "percb aliq=5.00\r\n");
    EXPECT_EQ(ScontoPercentualeRiga(10, true), "perca aliq=10.00, descr='Sconto 10.00%'\r\n");
    EXPECT_EQ(ScontoPercentualeRiga(-5, true), "percb aliq=5.00, descr='Magg. 5.00%'\r\n");
    // An amount other than zero wins over the percentage, so the 10 is ignored here. A surcharge
    // by amount needs SUBT on a line of its own before it, while the other forms carry SUBT at the
    // end of their line.
    EXPECT_EQ(RigaSubtotale(money(1), 10), "Sconto val=1.00,SUBT\r\n");
    EXPECT_EQ(RigaSubtotale(money(-2), 0), "SUBT\r\ninp num=2.00, term=TSPIU\r\n");
    EXPECT_EQ(RigaSubtotale(money(0), 10), "perca aliq=10.00, descr='Sconto 10.00%',SUBT\r\n");
    EXPECT_EQ(RigaSubtotale(money(0), -10), "percb aliq=10.00, descr='Maggioraz. 10.00%',SUBT\r\n");
    EXPECT_EQ(RigaSubtotale(money(0), 0), "SUBT\r\n");
}

TEST(DitronProtocol, PaymentLinesOfTheCommandFile) {
    TenderNumbers tot;
    tot.TotContante = 1;
    // Type "C" prints a blank after "T=" and leaves out IMP when the amount is 0. Lower-case "c"
    // gives the same line as the unknown "XX", so the type is matched with its case. Number 2
    // carries the amount only when full is false, but number 30 carries it even when full is true.
    struct Case { double amount; const char* type; std::int16_t num; bool full; const char* line; } cases[] = {
        {10, "C", 0, true, "CHIUS T= 1,IMP=10.00\r\n"},  {0, "C", 0, true, "CHIUS T= 1\r\n"},
        {5, "TR", 0, true, "CHIUS T=14,IMP=5.00\r\n"},   {5, "XX", 0, true, "CHIUS T=1,IMP=5.00\r\n"},
        {5, "", 2, true, "CHIUS T=2\r\n"},               {5, "", 2, false, "CHIUS T=2,IMP=5.00\r\n"},
        {5, "", 30, true, "CHIUS T=30,IMP=5.00\r\n"},    {5, "c", 0, true, "CHIUS T=1,IMP=5.00\r\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(RigaPagamento(money(c.amount), c.type, c.num, tot, c.full), c.line) << c.type << c.num;
}

TEST(DitronProtocol, PaymentLinesOfTheWebServiceAndStream) {
    TenderNumbers tot;
    tot.TotContante = 1;
    // Here number 7 falls back to tender 1 with its amount, while number 2 is kept and closes
    // without one. The blank after "t=" appears only for type "C".
    struct Case { double amount; const char* type; std::int16_t num; const char* line; } cases[] = {
        {12.5, "C", 0, "chius t= 1,imp=12.50\r\n"}, {12.5, "N", 0, "chius t=2\r\n"},
        {3, "CM", 0, "chius t=1,imp=3.00\r\n"},     {3, "", 7, "chius t=1,imp=3.00\r\n"},
        {3, "", 2, "chius t=2\r\n"},                {0, "A", 0, "chius t=3\r\n"},
    };
    for (auto& c : cases) EXPECT_EQ(RigaPagamentoMinuscola(money(c.amount), c.type, c.num, tot), c.line);
    // With no cash tender number set, type "C" still closes on tender 1, and the blank after "t="
    // goes.
    tot.TotContante = 0;
    EXPECT_EQ(RigaPagamentoMinuscola(money(12.5), "C", 0, tot), "chius t=1,imp=12.50\r\n");
}

// The last argument picks the side: 1 fills the OPE fields, 2 the CLI fields, and 3 is checked
// here with empty texts. The blanks around commas and equals signs differ from form to form and
// are part of the expected bytes.
TEST(DitronProtocol, DisplayAndBarcodeLines) {
    EXPECT_EQ(RigaDisplay("A", "B", 1), "VIS OPE1='A', OPE2='B', CLI1='', CLI2=''");
    EXPECT_EQ(RigaDisplay("", "", 3), "VIS OPE1='', OPE2='', CLI1= '', CLI2=''");
    EXPECT_EQ(RigaDisplay("A", "B", 2), "VIS OPE1='',OPE2='', CLI1= 'A', CLI2='B'");
    // An empty command means that the code cannot be printed with these settings: UPCA gives one
    // only when the second argument is true, and QR gives none even then.
    EXPECT_EQ(ComandoBarcode("EAN13", false, 1), "barcode=1");
    EXPECT_EQ(ComandoBarcode("UPCA", false, 1), "");
    EXPECT_EQ(ComandoBarcode("UPCA", true, 2), "barcode=134, ALLINEAMENTO=1, SCALA=2");
    EXPECT_EQ(ComandoBarcode("QR", true, 1), "");
    // The prefix passed in already opens the apostrophe, and RigaBarcode closes it after the code.
    EXPECT_EQ(RigaBarcode("alleg riga='", "123", "barcode=1", false), "alleg riga='123', barcode=1, NASCONDITESTO=1\r\n");
}

// One record is changed step by step, so fields that are not reset carry over to the next kind.
// The closing lines come after the sale rows, and the attachment follows the closing of the
// receipt.
TEST(DitronProtocol, FramesByKind) {
    FileComandiDitron r;
    r.Stato = Tipo::Scontrino;
    r.CodFiscale = "O'NEIL";
    r.Comandi = "vend rep= 1, pre=1.00\r\n";
    r.Allegato = "alleg riga='x'\r\n";
    r.RigheChiusura = "CHIUS T= 1\r\n";
    EXPECT_EQ(ComponiTesto(r, false),
              "CLEAR\r\nCHIAVE REG\r\ninp term = TSAPRITRA\r\nINP TERM=TSCODFIS\r\nINP ALFA='O''NEIL', TERM=49\r\n"
              "vend rep= 1, pre=1.00\r\nalleg ON\r\nCHIUS T= 1\r\ninp term = TSCHIUTRA\r\nalleg riga='x'\r\nalleg fine\r\n");
    r.Stato = Tipo::ResoAltro;
    r.CodFiscale.clear();
    r.Allegato.clear();
    EXPECT_EQ(ComponiTesto(r, false), "CLEAR\r\nCHIAVE REG\r\nvend rep= 1, pre=1.00\r\nCHIUS T= 1\r\n");
    // RigheChiusura is still filled in here, so this shows that the non-fiscal kind leaves the
    // closing lines out.
    r.Stato = Tipo::NonFiscale;
    EXPECT_EQ(ComponiTesto(r, false), "CLEAR\r\nCHIAVE REG\r\nvend rep= 1, pre=1.00\r\n");
    r.Stato = Tipo::Annullo;
    r.Comandi = "CHIUS";
    // Only this kind depends on the flag in these checks: false sends the command bare, true puts
    // CLEAR ahead. The Comando kind has CLEAR even with false.
    EXPECT_EQ(ComponiTesto(r, false), "CHIUS");
    EXPECT_EQ(ComponiTesto(r, true), "CLEAR\r\nCHIUS");
    r.Stato = Tipo::Comando;
    EXPECT_EQ(ComponiTesto(r, false), "CLEAR\r\nCHIUS");
    // Comandi still holds "CHIUS" but is not sent.
    r.Stato = Tipo::Nulla;
    EXPECT_EQ(ComponiTesto(r, false), "CLEAR\r\n");
    // A last line without CR LF gets one before BATCHEND, and a text that already ends in CR LF
    // gets no second one. With false the text passes through unchanged.
    EXPECT_EQ(ComponiBatch("CLEAR\r\ninp term=TSAPCA", true), "BATCHSTART\r\nCLEAR\r\ninp term=TSAPCA\r\nBATCHEND\r\n");
    EXPECT_EQ(ComponiBatch("CLEAR\r\n", true), "BATCHSTART\r\nCLEAR\r\nBATCHEND\r\n");
    EXPECT_EQ(ComponiBatch("CLEAR\r\n", false), "CLEAR\r\n");
}

}  // namespace
}  // namespace q2::ditroncmd
