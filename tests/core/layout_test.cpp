/*
 * Pins down the exact text the layout functions give for amounts, whole numbers, dates and padded
 * lines, with a comma for decimals. Each test calls them directly and shares no state with the
 * others. Store text is checked in both directions, since an amount written must read back equal.
 */
#include "core/layout.h"

#include <gtest/gtest.h>

namespace q2 {
namespace {

Currency amount(double v) { return Currency::fromDouble(v); }

// Halves round away from zero, so 0.005 gives 0,01 and -0.005 gives -0,01. A value that rounds to
// zero loses its sign. Both grouping patterns split by three digits.
TEST(Layout, FormatsAmountsWithItalianSeparators) {
    struct Case {
        double value;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {6.25, "#0.00", "6,25"},          {-1.25, "#0.00", "-1,25"},       {0, "#0.00", "0,00"},
        {1234567.5, "#0.00", "1234567,50"}, {1234567.5, "#,##0.00", "1.234.567,50"},
        {1000000, "#,###0.00", "1.000.000,00"}, {999.994, "#,##0.00", "999,99"},
        {0.005, "#0.00", "0,01"},         {-0.005, "#0.00", "-0,01"},     {-0.004, "#0.00", "0,00"},
        {12.3456, "#0.00", "12,35"},      {-2345.6, "#,###0.00", "-2.345,60"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout::formatNumber(amount(c.value), c.pattern), c.expected) << c.value << " " << c.pattern;
}

TEST(Layout, FormatsWholeNumbers) {
    EXPECT_EQ(layout::formatNumber(12LL, "0000"), "0012");
    EXPECT_EQ(layout::formatNumber(12345LL, "0000"), "12345");
    EXPECT_EQ(layout::formatNumber(0LL, "#0"), "0");
    EXPECT_EQ(layout::formatNumber(58LL, "#0"), "58");
    // The zeros set a minimum count of digits, and the sign comes on top of it.
    EXPECT_EQ(layout::formatNumber(-7LL, "0000"), "-0007");
}

TEST(Layout, WritesSingleAndDoubleNumbersInShortestForm) {
    EXPECT_EQ(layout::singleText(2.0f), "2");
    EXPECT_EQ(layout::singleText(1.5f), "1,5");
    EXPECT_EQ(layout::singleText(0.1f), "0,1");
    EXPECT_EQ(layout::singleText(-5.0f), "-5");
    EXPECT_EQ(layout::singleText(12.345f), "12,345");
    EXPECT_EQ(layout::doubleText(2.5), "2,5");
    // Fifteen significant digits at most: one before the comma, fourteen after.
    EXPECT_EQ(layout::doubleText(10.0 / 3.0), "3,33333333333333");
    EXPECT_EQ(layout::doubleText(3.33), "3,33");
}

TEST(Layout, KeepsAmountsInTheStoreAndReadsThemBack) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0, "0"}, {12.5, "12,5"}, {-3, "-3"}, {0.0001, "0,0001"}, {1234567.89, "1234567,89"}};
    for (const Case& c : cases) {
        EXPECT_EQ(layout::storeAmountText(amount(c.value)), c.text);
        EXPECT_EQ(layout::parseStoreAmount(c.text), amount(c.value)) << c.text;
    }
    // A dot is a thousands separator here: "12.5" written elsewhere reads as 125.
    EXPECT_EQ(layout::parseStoreAmount("12.5"), amount(125));
    EXPECT_EQ(layout::parseStoreAmount(" 1.234,5 "), amount(1234.5));
    EXPECT_EQ(layout::parseStoreWhole("12"), 12);
    // The half is not rounded away from zero here, unlike in formatNumber.
    EXPECT_EQ(layout::parseStoreWhole("2,5"), 2);
    // Empty text is an error too, not a zero amount.
    for (const char* bad : {"", "abc", "12x", "1,2,3", "-"}) {
        EXPECT_THROW(layout::parseStoreAmount(bad), RunError) << bad;
    }
}

TEST(Layout, PadsLinesAndLetsLongOnesRunOver) {
    EXPECT_EQ(layout::paddedLine("TOTALE", "10,00", 30), "TOTALE                   10,00");
    EXPECT_EQ(layout::paddedLine("TOTALE", "10,00", 11), "TOTALE10,00");
    // 18 + 5 characters exceed 21, so one space parts them and nothing is cut.
    EXPECT_EQ(layout::paddedLine("NON PAGATO SERVIZI", "10,00", 21), "NON PAGATO SERVIZI 10,00");
    EXPECT_EQ(layout::centredTitle("CHIUSURA FISCALE", 30), "       CHIUSURA FISCALE");
    EXPECT_EQ(layout::centredTitle("GIORNALE IVA", 30), "         GIORNALE IVA");
    // The left margin is half the spare width, with halves going to the even number: 15 / 2 = 7.5
    // gives 8, while 5 / 2 = 2.5 below gives 2. No blanks follow the title.
    EXPECT_EQ(layout::centredTitle("RAPPORTO TOTALI", 30), "        RAPPORTO TOTALI");
    EXPECT_EQ(layout::centredTitle("CHIUSURA FISCALE", 21), "  CHIUSURA FISCALE");
    EXPECT_EQ(layout::centredTitle("GIORNALE IVA", 21), "    GIORNALE IVA");
    EXPECT_EQ(layout::centredTitle("RAPPORTO TOTALI", 21), "   RAPPORTO TOTALI");
}

TEST(Layout, FormatsDates) {
    const DateTime d{2024, 2, 1, 12, 0, 0};
    EXPECT_EQ(layout::dateWithDashes(d), "01-02-2024");
    EXPECT_EQ(layout::dateWithSlashes(d), "01/02/2024");
}

}  // namespace
}  // namespace q2
