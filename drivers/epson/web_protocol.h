// The Epson web service's wire forms: the XML of every printer command the web driver
// posts, the SOAP envelope and the HTTP request around it, and the reading of the answer.
// Pure functions: nothing here touches a socket, so each form can be checked byte for byte.
//
// Texts are CP1252 like the rest of the program; only the request body on the wire is UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "platform/types.h"

namespace q2::epsonweb {

// ---------------------------------------------------------------------------------------
// XML writing. Every element is written on one line; attribute values are escaped, which
// leaves the already cleaned texts of the driver as they are. Every client text enters the
// request through escapeAttribute.

// `&`, `<`, `>` and `"` as their entities; a control byte (below 0x20, and DEL) as a blank.
std::string escapeAttribute(std::string_view value);
// One attribute with its leading blank: ` name="value"`.
std::string attribute(std::string_view name, std::string_view value);

// ---------------------------------------------------------------------------------------
// Fields of the printer commands beside the fixed-width ones of core/fields.h (which give
// nothing when the value does not fit its digits: the printer would misread the data).

// Whole thousandths of a quantity, computed in single precision, halves away from zero.
long long thousandths(float quantity);
// Hundredths of a percentage, computed in single precision, halves away from zero.
long long hundredths(float percentage);
// "12,50": two decimals, a decimal comma, a minus sign in front when negative.
std::string decimalAmount(Currency amount);
// "1,500": three decimals and a decimal comma.
std::string decimalQuantity(float quantity);

// ---------------------------------------------------------------------------------------
// Commands. The containers and the fixed requests first.

inline constexpr std::string_view kSoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

std::string printerCommand(std::string_view elements);  // <printerCommand>...</printerCommand>
// <directIO command="c" data="d" />; the void commands carry a printer-side time-out too.
std::string directIO(std::string_view command, std::string_view data);
std::string directIO(std::string_view command, std::string_view data, std::string_view timeout);

// The requests that never change.
inline constexpr std::string_view kConnectionCheck =
    R"(<printerCommand><directIO command="1074" data="01" /></printerCommand>)";
inline constexpr std::string_view kRtStateRequest =
    R"(<printerCommand><directIO command="1138" data="01" /></printerCommand>)";
inline constexpr std::string_view kSerialRequest =
    R"(<printerCommand><directIO command="3217" data="01" /></printerCommand>)";
inline constexpr std::string_view kClosureNumberRequest =
    R"(<printerCommand><directIO command="2052" data="01" /></printerCommand>)";
// The printer takes this one without the blank before "/>" as well.
inline constexpr std::string_view kReceiptNumberRequest =
    R"(<printerCommand><directIO command="1070" data="01"/></printerCommand>)";
inline constexpr std::string_view kFiscalClosure =
    R"(<printerFiscalReport><displayText operator="1" data="Chiusura fiscale" />)"
    R"(<printZReport operator="1" /></printerFiscalReport>)";
inline constexpr std::string_view kVatReport =
    R"(<printerFiscalReport><displayText operator="1" data="Chiusura non fiscale" />)"
    R"(<printXReport operator="1" /></printerFiscalReport>)";
inline constexpr std::string_view kTotalsReport =
    R"(<printerCommand><directIO command="2003" data="01" /></printerCommand>)";
inline constexpr std::string_view kReprint =
    R"(<printerCommand><printDuplicateReceipt operator="01" /></printerCommand>)";
// Bare elements: posted as they are inside an open document, else wrapped in printerCommand.
inline constexpr std::string_view kClearDisplay = R"(<clearText operator="01" />)";
inline constexpr std::string_view kOpenDrawer = R"(<openDrawer operator="01" />)";

// Documents.
inline constexpr std::string_view kFiscalReceiptOpen = "<printerFiscalReceipt>";
inline constexpr std::string_view kFiscalReceiptBegin = R"(<printerFiscalReceipt><beginFiscalReceipt operator="1" />)";
inline constexpr std::string_view kFiscalReceiptEnd = R"(<endFiscalReceipt operator="1" /></printerFiscalReceipt>)";
inline constexpr std::string_view kNonFiscalBegin = R"(<printerNonFiscal><beginNonFiscal operator="1" />)";
inline constexpr std::string_view kNonFiscalEnd = R"(<endNonFiscal operator="1" /></printerNonFiscal>)";
// The fixed cash line that closes a refund or void document (its attribute names are the
// printer's, capitals included).
inline constexpr std::string_view kRefundZeroCash =
    R"(<printRecTotal operator="1" Text="Contante" Amount="0" Type="0" index="1" justification="1" />)";
inline constexpr std::string_view kSubtotalPlain = R"(<directIO command="1086" data="01000" />)";

// Sale line 1080 (quantity above 0) or 1081: the description field, |Qta|, the unit
// price and the department; nothing when a value does not fit its field.
std::optional<std::string> saleLine(std::string_view descriptionField, float Qta, Currency Prezzo,
                                    std::int16_t Reparto);
// Discount ("0011") or surcharge ("5011") of the last line, 1083.
std::optional<std::string> lineAdjustment(std::string_view labelField, long long amountCents, bool surcharge);
// A refund line of a return or void document. Its department, price and quantity are the
// sale record's fields under another spelling: nothing for a value the sale record could
// not carry (a department outside two digits, a price beyond nine digits of cents or a
// negative one, a quantity beyond seven digits of thousandths).
std::optional<std::string> refundLine(std::int16_t Reparto, Currency Prezzo, float Qta, std::string_view description);
// Subtotal: 1026 (discount %), 1025 (surcharge %), 1024 (discount by amount), 1086 (plain).
std::optional<std::string> subtotalPercentage(float percentage, bool surcharge);
std::optional<std::string> subtotalDiscount(Currency amount);
// A text line of a fiscal receipt, 1066.
std::string fiscalText(std::string_view field);
// A text line of a non-fiscal document.
std::string printNormal(std::string_view text);
// The customer's tax code: 1061 for 16 characters, else 1060.
std::string customerCode(std::string_view code);

// A payment element; the attributes in the printer's order.
std::string printRecTotal(std::string_view op, std::string_view description, std::string_view amount,
                          std::string_view type, std::string_view index, std::string_view justification);
// Goods ("5011") or services ("5021") not collected, 1084.
std::optional<std::string> notCollected(std::string_view description, Currency amount, std::string_view code);
// The receipt's lottery code, 1135.
std::string lotteryCode(std::string_view code);
// Adjustment of the last line, 1090: kind "02" voucher, "00" deposit, "01" gift.
std::optional<std::string> lastLineAdjustment(Currency amount, std::string_view kind, std::int16_t reparto);

// Voids and returns. The document reference carries the closure and the receipt number with
// four digits each; nothing comes back when one of them does not fit.
std::optional<std::string> voidRequest(std::int32_t NumChiusura, std::int32_t NumSco, const DateTime& DataSco,
                                       std::string_view matricola);
// The start of a void document referring to a free reference of at most 11 characters
// (nothing for a longer one: a reference is never cut).
std::optional<std::string> specialVoidDocument(const DateTime& DataSco, std::string_view Valore);
// The start of a return document.
std::optional<std::string> refundDocument(std::int32_t NumChiusura, std::int32_t NumSco, const DateTime& DataSco,
                                          std::string_view matricola);
std::optional<std::string> specialRefundDocument(std::int32_t chiusura, std::int32_t scontrino,
                                                 const DateTime& DataSco);

// Periphery.
std::string displayText(std::string_view data);
std::string qrCode(std::string_view code);
std::string barcode(std::string_view position, std::int16_t height, bool humanReadable, std::string_view codeType,
                    std::string_view code);

// ---------------------------------------------------------------------------------------
// HTTP.

// The six envelope lines, each ended by CR LF.
std::string envelope(std::string_view comandoXml);
// The request as it goes on the wire: the body in UTF-8 and its length counted in bytes.
std::string httpRequest(std::string_view comandoXml, std::string_view timeoutStampante);

// What a received text says so far.
enum class AnswerKind {
    Incomplete,  // more text is needed
    Positive,    // a complete answer that counts as success
    Negative,    // a complete answer that does not, or one that cannot be read
};
struct HttpAnswer {
    AnswerKind kind = AnswerKind::Incomplete;
    std::string body;  // the SOAP body (CP1252) of a complete 200 answer
};
// Reads the text received since the request went out. `codiciAccettati` lists answer codes,
// separated by "|", that count as success too; `peerClosed` says that no more text will come.
HttpAnswer readAnswer(std::string_view received, std::string_view codiciAccettati, bool peerClosed);
// An HTTP status line other than 200 has come (the text is a refusal, whole or not).
bool refusalStatus(std::string_view received);
// The text of `<name>...</name>` in a body: nothing when the element is missing, has no
// closing tag, or carries attributes.
std::optional<std::string> findElement(std::string_view body, std::string_view name);
// The same, or `deflt`.
std::string readElement(std::string_view body, std::string_view name, std::string_view deflt);

}  // namespace q2::epsonweb
