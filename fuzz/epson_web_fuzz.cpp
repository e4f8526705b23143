// What the Epson web service (or anything on its port) answers: the HTTP status line and
// head, the lengths, the SOAP envelope and the response element with its attributes, and
// the elements the driver reads from the body. An answer that is complete stays what it is
// when the peer then closes; the same bytes as the data of a well-formed answer read back.
#include <string>
#include <string_view>

#include "drivers/epson/web_protocol.h"
#include "fuzz/fuzz_support.h"
#include "platform/cp1252.h"

using namespace q2;
using namespace q2::epsonweb;

namespace {

constexpr std::string_view kAccepted = "EPTR_REC_EMPTY|FP_NO_ANSWER";
const char* const kElements[] = {"responseData", "ZREPNUMBER", "fiscalReceiptNumber", "lastCommand", "addInfo"};

void readsAsTheDriverDoes(std::string_view received) {
    const Answer open = readAnswer(received, kAccepted, false);
    const Answer closed = readAnswer(received, kAccepted, true);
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

    const Answer a = readAnswer(received, codeAccepted ? "X|fp_no_answer" : "EPTR_REC_EMPTY", false);
    FUZZ_CHECK(a.kind == (success || codeAccepted ? AnswerKind::Positive : AnswerKind::Negative), received);
    FUZZ_CHECK(a.body == cp(response + "\n"), received);
    FUZZ_CHECK(findElement(a.body, "responseData") == cp(data), received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    readsAsTheDriverDoes(input);
    dataReadsBack(input, size % 2 == 0, size % 3 == 0);
    return 0;
}
