// One field of a receipt line read as a number, an amount, a date and a date with time.
// The strict readings agree with the lenient one, and what they read, written out again,
// reads back the same.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/numbers.h"
#include "fuzz/fuzz_support.h"
#include "platform/types.h"

using namespace q2;

namespace {

// What a reading gave: its value, or the number of the error it threw.
template <typename T>
struct Reading {
    bool ok = false;
    T value{};
    std::int32_t error = 0;
};

template <typename F>
auto read(F f) -> Reading<decltype(f())> {
    try {
        return {true, f(), 0};
    } catch (const RunError& e) {
        return {false, {}, e.number()};
    }
}

// "-12.3400": every digit of the amount, so that nothing is lost on the way back.
std::string amountText(Currency c) {
    const bool negative = c.raw < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(c.raw) : static_cast<unsigned long long>(c.raw);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", magnitude / 10000, magnitude % 10000);
    return buf;
}

std::string dateTimeText(const DateTime& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
    return buf;
}

void checkDate(const std::string& field, const DateTime& d) {
    FUZZ_CHECK(d.year >= 100 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31, field);
    FUZZ_CHECK(d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 59,
               field);
    const auto again = read([&] { return fieldDateTime(dateTimeText(d)); });
    FUZZ_CHECK(again.ok && again.value == d, field + "\n  written again: " + dateTimeText(d));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string field(fuzz::textOf(data, size));

    const auto lenient = read([&] { return leadingNumber(field); });
    FUZZ_CHECK(lenient.ok || lenient.error == errnum::Overflow, field);

    // A field the strict reading takes is a number the lenient one reads whole.
    const auto int16 = read([&] { return fieldInt16(field); });
    const auto int32 = read([&] { return fieldInt32(field); });
    FUZZ_CHECK(int16.ok || int16.error == errnum::Overflow || int16.error == errnum::TypeMismatch, field);
    FUZZ_CHECK(int32.ok || int32.error == errnum::Overflow || int32.error == errnum::TypeMismatch, field);
    if (int32.ok) {
        FUZZ_CHECK(lenient.ok && toInt32(lenient.value) == int32.value, field);
        if (int16.ok) FUZZ_CHECK(int16.value == int32.value, field);
    }

    const auto amount = read([&] { return fieldCurrency(field); });
    FUZZ_CHECK(amount.ok || amount.error == errnum::Overflow || amount.error == errnum::TypeMismatch, field);
    if (amount.ok) {
        FUZZ_CHECK(lenient.ok, field);
        const auto again = read([&] { return fieldCurrency(amountText(amount.value)); });
        FUZZ_CHECK(again.ok && again.value == amount.value, field + "\n  written again: " + amountText(amount.value));
        // Where a double still holds every ten-thousandth, the two readings meet.
        if (std::fabs(lenient.value) < 1e11)
            FUZZ_CHECK(std::llabs((Currency::fromDouble(lenient.value) - amount.value).raw) <= 1, field);
    }

    // A number written with a fixed count of decimals is a field the strict reading takes.
    if (lenient.ok && std::fabs(lenient.value) < 1e14) {
        for (int decimals : {0, 2, 4}) {
            const std::string text = fixedText(lenient.value, decimals);
            FUZZ_CHECK(read([&] { return fieldCurrency(text); }).ok, field + "\n  written: " + text);
        }
    }

    const auto date = read([&] { return fieldDate(field); });
    const auto dateTime = read([&] { return fieldDateTime(field); });
    FUZZ_CHECK(date.ok || date.error == errnum::TypeMismatch, field);
    FUZZ_CHECK(dateTime.ok || dateTime.error == errnum::TypeMismatch, field);
    FUZZ_CHECK(date.ok == dateTime.ok, field);
    if (dateTime.ok) {
        checkDate(field, dateTime.value);
        DateTime day = dateTime.value;
        day.hour = day.minute = day.second = 0;
        FUZZ_CHECK(date.value == day, field);
    }
    return 0;
}
