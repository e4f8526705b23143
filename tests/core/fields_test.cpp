/*
 * Pins how values become fixed-width text fields. Numbers are padded with leading zeros and give
 * nullopt rather than a cut or signed field, while texts are padded with blanks or cut on the
 * right. Amounts go through Currency to whole cents before their digits are taken.
 */
#include "core/fields.h"

#include <gtest/gtest.h>

namespace q2 {
namespace {

Currency eur(double v) { return Currency::fromDouble(v); }

TEST(Fields, NumbersFitTheirDigitsOrGiveNothing) {
    struct Case {
        long long value;
        int width;
        std::optional<std::string> field;
    };
    const Case cases[] = {
        {7, 2, "07"},     {0, 4, "0000"},          {99, 2, "99"},           {125, 9, "000000125"},
        {100, 2, std::nullopt}, {-1, 2, std::nullopt}, {-1, 4, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(digits(c.value, c.width), c.field) << c.value << " in " << c.width;

    // Thousandths of a quantity, hundredths of a percentage: rounded half away from zero first.
    EXPECT_EQ(roundedDigits(1.5 * 1000, 7), "0001500");
    // The limit for seven digits: 9999.999 scales to 9999999, while 10000.0 scales to 10000000,
    // one digit too many.
    EXPECT_EQ(roundedDigits(9999.999 * 1000, 7), "9999999");
    EXPECT_EQ(roundedDigits(10000.0 * 1000, 7), std::nullopt);
    EXPECT_EQ(roundedDigits(-1.0 * 1000, 7), std::nullopt);
    EXPECT_EQ(roundedDigits(12.5 * 100, 4), "1250");
    // 10.1f widened to double lies slightly above 10.1, so the product is not exactly 1010 until
    // it is rounded.
    EXPECT_EQ(roundedDigits(static_cast<double>(10.1f) * 100, 4), "1010");
    EXPECT_EQ(roundedDigits(0.5, 1), "1");
}

TEST(Fields, AmountsInCents) {
    struct Amount {
        double value;
        long long cents;
        std::optional<std::string> field;
    };
    // Half cents go away from zero: 2.505 gives 251, where half to even would give 250. The sign
    // counts after rounding, so -0.004 becomes 0 cents and a field of zeros, while -0.01 gives
    // none.
    const Amount amounts[] = {
        {10.00, 1000, "000001000"},          {0, 0, "000000000"},
        {2.505, 251, "000000251"},           {2.5049, 250, "000000250"},
        {9999999.99, 999999999, "999999999"}, {10000000, 1000000000, std::nullopt},
        {-0.01, -1, std::nullopt},           {-0.004, 0, "000000000"},
        {12.505, 1251, "000001251"},         {-12.505, -1251, std::nullopt},
    };
    for (const Amount& a : amounts) {
        EXPECT_EQ(centsOf(eur(a.value)), a.cents) << a.value;
        EXPECT_EQ(centsDigits(eur(a.value)), a.field) << a.value;
    }
    EXPECT_EQ(centsDigits(eur(1.5), 4), "0150");
}

TEST(Fields, TextsOfFixedWidth) {
    struct Case {
        const char* text;
        int width;
        const char* field;
    };
    const Case cases[] = {
        {"abc", 5, "abc  "}, {"abcdef", 3, "abc"}, {"", 2, "  "}, {"Acqua", 8, "Acqua   "},
        {"Acqua minerale", 5, "Acqua"}, {"x", 0, ""}, {"x", -3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fitted(c.text, c.width), c.field) << c.text << " in " << c.width;
}

// A minus may stand only in front, and one digit is required on either side of the point. Exponent
// forms are refused although they are numbers.
TEST(Fields, PlainDecimalIsDigitsWithAtMostOnePoint) {
    for (const char* plain : {"0", "12", "0.5", ".25", "5.", "-3", "-0.125", "9999999"})
        EXPECT_TRUE(plainDecimal(plain)) << plain;
    for (const char* other :
         {"", "-", ".", "-.", "1E+07", "1e-05", "inf", "nan", "+1", " 1", "1 ", "1.2.3", "--1", "1-"})
        EXPECT_FALSE(plainDecimal(other)) << other;
}

}  // namespace
}  // namespace q2
