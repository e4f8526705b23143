/*
 * Drives the number, currency and date conversions with tables of inputs and expected results. The
 * lenient readers, leadingNumber and wholeNumber, take what they can from the start of a text,
 * while the field readers want the whole text to fit and raise TypeMismatch for a bad form and
 * Overflow for a value out of range. Accepted values are compared in loops, and refused ones go
 * through expectRunError, which compares the error's number.
 */
#include "core/numbers.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace q2 {
namespace {

// The callable must raise RunError with this number; what only labels the failure. An exception of
// another type is not caught here, so the test framework reports it and the test's remaining cases
// do not run.
template <typename F>
void expectRunError(std::int32_t number, F f, const std::string& what) {
    try {
        f();
        ADD_FAILURE() << "no error for " << what;
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), number) << what;
    }
}

TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
    // An exponent counts only when digits follow it, so "4e+" reads as 4 while "1E+2x" reads as
    // 100. The sign must touch the number, and only one is taken. A value too small for a double
    // becomes 0, but one too large is an error.
    const struct { const char* text; double value; } cases[] = {
        {"12", 12},        {"  -3abc", -3},  {"\t+4.5", 4.5}, {"1.2.3", 1.2},  {"R12", 0},
        {"", 0},           {"   ", 0},       {"-", 0},        {".", 0},        {".5", 0.5},
        {"-.25", -0.25},   {"7.", 7},        {"10%", 10},     {"3,50", 3},     {"1e3", 1000},
        {"1E+2x", 100},    {"2.5e-1", 0.25}, {"4e", 4},       {"4e+", 4},      {"4E-x", 4},
        {"&H10", 0},       {"- 3", 0},       {"+-3", 0},      {"1 2", 1},      {"0012.50", 12.5},
        {"1e-400", 0},     {"9.99", 9.99},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
    expectRunError(errnum::Overflow, [] { leadingNumber("1e400"); }, "1e400");
    // A register's garbled number field reads as 0, never as an error or past 32 bits.
    for (const char* garbled : {"9e99", "1e400", "", "AB", "99999999999"}) EXPECT_EQ(wholeNumber(garbled), 0) << garbled;
    EXPECT_EQ(wholeNumber("0125"), 125);
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    const struct { double value; double rounded; } cases[] = {
        {2.5, 2},   {3.5, 4},   {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2},
        {2.4, 2},   {2.6, 3},   {-2.6, -3}, {0, 0},     {7, 7},   {-0.4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfEven(c.value), c.rounded) << c.value;
        // The integer conversions must round exactly as roundHalfEven does, so 2.5 gives 2 and 3.5
        // gives 4 in all three.
        EXPECT_EQ(toInt16(c.value), c.rounded) << c.value;
        EXPECT_EQ(toInt32(c.value), c.rounded) << c.value;
    }
}

TEST(Rounding, ValuesOutsideTheTargetOverflow) {
    EXPECT_EQ(toInt16(32767), 32767);
    EXPECT_EQ(toInt16(-32768), -32768);
    // The range applies to the rounded value, not to the input. 32767.4 becomes 32767 and fits,
    // and -32768.5 goes to the even -32768 and fits, while 32767.5 in the list below goes to the
    // even 32768 and overflows.
    EXPECT_EQ(toInt16(32767.4), 32767);
    EXPECT_EQ(toInt16(-32768.5), -32768);
    EXPECT_EQ(toInt32(2147483647.0), 2147483647);
    EXPECT_EQ(toInt32(-2147483648.0), std::numeric_limits<std::int32_t>::min());
    // NaN compares false with both limits, so it needs to be refused explicitly or by a test
    // written the right way round.
    const double int16Out[] = {32768, 32767.5, -32769, -32768.6, std::nan(""), INFINITY};
    for (double v : int16Out) expectRunError(errnum::Overflow, [v] { toInt16(v); }, std::to_string(v));
    const double int32Out[] = {2147483648.0, 2147483647.5, -2147483649.0, -INFINITY};
    for (double v : int32Out) expectRunError(errnum::Overflow, [v] { toInt32(v); }, std::to_string(v));
}

TEST(Currency, FromDoubleKeepsFourDecimalsHalvesToEven) {
    // The raw value counts ten-thousandths. 0.00025 is 2.5 of them and goes to 2, while 0.00035 is
    // 3.5 and goes to 4. 1e14 gives 1e18, which fits 64 bits; 1e15 would need 1e19.
    const struct { double value; std::int64_t raw; } cases[] = {
        {1.5, 15000},       {0.00005, 0},       {0.00025, 2},   {-0.00025, -2},
        {0.00035, 4},       {2.00025, 20002},   {12.34567, 123457}, {-1.23456, -12346},
        {0, 0},             {1e14, 1'000'000'000'000'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(Currency::fromDouble(c.value).raw, c.raw) << c.value;
    const double outside[] = {1e15, -1e15, std::nan(""), INFINITY};
    for (double v : outside) expectRunError(errnum::Overflow, [v] { Currency::fromDouble(v); }, std::to_string(v));
}

TEST(FieldReadings, IntegersNeedAWholeNumberText) {
    const struct { const char* text; std::int32_t value; } cases[] = {
        {"5", 5}, {" 12 ", 12}, {"-7", -7}, {"+3", 3}, {"2.5", 2}, {"3.5", 4}, {"007", 7}, {"1.", 1}, {".6", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fieldInt16(c.text), c.value) << c.text;
        EXPECT_EQ(fieldInt32(c.text), c.value) << c.text;
    }
    // Several of these, such as "1e3" and "5a", are readable for leadingNumber. Here an exponent,
    // a comma or any trailing text makes the whole field a type mismatch, for integers and amounts
    // alike.
    const char* notNumbers[] = {"", "  ", "abc", "5a", "1,5", "1.000,5", "1 000", "1e3", "-", ".", "0x10", "--1"};
    for (const char* t : notNumbers) {
        expectRunError(errnum::TypeMismatch, [t] { fieldInt16(t); }, t);
        expectRunError(errnum::TypeMismatch, [t] { fieldInt32(t); }, t);
        expectRunError(errnum::TypeMismatch, [t] { fieldCurrency(t); }, t);
    }
    expectRunError(errnum::Overflow, [] { fieldInt16("32768"); }, "32768");
    expectRunError(errnum::Overflow, [] { fieldInt16("-32768.6"); }, "-32768.6");
    EXPECT_EQ(fieldInt16("-32768"), -32768);
    EXPECT_EQ(fieldInt32("32768"), 32768);
    expectRunError(errnum::Overflow, [] { fieldInt32("2147483648"); }, "2147483648");
}

TEST(FieldReadings, AmountsAreReadExactlyToFourDecimals) {
    // The largest amount has 19 significant digits, more than a double can hold, so reading
    // through a double would miss the last ones. Digits beyond the half still count: 1.00005 is a
    // tie and gives 10000, but 1.000050001 lies above it and gives 10001.
    const struct { const char* text; std::int64_t raw; } cases[] = {
        {"12.5", 125000},
        {"0.1", 1000},
        {"-3.21", -32100},
        {"1.00005", 10000},   // a half goes to the even neighbour
        {"1.00015", 10002},
        {"1.000050001", 10001},
        {"-1.00025", -10002},
        {"0.99999", 10000},
        {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
        {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
        {"000000000000000000001", 10000},
    };
    for (const auto& c : cases) EXPECT_EQ(fieldCurrency(c.text).raw, c.raw) << c.text;
    // The negative limit reaches one unit further than the positive one, so ...5808 is refused
    // only without the minus sign. The last text ends in a tie that rounds to the even ...5808 and
    // so overflows.
    const char* tooBig[] = {"922337203685477.5808", "-922337203685477.5809", "1000000000000000", "922337203685477.58075"};
    for (const char* t : tooBig) expectRunError(errnum::Overflow, [t] { fieldCurrency(t); }, t);
}

TEST(FieldReadings, Dates) {
    // The order is day, month, year. Two-digit years up to 29 fall in the 2000s and from 30 in the
    // 1900s. fieldDate drops a time of day that fieldDateTime keeps.
    const struct { const char* text; DateTime date; DateTime dateTime; } cases[] = {
        {"29/02/2024", {2024, 2, 29, 0, 0, 0}, {2024, 2, 29, 0, 0, 0}},
        {"1/2/24", {2024, 2, 1, 0, 0, 0}, {2024, 2, 1, 0, 0, 0}},
        {"31-12-99", {1999, 12, 31, 0, 0, 0}, {1999, 12, 31, 0, 0, 0}},
        {"01.03.29", {2029, 3, 1, 0, 0, 0}, {2029, 3, 1, 0, 0, 0}},
        {"01.03.30", {1930, 3, 1, 0, 0, 0}, {1930, 3, 1, 0, 0, 0}},
        {" 29/02/2000 ", {2000, 2, 29, 0, 0, 0}, {2000, 2, 29, 0, 0, 0}},
        {"01/02/2024 10:30", {2024, 2, 1, 0, 0, 0}, {2024, 2, 1, 10, 30, 0}},
        {"01/02/2024  23:59:58", {2024, 2, 1, 0, 0, 0}, {2024, 2, 1, 23, 59, 58}},
        {"5/6/2024 7:05:09", {2024, 6, 5, 0, 0, 0}, {2024, 6, 5, 7, 5, 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fieldDate(c.text), c.date) << c.text;
        EXPECT_EQ(fieldDateTime(c.text), c.dateTime) << c.text;
    }
    const char* notDates[] = {
        "29/02/2023", "29/02/1900", "31/04/2024", "0/1/2024", "1/13/2024", "1/0/2024", "32/01/2024",
        "", "01/02", "01/02/024", "01/02-2024", "01022024", "a/b/c", "01/02/2024x", "01/02/202400",
        "01/02/2024 24:00", "01/02/2024 10:60", "01/02/2024 10:00:60", "01/02/2024 10", "01/02/2024 10:",
        "01/02/202410:00", "01/02/0099",
    };
    for (const char* t : notDates) {
        // fieldDate refuses a bad time such as 24:00 too, although it would not return it.
        expectRunError(errnum::TypeMismatch, [t] { fieldDate(t); }, t);
        expectRunError(errnum::TypeMismatch, [t] { fieldDateTime(t); }, t);
    }
}

TEST(NumberTexts, SignedText) {
    EXPECT_EQ(signedText(5), " 5");
    EXPECT_EQ(signedText(0), " 0");
    EXPECT_EQ(signedText(-1), "-1");
    // This value has no positive counterpart in its type, so negating it to print the digits would
    // overflow.
    EXPECT_EQ(signedText(std::numeric_limits<long long>::min()), "-9223372036854775808");
}

TEST(NumberTexts, FixedTextRoundsHalvesAwayFromZeroAsWritten) {
    // The double nearest to 1.005 lies slightly below it, yet the result follows the decimal as
    // written and gives 1.01. A negative value that rounds to zero loses its minus sign.
    const struct { double value; int decimals; const char* text; } cases[] = {
        {1.005, 2, "1.01"},   {-1.005, 2, "-1.01"}, {2.675, 2, "2.68"},  {1.004, 2, "1.00"},
        {0.5, 0, "1"},        {-0.5, 0, "-1"},      {2.5, 0, "3"},       {9.995, 2, "10.00"},
        {-9.995, 2, "-10.00"}, {12, 3, "12.000"},   {0.1, 1, "0.1"},     {-0.001, 2, "0.00"},
        {1234567.891, 2, "1234567.89"}, {0.045, 2, "0.05"}, {99.5, 0, "100"}, {1e-7, 4, "0.0000"},
        {3.14159, -1, "3"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixedText(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    expectRunError(errnum::Overflow, [] { fixedText(INFINITY, 2); }, "inf");
}

}  // namespace
}  // namespace q2
