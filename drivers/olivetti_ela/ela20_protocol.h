// What the Olivetti ELA 2.0 register reads and writes, as pure functions over the Olivetti
// field frame (drivers/olivetti_rt/field_frame.h): its frame rules, the reply as the link
// reads it, the status of a reply as a result code, and the texts of the command fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "drivers/olivetti_rt/field_frame.h"
#include "platform/types.h"

namespace q2::olivetti::ela20 {

// The result codes of what became of an answer: the shared ones (no complete reply 60, noise
// or another command's reply 10, the line lost 2).
inline constexpr AnswerCodes kAnswerCodes{};

// The register takes the first NumCampi fields and then the non-empty ones, and checks a
// sum kept in a signed 16-bit number.
inline constexpr SumRule kFrame = SumRule::Signed16;

// Why a complete frame could not be read as a reply.
enum class ReplyFault { None, NoBody, BadLength };

// A buffer starting with STX and holding an ETX, read as a reply: the body is cut at the
// first ETX, less the four sum characters (which the register's readers never check), and
// split into the echo and the first four fields.
struct ReplyRead {
    Reply reply;
    ReplyFault fault = ReplyFault::None;
};
ReplyRead readReply(std::string_view received);

// The status field as a result: "" or "0" done, "999" (key in local position) 2, else 1.
std::int32_t statusResult(std::string_view campo1);

// How long the link waits, after a NAK with nothing behind it yet, for what follows it: the
// time three bytes take on the line at the speed of the port's settings ("9600,N,8,1": a start
// bit, the data bits, a parity bit unless N, the stop bits; 9600,N,8,1 when they cannot be
// read), and never less than kMinimoDopoNakMs, how long a serial adapter may hold bytes it
// received before it hands them on. An ACK or a reply frame within it shows the NAK to be a
// byte the line spoiled ahead of them; only a NAK nothing follows has the frame sent again.
inline constexpr std::int64_t kMinimoDopoNakMs = 20;
std::int64_t attesaDopoNakMs(std::string_view settings);

// ---------------------------------------------------------------------------------------
// Field texts

// Amounts go as priceForm ("12.50" whatever the regional settings), quantities, percentages
// and departments as plainForm, descriptions and free texts as printedText (field_frame.h).
// A quantity or percentage that plainForm cannot write in digits gives nothing: the
// operation answers 310 and nothing of its line goes out.

// "2 x 1,50": the quantity as a number, the price with the regional decimal separator.
std::optional<std::string> quantityAndPrice(float qta, Currency prezzo);
// A discount percentage ("10%") and a surcharge percentage, which keeps the blank a
// positive number is written with (" 10%" for -10).
std::optional<std::string> discountPercent(float sconto);
std::optional<std::string> surchargePercent(float sconto);
// The payment description of a payment type and number; "CREDITO" goes as "1330".
const char* paymentDescription(std::string_view totType, std::int16_t totNum);
inline constexpr const char* kCredito = "CREDITO";

}  // namespace q2::olivetti::ela20
