// The Olivetti field frame, as pure functions: a command code and its data fields, each a
// length character (32 + the length) followed by the text; over the serial line between
// STX and ETX with a four-digit sum before the ETX, over TCP between STX and ETX alone.
// Also the cut and the split of a reply, the first-character classifier of what has
// arrived, the judge of the reply's status field and the number forms of the fields.
//
// Shared by the Olivetti GES/RT drivers (drivers/olivetti_rt) and the Olivetti ELA
// drivers, which frame their commands the same way. Nothing here touches a port.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace q2::olivetti {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ACK = '\x06';
inline constexpr char NAK = '\x15';
inline constexpr char XON = '\x11';
inline constexpr char XOFF = '\x13';

// A field carries at most this many characters (length characters 20h to FFh).
inline constexpr std::size_t kMaxFieldLength = 223;
// Data fields a command may carry after its code.
inline constexpr std::size_t kMaxDataFields = 13;
// The longest reply frame kept: STX, the echo and thirteen fields of the longest, the four
// sum characters and ETX. A reply still without its end beyond this is a protocol error.
inline constexpr std::size_t kMaxAnswer = 1 + (1 + kMaxDataFields) * (1 + kMaxFieldLength) + 4 + 1;
// The serial sum is a signed 16-bit number.
inline constexpr int kMaxSerialSum = 32767;

// ---------------------------------------------------------------------------------------
// Client text

// Every text of a receipt reaches a register as a field built by field() below, and only
// there: a field is announced by its length, so no printable character can end it early,
// but the register reads a control byte as the line's own wherever it stands (STX and ETX
// bound the frame; ACK, NAK, XON and XOFF steer the exchange). Such a byte never goes out.

// Whether a text can go out as a field as it stands: it holds no control byte (00h to 1Fh
// and 7Fh). A code that must reach the register exactly is refused when it does not; a text
// the register prints goes out as printedText (below), one it only shows (a display line)
// withoutControlBytes (core/fields.h).
bool fieldSafe(std::string_view text);

// Why a field, and with it the command, cannot go out.
enum class FieldFault {
    None,
    ControlByte,  // the text holds a control byte
    TooLong,      // longer than kMaxFieldLength
    TooMany,      // more than the command's data fields
};

// ---------------------------------------------------------------------------------------
// Requests

// The length character and the text; nothing for a text longer than kMaxFieldLength or one
// that holds a control byte.
std::optional<std::string> field(std::string_view text);
FieldFault fieldFault(std::string_view text);

// A request body, or why there is none (nothing is to be sent then).
struct Body {
    std::string bytes;
    FieldFault fault = FieldFault::None;
};

// The command field, then data field k when it is not empty or k <= numCampi; the first
// empty field beyond numCampi ends the list. No body when a field that goes cannot be
// encoded or more than kMaxDataFields are given.
Body requestBody(std::string_view comando, int numCampi, std::span<const std::string> dati);
std::optional<std::string> buildBody(std::string_view comando, int numCampi, std::span<const std::string> dati);

// Sum of the byte values of the body.
long bodySum(std::string_view body);
// STX, body, the sum in four upper-case hexadecimal digits, ETX; nothing when the sum
// exceeds kMaxSerialSum.
std::optional<std::string> serialFrame(std::string_view body);
// STX, body, ETX.
std::string tcpFrame(std::string_view body);

// How the four check characters of a serial frame are taken from the sum.
enum class SumRule {
    Signed16,     // the sum itself; above kMaxSerialSum the frame is not built
    Modulo65536,  // the last four hexadecimal digits of the sum
};
// A serial request (the data fields by the NumCampi rule of buildBody, the check characters
// by `sum`), or why there is none (nothing is to be sent then): a field holding a control
// byte, a field longer than kMaxFieldLength or more than kMaxDataFields, or a sum too large.
struct SerialRequest {
    enum class Fault { None, ControlByte, FieldsDoNotFit, SumTooLarge };
    std::string frame;
    Fault fault = Fault::None;
};
SerialRequest serialRequest(SumRule sum, std::string_view comando, int numCampi,
                            std::span<const std::string> dati);

// ---------------------------------------------------------------------------------------
// Framing rules of the registers that frame a command their own way (the ELA 1.6 register)

// Which data fields go out: field k when any field named in keptBy[k] (bit j: field j) is
// not empty, its own bit included; a field left out leaves no gap.
struct FieldRule {
    std::size_t fields = 0;
    std::array<std::uint16_t, kMaxDataFields> keptBy{};
};
// Five fields; the third also goes out, as a lone length character, when the fourth does.
inline constexpr FieldRule kFiveFieldRule{5, {0b00001, 0b00010, 0b01100, 0b01000, 0b10000}};

// The command field and the data fields `rule` keeps (fields beyond rule.fields are never
// sent). Nothing when a kept field cannot be encoded or more fields are given than the rule
// has.
Body requestBody(std::string_view comando, const FieldRule& rule, std::span<const std::string> dati);
std::optional<std::string> buildBody(std::string_view comando, const FieldRule& rule, std::span<const std::string> dati);

// STX, body, the four check characters `rule` takes from the sum, ETX; nothing when a
// signed 16-bit sum exceeds kMaxSerialSum.
std::optional<std::string> serialFrame(std::string_view body, SumRule rule);

// ---------------------------------------------------------------------------------------
// Replies

// The first character of what has arrived.
enum class Head { Empty, Ack, Nak, Stx, Xon, Xoff, Other };
Head classifyHead(std::string_view received);
// How many bytes at the head of what has arrived are none of the link's marks (ACK, NAK,
// STX, XON, XOFF): bytes outside any reply frame, as a noisy line adds them before a reply or
// after one. The links skip them and judge the frame that follows.
std::size_t noiseAtHead(std::string_view received);

// The reply body of a buffer that starts with STX: up to the first ETX (bytes after it
// are not part of the reply), less the four sum characters on the serial line. Nothing
// when there is no ETX or the frame is too short to hold a body.
std::optional<std::string> replyBody(std::string_view received, bool withSum);

// A reply body split by its length characters: the echo of the command and the first four
// reply fields (Campo1 is the status); fields the reply does not carry are "".
struct Reply {
    std::string echo;
    std::array<std::string, 4> campo;
};
// Nothing for an empty body or a length character below the blank.
std::optional<Reply> splitReply(std::string_view body);

// ---------------------------------------------------------------------------------------
// The status of a reply

// One thing the link does for a status, in order: a trace line, a RESULT line, a box.
struct Notice {
    std::string trace;
    bool resultLine = false;
    std::int32_t risultato = 0;
    std::string messaggio;
    std::string box;  // "" for none
};

struct Verdict {
    std::int32_t result = 0;
    std::vector<Notice> notices;
    bool send1099 = false;        // the register waits for "1099" after a paper end on reports
    bool dropConnection = false;  // a TCP link starts the next command with a new connection
};

// Judges `campo1` (with `campo4` for status "8"). `silent`: no box, the silent result at
// once. `accepts41`: "41" counts as done (every class but the pre-RT one).
Verdict judgeStatus(std::string_view campo1, std::string_view campo4, bool silent, bool accepts41);

// ---------------------------------------------------------------------------------------
// Number forms of the data fields

// "#0.00", halves away from zero, "." before the decimals ("12.50", "-3.00", "0.50").
std::string priceForm(Currency value);
// The same with the regional separator, for text the operator reads ("12,50").
std::string displayForm(Currency value);
// The shortest form, "." before the decimals and no zero before it ("2", "1.5", ".25", "-.5").
std::string plainForm(float value);
std::string plainForm(Currency value);
// At least four digits, zero-padded ("0045", "10000"): the counters of the state file.
std::string fourDigits(long long value);

// ---------------------------------------------------------------------------------------
// Receipt values in the data fields

// Every number and text a receipt gives goes into a data field through one of these. A
// number gives nothing when its field cannot hold it: the operation then answers 310
// ("Valori non validi") before anything of its line goes out.

// The reference of an earlier document: the closure number, then the document number, each
// in exactly four digits ("00120034"); nothing when either is negative or above 9999.
std::optional<std::string> documentReference(long long chiusura, long long documento);
// "ddmmyyyy"; nothing when the day, the month or the year does not fit its digits.
std::optional<std::string> dateField(const DateTime& d);
// A quantity or a percentage in plainForm, when that form is written in digits: nothing for
// a value that is not finite or that only an exponent can write ("1E+07", "1E-05").
std::optional<std::string> plainNumber(float value);
// A department: a positive whole number ("3").
std::optional<std::string> departmentField(long long reparto);
// A whole number from 0 to `max` ("7"): a tender, a document number.
std::optional<std::string> wholeNumber(long long value, long long max);
// A text the register prints: each control byte becomes a blank ("PANE<TAB>NERO" prints
// "PANE NERO"). Codes that must reach the register exactly are never passed through here:
// one holding a control byte is refused (fieldSafe).
std::string printedText(std::string_view text);

}  // namespace q2::olivetti
