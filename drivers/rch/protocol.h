// The PRINTF frame of the RCH registers, as pure functions: building a request with its
// XOR check (and the Onda variant of the frame), cutting the body out of an answer and
// judging it, and writing amounts, quantities, percentages and dates the way the command
// bodies carry them. Nothing here touches a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2::rch {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ACK = '\x06';
inline constexpr char NAK = '\x15';

// Lead characters of a request.
inline constexpr char kComando = '=';
inline constexpr char kInterrogazione = '<';
inline constexpr char kProgrammazione = '>';

// The PRINTF frame, or the older Onda frame: length one higher and a blank before the
// sequence digit.
enum class FrameKind { Printf, Onda };

// 0 to 9, then 0 again.
std::int16_t nextSequence(std::int16_t current);

// XOR of the byte values, as two upper-case hexadecimal digits.
std::string xorCheck(std::string_view bytes);

// The longest body a frame of this kind carries: its three-digit length counts the lead
// too, and in the Onda frame the blank before the sequence digit.
std::size_t maxBody(FrameKind kind);
bool fitsFrame(std::string_view body, FrameKind kind);

// The longest answer frame: STX, "01", a three-digit length, "N", a body of at most 999
// characters, the sequence field (two characters in the Onda frame), the check and ETX.
inline constexpr std::size_t kMaxAnswer = 1 + 2 + 3 + 1 + 999 + 2 + 2 + 1;

// STX "01" length "N" lead body sequence check ETX. Nothing for a body longer than
// maxBody: cut, it would end inside one of its fields.
std::optional<std::string> buildFrame(char lead, std::string_view body, std::int16_t sequence,
                                      FrameKind kind = FrameKind::Printf);

// The answer body: the characters its length field counts after the marker of the first
// frame in `received` (what exists of them); "" when there is no STX.
std::string answerBody(std::string_view received);

// True when `received` holds a whole answer frame: an ETX after its first STX.
bool frameComplete(std::string_view received);

enum class Verdict {
    Done,         // "O" with "0" at position 9
    MoreFollows,  // "O" with anything else there: another frame is coming
    ErrorN,       // "EN"
    ErrorG,       // "EG"
    ErrorS,       // "ES"
    ErrorOther,   // "E" and any other character
    PaperOut,     // "EP"
    Data,         // any other first character (an empty body too)
};
Verdict judge(std::string_view body);

// ---------------------------------------------------------------------------------------
// Fields of the command bodies.

// Hundredths of the amount as a whole number, halves away from zero: 12.5 -> "1250".
std::string centsText(Currency amount);
// The shortest text of a single-precision quantity, "." as decimal point and no "0"
// before it: 2 -> "2", 1.5 -> "1.5", 0.25 -> ".25", -1 -> "-1".
std::string quantityText(float quantity);
// The same text when it is a plain decimal number (a minus, digits, at most one point);
// nothing for a quantity whose shortest form needs an exponent (from 10000000 up, below
// 0.0001) or is no number at all: read digit by digit it would be another quantity.
std::optional<std::string> quantityField(float quantity);
// Two decimals and ".": 10 -> "10.00".
std::string percentText(float percent);
// The same, or nothing for a percentage that is no finite number or has no currency value.
std::optional<std::string> percentField(float percent);
// A department, tender, count, receipt or closure number as its decimal digits; nothing
// for a negative one: a sign is no digit of these fields.
std::optional<std::string> wholeNumber(long long value);
// "ddmmyy".
std::string dateText(const DateTime& date);
// A text the register reads between "/(" and ")": false when it holds ")" or a control
// byte, which would end the field or the frame early.
bool fitsTextField(std::string_view text);
// The one way a client's text enters a command body: "/(" text ")". Nothing when the text
// would not stay inside the field (see fitsTextField); the operation then answers 310
// before anything of its line is sent.
std::optional<std::string> textField(std::string_view text);
// A body that ends in an exact code's field (tax code, barcode, serial number): `head`,
// the field and `tail`, or nothing when the code would not stay in its field or the body
// would not fit the frame. A code is never cut: cut, it is another code.
std::optional<std::string> codeBody(std::string_view head, std::string_view code, FrameKind kind,
                                    std::string_view tail = {});
// A body that carries a printed text's field: the text cut to the room the frame leaves
// after `head` and `tail` before its field is closed. Nothing when the text would not
// stay in its field, or the body would not fit even with the text empty.
std::optional<std::string> printedBody(std::string_view head, std::string_view text, FrameKind kind,
                                       std::string_view tail = {});
// A printed text with every control byte (0x00-0x1F, 0x7F) turned into a blank, as the
// cleaning levels above 0 already do; cleaning level 0 leaves the rest of the text alone.
std::string blankControls(std::string_view text);

}  // namespace q2::rch
