// The numeric frame of the Epson serial fiscal printers, as pure functions: building a
// request, its checksum, cutting and classifying what the printer sends back, reading an
// error reply, and the full dates of the command data. The fixed-width fields, the labels,
// signed numbers and short dates of the command data and the fields of a reply are
// core/fields.h. Nothing here touches a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "platform/types.h"

namespace q2::epson {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ACK = '\x06';
inline constexpr char NAK = '\x15';

// ---------------------------------------------------------------------------------------
// Requests

// The sequence number after `current`: 1 to 99, then 1 again (0 is never sent).
std::int16_t nextSequence(std::int16_t current);

// Sum of the byte values of everything between STX and the checksum, modulo 100.
inline int checksum(std::string_view body) { return byteSumModulo100(body); }

// STX, the two-digit sequence, "E", class, command, data, the two-digit checksum, ETX.
std::string buildFrame(std::int16_t sequence, std::string_view classe, std::string_view codice,
                       std::string_view dati);

// Client text (anything a receipt file brings) as a frame may carry it: every control byte
// (below 0x20, and DEL) removed. An ETX or STX inside a text would end the frame early and
// start another; no receipt text has anything to say to the printer in control bytes.
// Codes that must reach the printer exactly (tax codes, lottery codes, barcodes, document
// references) are refused when they hold one (hasControlByte, core/fields.h) rather than
// changed; a command whose data holds one never goes out.
std::string printableText(std::string_view text);

// ---------------------------------------------------------------------------------------
// Replies

// What the bytes received so far amount to.
enum class Reception {
    Nothing,  // nothing decisive yet: keep waiting
    Ack,      // the printer took the frame; the ACK (and any noise before it) is gone from the buffer
    Nak,      // the printer refused the frame; the NAK (and any noise before it) is gone
    Frame,    // an ETX is there: a reply to cut (or garbage that will not cut)
};

// Classifies the accumulated buffer. Line noise ahead of an ACK or NAK does not hide it;
// an STX starts a reply, whose bytes are never taken for an ACK or NAK.
Reception classify(std::string& buffer);

// Cuts the buffer to the reply: from its first STX up to the byte before the first ETX
// after it. False, and the buffer untouched, when there is no such pair.
inline bool cutReply(std::string& buffer) { return cutStxToEtx(buffer); }

// Characters 5 to 7 of the cut reply read "ERR".
bool isErrorReply(std::string_view reply);

// The outcome of an error reply.
struct ErrorOutcome {
    std::int32_t result = codice::ErroreGenerico;
    std::string message;   // for MsgRisultato
    bool traced = true;    // the message goes to the protocol trace
    bool unlisted = false; // a code the table does not know: the reply is dumped too
};

// Decodes the two-character code found at `codePosition` of an error reply.
ErrorOutcome decodeError(std::string_view reply, std::size_t codePosition);

// ---------------------------------------------------------------------------------------
// Dates of the command data.

// A date as the printer reads it in full: "ddmmyyyy" (the short "ddmmyy" is core/fields.h).
std::string dateDdMmYyyy(const DateTime& d);

}  // namespace q2::epson
