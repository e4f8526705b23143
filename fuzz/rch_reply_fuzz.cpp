// What an RCH PRINTF register (or the noise on its line) sends back, read the way the link
// reads it: whether a whole frame is there, the body its length counts, and the verdict on
// that body. Besides, a request the codec builds from the same bytes reads back to its lead
// and body, in the PRINTF frame and in the Onda frame; and the same bytes as a client's text
// stay inside their own text field, or are refused, at every cleaning level.
#include <optional>
#include <string>
#include <string_view>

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
        const std::string frame = buildFrame(lead, body, sequence, kind);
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
    const std::string frame = buildFrame(kComando, body, 1);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size);
    readAnswer(input);
    // As the link gathers it: every prefix is looked at once.
    for (std::size_t n = 0; n <= input.size() && n < 64; ++n) readAnswer(input.substr(0, n));
    requestReadsBack(input);
    textFieldCheck(input.substr(0, 200));
    return 0;
}
