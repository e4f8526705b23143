/*
 * Pins down, byte for byte, what the web driver sends to the printer and how it judges what comes
 * back. On the way out, a value becomes an element, the element is wrapped in an envelope, and the
 * envelope goes into an HTTP request; on the way back, the bytes received so far are sorted into
 * positive, negative or incomplete, and single elements are read from the body. Text is CP1252
 * inside the driver and UTF-8 on the wire, so both directions check the conversion. The expected
 * strings are mostly written out here rather than built by the driver, so a change in a builder
 * shows up as a difference.
 */
#include "drivers/epson/web_protocol.h"

#include <gtest/gtest.h>

#include "drivers/epson/epson_records.h"
#include "platform/cp1252.h"

namespace q2::epsonweb {
namespace {

Currency eur(double v) { return Currency::fromDouble(v); }

// Three lines, each ended by CR LF, so the command is always the fourth line of the envelope. The
// simulator finds the command by skipping three line ends from the start of the body; a line added
// here has to be matched there.
const std::string kEnvelopeHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
    "<soapenv:Body>\r\n";
// The last CR LF belongs to the envelope and is counted in its length; the one httpRequest adds
// after it is not.
const std::string kEnvelopeTail = "</soapenv:Body>\r\n</soapenv:Envelope>\r\n";

TEST(WebProtocol, RequestBytesOfTheConnectionCheck) {
    EXPECT_EQ(kConnectionCheck.size(), 70u);
    const std::string body = kEnvelopeHead + std::string(kConnectionCheck) + "\r\n" + kEnvelopeTail;
    // 134 bytes of head, 70 of command, 2 for its line end and 38 of tail make 244. The test stops
    // here if the sum is off, because the literal Content-Length below relies on it.
    ASSERT_EQ(body.size(), 244u);
    EXPECT_EQ(envelope(kConnectionCheck), body);
    // Two blanks follow "Content-Length:", and a further CR LF follows the body without being
    // counted. The simulator waits for those two bytes beyond the announced length before it takes
    // the request as whole.
    EXPECT_EQ(httpRequest(kConnectionCheck, "10000"),
              "POST /cgi-bin/fpmate.cgi?devid=local_printer&timeout=10000 HTTP/1.1\r\n"
              "Content-Type: text/xml; charset=utf-8\r\n"
              "Content-Length:  244\r\n"
              "\r\n" +
                  body + "\r\n");
    // An empty timeout leaves the parameter in place with no value. The request line is exactly 64
    // characters with its CR LF, hence the cut.
    EXPECT_EQ(httpRequest(kConnectionCheck, "").substr(0, 64),
              "POST /cgi-bin/fpmate.cgi?devid=local_printer&timeout= HTTP/1.1\r\n");
}

TEST(WebProtocol, BodyGoesOutInUtf8AndIsCountedInBytes) {
    const std::string comando = printNormal(cp("Caffè"));
    const std::string request = httpRequest(comando, "1");
    const std::string body = toUtf8(envelope(comando));
    // The "è" is one byte in CP1252 and two in UTF-8 (C3 A8), so the converted body is one byte
    // longer. Counting before the conversion would announce a length one short, and a reader going
    // by it would lose the final byte.
    EXPECT_EQ(body.size(), envelope(comando).size() + 1);
    EXPECT_NE(request.find("Content-Length:  " + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("data=\"Caff\xC3\xA8\""), std::string::npos);
}

TEST(WebProtocol, AttributeValuesAreEscaped) {
    struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"Pane e latte 1,50", "Pane e latte 1,50"}, {"A&B", "A&amp;B"},     {"<x>", "&lt;x&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},       {"&amp;", "&amp;amp;"},
    };
    // Input is taken as raw text, never as already escaped: "&amp;" becomes "&amp;amp;". A caller
    // that escapes beforehand would therefore get it twice.
    for (const auto& c : cases) {
        EXPECT_EQ(escapeAttribute(c.value), c.written) << c.value;
        // The leading blank is part of what attribute returns, so attributes can be appended one
        // after another without a separator.
        EXPECT_EQ(attribute("data", c.value), std::string(" data=\"") + c.written + "\"") << c.value;
    }
    EXPECT_EQ(barcode("10", 80, true, "CODE128", "{CA<B>\"&"),
              "<printBarCode operator=\"1\" position=\"10\" width=\"2\" height=\"80\" hRIPosition=\"1\" hRIFont=\"A\" "
              "codeType=\"CODE128\" code=\"{CA&lt;B&gt;&quot;&amp;\" />");
}

TEST(WebProtocol, FieldsAndNumbers) {
    EXPECT_EQ(thousandths(1.5f), 1500);
    // 99.99f is stored as slightly less, about 99.989998, so cutting off the exact product would
    // give 9998. The conversion has to round.
    EXPECT_EQ(hundredths(99.99f), 9999);
    EXPECT_EQ(hundredths(10.0f), 1000);
    // Comma for the decimals, no grouping of thousands, and always two decimals: 1234567.891 comes
    // out as "1234567,89". Quantities below follow the same form with three.
    EXPECT_EQ(decimalAmount(eur(12.5)), "12,50");
    EXPECT_EQ(decimalAmount(eur(-1.5)), "-1,50");
    EXPECT_EQ(decimalAmount(eur(1234567.891)), "1234567,89");
    EXPECT_EQ(decimalQuantity(2), "2,000");
    EXPECT_EQ(decimalQuantity(0.25f), "0,250");
}

// Every element as the printer expects it, byte for byte.
TEST(WebProtocol, CommandElements) {
    // Sale lines take a description already padded to 32. The numbers after it have fixed widths:
    // quantity in thousandths on 7 digits, price in hundredths on 9, department on 2. So 2 pieces
    // at 1.25 in department 3 give "0002000", "000000125", "03", then a closing "1". A negative
    // quantity selects command 1081 and is written without its sign.
    const std::string acqua = fitted("Acqua e limone", 32);
    struct {
        std::optional<std::string> built;
        std::string expected;
    } cases[] = {
        {saleLine(acqua, 2, eur(1.25), 3),
         "<directIO command=\"1080\" data=\"01" + acqua + "000200000000012503" + "1\" />"},
        {saleLine(acqua, -1, eur(1.25), 3),
         "<directIO command=\"1081\" data=\"01" + acqua + "000100000000012503" + "1\" />"},
        {lineAdjustment(fitted("Sconto  10%", 32), 100, false),
         "<directIO command=\"1083\" data=\"01" + fitted("Sconto  10%", 32) + "0000001000011\" />"},
        {lineAdjustment(fitted("Magg. 1.5", 32), 150, true),
         "<directIO command=\"1083\" data=\"01" + fitted("Magg. 1.5", 32) + "0000001505011\" />"},
        {refundLine(3, eur(1.25), 2, "Acqua"),
         "<printRecRefund operator=\"1\" justification=\"1\" department=\"3\" unitPrice=\"1,25\" quantity=\"2,000\" "
         "description=\"Acqua\"/>"},
        {subtotalPercentage(99.99f, false), "<directIO command=\"1026\" data=\"019999\" />"},
        {subtotalPercentage(5, true), "<directIO command=\"1025\" data=\"010500\" />"},
        {subtotalDiscount(eur(2.5)), "<directIO command=\"1024\" data=\"01000000250\" />"},
        {std::string(kSubtotalPlain), "<directIO command=\"1086\" data=\"01000\" />"},
        {fiscalText(fitted("Grazie", 10)), "<directIO command=\"1066\" data=\"01Grazie    \" />"},
        {printNormal("CONTANTE"), "<printNormal operator=\"1\" font=\"1\" data=\"CONTANTE\" />"},
        {customerCode("RSSMRA80A01H501U"), "<directIO command=\"1061\" data=\"01RSSMRA80A01H501U\" />"},
        {customerCode("01234567890"), "<directIO command=\"1060\" data=\"0101234567890\" />"},
        {printRecTotal("01", "Contante", "10,00", "0", "0", "2"),
         "<printRecTotal operator=\"01\" description=\"Contante\" amount=\"10,00\" Type=\"0\" index=\"0\" "
         "justification=\"2\" />"},
        {notCollected("NON RISCOSSO MERCE", eur(4), "5011"),
         "<directIO command=\"1084\" data=\"01" + fitted("NON RISCOSSO MERCE", 38) + "0000004005011\" />"},
        {lotteryCode(" ABC123 "), "<directIO command=\"1135\" data=\"01ABC123          0000\" />"},
        {lastLineAdjustment(eur(9), "01", 3),
         "<directIO command=\"1090\" data=\"01" + std::string(38, ' ') + "00000090001031\" />"},
        {voidRequest(12, 345, {2024, 2, 3}, "77XAB123456"),
         "<printerCommand><directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 77XAB123456\" "
         "timeout=\"10000\" /></printerCommand>"},
        {specialVoidDocument({2024, 2, 3}, "REF-1234567").value_or("<none>"),
         "<printerFiscalReceipt><directIO command=\"1078\" data=\"0140001VOID 0000 0000 03022024 REF-1234567\" "
         "timeout=\"10000\" />"},
        {refundDocument(12, 345, {2024, 2, 3}, "77XAB123456"),
         "<printerFiscalReceipt><printRecMessage  operator=\"1\" messageType=\"4\" "
         "message=\"REFUND 0012 0345 03022024 77XAB123456\" font=\"1\" index=\"1\" />"},
        {specialRefundDocument(12, 345, {2024, 2, 3}),
         "<printerFiscalReceipt><printRecMessage Ope=\"1\" Text=\"REFUND 0012 0345 03022024\" Type=\"4\" Index=\"1\" "
         "Font=\"4\" />"},
        {displayText("Pane"), "<displayText operator=\"01\" data=\"Pane\" />"},
        {qrCode("https://x.it/?a=1&b=2"),
         "<printBarCode operator=\"01\" qRCodeAlignment=\"1\" qRCodeSize =\"5\" qRCodeErrorCorrection=\"2\" "
         "codeType=\"91\" code=\"https://x.it/?a=1&amp;b=2\" />"},
        {barcode("10", 50, false, "EAN13", "8001234567890"),
         "<printBarCode operator=\"1\" position=\"10\" width=\"2\" height=\"50\" hRIPosition=\"0\" hRIFont=\"A\" "
         "codeType=\"EAN13\" code=\"8001234567890\" />"},
        {std::string(kReceiptNumberRequest),
         "<printerCommand><directIO command=\"1070\" data=\"01\"/></printerCommand>"},
        {printerCommand(directIO("2003", "01")), std::string(kTotalsReport)},
        {printerCommand(directIO("2052", "01")), std::string(kClosureNumberRequest)},
    };
    // In the adjustment rows, the digit after the 9-digit amount is 0 for a reduction and 5 for an
    // increase. Dates are given as year, month, day and written as day, month, year: {2024, 2, 3}
    // becomes 03022024. The last two rows tie the ready-made constants to the builders, so neither
    // can change alone.
    for (const auto& c : cases) {
        // Must come before the dereference below: reading an empty optional is undefined
        // behaviour.
        ASSERT_TRUE(c.built.has_value()) << c.expected;
        EXPECT_EQ(*c.built, c.expected);
    }
}

// A value the field cannot hold would shift every field after it.
TEST(WebProtocol, ValuesThatDoNotFitTheirFieldGiveNothing) {
    const std::string f = fitted("X", 4);
    // The largest value of each field still passes: 9999999 thousandths, 999999999 hundredths,
    // department 99. The text is only 4 characters wide and is accepted, so saleLine does not
    // check its width; padding is up to the caller.
    EXPECT_TRUE(saleLine(f, 9999.999f, eur(9999999.99), 99));
    // 10000 pieces are 10000000 thousandths, eight digits for a field of seven.
    EXPECT_FALSE(saleLine(f, 10000, eur(1), 1));
    EXPECT_FALSE(saleLine(f, 1, eur(10000000), 1));
    // A minus sign is accepted on the quantity, where it picks the command, but not on the price.
    EXPECT_FALSE(saleLine(f, 1, eur(-1), 1));
    EXPECT_FALSE(saleLine(f, 1, eur(1), 100));
    EXPECT_FALSE(saleLine(f, 1, eur(1), -1));
    // The amount is passed already in hundredths here, not as a Currency; this one has ten digits
    // for a field of nine.
    EXPECT_FALSE(lineAdjustment(f, 1000000000, false));
    EXPECT_FALSE(subtotalDiscount(eur(10000000)));
    // The percentage has four digits in hundredths, so 99.99 is the highest that fits; 100 would
    // need 10000.
    EXPECT_FALSE(subtotalPercentage(100.0f, false));
    EXPECT_FALSE(notCollected("X", eur(10000000), "5011"));
    EXPECT_FALSE(lastLineAdjustment(eur(1), "01", 100));
    EXPECT_FALSE(voidRequest(10000, 1, {}, ""));
    EXPECT_FALSE(refundDocument(1, -1, {}, ""));
    EXPECT_FALSE(specialRefundDocument(12345, 1, {}));
    // A reference is sent whole or not at all.
    EXPECT_FALSE(specialVoidDocument({2024, 2, 3}, "REF-12345678"));
    // 17 characters, while the lottery row above shows the code trimmed of its outer blanks and
    // padded to 16.
    EXPECT_FALSE(epson::lotteriaAmmessa("ABCDEFGH123456789"));
}

// The prefix is passed with its colon. With lines set to false the whole envelope sits on one
// line, a layout that changes where the body is found to start.
std::string soapAnswer(const std::string& status, const std::string& prefix, const std::string& response,
                       const std::string& version = "HTTP/1.1", bool lines = true) {
    const std::string nl = lines ? "\n" : "";
    const std::string envelope = "<?xml version=\"1.0\"?>" + nl + "<" + prefix + "Envelope xmlns:x=\"ns\">" + nl + "<" +
                                 prefix + "Body>" + nl + response + nl + "</" + prefix + "Body>" + nl + "</" + prefix +
                                 "Envelope>";
    // Nothing follows the closing envelope tag, so cutting three characters off the result leaves
    // that tag unfinished; the incomplete cases rely on this.
    return version + " " + status + "\r\nContent-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
}

const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

const std::string kTrue =
    "<response success=\"true\" code=\"\" status=\"2\"><responseData>42</responseData></response>";

TEST(WebProtocol, ReadingTheAnswer) {
    using K = AnswerKind;
    const std::string ok = soapAnswer("200 OK", "soapenv:", kTrue);
    // The defaults describe a plain success on an open connection, so a row with just a name and
    // bytes expects Positive. The codici field lists accepted codes separated by "|", compared
    // without regard to case; a listed code makes a success="false" answer Positive. The value
    // "true" itself must be in lower case, though element and attribute names need not be.
    struct Case {
        const char* name;
        std::string received;
        std::string codici = "";
        bool closed = false;
        AnswerKind kind = AnswerKind::Positive;
    } cases[] = {
        {"soapenv", ok},
        {"s prefix on one line", soapAnswer("200 OK", "s:", kTrue, "HTTP/1.1", false)},
        {"HTTP/1.0", soapAnswer("200 OK", "soapenv:", kTrue, "HTTP/1.0")},
        {"false", soapAnswer("200 OK", "soapenv:", "<response success=\"false\" code=\"EPTR_REC_EMPTY\"/>"), "", false,
         K::Negative},
        {"TRUE in capitals", soapAnswer("200 OK", "soapenv:", "<response success=\"TRUE\"/>"), "", false, K::Negative},
        {"element in capitals", soapAnswer("200 OK", "soapenv:", "<RESPONSE SUCCESS=\"true\"/>")},
        {"accepted code", soapAnswer("200 OK", "soapenv:", "<response success=\"false\" code=\"fp_no_answer\"/>"),
         "X|FP_NO_ANSWER"},
        {"code not accepted", soapAnswer("200 OK", "soapenv:", "<response success=\"false\" code=\"FP_NO_ANSWER\"/>"),
         "", false, K::Negative},
        {"no response element", soapAnswer("200 OK", "soapenv:", "<other success=\"true\"/>"), "", false, K::Negative},
        {"success value without its element", soapAnswer("200 OK", "soapenv:", "<x>............ true</x>"), "", false,
         K::Negative},
        {"envelope not closed yet", ok.substr(0, ok.size() - 3), "", false, K::Incomplete},
        {"envelope cut by the peer", ok.substr(0, ok.size() - 3), "", true, K::Negative},
        {"status line only", "HTTP/1.1 200", "", false, K::Incomplete},
        {"nothing", "", "", false, K::Incomplete},
        {"nothing and closed", "", "", true, K::Negative},
        {"404 without body", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\n", "", false, K::Negative},
        {"404 head in progress", "HTTP/1.1 404 Not Found\r\nServer: x\r\n", "", false, K::Incomplete},
        {"404 body by length", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nNo no", "", false, K::Negative},
        {"404 body short of its length", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNo no", "", false,
         K::Incomplete},
        {"404 body chunked", "HTTP/1.1 404 X\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nNo no\r\n0\r\n\r\n", "", false,
         K::Negative},
        {"404 body without length", "HTTP/1.1 404 Not Found\r\n\r\nNo no", "", false, K::Incomplete},
        {"404 body without length, closed", "HTTP/1.1 404 Not Found\r\n\r\nNo no", "", true, K::Negative},
        {"500 HTTP/1.0", "HTTP/1.0 500 Error\r\n\r\n", "", false, K::Negative},
        // An interim answer only says the request is being read: the answer after it decides.
        {"100 Continue, then the answer", kContinue + ok},
        {"two interim answers, then the answer", kContinue + "HTTP/1.1 102 Processing\r\n\r\n" + ok},
        {"100 Continue, then a refusal", kContinue + "HTTP/1.1 500 Error\r\n\r\n", "", false, K::Negative},
        {"100 Continue, then a negative answer",
         kContinue + soapAnswer("200 OK", "soapenv:", "<response success=\"false\" code=\"X\"/>"), "", false,
         K::Negative},
        {"100 Continue alone", kContinue, "", false, K::Incomplete},
        {"100 Continue, head in progress", "HTTP/1.1 100 Continue\r\n", "", false, K::Incomplete},
        {"100 Continue, then the start of the answer", kContinue + ok.substr(0, 20), "", false, K::Incomplete},
        {"100 Continue, then closed", kContinue, "", true, K::Negative},
    };
    for (const Case& c : cases) {
        // Closing settles what is still open: the same bytes that are Incomplete on a live
        // connection become Negative once the peer has gone. An HTTP error is Negative only when
        // its end is known, by Content-Length, by the last chunk, or by an empty body; HTTP/1.1
        // error text without a length waits for the close.
        const HttpAnswer a = readAnswer(c.received, c.codici, c.closed);
        EXPECT_EQ(a.kind, c.kind) << c.name;
    }

    // The body starts after the line end that follows the opening tag; on one line, the
    // first element loses its bracket.
    EXPECT_EQ(readAnswer(ok, "", false).body, kTrue + "\n");
    EXPECT_EQ(readAnswer(kContinue + ok, "", false).body, kTrue + "\n");
    EXPECT_FALSE(refusalStatus(kContinue));
    // The status line is enough here, without the blank line that ends the head, whereas
    // readAnswer still calls such a 404 Incomplete.
    EXPECT_TRUE(refusalStatus(kContinue + "HTTP/1.1 404 Not Found\r\n"));
    // One character after the opening tag is skipped as if it were the line end, so here the "<"
    // goes and the body starts with "response success=". Finding the success value cannot depend
    // on that bracket.
    EXPECT_EQ(readAnswer(soapAnswer("200 OK", "s:", kTrue, "HTTP/1.1", false), "", false).body, kTrue.substr(1));
    // The body comes back in CP1252.
    const std::string utf8 = soapAnswer("200 OK", "soapenv:", "<response success=\"true\">Caff\xC3\xA8</response>");
    EXPECT_EQ(readAnswer(utf8, "", false).body, cp("<response success=\"true\">Caffè</response>\n"));
}

TEST(WebProtocol, ReadingAnElement) {
    // Holds one element of each awkward kind: a name in other capitals, a tag with an attribute,
    // and a tag never closed.
    const std::string body =
        "<response success=\"true\"><addInfo><responseData>0107</responseData>"
        "<ZREPNUMBER>12</ZREPNUMBER><lastCommand x=\"1\">74</lastCommand><open>5</addInfo>";
    EXPECT_EQ(readElement(body, "responseData", "X"), "0107");
    EXPECT_EQ(readElement(body, "zRepNumber", "0"), "12");
    EXPECT_EQ(readElement(body, "fiscalReceiptNumber", "X"), "X");
    // The opening tag has to be the bare name; with an attribute in it the element counts as
    // absent and the fallback is returned.
    EXPECT_EQ(readElement(body, "lastCommand", "X"), "X");
    EXPECT_EQ(readElement(body, "open", "X"), "X");
    EXPECT_EQ(findElement(body, "responseData"), "0107");
    EXPECT_EQ(findElement(body, "open"), std::nullopt);
    // An element that is present but empty gives an empty string, not nullopt, so a caller can
    // tell it from a missing one.
    EXPECT_EQ(findElement("<a></a>", "a"), "");
}

}  // namespace
}  // namespace q2::epsonweb
