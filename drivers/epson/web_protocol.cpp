/*
 * Turns receipt operations into the XML commands of the printer's web service, wraps them in a
 * SOAP envelope and an HTTP request, and judges the answer. Most command builders get a
 * fixed-width record or field, put it in a directIO element and return nothing when a value does
 * not fit, so the caller must test the result before sending. The finished XML goes through
 * httpRequest, and readAnswer is given all the bytes received so far until it reports something
 * other than Incomplete. The body it returns is then searched with findElement or readElement. No
 * state is kept between calls.
 */
#include "drivers/epson/web_protocol.h"

#include <algorithm>
#include <cmath>

#include "core/layout.h"
#include "drivers/epson/epson_records.h"
#include "drivers/epson/protocol.h"
#include "platform/cp1252.h"

namespace q2::epsonweb {

namespace {

// Only A to Z change, whatever the locale; accented bytes compare as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Position of `needle` in `haystack` from `from`, letters compared without regard to case.
std::size_t findNoCase(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > haystack.size()) return std::string_view::npos;
    // The bound is a sum, so it cannot wrap below zero as a difference of unsigned sizes could. A
    // start past the last possible match ends the loop at once.
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i)
        if (equalsNoCase(haystack.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

std::string element(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> attrs) {
    // Values are escaped by attribute(), but the element and attribute names go out as given, in
    // the order of the list.
    std::string out = "<" + std::string(name);
    for (const auto& [n, v] : attrs) out += attribute(n, v);
    return out + " />";
}

// An out-of-range number gives an empty string here, so specialRefundDocument checks both of its
// numbers before calling this.
std::string fourDigits(std::int32_t n) { return digits(n, 4).value_or(""); }

// The value of a header of the answer's head, or nothing.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
    // The leading line end ties the name to the start of a line: asking for "Length" does not
    // match inside "Content-Length". It also means the head must still hold the status line, whose
    // line end precedes the first header.
    const std::string key = "\r\n" + std::string(name) + ":";
    const std::size_t at = findNoCase(head, key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    return trimBlanks(head.substr(start, end - start));
}

// Whether a non-200 answer is all there: by its length, its last chunk, or (without either)
// when nothing follows its head.
bool failureAnswerComplete(std::string_view answer) {
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return false;
    // Two of the four bytes are kept, so the last header still has its line end; the body starts
    // after all four.
    const std::string_view head = answer.substr(0, headEnd + 2);
    const std::string_view body = answer.substr(headEnd + 4);
    // Content-Length is tried before the chunked coding. A value with any non-digit, even a sign,
    // never counts as complete, and readAnswer then settles the answer only when the peer closes.
    if (auto length = headerValue(head, "Content-Length")) {
        std::size_t n = 0;
        for (char c : *length) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        // Bytes beyond the announced length do no harm: the answer is complete from the moment
        // that many have come.
        return body.size() >= n;
    }
    // The line end required before the 0 keeps a chunk size such as "10" from passing for the last
    // chunk. A body made of the last chunk alone has no such line end, hence the first test.
    if (auto coding = headerValue(head, "Transfer-Encoding"); coding && findNoCase(*coding, "chunked") == 0)
        return body == "0\r\n\r\n" || (body.size() >= 7 && body.substr(body.size() - 7) == "\r\n0\r\n\r\n");
    return body.empty();
}

// The position of the `response` element's success attribute, or npos. The body may have
// lost the element's opening bracket, which then stood right before it.
std::size_t responseSuccess(std::string_view body) {
    // Returns the place of the value's first character, just after the opening quote. A match
    // inside other text is passed over, since only the very start of the body or a preceding
    // bracket makes it the element itself.
    constexpr std::string_view kAttr = "response success=\"";
    for (std::size_t at = findNoCase(body, kAttr); at != std::string_view::npos; at = findNoCase(body, kAttr, at + 1))
        if (at == 0 || body[at - 1] == '<') return at + kAttr.size();
    return std::string_view::npos;
}

// Looks at the first code attribute of the body only. The blank in front of the name keeps an
// attribute whose name merely ends in "code" from matching.
bool codeAccepted(std::string_view body, std::string_view codiciAccettati) {
    constexpr std::string_view kCode = " code=\"";
    const std::size_t at = findNoCase(body, kCode);
    if (at == std::string_view::npos) return false;
    const std::size_t start = at + kCode.size();
    const std::size_t end = body.find('"', start);
    if (end == std::string_view::npos) return false;
    const std::string_view code = body.substr(start, end - start);
    // Each piece must equal the code in full, letter case aside. With "11|13" the first bar is at
    // 2 and gives "11"; the search resumes at 3, finds no bar and takes the rest, "13", as the
    // last piece.
    for (std::size_t from = 0;;) {
        const std::size_t bar = codiciAccettati.find('|', from);
        const std::string_view piece = codiciAccettati.substr(from, bar == std::string_view::npos ? bar : bar - from);
        if (equalsNoCase(piece, code)) return true;
        if (bar == std::string_view::npos) return false;
        from = bar + 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// XML writing

std::string escapeAttribute(std::string_view value) {
    // Each input character is handled once, so the ampersand of an entity just written is not
    // escaped again. The apostrophe can stay as it is because attribute() puts values in double
    // quotes. The unsigned cast further down matters where char is signed: accented bytes would be
    // negative there and turn into blanks.
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // A control byte has no place in an XML document: the printer would refuse the
                // whole request. A blank keeps the fixed-width records around it in place.
                out += static_cast<unsigned char>(c) < 0x20 || c == '\x7F' ? ' ' : c;
        }
    }
    return out;
}

// The leading blank belongs to the attribute, so calls can be joined directly after an element
// name.
std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + escapeAttribute(value) + "\"";
}

// ---------------------------------------------------------------------------------------
// Fields

namespace {

// A value that no 64-bit whole number holds (NaN, infinity, or too large) comes back as -1,
// which no field takes.
long long wholeOrNone(float value) {
    // The limit lies just under the largest 64-bit value, about 9.22e18, because llround gives no
    // defined number beyond that range.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18f) return -1;
    return std::llround(value);
}

}  // namespace

// A quantity of 1.5 becomes 1500. The product is taken in float and then rounded to the nearest
// whole number, halves away from zero.
long long thousandths(float quantity) { return wholeOrNone(quantity * 1000.0f); }

// 12.5 per cent becomes 1250.
long long hundredths(float percentage) { return wholeOrNone(percentage * 100.0f); }

std::string decimalAmount(Currency amount) { return layout::formatNumber(amount, "#0.00"); }

// Three decimals match the thousandths in which sale records count the quantity.
std::string decimalQuantity(float quantity) {
    return layout::formatNumber(Currency::fromDouble(static_cast<double>(quantity)), "#0.000");
}

// ---------------------------------------------------------------------------------------
// Commands

std::string printerCommand(std::string_view elements) {
    // The elements are inserted as they stand, so they must already be finished and escaped XML.
    return "<printerCommand>" + std::string(elements) + "</printerCommand>";
}

// The data is escaped on the way in, so callers pass the plain record; escaping it beforehand
// would do it twice.
std::string directIO(std::string_view command, std::string_view data) {
    return element("directIO", {{"command", command}, {"data", data}});
}

// Same element with a timeout attribute added; the void commands 1078 use it.
std::string directIO(std::string_view command, std::string_view data, std::string_view timeout) {
    return element("directIO", {{"command", command}, {"data", data}, {"timeout", timeout}});
}

std::optional<std::string> saleLine(std::string_view descriptionField, float Qta, Currency Prezzo,
                                    std::int16_t Reparto) {
    // The quantity is counted in single precision, as the web service's driver always did.
    const auto record =
        epson::saleRecord(descriptionField, static_cast<double>(thousandths(std::fabs(Qta))), Prezzo, Reparto);
    if (!record) return std::nullopt;
    // The record holds the absolute quantity and the sign survives only in the command number: a
    // quantity of -2 is recorded as 2000 thousandths under 1081. Zero also takes the 1081 branch.
    return directIO(Qta > 0 ? "1080" : "1081", *record);
}

std::optional<std::string> lineAdjustment(std::string_view labelField, long long amountCents, bool surcharge) {
    // Surcharge and discount share command 1083; the character '5' or '0' in the record tells them
    // apart, while the amount is passed on unchanged.
    const auto record = epson::adjustmentRecord(labelField, amountCents, surcharge ? '5' : '0', 1);
    if (!record) return std::nullopt;
    return directIO("1083", *record);
}

std::optional<std::string> refundLine(std::int16_t Reparto, Currency Prezzo, float Qta, std::string_view description) {
    // The record is built only as a test and then dropped: quantity, price and department must
    // pass the same limits as a sale. The empty description keeps the text out of that test.
    if (!epson::saleRecord("", static_cast<double>(thousandths(std::fabs(Qta))), Prezzo, Reparto)) return std::nullopt;
    // The printer's own spelling: no blank before "/>".
    return "<printRecRefund" + attribute("operator", "1") + attribute("justification", "1") +
           attribute("department", std::to_string(Reparto)) + attribute("unitPrice", decimalAmount(Prezzo)) +
           attribute("quantity", decimalQuantity(Qta)) + attribute("description", description) + "/>";
}

std::optional<std::string> subtotalPercentage(float percentage, bool surcharge) {
    // 12.5 per cent gives "1250" and so the data "011250". 100 per cent would be 10000, which does
    // not fit four digits, so nothing is returned.
    const auto value = digits(hundredths(percentage), 4);
    if (!value) return std::nullopt;
    return directIO(surcharge ? "1025" : "1026", "01" + *value);
}

std::optional<std::string> subtotalDiscount(Currency amount) {
    // An amount that centsDigits cannot write gives no command at all rather than a cut figure.
    const auto value = centsDigits(amount);
    if (!value) return std::nullopt;
    return directIO("1024", "01" + *value);
}

// The field is sent as given after the "01"; its width must already be right, as nothing here fits
// or checks it.
std::string fiscalText(std::string_view field) { return directIO("1066", "01" + std::string(field)); }

std::string printNormal(std::string_view text) {
    return element("printNormal", {{"operator", "1"}, {"font", "1"}, {"data", text}});
}

std::string customerCode(std::string_view code) {
    // Length alone picks the command: 16 characters go out under 1061, any other length, such as
    // 11, under 1060. The content is not looked at here.
    return directIO(code.size() == 16 ? "1061" : "1060", "01" + std::string(code));
}

std::string printRecTotal(std::string_view op, std::string_view description, std::string_view amount,
                          std::string_view type, std::string_view index, std::string_view justification) {
    // The amount arrives as text and is not formatted here. XML names are case-sensitive, so the
    // capital in Type must stay.
    return element("printRecTotal", {{"operator", op},
                                     {"description", description},
                                     {"amount", amount},
                                     {"Type", type},
                                     {"index", index},
                                     {"justification", justification}});
}

std::optional<std::string> notCollected(std::string_view description, Currency amount, std::string_view code) {
    // The description is fitted to 38 characters before it goes into the record, so its length is
    // no concern of the caller.
    const auto record = epson::paymentRecord(fitted(description, 38), centsOf(amount), code);
    if (!record) return std::nullopt;
    return directIO("1084", *record);
}

std::string lotteryCode(std::string_view code) { return directIO("1135", epson::recordLotteria(std::string(code))); }

std::optional<std::string> lastLineAdjustment(Currency amount, std::string_view kind, std::int16_t reparto) {
    // The kind and department are judged by the record builder; its refusal is handed on as an
    // empty result.
    const auto record = epson::recordRigaRT(centsOf(amount), kind, reparto);
    if (!record) return std::nullopt;
    return directIO("1090", *record);
}

std::optional<std::string> voidRequest(std::int32_t NumChiusura, std::int32_t NumSco, const DateTime& DataSco,
                                       std::string_view matricola) {
    const auto record = epson::datiAnnullo(NumChiusura, NumSco, DataSco, std::string(matricola));
    if (!record) return std::nullopt;
    // This is a complete printerCommand, ready for httpRequest, unlike specialVoidDocument, which
    // starts with a receipt opening.
    return printerCommand(directIO("1078", *record, "10000"));
}

std::optional<std::string> specialVoidDocument(const DateTime& DataSco, std::string_view Valore) {
    const auto dati = epson::datiAnnulloRiferimento(DataSco, std::string(Valore));
    if (!dati) return std::nullopt;
    // The receipt opening gets no closing here: whoever uses the result has to finish the
    // document. The same holds for refundDocument and specialRefundDocument.
    return std::string(kFiscalReceiptOpen) + directIO("1078", *dati, "10000");
}

std::optional<std::string> refundDocument(std::int32_t NumChiusura, std::int32_t NumSco, const DateTime& DataSco,
                                          std::string_view matricola) {
    // The reference is built before any XML, so a number, date or serial it refuses leaves no
    // half-written document.
    const auto reference = epson::documentReference(NumChiusura, NumSco, DataSco, std::string(matricola));
    if (!reference) return std::nullopt;
    const std::string message = "REFUND " + *reference;
    // The printer's own spelling: two blanks before the first attribute.
    return std::string(kFiscalReceiptOpen) + "<printRecMessage " + attribute("operator", "1") +
           attribute("messageType", "4") + attribute("message", message) + attribute("font", "1") +
           attribute("index", "1") + " />";
}

std::optional<std::string> specialRefundDocument(std::int32_t chiusura, std::int32_t scontrino,
                                                 const DateTime& DataSco) {
    // Both numbers are tested first because fourDigits would hide a failure as an empty string and
    // leave a gap in the message.
    if (!digits(chiusura, 4) || !digits(scontrino, 4)) return std::nullopt;
    // Numbers 1234 and 5678 with the date 5 March 2024 give "REFUND 1234 5678 05032024".
    const std::string text = "REFUND " + fourDigits(chiusura) + " " + fourDigits(scontrino) + " " + epson::dateDdMmYyyy(DataSco);
    // The attribute names differ from those refundDocument writes for the same element, so the two
    // cannot share one attribute list.
    return std::string(kFiscalReceiptOpen) +
           element("printRecMessage", {{"Ope", "1"}, {"Text", text}, {"Type", "4"}, {"Index", "1"}, {"Font", "4"}});
}

std::string displayText(std::string_view data) { return element("displayText", {{"operator", "01"}, {"data", data}}); }

std::string qrCode(std::string_view code) {
    // The printer's own spelling: a blank before the "=" of qRCodeSize.
    return "<printBarCode" + attribute("operator", "01") + attribute("qRCodeAlignment", "1") + " qRCodeSize =\"5\"" +
           attribute("qRCodeErrorCorrection", "2") + attribute("codeType", "91") + attribute("code", code) + " />";
}

std::string barcode(std::string_view position, std::int16_t height, bool humanReadable, std::string_view codeType,
                    std::string_view code) {
    // The list holds views, so the text of the height is a temporary; it lives until the end of
    // this return statement, after element has copied it.
    return element("printBarCode", {{"operator", "1"},
                                    {"position", position},
                                    {"width", "2"},
                                    {"height", std::to_string(height)},
                                    {"hRIPosition", humanReadable ? "1" : "0"},
                                    {"hRIFont", "A"},
                                    {"codeType", codeType},
                                    {"code", code}});
}

// ---------------------------------------------------------------------------------------
// HTTP

std::string envelope(std::string_view comandoXml) {
    // The command is placed in the body without escaping, so it must be well-formed XML by now.
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    out += "<soapenv:Envelope xmlns:soapenv=\"" + std::string(kSoapNamespace) + "\">\r\n";
    out += "<soapenv:Body>\r\n";
    out += std::string(comandoXml) + "\r\n";
    out += "</soapenv:Body>\r\n";
    out += "</soapenv:Envelope>\r\n";
    return out;
}

std::string httpRequest(std::string_view comandoXml, std::string_view timeoutStampante) {
    // The printer reads the body as the UTF-8 it is announced as, and counts its bytes.
    const std::string body = toUtf8(envelope(comandoXml));
    std::string out;
    out += "POST /cgi-bin/fpmate.cgi?devid=local_printer&timeout=" + std::string(timeoutStampante) + " HTTP/1.1\r\n";
    out += "Content-Type: text/xml; charset=utf-8\r\n";
    out += "Content-Length:  " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    // This last line end comes after the counted body and is not part of Content-Length.
    out += "\r\n";
    return out;
}

namespace {

// Where the status line of the final answer begins, or npos while it has not come whole
// enough. An interim answer ("100 Continue") only says the request is being read: it is
// passed over once its head is whole, and the answer that follows it is the one judged.
std::size_t statusLine(std::string_view received) {
    // In "HTTP/1.1 200 OK" the minor version is at offset 7 and the status in the four characters
    // from offset 8, blank included. A match whose minor version is neither 0 nor 1 is skipped.
    std::size_t from = 0;
    for (;;) {
        std::size_t start = received.find("HTTP/1.", from);
        while (start != std::string_view::npos && start + 7 < received.size() && received[start + 7] != '0' &&
               received[start + 7] != '1')
            start = received.find("HTTP/1.", start + 1);
        // At least 16 bytes from the start of the line are required, so the status is not judged
        // while it is still arriving.
        if (start == std::string_view::npos || received.size() - start <= 15) return std::string_view::npos;
        if (trim(received.substr(start + 8, 4)).starts_with('1')) {
            const std::size_t headEnd = received.find("\r\n\r\n", start);
            if (headEnd == std::string_view::npos) return std::string_view::npos;
            // The search goes on behind the interim head, so several interim answers in a row are
            // passed over one by one.
            from = headEnd + 4;
            continue;
        }
        return start;
    }
}

}  // namespace

// False means either a 200 or a status not yet received, so it must not be read as acceptance.
bool refusalStatus(std::string_view received) {
    const std::size_t start = statusLine(received);
    return start != std::string_view::npos && trim(received.substr(start + 8, 4)) != "200";
}

HttpAnswer readAnswer(std::string_view received, std::string_view codiciAccettati, bool peerClosed) {
    // The same shortage of data means two things: keep reading while the connection is open, or a
    // failed command once the peer has closed it.
    const HttpAnswer incomplete{peerClosed ? AnswerKind::Negative : AnswerKind::Incomplete, {}};

    const std::size_t start = statusLine(received);
    if (start == std::string_view::npos) return incomplete;
    const std::string_view answer = received.substr(start);
    const std::string status = trim(answer.substr(8, 4));

    // A refusal is reported with an empty body, and only once it has arrived whole or the
    // connection is closed.
    if (status != "200") {
        if (peerClosed || failureAnswerComplete(answer)) return {AnswerKind::Negative, {}};
        return incomplete;
    }

    // The printer's answer may use either namespace prefix; the one found here serves for all the
    // tags below.
    const std::string prefix = answer.find("soapenv:") != std::string_view::npos ? "soapenv:" : "s:";
    // With status 200 the closing envelope tag decides completeness; the length headers are not
    // consulted.
    if (findNoCase(answer, "</" + prefix + "Envelope>") == std::string_view::npos) return incomplete;

    HttpAnswer out{AnswerKind::Negative, {}};
    const std::string open = "<" + prefix + "Body>";
    const std::size_t bodyOpen = findNoCase(answer, open);
    const std::size_t bodyClose =
        bodyOpen == std::string_view::npos ? bodyOpen : findNoCase(answer, "</" + prefix + "Body>", bodyOpen);
    // The envelope is closed, so more bytes would not help: a missing body is a final Negative,
    // not Incomplete.
    if (bodyClose == std::string_view::npos) return out;
    // The body starts one character after the opening tag, where the printer puts its line
    // end; a body without one loses the bracket of its first element, which the success test
    // allows for.
    const std::size_t from = std::min(bodyOpen + open.size() + 1, bodyClose);
    // For an empty body the skipped character would put the start one past the closing tag and the
    // unsigned length would wrap; the cap at bodyClose makes it zero.
    out.body = cp(answer.substr(from, bodyClose - from));

    // The position refers to out.body, so it must be looked up after the conversion. Without a
    // success attribute the accepted codes are not tried.
    const std::size_t value = responseSuccess(out.body);
    if (value == std::string_view::npos) return out;
    // An answer whose success is not "true" still counts as Positive when its code is in the
    // caller's list; an empty list switches that off. The body is returned in both cases.
    if (out.body.compare(value, 4, "true") == 0 ||
        (!codiciAccettati.empty() && codeAccepted(out.body, codiciAccettati)))
        out.kind = AnswerKind::Positive;
    return out;
}

// Matches only an opening tag without attributes, and takes the text up to the first closing tag
// after it. An empty element gives an empty string, while a missing or unclosed one gives nothing.
// Entities in the text are left as they are.
std::optional<std::string> findElement(std::string_view body, std::string_view name) {
    const std::string open = "<" + std::string(name) + ">";
    const std::size_t at = findNoCase(body, open);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + open.size();
    const std::size_t end = findNoCase(body, "</" + std::string(name) + ">", start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(body.substr(start, end - start));
}

std::string readElement(std::string_view body, std::string_view name, std::string_view deflt) {
    // The default replaces only a missing or unclosed element; one that is present but empty comes
    // back empty.
    return findElement(body, name).value_or(std::string(deflt));
}

}  // namespace q2::epsonweb
