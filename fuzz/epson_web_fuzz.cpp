// What the Epson web service (or anything on its port) answers: the HTTP status line and
// head, the lengths, the SOAP envelope and the response element with its attributes, and
// the elements the driver reads from the body. An answer that is complete stays what it is
// when the peer then closes; the same bytes as the data of a well-formed answer read back.
// Besides, a sale or refund line built from numbers of any value and the bytes as its
// description is one element whose attributes read back to exactly those values, or it is
// not built at all.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "drivers/epson/web_protocol.h"
#include "fuzz/fuzz_support.h"
#include "platform/cp1252.h"

using namespace q2;
using namespace q2::epsonweb;

namespace {

using q2::fuzz::take;

constexpr std::string_view kAccepted = "EPTR_REC_EMPTY|FP_NO_ANSWER";
const char* const kElements[] = {"responseData", "ZREPNUMBER", "fiscalReceiptNumber", "lastCommand", "addInfo"};

void readsAsTheDriverDoes(std::string_view received) {
    const HttpAnswer open = readAnswer(received, kAccepted, false);
    const HttpAnswer closed = readAnswer(received, kAccepted, true);
    const std::string detail(received);
    FUZZ_CHECK(closed.kind != AnswerKind::Incomplete, detail);
    if (open.kind != AnswerKind::Incomplete)
        FUZZ_CHECK(closed.kind == open.kind && closed.body == open.body, detail);
    if (open.kind == AnswerKind::Incomplete) FUZZ_CHECK(open.body.empty(), detail);
    if (open.kind == AnswerKind::Positive) FUZZ_CHECK(!open.body.empty(), detail);
    for (const char* name : kElements) {
        const std::optional<std::string> text = findElement(closed.body, name);
        FUZZ_CHECK(readElement(closed.body, name, "?") == text.value_or("?"), detail);
        if (text) FUZZ_CHECK(text->size() <= closed.body.size(), detail);
    }
}

// The bytes as the data of an answer laid out as the printer writes it.
void dataReadsBack(std::string_view data, bool success, bool codeAccepted) {
    const std::string lowered = lower(cp(data));
    if (lowered.find("</responsedata>") != std::string::npos || lowered.find("</soapenv:body>") != std::string::npos)
        return;
    const std::string response = std::string("<response success=\"") + (success ? "true" : "false") +
                                 "\" code=\"FP_NO_ANSWER\" status=\"2\"><addInfo><responseData>" + std::string(data) +
                                 "</responseData></addInfo></response>";
    const std::string envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"" +
                                 std::string(kSoapNamespace) + "\">\n<soapenv:Body>\n" + response +
                                 "\n</soapenv:Body>\n</soapenv:Envelope>\n";
    const std::string received = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(envelope.size()) + "\r\n\r\n" + envelope;

    const HttpAnswer a = readAnswer(received, codeAccepted ? "X|fp_no_answer" : "EPTR_REC_EMPTY", false);
    FUZZ_CHECK(a.kind == (success || codeAccepted ? AnswerKind::Positive : AnswerKind::Negative), received);
    FUZZ_CHECK(a.body == cp(response + "\n"), received);
    FUZZ_CHECK(findElement(a.body, "responseData") == cp(data), received);
}

// The input as a receipt text in an attribute: the element stays one element whose value
// reads back as the text with each control byte a blank, and the request holds no control
// byte but its own line ends.
void clientTextStaysInItsAttribute(std::string_view input) {
    const std::string element = displayText(input);
    const std::string prefix = "<displayText operator=\"01\" data=\"";
    FUZZ_CHECK(element.rfind(prefix, 0) == 0 && element.size() >= prefix.size() + 4, element);
    const std::string value = element.substr(prefix.size(), element.size() - prefix.size() - 4);
    FUZZ_CHECK(element.substr(element.size() - 4) == "\" />", element);
    FUZZ_CHECK(value.find_first_of("<>\"") == std::string::npos, element);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F, element);
        if (value[i] != '&') {
            unescaped += value[i];
            continue;
        }
        bool known = false;
        for (const auto& [entity, ch] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}) {
            const std::string_view e(entity);
            if (value.compare(i, e.size(), e) == 0) {
                unescaped += ch;
                i += e.size() - 1;
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known, element);
    }
    std::string expected(input);
    for (char& c : expected)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = ' ';
    FUZZ_CHECK(unescaped == expected, element);
    const std::string request = httpRequest(printerCommand(element), "10000");
    for (char c : request) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n', request);
}

// The attributes of one self-closing element, unescaped; nothing when the text is not exactly
// one such element.
std::optional<std::map<std::string, std::string>> attributesOf(const std::string& element, const std::string& name) {
    if (element.rfind("<" + name, 0) != 0 || element.size() < name.size() + 3 ||
        element.substr(element.size() - 2) != "/>")
        return std::nullopt;
    std::map<std::string, std::string> out;
    std::size_t i = name.size() + 1;
    const std::size_t end = element.size() - 2;
    for (;;) {
        while (i < end && element[i] == ' ') ++i;
        if (i == end) return out;
        const std::size_t eq = element.find("=\"", i);
        if (eq == std::string::npos || eq >= end) return std::nullopt;
        const std::string key = element.substr(i, eq - i);
        const std::size_t close = element.find('"', eq + 2);
        if (close == std::string::npos || close >= end) return std::nullopt;
        std::string value = element.substr(eq + 2, close - eq - 2);
        if (value.find_first_of("<>") != std::string::npos) return std::nullopt;
        std::string plain;
        for (std::size_t k = 0; k < value.size(); ++k) {
            if (value[k] != '&') {
                plain += value[k];
                continue;
            }
            bool known = false;
            for (const auto& [entity, ch] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}}) {
                const std::string_view e(entity);
                if (value.compare(k, e.size(), e) == 0) {
                    plain += ch;
                    k += e.size() - 1;
                    known = true;
                    break;
                }
            }
            if (!known) return std::nullopt;
        }
        out[key] = plain;
        i = close + 1;
    }
}

void linesReadBack(std::string_view input) {
    std::string_view rest = input;
    const float quantity = take<float>(rest);
    const Currency price = Currency::fromRaw(take<std::int64_t>(rest) % 100'000'000'000'000LL);
    const std::int16_t department = take<std::int16_t>(rest);
    std::string description(rest);
    for (char& c : description)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = ' ';

    const long long t = thousandths(std::fabs(quantity));
    const bool fits = t >= 0 && t < 10'000'000 && centsOf(price) >= 0 && centsOf(price) < 1'000'000'000 &&
                      department >= 0 && department < 100;
    const auto sale = saleLine(fitted(description, 32), quantity, price, department);
    FUZZ_CHECK(sale.has_value() == fits, input);
    if (sale) {
        const auto a = attributesOf(*sale, "directIO");
        FUZZ_CHECK(a && a->size() == 2 && a->count("data") == 1, *sale);
        const std::string& d = a->at("data");
        FUZZ_CHECK(a->at("command") == (quantity > 0 ? "1080" : "1081") && d.size() == 2 + 32 + 7 + 9 + 2 + 1, *sale);
        FUZZ_CHECK(d.substr(2, 32) == fitted(description, 32), *sale);
        FUZZ_CHECK(std::stoll(d.substr(34, 7)) == t && std::stoll(d.substr(41, 9)) == centsOf(price), *sale);
        FUZZ_CHECK(std::stoi(d.substr(50, 2)) == department && d.substr(52) == "1", *sale);
    }
    const auto refund = refundLine(department, price, quantity, description);
    FUZZ_CHECK(refund.has_value() == fits, input);
    if (refund) {
        const auto a = attributesOf(*refund, "printRecRefund");
        FUZZ_CHECK(a && a->size() == 6, *refund);
        FUZZ_CHECK(a->at("department") == std::to_string(department) && a->at("description") == description, *refund);
        std::string amount = a->at("unitPrice"), count = a->at("quantity");
        std::replace(amount.begin(), amount.end(), ',', '.');
        std::replace(count.begin(), count.end(), ',', '.');
        FUZZ_CHECK(std::llround(std::stod(amount) * 100) == centsOf(price), *refund);
        // Three decimals of the quantity as the currency's four hold it: within half a
        // thousandth and half a ten-thousandth.
        FUZZ_CHECK(std::fabs(std::stod(count) - quantity) <= 0.00055 + std::fabs(quantity) * 1e-6, *refund);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    readsAsTheDriverDoes(input);
    dataReadsBack(input, size % 2 == 0, size % 3 == 0);
    clientTextStaysInItsAttribute(input);
    linesReadBack(input);
    return 0;
}
