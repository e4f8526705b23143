// The Micrelec command language as pure functions: the command texts' field forms, the
// serial frame and its two-digit check, the network packet, and the reading of a reply
// (hexadecimal error code, decimal status bits, "/"-separated data fields) in the three
// shapes the links receive it.
//
// The language splits on "/" and has no escape: a "/" inside a field would shift every
// field after it, so free texts go out with "-" in its place and codes that must stay
// exact refuse it (see exactField). The register's barcode data writes "/" as "~" and a
// line end as "\": read back, a "~" or "\" of a receipt's own would come out as another
// character, so they are treated as "/" is. A control byte would end the serial frame early
// (ETX) or start another (STX): free texts lose theirs, codes holding one are refused, and a
// command that still holds one never goes out (see hasControlByte).
//
// A number enters a command only in the form its field reads back exactly: the field
// functions below give nothing for a value that has no such form, and the operation then
// answers 310 without sending anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/answer.h"
#include "platform/types.h"

namespace q2::micrelec {

// The result codes of what became of an answer on every Micrelec link: bytes that are no
// answer of the register's give 1, as the serial links answer an unexpected character;
// the rest are the shared codes (no answer 60, another command's answer or an endless one
// 10, no connection 2).
inline constexpr AnswerCodes kAnswerCodes = [] {
    AnswerCodes codes;
    codes.unreadable = 1;
    return codes;
}();

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ENQ = '\x05';
inline constexpr char ACK = '\x06';
inline constexpr char NAK = '\x15';
inline constexpr char CAN = '\x18';

// What the link made of the last reply (the reply members).
struct Risposta {
    bool fErrore = false;
    bool fOccupato = false;
    bool fCarta = false;
    bool fDocFiscale = false;
    std::uint8_t StatoDispositivo = 0;
    std::uint8_t StatoFiscale = 0;
    std::int32_t codiceErrore = 0;
    // The data fields; nothing when the reply held none (or no reply was judged).
    std::optional<std::vector<std::string>> CampiRisposta;

    // Data field `i`; a missing field raises a subscript error, as the operations expect.
    const std::string& campo(std::size_t i) const;
    bool haCampo(std::size_t i) const { return CampiRisposta && i < CampiRisposta->size(); }
};

// ---------------------------------------------------------------------------------------
// Frame and packet

// Two decimal digits: the byte sum of the text modulo 256, then modulo 100.
std::string checksum(std::string_view text);
// STX, the text, its check, ETX.
std::string buildFrame(std::string_view text);
// The text with "/" appended when it does not end with one.
std::string networkPacket(std::string_view text);
// How many pieces the text splits into at "/" (an empty text is one piece).
std::size_t partsOf(std::string_view text);
std::vector<std::string> splitFields(std::string_view text);

// ---------------------------------------------------------------------------------------
// Reading replies

// Characters read as hexadecimal up to the first character that is not a digit; 0 without
// a digit; a value past the 32-bit range stays at its largest.
std::int32_t hexPrefix(std::string_view text);
// Characters read as a decimal number up to the first non-digit; 0 without a digit; a value
// past the 32-bit range stays at its largest.
std::int32_t decimalPrefix(std::string_view text);
// The busy codes "1A" and "0E" at the reply's error code.
bool isBusyCode(std::string_view errorCode);

// Sets the flags from the three status numbers.
void impostaStato(Risposta& r, std::int32_t codiceErrore, std::int32_t dispositivo, std::int32_t fiscale);

// A serial reply as it stands after the ACK: STX, text, check, ETX. The status fields sit
// at characters 2-3, 5-6, 8-9; the data fields run from character 11 to the fifth-last,
// present from 14 characters on.
Risposta readSerialReply(std::string_view buffer);
// An Edipos network reply: status at characters 1-2, 4-5, 7-8, data from character 10 to
// the end (a trailing empty field after the last "/"), present from 10 characters on.
Risposta readEdiposNetworkReply(std::string_view buffer);
// A G100 network reply: pieces separated by "/"; the first three are the status. Nothing
// when it is no reply at all (fewer than three pieces, a status that is not a number from
// 0 to 255).
std::optional<Risposta> readG100NetworkReply(std::string_view buffer);

// ---------------------------------------------------------------------------------------
// Judging an answer before it is read

// The most a link keeps of one answer. The longest reply of the language (a department's,
// eleven short fields) is far shorter: more is no answer of the register's.
inline constexpr std::size_t kMaxAnswer = 1024;

// Commands that only ask the register (the connection check, the status poll, the rates,
// departments, RT state, last document and closure numbers): asking again changes nothing.
// Every other command may change the fiscal record and is never sent twice on the link's
// own account once it may have reached the register.
bool isQuery(std::string_view command);

// An Edipos reply text as the register writes it: two hexadecimal digits, "/", two decimal
// digits, "/", two decimal digits, "/", then fields each ended by "/". Noise, a cut reply
// and a reply that does not end its last field are not.
bool ediposReplyComplete(std::string_view text);
// The text of a serial reply frame, STX, text, its two-digit check, ETX and nothing more;
// nothing when the frame is not whole or its check does not match.
std::optional<std::string> serialFrameText(std::string_view frame);
// How many bytes at the head of what a serial link received are none of its marks (ACK, NAK,
// STX): a noisy line's bytes before an answer, which the link skips.
std::size_t noiseAtHead(std::string_view received);
// The first well-formed reply frame within what a serial link received (STX, a text, its
// check, ETX); the bytes before and after it are no part of it. Nothing when there is none.
std::optional<std::string> frameWithin(std::string_view received);
// The start of a reply as the register writes it (what a cut reply leaves): the status
// fields' digits and "/" where they stand, for a G100 (`g100`) or an Edipos register. Noise
// is not.
bool replyBeginning(std::string_view text, bool g100);
// The answer to `command` is the answer to another command: it holds data fields although
// the command returns none, or none (with no error) although the command is a question that
// returns them. Replies carry nothing else of their command: another command's reply of the
// same shape cannot be told. `extra`: parts after the data that belong to the reply itself
// (the check field of the part-count link).
bool answersAnotherCommand(std::string_view command, std::string_view text, std::size_t extra = 0);

// ---------------------------------------------------------------------------------------
// Field forms

// Three decimals, "." separator: 2 -> "2.000".
std::string quantityText(double value);
// Two decimals, "." separator, halves away from zero: 1.5 -> "1.50", -3 -> "-3.00".
std::string amountText(Currency value);
std::string percentText(double value);
// Two decimals with the regional separator: 0.5 -> "0,50".
std::string shownAmountText(Currency value);
// The shortest decimal form, "." separator, no zero before the point: 12.5, 10, .5, 0.
std::string plainText(Currency value);
// A VAT rate: shortest form, the regional separator when it has decimals: 22, 5,5.
std::string rateText(Currency value);
// ddMMyyyy: nothing when a part does not fit its digits.
std::optional<std::string> dateText(const DateTime& date);
// ddMMyy: nothing when a part does not fit its digits.
std::optional<std::string> shortDateText(const DateTime& date);
// The number, or an empty field for 0.
std::string counterText(std::int32_t value);

// Checked fields. The quantity text of a finite quantity whose thousandths a double holds
// exactly (nothing for NaN, infinity, or a larger value).
std::optional<std::string> quantityField(double value);
// A document or closure number of a void, return or reprint: four digits at most (the
// register's numbers run to 9999), no sign; nothing otherwise.
std::optional<std::string> documentField(std::int32_t value);
// The same number as the reprint and journal commands write it: no empty field for 0.
std::optional<std::string> numberField(std::int32_t value);
// A barcode's data as the register reads it: "/" as "~", CR LF as "\\", a CR on its own as
// "\". Nothing when the code holds a "~" or "\" of its own (the register would read them as
// "/" and a line end), a CR on its own right before another CR (read back as CR LF), or any
// other control byte.
std::optional<std::string> barcodeField(std::string_view code);
// The sale line: "3/", the letter, the description (already in its printed form), the
// quantity, the price, the department and, when given, the VAT rate text. Nothing when a
// number has no field form.
std::optional<std::string> saleCommand(char letter, std::string_view description, double quantity, Currency price,
                                       std::int32_t department, const std::optional<std::string>& rate);
// At least four digits with leading zeros.
std::string fourDigits(std::int64_t value);

// Client text enters the command texts through these two.
// A free text as the register may print it: every "/", "~" and "\" becomes "-", every
// control byte (below 0x20, and DEL) is removed.
std::string freeText(std::string_view text);
// A code that must reach the register exactly (tax and lottery codes, serial numbers,
// references): no "/", "~" or "\" and no control byte. Anything else is refused with 310.
bool exactField(std::string_view text);
bool hasSlash(std::string_view text);
// "/", and the two characters the barcode data reads as "/" and as a line end.
bool isFieldMark(char c);
// The first `n` characters (all when shorter; none for n below 1).
std::string leftOf(std::string_view text, std::int32_t n);

}  // namespace q2::micrelec
