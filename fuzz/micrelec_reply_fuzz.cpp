// The Micrelec reply readers on any bytes: the serial, Edipos network and G100 network
// readers never fail and never read outside the text; and data fields the register could
// send (no "/" inside) come back from each reader at the same indexes. Besides, the commands
// the codec builds from the same bytes read back, split at "/" as the register splits them,
// to exactly the fields they were built from: the sale line's text, quantity, price and
// department, a document number, a barcode's data; or they are not built at all. A serial
// frame is taken back as its text only whole and with its own check.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/fields.h"
#include "drivers/micrelec/barcode_reading.h"
#include "drivers/micrelec/protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::micrelec;

namespace {

using q2::fuzz::take;
using q2::test::barcodeRead;

// A decimal field ("-12.345", ".5", "7") in units of 10^-decimals; nothing when malformed.
std::optional<long double> decimalRead(const std::string& field) {
    if (field.empty()) return std::nullopt;
    std::size_t i = field[0] == '-' ? 1 : 0;
    long double whole = 0, frac = 0, scale = 1;
    bool point = false, digit = false;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (point) {
                scale /= 10;
                frac += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    return (field[0] == '-' ? -1 : 1) * (whole + frac);
}

void commandsReadBack(std::string_view in) {
    // A barcode: taken exactly when the register reads back the same code.
    bool representable = true;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        const bool crlf = c == '\r' && i + 1 < in.size() && in[i + 1] == '\n';
        if (crlf) {
            ++i;
        } else if (c == '\r') {
            // A CR on its own then another CR would read back as one CR LF.
            if (i + 1 < in.size() && in[i + 1] == '\r') representable = false;
        } else if (c == '~' || c == '\\' || isControlByte(c)) {
            representable = false;
        }
    }
    const auto barcode = barcodeField(in);
    FUZZ_CHECK(barcode.has_value() == representable, in);
    if (barcode) {
        FUZZ_CHECK(!hasSlash(*barcode) && !hasControlByte(*barcode), *barcode);
        FUZZ_CHECK(barcodeRead(*barcode) == in, *barcode);
        const std::string command = "[/24/0/0/99/" + std::to_string(barcode->size()) + "/" + *barcode + "/";
        FUZZ_CHECK(splitFields(command).size() == 8 && splitFields(command)[6] == *barcode, command);
    }

    // A sale line from numbers of any value and the rest as its description.
    std::string_view rest = in;
    const double quantity = take<double>(rest);
    const Currency price = Currency::fromRaw(take<std::int64_t>(rest));
    const std::int32_t department = take<std::int16_t>(rest);
    const std::int32_t number = take<std::int32_t>(rest);
    const std::string description = freeText(rest);
    const auto line = saleCommand('S', description, quantity, price, department, std::string("22"));
    const bool fits = std::isfinite(quantity) && std::fabs(quantity) * 1000.0 < 9007199254740992.0 && department >= 0;
    FUZZ_CHECK(line.has_value() == fits, in);
    if (line) {
        const std::vector<std::string> f = splitFields(*line);
        FUZZ_CHECK(f.size() == 9 && f[0] == "3" && f[1] == "S" && f[2] == description && f[3].empty() &&
                       f[6] == std::to_string(department) && f[7] == "22" && f[8].empty(),
                   *line);
        const auto q = decimalRead(f[4]);
        FUZZ_CHECK(q && f[4].size() > 4 && f[4][f[4].size() - 4] == '.', *line);
        // Rounded to thousandths from the value written to millionths (so that 2.0005, held
        // as 2.000499..., still rounds up): within half a thousandth and half a millionth, and
        // the double's own error.
        const long double want = static_cast<long double>(quantity);
        FUZZ_CHECK(std::fabs(*q - want) <= 0.0005005L + std::fabs(want) * 1e-15L, *line);
        const auto p = decimalRead(f[5]);
        FUZZ_CHECK(p && std::llroundl(*p * 100) == centsOf(price), *line);
    }

    // A document number: four digits at most, read back as itself (0 as the empty field).
    const auto doc = documentField(number);
    FUZZ_CHECK(doc.has_value() == (number >= 0 && number <= 9999), in);
    if (doc) FUZZ_CHECK(number == 0 ? doc->empty() : *doc == std::to_string(number), *doc);
    const auto num = numberField(number);
    FUZZ_CHECK(num.has_value() == doc.has_value() && (!num || *num == std::to_string(number)), in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = q2::fuzz::textOf(data, size);
    (void)readSerialReply(in);
    (void)readEdiposNetworkReply(in);
    (void)readG100NetworkReply(in);
    FUZZ_CHECK(partsOf(in) == splitFields(in).size(), in);
    FUZZ_CHECK(buildFrame(in).size() == in.size() + 4, in);
    // An answer is judged whole or not on any bytes: a frame the link builds is read back as
    // its text, and a frame is taken only with its own check.
    (void)ediposReplyComplete(in);
    (void)answersAnotherCommand(in, in);
    if (const auto text = serialFrameText(in)) FUZZ_CHECK(buildFrame(*text) == in, in);
    if (in.find(STX) == std::string_view::npos && in.find(ETX) == std::string_view::npos)
        FUZZ_CHECK(serialFrameText(buildFrame(in)) == std::string(in), in);

    // The input as data fields: "/" would split a field, so it separates them here.
    const std::vector<std::string> fields = splitFields(in);
    std::string text;
    for (const std::string& f : fields) text += f + "/";

    const Risposta serial = readSerialReply(std::string(1, STX) + "00/00/00/" + text + "12" + ETX);
    // The serial reader cuts the data before the last "/": one empty field reads as none.
    const bool oneEmpty = fields.size() == 1 && fields[0].empty();
    FUZZ_CHECK(serial.CampiRisposta.has_value() &&
          *serial.CampiRisposta == (oneEmpty ? std::vector<std::string>{} : fields), in);

    const Risposta edipos = readEdiposNetworkReply("2B/05/04/" + text);
    std::vector<std::string> withTail = fields;
    withTail.emplace_back();
    FUZZ_CHECK(edipos.CampiRisposta.has_value() && *edipos.CampiRisposta == withTail, in);
    FUZZ_CHECK(edipos.fErrore && edipos.fOccupato && edipos.fCarta && edipos.fDocFiscale, in);

    const auto g100 = readG100NetworkReply("00/1/4/" + text);
    FUZZ_CHECK(g100.has_value() && g100->CampiRisposta.has_value() && *g100->CampiRisposta == withTail, in);
    FUZZ_CHECK(!g100->fErrore && g100->fOccupato && !g100->fCarta && g100->fDocFiscale, in);

    // The input as a receipt text: printed, it stays one field of one whole frame; as a
    // code it is taken only when it holds neither a separator nor a control byte.
    const std::string printed = freeText(in);
    FUZZ_CHECK(exactField(printed) && exactField(in) == (printed == in), in);
    FUZZ_CHECK(exactField(in) == (in.find_first_of("/~\\") == std::string_view::npos && !hasControlByte(in)), in);
    const std::string command = "7/1/1/" + printed + "/";
    FUZZ_CHECK(partsOf(command) == 5 && splitFields(command)[3] == printed, command);
    const std::string frame = buildFrame(command);
    FUZZ_CHECK(frame.find(STX, 1) == std::string::npos && frame.find(ETX) == frame.size() - 1, frame);
    const std::string packet = networkPacket(command);
    FUZZ_CHECK(packet == command && !hasControlByte(packet), packet);

    commandsReadBack(in);
    return 0;
}
