// The ELA 1.6 driver (model 9) through the facade against the register simulator: the
// settings it reads, the commands and fields of every operation, the running totals, the
// department book in the settings store and the report printed from it, and the results of
// the register's complaints.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ela16_bench.h"

namespace q2 {
namespace {

using test::Ela16Bench;
using test::eur;
using test::OlivettiAnswer;
using test::text;
using Kind = OlivettiAnswer::Kind;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// Settings

TEST(Ela16Driver, CreationReadsItsFiveKeys) {
    // The section holds raw lines of the driver's INI section, and the remaining members are what
    // the driver should report after being created from them.
    struct Case {
        std::string section;
        bool drawer, extended;
        std::int16_t footer;
        bool cutter;
        std::int16_t modoReso;
    };
    // Halves round to the even neighbour: FOOTERROW=2.5 gives 2 and 3.5 gives 4. A switch is on
    // when its value is the number 1, so " 1.0" counts while 2, 1.5, "Y" and "on" do not. MODORESO
    // keeps 1 (0.6 rounds up to it) and turns 2 and -1 into 0, whereas a negative footer count is
    // kept as it is. A missing key reads as 0 or off.
    const Case cases[] = {
        {"", false, false, 0, false, 0},
        {"OPENDRAWER=1\r\nOPENEXTENDED= 1.0\r\nFOOTERROW=3\r\nCUTTERON=1\r\nMODORESO=1\r\n", true, true, 3, true, 1},
        {"OPENDRAWER=2\r\nOPENEXTENDED=Y\r\nCUTTERON=on\r\nFOOTERROW=2.5\r\nMODORESO=2\r\n", false, false, 2, false, 0},
        {"FOOTERROW=3.5\r\nMODORESO=-1\r\nOPENDRAWER=1.5\r\n", false, false, 4, false, 0},
        {"FOOTERROW=-4\r\nMODORESO=0.6\r\n", false, false, -4, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The settings are read when the driver is created, so each case needs a bench of its own
        // with the section written beforehand.
        Ela16Bench b(c.section);
        // The reference cast in driver() throws std::bad_cast if the facade made some other
        // driver, so a wrong model mapping fails here and not in the values below.
        const OLIVETTIELA16& d = b.driver();
        EXPECT_EQ(d.fOpenDrawer(), c.drawer);
        EXPECT_EQ(d.fOpenExtended(), c.extended);
        EXPECT_EQ(d.FooterRow(), c.footer);
        EXPECT_EQ(d.fCutterOn(), c.cutter);
        EXPECT_EQ(d.ModoReso(), c.modoReso);
        EXPECT_STREQ(b.reg.driverCaps().className, "OLIVETTIELA16");
    }
}

TEST(Ela16Driver, AFooterCountBeyondSixteenBitsFailsTheCreation) {
    for (const char* section : {"FOOTERROW=40000\r\n", "MODORESO=-40000\r\n"}) {
        SCOPED_TRACE(section);
        // The bench starts with an empty section because its own constructor already creates a
        // driver. With the bad value in place from the start, the exception would escape from the
        // bench and not from the statement under test.
        Ela16Bench b;
        b.writeIni(section);
        // A second driver is built directly on the same context and reads the rewritten file. Both
        // values lie outside the 16-bit range of -32768 to 32767, and they raise an error instead
        // of being wrapped or clamped.
        EXPECT_THROW(OLIVETTIELA16 d(b.t.ctx), RunError);
    }
}

// ---------------------------------------------------------------------------------------
// Receipt lines

TEST(Ela16Driver, SaleLinesWithTheirDiscountsAndSurcharges) {
    // A positive scontoValore or sconto is a discount and a negative one a surcharge. The members
    // totale and reparto1 are the receipt total and the amount of department 1 after the line and
    // its adjustment.
    struct Case {
        const char* name;
        std::string section;
        float qta;
        double prezzo;
        std::int16_t reparto;
        std::string descrizione;
        double scontoValore;
        float sconto;
        Lines sent;
        double totale;
        double reparto1;
    };
    // The printed discount and the department amount can differ in precision: 3 x 3.33 is 9.99 and
    // 10% of it is 0.999, sent as 1,00. The receipt total drops by the rounded 1.00 to 8.99, while
    // the department keeps 8.991. A value discount of 0.505 is rounded to 0.51 for both. With
    // MODORESO=1 a negative line becomes command 1326 with a positive amount, though its quantity
    // text keeps the minus sign.
    const Case cases[] = {
        {"plain", "", 2, 1.5, 1, "ACQUA", 0, 0, {"1325|3,00|ACQUA|22,00|2x1,5|0"}, 3, 3},
        {"description cut to 15", "", 1, 10, 1, "ACQUA MINERALE NATURALE", 0, 0,
         {"1325|10,00|ACQUA MINERALE |22,00|1x10|0"}, 10, 10},
        {"empty description closes up", "", 1, 3, 1, "", 0, 0, {"1325|3,00|22,00|1x3|0"}, 3, 3},
        {"percentage discount", "", 3, 3.33, 1, "VINO", 0, 10, {"1325|9,99|VINO|22,00|3x3,33|0", "1327|1,00|10%"},
         8.99, 8.991},
        {"percentage surcharge", "", 1, 4, 1, "OLIO", 0, -12.5f, {"1325|4,00|OLIO|22,00|1x4|0", "1328|0,50|-12.5%"},
         4.5, 4.5},
        {"value discount", "", 1, 3, 1, "PANE", 0.505, 0, {"1325|3,00|PANE|22,00|1x3|0", "1327|0,51"}, 2.49, 2.49},
        {"value surcharge", "", 1, 3, 1, "PANE", -2.5, 0, {"1325|3,00|PANE|22,00|1x3|0", "1328|2,5"}, 5.5, 5.5},
        {"return line", "MODORESO=1\r\n", -1, 3.2, 1, "RESO", 0, 0, {"1326|3,20|RESO|22,00|-1x3,2|0"}, -3.2, -3.2},
        {"negative line without the return mode", "MODORESO=2\r\n", -1, 3.2, 1, "RESO", 0, 0,
         {"1325|-3,20|RESO|22,00|-1x3,2|0"}, -3.2, -3.2},
        {"department 8", "", 1, 1, 8, "X", 0, 0, {"1325|1,00|X|4,00|1x1|0"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela16Bench b(c.section);
        // Rates are keyed from zero, so department 1 uses IvaAli0 and department 8 uses IvaAli7.
        // They must be stored before the receipt is opened, since opening is what loads them.
        b.store("IvaAli0", "22.00");
        b.store("IvaAli7", "4");
        ASSERT_EQ(b.open(), 0);
        // Drops the opening's own frame from the record, so that the comparison below sees the
        // line and its adjustment alone.
        b.clear();
        EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.prezzo), c.reparto, c.descrizione, eur(c.scontoValore), c.sconto), 0);
        EXPECT_EQ(b.sent(), c.sent);
        EXPECT_EQ(b.driver().TotaleScontrino(), eur(c.totale));
        EXPECT_EQ(b.driver().TotaliReparto()[0], eur(c.reparto1));
        EXPECT_TRUE(b.errors.empty());
    }
}

TEST(Ela16Driver, ADepartmentOutsideOneToEightLeavesBeforeAnythingIsSentOrBooked) {
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    b.clear();
    // The values just below and just above the valid range, plus a negative one. The error leaves
    // as an exception through the facade, not as a result code, so a caller that checks results
    // alone would miss it.
    for (std::int16_t reparto : {0, 9, -1}) {
        SCOPED_TRACE(reparto);
        EXPECT_THROW(b.reg.InviaRiga(1, eur(5), reparto, "X", eur(0), 0), RunError);
    }
    EXPECT_TRUE(b.sent().empty());
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(0));
}

TEST(Ela16Driver, ADescriptionHoldingAFramesEndPrintsItAsABlank) {
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    b.clear();
    // Byte 0x03 ends a frame, so sent unchanged inside a description it would cut the command
    // short. It becomes a space, which keeps the length and leaves the sale booked at its full
    // 5.00.
    EXPECT_EQ(b.reg.InviaRiga(1, eur(5), 1, "PANE\x03", eur(0), 0), 0);
    b.idle();
    EXPECT_EQ(b.sent(), Lines{"1325|5,00|PANE |0,00|1x5|0"});
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(5));
    EXPECT_EQ(b.driver().TotaliReparto()[0], eur(5));
}

TEST(Ela16Driver, OpeningClearsTheReceiptAndLoadsTheRates) {
    Ela16Bench b("OPENEXTENDED=1\r\n");
    b.store("IvaAli1", "10.5");
    // Text that is not a number loads as a rate of 0 and does not stop the receipt from opening.
    b.store("IvaAli2", "abc");
    ASSERT_EQ(b.open(), 0);
    ASSERT_EQ(b.reg.InviaRiga(1, eur(5), 2, "X", eur(0), 0), 0);
    // Opened again without a close: the 5.00 booked in department 2 must vanish from both the
    // receipt total and the department amounts, or it would leak into the next receipt.
    ASSERT_EQ(b.open(), 0);
    EXPECT_EQ(b.sent(), (Lines{"1322|1|2", "1325|5,00|X|10,50|1x5|0", "1322|1|2"}));
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(0));
    EXPECT_EQ(b.driver().TotaliReparto()[1], eur(0));
    EXPECT_FLOAT_EQ(b.driver().AliquoteIva()[1], 10.5f);
    EXPECT_FLOAT_EQ(b.driver().AliquoteIva()[2], 0);
}

// ---------------------------------------------------------------------------------------
// Subtotal

TEST(Ela16Driver, ASubtotalAdjustmentIsSpreadOverTheDepartments) {
    struct Case {
        const char* name;
        double scontoValore;
        float sconto;
        std::string command;
        double totale, reparto1, reparto2;
    };
    // Each department bears its share in proportion to its amount, rounded to cents. With 20 and
    // 10 booked, a discount of 1.00 takes 0.67 from the first and 0.33 from the second, leaving
    // 19.33 and 9.67, which still add up to the new total of 29.
    const Case cases[] = {
        {"percentage discount", 0, 10, "1327|3,00|10%", 27, 18, 9},
        {"percentage surcharge", 0, -10, "1328|3,00|-10%", 33, 22, 11},
        {"value discount", 1, 0, "1327|1,00", 29, 19.33, 9.67},
        {"value surcharge", -1.5, 0, "1328|1,50", 31.5, 21, 10.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela16Bench b;
        ASSERT_EQ(b.open(), 0);
        ASSERT_EQ(b.reg.InviaRiga(1, eur(20), 1, "A", eur(0), 0), 0);
        ASSERT_EQ(b.reg.InviaRiga(1, eur(10), 2, "B", eur(0), 0), 0);
        b.clear();
        EXPECT_EQ(b.reg.InviaSubtotale(eur(c.scontoValore), c.sconto), 0);
        // The subtotal command goes out before the adjustment, and a percentage travels as the
        // computed amount followed by the rate.
        EXPECT_EQ(b.sent(), (Lines{"1332", c.command}));
        EXPECT_EQ(b.driver().TotaleScontrino(), eur(c.totale));
        EXPECT_EQ(b.driver().TotaliReparto()[0], eur(c.reparto1));
        EXPECT_EQ(b.driver().TotaliReparto()[1], eur(c.reparto2));
    }
}

TEST(Ela16Driver, APlainSubtotalSendsOnlyItsCommand) {
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    b.clear();
    EXPECT_EQ(b.reg.InviaSubtotale(eur(0), 0), 0);
    EXPECT_EQ(b.sent(), Lines{"1332"});
}

TEST(Ela16Driver, ASubtotalAdjustmentOnNothingToPayLeavesAfterTheSubtotal) {
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    b.clear();
    // With a total of zero there are no department shares to spread 10% over. The error comes
    // after the subtotal has gone out, so the register has seen 1332 even though the call throws;
    // the checks below make sure no amount was changed on the way.
    EXPECT_THROW(b.reg.InviaSubtotale(eur(0), 10), RunError);
    EXPECT_EQ(b.sent(), Lines{"1332"});
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(0));
    for (const Currency& c : b.driver().TotaliReparto()) EXPECT_EQ(c, eur(0));
}

// ---------------------------------------------------------------------------------------
// Payments and close

TEST(Ela16Driver, PaymentsTakeTheirAmountOffTheTotal) {
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    ASSERT_EQ(b.reg.InviaRiga(1, eur(30), 1, "A", eur(0), 0), 0);
    b.clear();
    EXPECT_EQ(b.pay(10, "TR", 3), 0);
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(20));
    EXPECT_EQ(b.pay(5, "N", 2), 0);
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(15));
    // An amount of zero settles whatever is left, here 15, so the total falls to zero although the
    // frame carries 0,00.
    EXPECT_EQ(b.pay(0, "C"), 0);
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(0));
    // The number passed with the payment (3 and 2 above) does not appear in the frames; the type
    // alone picks the wording.
    EXPECT_EQ(b.sent(), (Lines{"1329|10,00|CARTA DI CREDITO", "1329|5,00|CREDITO", "1329|0,00|CONTANTE"}));
}

TEST(Ela16Driver, GetOrdineTotaliListsCreditBeforeCash) {
    Ela16Bench b;
    // The whole list is compared in order, so adding, dropping or moving a type fails here. N is
    // the credit type and C is cash, as their payment texts in the previous test show.
    EXPECT_EQ(b.reg.GetOrdineTotali(), (std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                                                 "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST(Ela16Driver, TheCloseSequence) {
    struct Case {
        const char* name;
        std::string section;
        double paid;
        Lines sent;
    };
    // After paying 4 of 10 there are 6 left, so the close first sends a bare 1329 to settle them
    // and then 1323. Paying 12 leaves -2, which needs no such command. The extras follow the close
    // in a fixed order: the footer's blank lines, the cut, then the drawer.
    const Case cases[] = {
        {"paid in full", "", 10, {"1323"}},
        {"overpaid", "", 12, {"1323"}},
        {"rest to pay", "", 4, {"1329", "1323"}},
        {"footer, cut and drawer", "OPENDRAWER=1\r\nCUTTERON=1\r\nFOOTERROW=2\r\n", 10,
         {"1323", text(""), text(""), "115", "912|1|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela16Bench b(c.section);
        ASSERT_EQ(b.open(), 0);
        ASSERT_EQ(b.reg.InviaRiga(1, eur(10), 1, "A", eur(0), 0), 0);
        ASSERT_EQ(b.pay(c.paid, "C"), 0);
        b.clear();
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
        // The replies still on their way must be read before the ACKs are counted, or the last
        // count would fall short.
        b.idle();
        EXPECT_EQ(b.sent(), c.sent);
        EXPECT_EQ(b.sim.extraAcks, 0);  // the late reply to the cut is acknowledged too
        EXPECT_EQ(b.sim.acks, static_cast<int>(c.sent.size()));
        EXPECT_TRUE(b.errors.empty());
    }
}

TEST(Ela16Driver, TheDrawerOpensOnlyWhenConfigured) {
    Ela16Bench off("OPENDRAWER=0\r\n");
    EXPECT_EQ(off.reg.InviaAperturaCassetto(), 0);
    EXPECT_TRUE(off.sent().empty());
    Ela16Bench on("OPENDRAWER=1\r\n");
    // The silent register makes the drawer command fail, which shows that the operation still
    // returns 0.
    on.sim.on("912", OlivettiAnswer::of(Kind::Silence));
    EXPECT_EQ(on.reg.InviaAperturaCassetto(), 0);  // its outcome is not the operation's
    EXPECT_EQ(on.sent(), Lines{"912|1|1"});
}

// ---------------------------------------------------------------------------------------
// The department book

TEST(Ela16Driver, ClosedReceiptsAddToTheBookAndTheFiscalClosureClearsIt) {
    Ela16Bench b;
    // A starting balance shows that closing adds to what is stored: 100.1 plus two sales of 1.0001
    // gives 102.1002, with all four decimals kept. IvaCount0 starts out missing and counts as
    // zero, so it ends at 10.5 + 2.25 = 12.75.
    b.store("IvaCount1", "100.1");
    for (double amount : {10.5, 2.25}) {
        ASSERT_EQ(b.open(), 0);
        ASSERT_EQ(b.reg.InviaRiga(1, eur(amount), 1, "A", eur(0), 0), 0);
        ASSERT_EQ(b.reg.InviaRiga(1, eur(1.0001), 2, "B", eur(0), 0), 0);
        ASSERT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    }
    EXPECT_EQ(b.stored("IvaCount0"), "12.75");
    EXPECT_EQ(b.stored("IvaCount1"), "102.1002");
    // A close writes departments that sold nothing as well, so the key exists with "0".
    EXPECT_EQ(b.stored("IvaCount7"), "0");

    b.clear();
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    // The totals report must leave the book alone; clearing belongs to the fiscal closure.
    EXPECT_EQ(b.stored("IvaCount0"), "12.75");
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.sent(), (Lines{"1333", "1333", "1334"}));
    // Clearing writes "0" to the eight keys and does not delete them.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.stored("IvaCount" + std::to_string(i)), "0");
}

TEST(Ela16Driver, ACloseThatIsNotAnsweredAddsNothing) {
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    ASSERT_EQ(b.reg.InviaRiga(1, eur(7), 1, "A", eur(0), 0), 0);
    // Paying in full leaves nothing for the close to settle, so the frame that gets no answer is
    // 1323 itself.
    ASSERT_EQ(b.pay(7, "C"), 0);
    b.sim.on("1323", OlivettiAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), codice::Timeout);
    // The placeholder is what stored() returns for a missing key: the book was not written at all,
    // not even with zero.
    EXPECT_EQ(b.stored("IvaCount0"), "<none>");
}

TEST(Ela16Driver, AClosureTheRegisterRefusesKeepsTheBook) {
    Ela16Bench b;
    b.store("IvaCount0", "5");
    // The refusal is put on 1334, so the book may be cleared after that command has succeeded and
    // no earlier; otherwise amounts would be lost while the register still holds its day open.
    b.sim.on("1334", OlivettiAnswer::status("999"));
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), codice::Connessione);
    EXPECT_EQ(b.stored("IvaCount0"), "5");
}

TEST(Ela16Driver, TheDepartmentAndVatReport) {
    Ela16Bench b;
    b.store("IvaAli0", "22");
    b.store("IvaAli1", "100");
    b.store("IvaCount0", "1234.5");
    b.store("IvaCount1", "-3.25");
    ASSERT_EQ(b.open(), 0);
    // Opening also loads the two rates stored above. The 9.00 then sits in department 1 until the
    // report replaces it with the stored 1234.5, as the last check shows; adding would have given
    // 1243.5.
    ASSERT_EQ(b.reg.InviaRiga(1, eur(9), 1, "A", eur(0), 0), 0);  // the open receipt's amounts give way
    b.clear();
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    Lines expected = {text(" Giornale Reparti"), text("  ed aliquote IVA"), text(" "), text("  (NON FISCALE)"),
                      text(" ")};
    // The rate and its percent sign take six characters and the amount is right-aligned in the
    // next eleven, so the columns line up for negative amounts too.
    const Lines rates = {"22,00%    1234,50", "00,00%      -3,25", " 0,00%       0,00"};
    for (int d = 1; d <= 8; ++d) {
        expected.push_back(text("Reparto " + std::to_string(d)));
        // Departments 1 and 2 use the first two rows; min(d, 3) sends departments 3 to 8 to the
        // third, as they have neither a rate nor an amount stored.
        expected.push_back(text(rates[static_cast<std::size_t>(std::min(d, 3) - 1)]));
        expected.push_back(text(" "));
    }
    expected.push_back(text(" ---------------- "));
    for (int i = 0; i < 9; ++i) expected.push_back(text(" "));
    EXPECT_EQ(b.sent(), expected);
    EXPECT_EQ(b.driver().TotaliReparto()[0], eur(1234.5));
}

TEST(Ela16Driver, TheReportEndsAtItsFirstFailedLine) {
    Ela16Bench b;
    // The key names a command and its first field, so the other 112 lines are answered normally
    // and one line of the report stays silent.
    b.sim.on("112/Reparto 2", OlivettiAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), codice::Timeout);
    EXPECT_EQ(b.sent().back(), text("Reparto 2"));
    // Five heading lines, three for department 1 and the unanswered "Reparto 2" make nine. The
    // failed line counts because the simulator recorded it before staying silent.
    EXPECT_EQ(b.sent().size(), 9u);
}

// ---------------------------------------------------------------------------------------
// Texts

TEST(Ela16Driver, TheCustomerTaxCode) {
    struct Case {
        std::string code;
        std::string label;
    };
    const Case cases[] = {{"RSSMRA80A01H501U", "C.F. Cliente"}, {"01234567890", "P.IVA Cliente"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Ela16Bench b;
        EXPECT_EQ(b.reg.InviaCodiceFiscale(c.code), 0);
        b.idle();
        // The code goes out as a 112 command without the three trailing fields that text() adds to
        // ordinary lines.
        EXPECT_EQ(b.sent(), (Lines{text(c.label), "112|" + c.code, text(" ")}));
        // The code's reply answered the blank line's wait; the blank line's own came late.
        EXPECT_EQ(b.sim.acks, 3);
        EXPECT_EQ(b.sim.extraAcks, 0);
    }
    Ela16Bench b;
    // The length is checked before the label is sent, so a refused code does not leave a heading
    // without its value on the paper.
    EXPECT_EQ(b.reg.InviaCodiceFiscale(std::string(224, 'X')), codice::ValoriNonValidi);
    EXPECT_TRUE(b.sent().empty());
}

TEST(Ela16Driver, TextLinesGoAsTheyAre) {
    Ela16Bench b;
    // The outer blanks and the byte 0xE0 must arrive unchanged: a free text is not trimmed,
    // converted or cut to 15 characters as a sale description is.
    EXPECT_EQ(b.reg.InviaTesto(" Grazie e arrivederci, \xE0 presto "), 0);
    EXPECT_EQ(b.sent(), Lines{text(" Grazie e arrivederci, \xE0 presto ")});
}

// ---------------------------------------------------------------------------------------
// The register's complaints

TEST(Ela16Driver, AComplaintFailsTheOperationAndStopsWhatFollows) {
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    b.clear();
    // The last argument limits the answer to one use, so later 1325 commands in this test get
    // their own answers.
    b.sim.on("1325", OlivettiAnswer::status("7"), 1);
    // The 10% would have sent a 1327 after the line. Its absence below shows that a refused line
    // ends the operation before its discount.
    EXPECT_EQ(b.reg.InviaRiga(1, eur(5), 1, "A", eur(0), 10), codice::ErroreGenerico);
    EXPECT_EQ(b.sent(), Lines{"1325|5,00|A|0,00|1x5|0"});  // no discount after a refused line
    EXPECT_EQ(b.errors, Lines{"1007 Ricevuto da ECR:\r\nCarta terminata o problema carta"});

    b.clear();
    // Status 12 is not a failure: the operation succeeds and no error event is raised.
    b.sim.on("1325", OlivettiAnswer::status("12"), 1);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(5), 1, "A", eur(0), 0), 0);
    EXPECT_TRUE(b.errors.empty());

    b.clear();
    b.sim.on("1325", OlivettiAnswer::status("999"), 1);
    // Status 999 gives a result of its own, the connection one, where status 7 gave the generic
    // error. The event number is 1000 plus the status in both cases.
    EXPECT_EQ(b.reg.InviaRiga(1, eur(5), 1, "A", eur(0), 0), codice::Connessione);
    EXPECT_EQ(b.errors, Lines{"1999 Ricevuto da ECR:\r\nVerificare posizione chiave!"});
}

// The register did not take the payment: the driver holds nothing back. Whether the close
// goes out after it is the executor's to decide, the same on every family (without an
// operator it never does); asked, the driver closes.
TEST(Ela16Driver, ACloseAfterAFailedPaymentIsSentWhenAsked) {
    Ela16Bench b;
    ASSERT_EQ(b.open(), 0);
    ASSERT_EQ(b.reg.InviaRiga(1, eur(5), 1, "A", eur(0), 0), 0);
    b.sim.on("1329", OlivettiAnswer::status("6"), 1);
    EXPECT_EQ(b.pay(5, "C"), codice::ErroreGenerico);
    b.clear();
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    // Calling back() on an empty vector is undefined behaviour, so the test must stop here if
    // nothing was sent.
    ASSERT_FALSE(b.sent().empty());
    // Only the last frame is checked, and by its prefix, so the test does not fix what may go out
    // ahead of the close.
    EXPECT_EQ(b.sent().back().rfind("1323", 0), 0u) << ::testing::PrintToString(b.sent());
}

// ---------------------------------------------------------------------------------------
// What the register does not do

TEST(Ela16Driver, QueriesAndMembersWithoutEffect) {
    Ela16Bench b;
    EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
    EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
    EXPECT_EQ(b.reg.Query("STATO"), "STATO: ERR NOT_SUPPORTED");
    EXPECT_EQ(b.reg.GetSerialNo(), "");
    // From here to PaperEndResume the calls report success while doing nothing, so a caller that
    // uses them for any model carries on. The document operations further down return
    // NonSupportato, because a caller must not take them as done.
    EXPECT_EQ(b.reg.Display("a", "b", 1), 0);
    EXPECT_EQ(b.reg.ClearDisplay(), 0);
    EXPECT_EQ(b.reg.InviaVarCourtesy("x"), 0);
    EXPECT_EQ(b.reg.InviaCourtesy({"x"}), 0);
    EXPECT_EQ(b.reg.InviaIntestazione({"x"}), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    EXPECT_EQ(b.reg.PaperEndResume(), 0);
    const DateTime day{2024, 3, 5};
    EXPECT_EQ(b.reg.AnnullaDocumento(day, 1, 1, eur(1), "", ""), codice::NonSupportato);
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(day, 1, 1, "", ""), codice::NonSupportato);
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), codice::NonSupportato);
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), codice::NonSupportato);
    EXPECT_EQ(b.reg.ImpostaReparti({"1"}), codice::NonSupportato);
    EXPECT_EQ(b.reg.StampaDGFE(0, day, day, 0, 0), codice::NonSupportato);
    EXPECT_EQ(b.reg.RistampaScontrino(day, 1), codice::NonSupportato);
    EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 80, true, "123"), codice::NonSupportato);
    // The bench clears its record at the end of its construction, so this covers all the calls
    // above, the queries included: none of them reached the register.
    EXPECT_TRUE(b.sent().empty());
}

}  // namespace
}  // namespace q2
