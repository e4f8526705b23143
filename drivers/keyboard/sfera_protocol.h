// The SFERA register's wire form as pure functions: the checksummed frame that carries key
// codes ("K"), a printed text line ("!P") or the serial-number request ("|"); numbers as
// key codes; the reading of what the register sends back, byte by byte; and the lines of
// the driver's own log SFERA.LOG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q2::keyboard::sfera {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ACK = '\x06';
inline constexpr char ERR = '\x07';  // the register reports an error
inline constexpr char NAK = '\x15';
inline constexpr char ESC = '\x1B';  // the register asks for a pause

inline constexpr std::string_view kKeysCommand = "K";
inline constexpr std::string_view kPrintCommand = "!P";
inline constexpr std::string_view kSerialCommand = "|";

// The length byte carries command and data plus 35 in one byte.
inline constexpr std::size_t kMaxCommandAndData = 220;

// STX, length byte, command, data, ETX, BCC (XOR of STX to ETX). Nothing when command and
// data exceed kMaxCommandAndData.
std::optional<std::string> buildFrame(std::string_view command, std::string_view data);

// The key codes of a number written as text: "0"-"9" are 00-09, "." and "," the decimal
// point 0C; anything else (a sign, blanks) is dropped.
std::string CodificaNumero(std::string_view text);
// The same for a number's plain text form; nothing for a form in exponent notation, whose
// digits would type another number.
std::optional<std::string> numberKeys(std::string_view text);

// The department key: 74 + department, a byte. RunError(InvalidCall) outside 0..255.
char departmentKey(std::int32_t department);
// Departments 1 to 50 have keys of their own: from 51 on, 74 + department is a payment key
// (0x7D the card payment, 0x7E-0x81 the numbered ones) or no key at all.
inline constexpr std::int32_t kLastDepartment = 50;
bool hasDepartmentKey(std::int32_t department);
// The payment key of a tender type, else of a numbered payment 1-9, else the cash key.
char paymentKey(std::string_view kind, std::int32_t number);

// The two places where a text from outside enters a frame. A control byte has no place in
// a printed line: STX and ETX belong to the frame, and a NUL would end the text early.
// The "!P" data of a free text or a description: the text without its control bytes
// (the rest prints as it was meant), cut to `width` - 1 characters and filled with NUL up
// to `width`, then the line's fixed tail.
std::string textLineData(std::string_view text, int width);
// The four "!P" data of the customer's tax code or VAT number in a box of asterisks, each
// box line 22 characters in its 30-character field; nothing for a code holding a control
// byte (without it, it would be another code) or longer than the box's 20 inner characters
// (cut, it would be another code; whole, it would run into the line's fixed tail).
inline constexpr std::size_t kTaxCodeWidth = 20;
std::optional<std::vector<std::string>> taxCodeLines(std::string_view code);

// What one byte of the register's answer means to the driver.
struct Reply {
    enum class Kind {
        Ack,      // accepted
        Nak,      // refused
        Error,    // 07h: the register's error, to be acknowledged
        Pause,    // ESC: the register wants a pause
        DataEnd,  // ETX of a data frame (its BCC consumed with it), to be acknowledged
    } kind;
    bool last;         // the last byte of its chunk (the BCC after an ETX included)
    std::string data;  // DataEnd: the frame's data between STX and ETX
};

// The reader's state between chunks: a data frame may arrive in pieces.
struct ReaderState {
    bool inFrame = false;     // after an STX, before its ETX
    bool bccPending = false;  // the ETX came at the end of a chunk: the next byte is its BCC
    std::string data;         // the data of the frame under way
    std::size_t ignored = 0;  // bytes outside a frame that meant nothing (noise)
};

// Reads one chunk in order: the answers it holds; every other byte is consumed.
std::vector<Reply> readChunk(std::string_view chunk, ReaderState& state);

// DumpSeriale: lines of ten bytes, a hex column (each byte right-aligned in 4), " -->" and a
// names column.
std::vector<std::string> dumpLines(std::string_view bytes);

}  // namespace q2::keyboard::sfera
