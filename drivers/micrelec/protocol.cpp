/*
 * Turns values into the slash-separated fields of the register language and turns reply bytes back
 * into a Risposta. On the way out, the text helpers make or refuse single fields, saleCommand
 * joins them, and buildFrame or networkPacket wraps the command for its line. On the way in, the
 * shape checks decide whether the bytes are a whole reply to the command sent, and only then
 * should a reader cut them up, since the number parsers stop quietly at the first bad character.
 * The functions keep no state between calls; a value that cannot be written faithfully mostly
 * comes back as an empty optional.
 */
#include "drivers/micrelec/protocol.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/fields.h"
#include "core/layout.h"

namespace q2::micrelec {

const std::string& Risposta::campo(std::size_t i) const {
    // Index 0 is the first data field, after the three status fields. The check must come before
    // the dereference, because CampiRisposta stays unset for a reply without data.
    if (!haCampo(i)) throw RunError(errnum::SubscriptOutOfRange, "Subscript out of range");
    return (*CampiRisposta)[i];
}

// The byte sum is kept modulo 256 and then reduced modulo 100 to two decimal digits: "9/" is 57 +
// 47 = 104, which gives "04". The cast to unsigned char keeps bytes above 127 from being added as
// negative numbers.
std::string checksum(std::string_view text) {
    unsigned sum = 0;
    for (char c : text) sum = (sum + static_cast<unsigned char>(c)) % 256;
    const unsigned cc = sum % 100;
    return std::string{static_cast<char>('0' + cc / 10), static_cast<char>('0' + cc % 10)};
}

std::string buildFrame(std::string_view text) {
    std::string frame(1, STX);
    frame += text;
    // The checksum covers the text alone, not STX or ETX; serialFrameText verifies it over the
    // same span.
    frame += checksum(text);
    frame += ETX;
    return frame;
}

std::string networkPacket(std::string_view text) {
    std::string packet(text);
    // A command that already ends with "/" is left as it is, since a second one would add an empty
    // field.
    if (packet.empty() || packet.back() != '/') packet += '/';
    return packet;
}

// There is one piece more than there are slashes, so "12/5/" gives "12", "5" and an empty last
// piece, and empty text gives one empty piece.
std::vector<std::string> splitFields(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// Gives the size splitFields would return without building the pieces. Empty text counts as 1, so
// a caller waiting for parts has to test for emptiness separately.
std::size_t partsOf(std::string_view text) {
    std::size_t n = 1;
    for (char c : text)
        if (c == '/') ++n;
    return n;
}

// Reads up to the first character that is no hex digit: "1A/" gives 26. Text with no leading digit
// gives 0, the same as an error code of zero, so the reply's shape has to be checked beforehand.
std::int32_t hexPrefix(std::string_view text) {
    std::int32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else break;
        // A longer run of digits than any code keeps its largest value rather than overflow.
        value = value > (0x7FFFFFFF - digit) / 16 ? 0x7FFFFFFF : value * 16 + digit;
    }
    return value;
}

std::int32_t decimalPrefix(std::string_view text) {
    std::int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        value = value > (0x7FFFFFFF - digit) / 10 ? 0x7FFFFFFF : value * 10 + digit;
    }
    return value;
}

bool isBusyCode(std::string_view errorCode) { return errorCode == "1A" || errorCode == "0E"; }

// The flags are single bits of the status numbers: a device status of 5 (4 + 1) sets both fCarta
// and fOccupato, while 4 sets fCarta alone.
void impostaStato(Risposta& r, std::int32_t codiceErrore, std::int32_t dispositivo, std::int32_t fiscale) {
    r.codiceErrore = codiceErrore;
    r.fErrore = codiceErrore != 0;
    r.StatoDispositivo = static_cast<std::uint8_t>(dispositivo);
    r.StatoFiscale = static_cast<std::uint8_t>(fiscale);
    r.fOccupato = (dispositivo & 1) != 0;
    r.fCarta = (dispositivo & 4) != 0;
    r.fDocFiscale = (fiscale & 4) != 0;
}

namespace {

std::string_view at(std::string_view text, std::size_t pos, std::size_t n) {
    // substr throws when the position lies past the end; a short reply yields an empty view here,
    // which the prefix parsers read as 0.
    if (pos >= text.size()) return {};
    return text.substr(pos, n);
}

}  // namespace

Risposta readSerialReply(std::string_view buffer) {
    Risposta r;
    impostaStato(r, hexPrefix(at(buffer, 1, 2)), decimalPrefix(at(buffer, 4, 2)), decimalPrefix(at(buffer, 7, 2)));
    // Ten characters precede the data (STX and "HH/DD/DD/") and four follow it: the last "/", two
    // checksum digits and ETX. A 16-byte frame carrying "12/" therefore leaves "12", with no empty
    // piece at the end. A frame without data has 13 bytes and leaves CampiRisposta unset.
    if (buffer.size() >= 14) {
        const std::string_view data = buffer.substr(10, buffer.size() - 14);
        r.CampiRisposta = data.empty() ? std::vector<std::string>{} : splitFields(data);
    }
    return r;
}

Risposta readEdiposNetworkReply(std::string_view buffer) {
    Risposta r;
    impostaStato(r, hexPrefix(at(buffer, 0, 2)), decimalPrefix(at(buffer, 3, 2)), decimalPrefix(at(buffer, 6, 2)));
    // The status takes nine characters, so data starts at offset 9. The closing "/" stays in,
    // unlike in the serial reader: "00/00/00/12/" gives the fields "12" and an empty one.
    if (buffer.size() >= 10) r.CampiRisposta = splitFields(buffer.substr(9));
    return r;
}

// The status numbers vary in width here, so fields are found by their slashes and not by offset.
// The second and third must be one to three digits and at most 255, or there is no result.
std::optional<Risposta> readG100NetworkReply(std::string_view buffer) {
    const std::vector<std::string> pieces = splitFields(buffer);
    if (pieces.size() < 3) return std::nullopt;
    auto status = [](const std::string& piece) -> std::optional<std::int32_t> {
        if (piece.empty() || piece.size() > 3) return std::nullopt;
        for (char c : piece)
            if (c < '0' || c > '9') return std::nullopt;
        const std::int32_t v = decimalPrefix(piece);
        if (v > 255) return std::nullopt;
        return v;
    };
    const auto dispositivo = status(pieces[1]);
    const auto fiscale = status(pieces[2]);
    if (!dispositivo || !fiscale) return std::nullopt;
    Risposta r;
    impostaStato(r, hexPrefix(pieces[0]), *dispositivo, *fiscale);
    // "0/4/0/" splits into four pieces, the last one empty, and carries no data; "0/4/0/12/"
    // splits into five and yields "12" and an empty field.
    if (pieces.size() > 4) r.CampiRisposta = std::vector<std::string>(pieces.begin() + 3, pieces.end());
    return r;
}

// ---------------------------------------------------------------------------------------

bool isQuery(std::string_view command) {
    if (command.empty()) return false;
    // NetworkLink sends a command again after a missing or spoilt answer only if it is listed
    // here. Adding one that prints or changes something could make the register carry it out
    // twice.
    switch (command[0]) {
        case '?':
        case 'a':
        case 'e':
        case 'd':
        case ':':
        case ',':
        case '9':
        case 'i':
        case 'X':
        // The letter has to be the whole first field: "d/" is a query, "dx/" is not.
        case '0': return command.size() == 1 || command[1] == '/';
        default: return false;
    }
}

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ediposReplyComplete(std::string_view text) {
    // Nine characters are the bare status, and the closing "/" proves that the last field was not
    // cut: "00/00/00/12" is refused, "00/00/00/12/" is accepted.
    if (text.size() < 9 || text.back() != '/') return false;
    return isHex(text[0]) && isHex(text[1]) && text[2] == '/' && isDigit(text[3]) && isDigit(text[4]) &&
           text[5] == '/' && isDigit(text[6]) && isDigit(text[7]) && text[8] == '/';
}

std::optional<std::string> serialFrameText(std::string_view frame) {
    // Four bytes are the shortest frame: STX, two checksum digits and ETX. This minimum also keeps
    // the size subtractions below from wrapping around.
    if (frame.size() < 4 || frame.front() != STX || frame.back() != ETX) return std::nullopt;
    const std::string_view inner = frame.substr(1, frame.size() - 2);
    if (inner.find(STX) != std::string_view::npos || inner.find(ETX) != std::string_view::npos) return std::nullopt;
    const std::string_view text = inner.substr(0, inner.size() - 2);
    if (checksum(text) != inner.substr(inner.size() - 2)) return std::nullopt;
    return std::string(text);
}

// Counts the bytes ahead of the first ACK, NAK or STX; when none of them is present, the whole
// text counts as noise.
std::size_t noiseAtHead(std::string_view received) {
    std::size_t n = 0;
    while (n < received.size() && received[n] != ACK && received[n] != NAK && received[n] != STX) ++n;
    return n;
}

// Each STX is tried in turn with the first ETX after it. A stray STX ahead of a good frame fails
// because serialFrameText allows no STX inside, and the search moves on to the next one.
std::optional<std::string> frameWithin(std::string_view received) {
    for (std::size_t start = received.find(STX); start != std::string_view::npos;
         start = received.find(STX, start + 1)) {
        const std::size_t end = received.find(ETX, start);
        // With no ETX after this STX there is none after a later one either.
        if (end == std::string_view::npos) break;
        const std::string_view frame = received.substr(start, end - start + 1);
        if (serialFrameText(frame)) return std::string(frame);
    }
    return std::nullopt;
}

bool replyBeginning(std::string_view text, bool g100) {
    if (text.empty()) return false;
    if (g100) {
        // Three status numbers from 0 to 255, each ended by "/".
        int slashes = 0;
        int value = 0;
        for (const char c : text) {
            // Whatever follows the third "/" is data and is not judged.
            if (slashes == 3) break;
            if (c == '/') {
                ++slashes;
                value = 0;
            } else if (!isDigit(c) || (value = value * 10 + (c - '0')) > 255) {
                return false;
            }
        }
        return true;
    }
    constexpr std::string_view kShape = "HH/DD/DD/";
    // Only as much as both texts have is compared: "00/1" passes as a start, "0G" fails at its
    // second character, and data after the ninth character is ignored.
    for (std::size_t i = 0; i < text.size() && i < kShape.size(); ++i) {
        const bool ok = kShape[i] == 'H' ? isHex(text[i]) : kShape[i] == 'D' ? isDigit(text[i]) : text[i] == '/';
        if (!ok) return false;
    }
    return true;
}

bool answersAnotherCommand(std::string_view command, std::string_view text, std::size_t extra) {
    // Three status fields and the empty piece after the last "/": a reply without data.
    const bool withData = partsOf(text) > 4 + extra;
    // A command that is no query expects bare status, so any data marks the reply as foreign. With
    // a check field announced by extra = 1, "00/00/00/12/" has five parts and still counts as
    // having no data.
    if (!isQuery(command)) return withData;
    // A question that always returns data, answered without any although the register reports
    // no error: the reply to a command that returns none. (The connection check returns none,
    // and a register without RT answers the RT state without data.)
    const std::string_view error = text.substr(0, text.find('/'));
    // An error field made up of zeros means no error. A query refused with an error may rightly
    // come back without data, so that reply is not called foreign.
    const bool noError = !error.empty() && error.find_first_not_of('0') == std::string_view::npos;
    const bool alwaysData = command[0] != '?' && command[0] != ',';
    return alwaysData && !withData && noError;
}

// ---------------------------------------------------------------------------------------

namespace {

// Writes a whole number of units with integer arithmetic: 1234 with two decimals is "12.34", and
// -5 is "-0.05", whose sign is kept apart because the whole part is 0. decimals must be at least
// 1, or the count of padding zeros would wrap.
std::string fixedFromScaled(long long units, int decimals) {
    long long div = 1;
    for (int i = 0; i < decimals; ++i) div *= 10;
    const bool negative = units < 0;
    const unsigned long long a = static_cast<unsigned long long>(negative ? -units : units);
    std::string frac = std::to_string(a % static_cast<unsigned long long>(div));
    frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
    return (negative ? "-" : "") + std::to_string(a / static_cast<unsigned long long>(div)) + "." + frac;
}

// The inner rounding removes binary noise before the outer one decides a half: 1.005 with two
// decimals is held as slightly under 100.5 units, becomes exactly 100.5 and is written "1.01". The
// scaled value must fit a long long.
std::string fixedDouble(double value, int decimals) {
    double factor = std::pow(10.0, decimals);
    // Halves away from zero on the value as written with a few more digits.
    const double units = std::round(std::round(value * factor * 1000.0) / 1000.0);
    return fixedFromScaled(static_cast<long long>(units), decimals);
}

}  // namespace

std::string quantityText(double value) { return fixedDouble(value, 3); }

std::string amountText(Currency value) { return fixedFromScaled(centsOf(value), 2); }

std::string percentText(double value) { return fixedDouble(value, 2); }

std::string shownAmountText(Currency value) { return layout::formatNumber(value, "#0.00"); }

// raw counts ten-thousandths. Trailing zeros go, and so does a whole part of 0 when decimals
// remain: 12500 gives "1.25", 5000 gives ".5" and 0 gives "0".
std::string plainText(Currency value) {
    const bool negative = value.raw < 0;
    const unsigned long long a = static_cast<unsigned long long>(negative ? -value.raw : value.raw);
    std::string whole = std::to_string(a / 10000);
    std::string frac = std::to_string(a % 10000);
    frac.insert(0, 4 - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (frac.empty()) return (negative ? "-" : "") + whole;
    if (whole == "0") whole.clear();
    return (negative ? "-" : "") + whole + "." + frac;
}

std::string rateText(Currency value) { return layout::storeAmountText(value); }

// Day, month and year run together without separators, 12 November 2024 being "12112024"; one part
// that digits refuses voids the whole date.
std::optional<std::string> dateText(const DateTime& date) {
    const auto dd = digits(date.day, 2), mm = digits(date.month, 2), yyyy = digits(date.year, 4);
    if (!dd || !mm || !yyyy) return std::nullopt;
    return *dd + *mm + *yyyy;
}

std::optional<std::string> shortDateText(const DateTime& date) {
    // The two-digit year is the year's last two digits.
    const auto dd = digits(date.day, 2), mm = digits(date.month, 2);
    // The remainder of a negative year would be negative too, so such a year is refused before the
    // division.
    const auto yy = date.year < 0 ? std::nullopt : digits(date.year % 100, 2);
    if (!dd || !mm || !yy) return std::nullopt;
    return *dd + *mm + *yy;
}

// Zero becomes an empty field, not "0".
std::string counterText(std::int32_t value) { return value == 0 ? std::string() : std::to_string(value); }

std::optional<std::string> quantityField(double value) {
    // 2^53: from here on a double no longer holds every whole number of thousandths.
    constexpr double kExact = 9007199254740992.0;
    if (!std::isfinite(value) || std::fabs(value) * 1000.0 >= kExact) return std::nullopt;
    return quantityText(value);
}

// digits serves only as a range test; its text is not used, so 12 is written "12" without padding.
// Zero leaves the field empty, whereas numberField writes "0".
std::optional<std::string> documentField(std::int32_t value) {
    if (!digits(value, 4)) return std::nullopt;
    return counterText(value);
}

std::optional<std::string> numberField(std::int32_t value) {
    if (!digits(value, 4)) return std::nullopt;
    return std::to_string(value);
}

// Swaps characters the language cannot carry for marks: "A/1" becomes "A~1", CR LF becomes two
// backslashes and a lone CR one. A code that already holds a mark is refused, because it could not
// be told from a replacement.
std::optional<std::string> barcodeField(std::string_view code) {
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '/') {
            out += '~';
        } else if (c == '\r' && i + 1 < code.size() && code[i + 1] == '\n') {
            out += "\\\\";
            // The LF has been written as part of the pair and must not be looked at again.
            ++i;
        } else if (c == '\r') {
            // A CR on its own right before another CR would read back as one CR LF.
            if (i + 1 < code.size() && code[i + 1] == '\r') return std::nullopt;
            out += '\\';
        } else if (c == '~' || c == '\\' || isControlByte(c)) {
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

// For letter R, "Pane", quantity 2, price 1.50, department 3 and rate "22" the result is
// "3/R/Pane//2.000/1.50/3/22/". The description goes in unchanged, so the caller must have cleared
// it of slashes, which would shift the later fields.
std::optional<std::string> saleCommand(char letter, std::string_view description, double quantity, Currency price,
                                       std::int32_t department, const std::optional<std::string>& rate) {
    const auto qta = quantityField(quantity);
    if (!qta || department < 0) return std::nullopt;
    std::string c = std::string("3/") + letter + "/" + std::string(description) + "//" + *qta + "/" +
                    amountText(price) + "/" + std::to_string(department) + "/";
    // No rate leaves the field out altogether; a rate that is present but empty still adds an
    // empty field.
    if (rate) c += *rate + "/";
    return c;
}

// Pads but never cuts: 7 gives "0007", 12345 stays whole, and -7 gives "-0007" because the sign is
// added after the padding.
std::string fourDigits(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return (value < 0 ? "-" : "") + digits;
}

// For text where a changed character does no harm: "A/B" becomes "A-B", and control bytes vanish
// without a substitute. Text that must arrive exactly is tested with exactField instead.
std::string freeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isControlByte(c)) continue;
        out += isFieldMark(c) ? '-' : c;
    }
    return out;
}

// Besides the separator, these are the two marks barcodeField writes in place of "/" and CR.
bool isFieldMark(char c) { return c == '/' || c == '~' || c == '\\'; }

bool exactField(std::string_view text) {
    for (char c : text)
        if (isFieldMark(c) || isControlByte(c)) return false;
    return true;
}

bool hasSlash(std::string_view text) { return text.find('/') != std::string_view::npos; }

std::string leftOf(std::string_view text, std::int32_t n) {
    // Without this test a negative count would turn into a huge unsigned one and return the whole
    // text.
    if (n <= 0) return {};
    return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

}  // namespace q2::micrelec
