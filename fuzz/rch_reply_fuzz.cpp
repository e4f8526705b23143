// What an RCH PRINTF register (or the noise on its line) sends back, read the way the link
// reads it: whether a whole frame is there, the body its length counts, and the verdict on
// that body. Besides, a request the codec builds from the same bytes reads back to its lead
// and body, in the PRINTF frame and in the Onda frame; and the same bytes as a client's text
// stay inside their own text field, or are refused, at every cleaning level. The round trip:
// a body that ends in a code's field reads back to its head and the whole code in one closed
// field, or is refused; one that ends in a printed text reads back to the text cut to the
// frame, its field still closed; a number read back from its field is the number given.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "core/services.h"
#include "drivers/rch/protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::rch;

namespace {

void readAnswer(std::string_view received) {
    const bool whole = frameComplete(received);
    const std::size_t stx = received.find(STX);
    FUZZ_CHECK(!whole || (stx != std::string_view::npos && received.find(ETX, stx) != std::string_view::npos),
               received);
    const std::string body = answerBody(received);
    // The body is what follows the marker of the first frame, never more than its length field counts.
    if (!body.empty()) {
        FUZZ_CHECK(stx != std::string_view::npos && received.substr(stx + 7, body.size()) == body, received);
        FUZZ_CHECK(body.size() <= 999, received);
    }
    const Verdict v = judge(body);
    if (body.empty()) FUZZ_CHECK(v == Verdict::Data, received);
    if (v == Verdict::Done) FUZZ_CHECK(body[0] == 'O' && body.size() >= 9 && body[8] == '0', received);
}

void requestReadsBack(std::string_view input) {
    if (input.empty()) return;
    const char leads[] = {kComando, kInterrogazione, kProgrammazione};
    const char lead = leads[static_cast<unsigned char>(input[0]) % 3];
    const auto sequence = static_cast<std::int16_t>(static_cast<unsigned char>(input[0]) % 10);
    const std::string body(input.substr(1, 900));
    for (FrameKind kind : {FrameKind::Printf, FrameKind::Onda}) {
        const std::string frame = *buildFrame(lead, body, sequence, kind);
        FUZZ_CHECK(frame.front() == STX && frame.back() == ETX, frame);
        FUZZ_CHECK(frame.substr(frame.size() - 3, 2) == xorCheck(frame.substr(0, frame.size() - 3)), frame);
        const std::string expected = std::string(1, lead) + body + (kind == FrameKind::Onda ? " " : "");
        FUZZ_CHECK(answerBody(frame) == expected, frame);
    }
}

bool controlFree(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
    return true;
}

// The request a text field travels in: one STX, one ETX, and the field read back whole.
void fieldTravels(const std::string& field, std::string_view input) {
    const std::string body = "\"/?C" + field;
    const std::string frame = *buildFrame(kComando, body, 1);
    FUZZ_CHECK(frame.find(STX, 1) == std::string::npos && frame.find(ETX) == frame.size() - 1, input);
    FUZZ_CHECK(answerBody(frame) == std::string(1, kComando) + body, input);
}

void textFieldCheck(std::string_view input) {
    // As it stands (codes, references): the field, or nothing.
    const std::optional<std::string> field = textField(input);
    const bool fits = controlFree(input) && input.find(')') == std::string_view::npos;
    FUZZ_CHECK(field.has_value() == fits, input);
    if (field) {
        FUZZ_CHECK(*field == "/(" + std::string(input) + ")", input);
        fieldTravels(*field, input);
    }
    // Printed (descriptions, free and programmed lines): always a field.
    std::string printed = blankControls(input);
    FUZZ_CHECK(printed.size() == input.size() && controlFree(printed), input);
    for (char& c : printed)
        if (c == '(' || c == ')') c = ' ';
    for (std::int16_t level : {0, 1, 3, 9}) {
        std::string copy = printed;
        const std::optional<std::string> cleaned = textField(PulisciTesto(copy, level, level != 0));
        FUZZ_CHECK(cleaned.has_value(), input);
        fieldTravels(*cleaned, input);
    }
}

// The text of the one field "/(" ... ")" that ends `body` after `head`; nothing when the
// body is not so made or the field holds its own end.
std::optional<std::string> closedField(const std::string& body, const std::string& head) {
    if (body.size() < head.size() + 3 || body.compare(0, head.size(), head) != 0) return std::nullopt;
    if (body.compare(head.size(), 2, "/(") != 0 || body.back() != ')') return std::nullopt;
    std::string text = body.substr(head.size() + 2, body.size() - head.size() - 3);
    if (text.find(')') != std::string::npos) return std::nullopt;
    return text;
}

void bodiesReadBack(std::string_view input) {
    // Long enough to meet the frame's cap.
    std::string text(input);
    while (!text.empty() && text.size() < 1200) text += text;
    const std::string head = "\"/?C";
    for (FrameKind kind : {FrameKind::Printf, FrameKind::Onda}) {
        for (std::string_view code : {std::string_view(text), std::string_view(text).substr(0, 991)}) {
            const std::optional<std::string> body = codeBody(head, code, kind);
            const bool fits = controlFree(code) && code.find(')') == std::string_view::npos &&
                              head.size() + code.size() + 3 <= maxBody(kind);
            FUZZ_CHECK(body.has_value() == fits, input);
            if (!body) continue;
            FUZZ_CHECK(closedField(*body, head) == std::string(code), input);
            FUZZ_CHECK(buildFrame(kComando, *body, 1, kind).has_value(), input);
        }
        std::string printed = blankControls(text);
        for (char& c : printed)
            if (c == '(' || c == ')') c = ' ';
        const std::optional<std::string> body = printedBody(head, printed, kind);
        FUZZ_CHECK(body.has_value() && fitsFrame(*body, kind), input);
        const std::optional<std::string> field = closedField(*body, head);
        FUZZ_CHECK(field.has_value(), input);
        // The text as it came, or cut exactly where the frame ends.
        FUZZ_CHECK(printed.compare(0, field->size(), *field) == 0, input);
        FUZZ_CHECK(field->size() == printed.size() || body->size() == maxBody(kind), input);
    }
}

template <class T>
T numberFrom(std::string_view input, std::size_t at) {
    T value{};
    if (input.size() >= at + sizeof value) std::memcpy(&value, input.data() + at, sizeof value);
    return value;
}

void numbersReadBack(std::string_view input) {
    const auto q = numberFrom<float>(input, 0);
    char shortest[64];
    std::snprintf(shortest, sizeof shortest, "%.7G", static_cast<double>(q));
    const std::optional<std::string> quantity = quantityField(q);
    FUZZ_CHECK(quantity.has_value() == (std::isfinite(q) && std::strchr(shortest, 'E') == nullptr), shortest);
    if (quantity) {
        FUZZ_CHECK(quantity->find_first_not_of("-.0123456789") == std::string::npos, *quantity);
        FUZZ_CHECK(std::strtod(quantity->c_str(), nullptr) == std::strtod(shortest, nullptr), *quantity);
    }
    const auto n = numberFrom<std::int64_t>(input, 4);
    const std::optional<std::string> whole = wholeNumber(n);
    FUZZ_CHECK(whole.has_value() == (n >= 0), input);
    if (whole) FUZZ_CHECK(whole->find_first_not_of("0123456789") == std::string::npos && std::stoll(*whole) == n, *whole);
    const Currency amount = Currency::fromRaw(n);
    FUZZ_CHECK(std::stoll(centsText(amount)) == centsOf(amount), input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    readAnswer(input);
    // As the link gathers it: every prefix is looked at once.
    for (std::size_t n = 0; n <= input.size() && n < 64; ++n) readAnswer(input.substr(0, n));
    requestReadsBack(input);
    textFieldCheck(input.substr(0, 200));
    bodiesReadBack(input.substr(0, 200));
    numbersReadBack(input);
    return 0;
}
