// Value types shared by every layer, the platform's own included: amounts, dates, the
// run-time error, and the error numbers and result codes by name. They sit at the bottom,
// beside the platform, so that everything above can use them.
#pragma once

#include <compare>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace q2 {

// Fixed-point currency amount with four decimals (a 64-bit integer scaled by 10 000),
// as the registers and the receipt file count money.
struct Currency {
    std::int64_t raw = 0;  // ten-thousandths

    static constexpr Currency fromRaw(std::int64_t r) { return Currency{r}; }
    // Rounds to four decimals, halves to the even neighbour (as a conversion to currency does).
    static Currency fromDouble(double value);
    double toDouble() const { return static_cast<double>(raw) / 10000.0; }

    friend constexpr Currency operator+(Currency a, Currency b) { return Currency{a.raw + b.raw}; }
    friend constexpr Currency operator-(Currency a, Currency b) { return Currency{a.raw - b.raw}; }
    constexpr Currency operator-() const { return Currency{-raw}; }
    Currency& operator+=(Currency o) { raw += o.raw; return *this; }
    Currency& operator-=(Currency o) { raw -= o.raw; return *this; }
    friend constexpr auto operator<=>(Currency, Currency) = default;
};

// The nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);

// Calendar date and time of day. The "zero date" (30/12/1899 00:00:00) is the default,
// which is what an omitted date argument means to the drivers.
struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;

    static DateTime zero() { return DateTime{}; }
    bool isZero() const { return *this == DateTime{}; }
    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// A run-time error with a number and a description, the way the register operations,
// the file services and the readings of receipt fields report a failure that the
// caller did not expect. It ends the operation in progress; the receipt executor
// turns it into "ERRORE <description> inviando lo scontrino ...".
class RunError : public std::exception {
public:
    RunError(std::int32_t number, std::string description)
        : number_(number), description_(std::move(description)) {}
    std::int32_t number() const { return number_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::int32_t number_;
    std::string description_;
};

// Error numbers used where the platform would report its own.
namespace errnum {
constexpr std::int32_t TypeMismatch = 13;     // a text that is not a number or a date
constexpr std::int32_t Overflow = 6;          // a number outside the range of its field
constexpr std::int32_t SubscriptOutOfRange = 9;
constexpr std::int32_t DivisionByZero = 11;
constexpr std::int32_t BadFileNumber = 52;    // a read of a file that is not open
constexpr std::int32_t FileNotFound = 53;
constexpr std::int32_t InputPastEnd = 62;      // a read after the last line of a file
constexpr std::int32_t PermissionDenied = 70;
constexpr std::int32_t PathFileAccess = 75;
constexpr std::int32_t PathNotFound = 76;
constexpr std::int32_t DeviceIO = 57;
constexpr std::int32_t InvalidCall = 5;
constexpr std::int32_t ObjectNotSet = 91;     // no driver, serial control or register to call
constexpr std::int32_t MemberMissing = 438;   // the driver does not offer the member
constexpr std::int32_t WrongArguments = 450;  // the driver's member takes other arguments
constexpr std::int32_t InvalidPicture = 481;  // a logo file that is not a picture
}  // namespace errnum

// Result codes of the register operations, the only place their values are written; the
// messages and the operator's choices that go with them are in core/result_codes.cpp.
namespace codice {
constexpr std::int32_t Fatto = 0;
constexpr std::int32_t ErroreGenerico = 1;
constexpr std::int32_t Connessione = 2;
constexpr std::int32_t Sintassi = 5;
constexpr std::int32_t Protocollo = 10;
constexpr std::int32_t Sequenza = 20;
constexpr std::int32_t Carta = 30;
constexpr std::int32_t Hardware = 40;
constexpr std::int32_t Timeout = 60;
constexpr std::int32_t ChiusuraNecessaria = 70;
constexpr std::int32_t NonAmmessa = 80;
constexpr std::int32_t Occupato = 200;
constexpr std::int32_t NonSupportato = 300;
constexpr std::int32_t ValoriNonValidi = 310;
constexpr std::int32_t AnnulloProprio = 1000;  // a void of the register's own document completed it
}  // namespace codice

// Error numbers the facade raises on its error event.
namespace facadeerr {
constexpr std::int32_t ModelloNonSupportato = static_cast<std::int32_t>(0x80040001u);
constexpr std::int32_t PortaMancante = static_cast<std::int32_t>(0x80040002u);
}  // namespace facadeerr

// What a driver gives back for its payment order: an array of codes, or nothing usable.
using OrdineTotali = std::optional<std::vector<std::string>>;

}  // namespace q2
