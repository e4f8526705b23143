// The Sarema key language byte for byte, with no port: texts, numbers, discounts, sale and
// payment lines, document references, and what a read of the port does to the busy flag.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/sarema_protocol.h"

namespace q2::keyboard::sarema {
namespace {

Currency eur(double v) { return Currency::fromDouble(v); }

// One byte comes out for each byte read, so blanks hold their columns and the cut counts source
// positions. A length of zero or less gives an empty text.
TEST(SaremaKeys, FiltraTestoFoldsAccentsBlanksWhatTheRegisterCannotPrintAndKeepsPositions) {
    struct Case {
        const char* text;
        int length;
        const char* expected;
    };
    const Case cases[] = {
        {"acqua", 10, "ACQUA"},
        {"caff\xE8 & t\xE8", 10, "CAFFE   TE"},  // accented letters folded, "&" a blank
        {"CAFF\xC8 TIRAMIS\xD9 QUALIT\xC0", 30, "CAFFE TIRAMISU QUALITA"},
        {"\xE0\xF2\xC9\xEC\xE7\xF1", 10, "AOEICN"},
        {"l'olio", 10, "L OLIO"},
        {" pane ", 10, " PANE "},  // no trimming: the executor's blanks stay
        {"ABCDEFGHIJKLMNOP", 10, "ABCDEFGHIJ"},
        {"1.5 kg!", 20, "1.5 KG "},
        {"\"x\"\r\n", 20, " X   "},
        {"abc", 0, ""},
        {"abc", -1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FiltraTesto(c.text, c.length), c.expected) << c.text;
}

TEST(SaremaKeys, NumbersAsTheKeysTakeThem) {
    EXPECT_EQ(centsText(eur(12.5)), "1250");
    EXPECT_EQ(centsText(eur(-1.5)), "-150");
    EXPECT_EQ(centsText(eur(0)), "0");
    EXPECT_EQ(centsText(eur(0.005)), "1");
    // A quantity loses its sign, since the return mark carries it, and has at most three decimals
    // without trailing zeros: 0.0004 becomes "0". 1.0005f is stored a little below 1.0005 and so
    // gives "1".
    const std::pair<float, const char*> quantities[] = {
        {1, "1"},   {1.5f, "1.5"}, {0.25f, "0.25"},  {2.125f, "2.125"}, {10, "10"},
        {-1, "1"},  {-2.5f, "2.5"}, {0.0004f, "0"}, {1.0005f, "1"},    {100, "100"}};
    for (const auto& [q, text] : quantities) EXPECT_EQ(quantityText(q), text) << q;
    // A percentage keeps its minus, and a negative fraction is written without the zero before the
    // point: 0.5 gives "0.5" but -0.5 gives "-.5".
    const std::pair<float, const char*> percents[] = {{10, "10"}, {12.5f, "12.5"}, {0.5f, "0.5"}, {-3, "-3"},
                                                      {-0.5f, "-.5"}};
    for (const auto& [p, text] : percents) EXPECT_EQ(percentText(p), text) << p;
}

// The flag chooses between line codes (false) and subtotal codes (true), and the sign chooses
// again: amounts take 3M or 7M on a line, 4M or 8M on a subtotal; percentages take 1M or 5M, 2M or
// 6M. The minus is still typed.
TEST(SaremaKeys, DiscountsAndSurcharges) {
    EXPECT_EQ(FormattaSconto(eur(0.5), false), "50H3M");
    EXPECT_EQ(FormattaSconto(eur(-1.5), false), "-150H7M");
    EXPECT_EQ(FormattaSconto(eur(2), true), "200H4M");
    EXPECT_EQ(FormattaSconto(eur(-2), true), "-200H8M");
    EXPECT_EQ(FormattaScontoRiga(10, false), "10*1M");
    EXPECT_EQ(FormattaScontoRiga(0.5f, false), "0.5*1M");
    EXPECT_EQ(FormattaScontoRiga(-3, false), "-3*5M");
    EXPECT_EQ(FormattaScontoRiga(-0.5f, false), "-.5*5M");
    EXPECT_EQ(FormattaScontoRiga(12.5f, true), "12.5*2M");
    EXPECT_EQ(FormattaScontoRiga(-5, true), "-5*6M");
    // subtotalLine() puts "=" first, then the amount, then the percentage, and leaves out
    // whichever is zero; with both zero only "=" remains.
    EXPECT_EQ(subtotalLine(eur(0), -5), "=-5*6M");
    EXPECT_EQ(subtotalLine(eur(1), 10), "=100H4M10*2M");
    EXPECT_EQ(subtotalLine(eur(0), 0), "=");
}

TEST(SaremaKeys, SaleLines) {
    // The form holds the description's width, whether an empty description still gets its quotes,
    // and whether a quantity of exactly 1 is left out. A return of one piece keeps its "1*" even
    // then, as the kube case with -1 shows.
    const SaleLineForm sarema{10, true, false}, kube{50, false, true}, xon{50, true, true};
    struct Case {
        const char* name;
        SaleLineForm form;
        float qta;
        double price;
        std::int16_t department;
        const char* description;
        double value;
        float percent;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", sarema, 2, 1.5, 3, "ACQUA", 0, 0, "\"ACQUA\"2*150H3R"},
        {"return", sarema, -1, 2, 1, "", 0, 0, "9M\"\"1*200H1R"},
        {"ten characters", sarema, 1, 1, 1, "ACQUA MINERALE", 0, 0, "\"ACQUA MINE\"1*100H1R"},
        {"line discount", sarema, 1, 1, 1, "X", 0.5, 0, "\"X\"1*100H1R50H3M"},
        {"both discounts", sarema, 1, 1, 1, "X", -0.5, 10, "\"X\"1*100H1R-50H7M10*1M"},
        {"kube, no description, no single quantity", kube, 1, 3, 2, "", 0, 0, "300H2R"},
        {"kube, return keeps its quantity", kube, -1, 3, 2, "", 0, 0, "9M1*300H2R"},
        {"kube, quantity 2", kube, 2, 3, 2, "pane", 0, 0, "\"PANE\"2*300H2R"},
        {"xon, empty description quoted", xon, 1, 3, 2, "", 0, 0, "\"\"300H2R"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saleLine(c.form, c.qta, eur(c.price), c.department, c.description, eur(c.value), c.percent),
                  c.expected)
            << c.name;
}

// Each line is 20 characters between the quotes. A code of sixteen characters is headed CODICE
// FISCALE, one of eleven P.IVA; the eleven leave 7 of the 18 inner places free, 3 before and 4
// after.
TEST(SaremaKeys, TheCustomerBlock) {
    EXPECT_EQ(customerBlock("rssmra80a01h501u"),
              (std::vector<std::string>{"\"                    \"@", "\"####################\"@",
                                        "\"# CODICE FISCALE : #\"@", "\"# RSSMRA80A01H501U #\"@",
                                        "\"####################\"@"}));
    EXPECT_EQ(customerBlock("01234567890")[2], "\"#  P.IVA CLIENTE:  #\"@");
    EXPECT_EQ(customerBlock("01234567890")[3], "\"#   01234567890    #\"@");
}

TEST(SaremaKeys, PaymentsAndTickets) {
    EXPECT_EQ(paymentLine(eur(10), 1, "1T"), "1000H1T");
    EXPECT_EQ(paymentLine(eur(0), 1, "1T"), "1T");
    EXPECT_EQ(paymentLine(eur(5), 3, "5T"), "3*500H5T");
    struct Case {
        double total;
        int count;
        std::vector<std::string> lines;
    };
    // Ten euros over three tickets is 1000 / 3 = 333 cents with 1 left over: two tickets go at 333
    // and the last at 334. An even division needs one line. Two cents over three would be 0 cents
    // each, so no line comes back, while a zero total gives the bare key.
    const Case cases[] = {
        {15, 3, {"3*500H5T"}},
        {10, 3, {"2*333H5T", "334H5T"}},  // the lines add up to the amount
        {10.01, 2, {"500H5T", "501H5T"}},
        {20, 1, {"2000H5T"}},
        {0, 3, {"5T"}},
        {0.02, 3, {}},  // less than a cent a ticket
    };
    for (const Case& c : cases) EXPECT_EQ(ticketLines(eur(c.total), c.count, "5T"), c.lines) << c.total;
    const std::pair<const char*, const char*> tenders[] = {{"C", "1T"}, {"A", "2T"}, {"R", "3T"},
                                                           {"B", "5T"}, {"N", "12M"}};
    for (const auto& [type, tender] : tenders) EXPECT_EQ(plainTender(type, 0), tender) << type;
    EXPECT_EQ(plainTender("", 4), "4T");
    // "CM" has no key of its own here, so the number decides, and 12 is brought down to 10T.
    EXPECT_EQ(plainTender("CM", 12), "10T");
}

TEST(SaremaKeys, DocumentReferencesJournalAndBarcodes) {
    const DateTime march5{2024, 3, 5}, feb1{2024, 2, 1};
    // The fourth argument is typed before the third, each padded to four digits: 34 and 12 give
    // 0012-0034. A negative number or one of five digits gives nullopt. The last text follows a
    // backslash, or a dash when the fifth argument is empty.
    EXPECT_EQ(ComponiRiferimento("105M", march5, 34, 12, "ABC123", ""), "\"0012-0034-05-03-24-ABC123\"105M");
    EXPECT_EQ(ComponiRiferimento("105M", feb1, 120, 7, "M1", "LOT12345"), "\"0007-0120-01-02-24-M1\\LOT12345\"105M");
    EXPECT_EQ(ComponiRiferimento("104M", feb1, 120, 7, "", "LOT12345"), "\"0007-0120-01-02-24-LOT12345\"104M");
    EXPECT_EQ(ComponiRiferimento("104M", feb1, 120, 7, "", ""), "\"0007-0120-01-02-24\"104M");
    EXPECT_EQ(ComponiRiferimento("104M", feb1, -1, 7, "", ""), std::nullopt);
    EXPECT_EQ(ComponiRiferimento("104M", feb1, 1, 10000, "", ""), std::nullopt);
    EXPECT_EQ(ComponiRiferimentoSpeciale("106M", feb1, "ABC"), "\"01-02-24/ABC\"106M");
    EXPECT_EQ(journalByNumber(1, 120), "\"00010120\"3w");
    EXPECT_EQ(journalByNumber(1, 10000), std::nullopt);
    EXPECT_EQ(journalByDate(feb1, march5), "\"010224050324\"2w");
    struct Barcode {
        const char* type;
        std::optional<std::string> plain, sarema;
    };
    const Barcode barcodes[] = {{"EAN13", "1Z", "2B"},          {"EAN8", "2Z", std::nullopt},
                                {"CODE39", "3Z", std::nullopt}, {"CODE128", "4Z", "3B"},
                                {"CODE25", "5Z", std::nullopt}, {"QR", "6Z", std::nullopt},
                                {"ean13", std::nullopt, std::nullopt}};
    for (const Barcode& b : barcodes) {
        EXPECT_EQ(barcodeKey(b.type, false), b.plain) << b.type;
        EXPECT_EQ(barcodeKey(b.type, true), b.sarema) << b.type;
    }
}

TEST(SaremaKeys, CodesTypedAsTheyAre) {
    for (const char* ok : {"", "RSSMRA80A01H501U", "LOT-12 345", "caff\xE8"}) EXPECT_TRUE(typableAsIs(ok)) << ok;
    // A quote would end the typed string and CR or LF the line; the other control bytes here, DEL
    // included, are refused too.
    for (const char* bad : {"AB\"C", "AB\rC", "AB\nC", "AB\x0B", "\x11", "\x13", "\t", "\x7F"})
        EXPECT_FALSE(typableAsIs(bad));
}

TEST(SaremaKeys, TheLastFlowControlByteDecides) {
    struct Case {
        const char* received;
        bool before, othersClear, after;
    };
    // XOFF (\x13) and CR set busy, XON (\x11) and VT (\x0B) clear it. With othersClear false a
    // noise byte changes nothing, so "\x13Z" stays busy; with true it counts as ready. An empty
    // read keeps the state before it.
    const Case cases[] = {
        {"\x13\x11", false, false, false}, {"\x11\r", false, false, true}, {"\x0B", true, false, false},
        {"\r", false, false, true},        {"\x13Z", false, false, true},  {"\x13Z", false, true, false},
        {"Z", true, false, true},          {"Z", true, true, false},       {"", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.received)));
        EXPECT_EQ(busyAfter(c.before, c.received, c.othersClear), c.after);
    }
    EXPECT_FALSE(holdsOtherBytes("\x0B\x11\r\x13"));
    // The literal is split because "\x13A" would be read as one hex escape.
    EXPECT_TRUE(holdsOtherBytes("\x13" "A"));
}

}  // namespace
}  // namespace q2::keyboard::sarema
