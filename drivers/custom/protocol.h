// The numeric frame of the Custom fiscal and RT printers, as pure functions: building a
// request and its checksum, cutting a reply out of what has arrived, reading an error
// reply, and the fixed-width fields of the command data. Nothing here touches a port.
//
// Request:  STX "000" group(1) number(3) data(n) checksum(2) ETX
// Reply:    STX xxx  group(1) number(3) data ... ETX      (characters counted from the STX = 1)
// Error:    STX xxx  "ERR" code(2) ... ETX
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "platform/types.h"

namespace q2::custom {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ACK = '\x06';
inline constexpr char NAK = '\x15';

// Sum of the byte values (0-255) of "000", the command and the data, modulo 100. The sum is
// held wide: however long the data, a frame is always built.
inline int checksum(std::string_view body) { return byteSumModulo100(body); }

// STX, "000", group digit, three-digit number, data as given, two-digit checksum, ETX.
std::string buildFrame(std::string_view gruppo, std::string_view comando, std::string_view dati);

// The serial links' cut: from the first STX up to the byte before the first ETX after it (STX
// kept, ETX dropped). False, and the buffer untouched, when there is no such pair.
inline bool cutReply(std::string& buffer) { return cutStxToEtx(buffer); }
// The TCP link's cut: from the first STX to the first ETX, both kept, and only when that ETX
// comes after the STX (a stray ETX ahead of the reply leaves it uncut). False otherwise.
bool cutReplyWithEtx(std::string& buffer);

// Characters 5 to 7 of a cut reply read "ERR"; the code is characters 8 and 9.
bool isErrorReply(std::string_view reply);
std::string errorCode(std::string_view reply);

// What the caller's Risposta receives from a cut reply: the characters from position 9 on,
// without the reply's last four. Nothing when the reply is shorter than twelve characters.
std::optional<std::string> replyData(std::string_view reply);

// ---------------------------------------------------------------------------------------
// Fields of the command data. A value that does not fit its field gives nothing: such a
// command must not go out at all, and the operation answers 310.

// A length in two digits ("00" to "99").
std::optional<std::string> lengthField(std::string_view text);
// The length of `text` and the text itself ("08CONTANTE").
std::optional<std::string> withLength(std::string_view text);
// A number in at least four digits with leading zeros, at most 9999 ("0042").
std::optional<std::string> number4(long long value);
// Client text (anything a receipt file brings) enters the command data through these two.
// A text the printer takes as it stands (tax and lottery codes, barcodes, references, header
// lines): no control byte (below 0x20, or DEL) may hide in it, or the operation answers 310.
bool printable(std::string_view text);
// A text the printer only prints (descriptions, text and courtesy lines, the display): its
// control bytes removed. An ETX or STX inside would end the frame and start another.
std::string printableText(std::string_view text);

}  // namespace q2::custom
