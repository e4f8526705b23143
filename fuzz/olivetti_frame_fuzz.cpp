// What an Olivetti register (or the noise on its line) sends back, read the way both links
// read it: the head classified, the reply cut at its first ETX with and without the four
// sum characters, split into echo and fields, and the status judged. Besides, a request the
// codec builds from the same bytes (the texts as a receipt could give them) is framed, cut
// and split back to its command and fields, or refused when a field holds a control byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/olivetti_rt/field_frame.h"
#include "fuzz/fuzz_support.h"

using namespace q2::olivetti;

namespace {

void readReply(std::string_view input) {
    const Head head = classifyHead(input);
    FUZZ_CHECK((head == Head::Empty) == input.empty(), input);
    for (bool withSum : {true, false}) {
        const std::optional<std::string> body = replyBody(input, withSum);
        if (!body) continue;
        FUZZ_CHECK(head == Head::Stx && !body->empty(), input);
        // Nothing after the first ETX is ever part of the reply.
        FUZZ_CHECK(body->find(ETX) == std::string::npos && input.find(ETX) == 1 + body->size() + (withSum ? 4 : 0), input);
        const std::optional<Reply> reply = splitReply(*body);
        if (!reply) continue;
        FUZZ_CHECK(reply->echo.size() < body->size(), input);
        for (const std::string& campo : reply->campo) FUZZ_CHECK(campo.size() <= kMaxFieldLength, input);
        const Verdict v = judgeStatus(reply->campo[0], reply->campo[3], withSum, !withSum);
        FUZZ_CHECK(!v.notices.empty(), input);
        FUZZ_CHECK(v.result == 0 || v.result == 1 || v.result == 2 || v.result == 30, input);
        FUZZ_CHECK(!(v.send1099 && withSum), input);  // never while silent
    }
}

void requestReadsBack(std::string_view input) {
    if (input.size() < 4) return;
    std::string command;
    for (char c : input.substr(0, 4)) command += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    // The rest, split at each NUL, gives the data fields (at most thirteen).
    std::vector<std::string> fields(1);
    for (char c : input.substr(4)) {
        if (c != '\0') fields.back() += c;
        else if (fields.size() < kMaxDataFields) fields.emplace_back();
    }
    const std::optional<std::string> body = buildBody(command, static_cast<int>(fields.size()), fields);
    bool fits = true;
    for (const std::string& f : fields) fits = fits && f.size() <= kMaxFieldLength && fieldSafe(f);
    FUZZ_CHECK(body.has_value() == fits, input);
    if (!body) return;
    // No control byte of a field goes out: a frame's only bytes below the blank are its own
    // bounds (a length character may be 7Fh).
    for (char c : *body) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, input);

    const std::string tcp = tcpFrame(*body);
    const std::optional<std::string> serial = serialFrame(*body);
    FUZZ_CHECK(serial.has_value() == (bodySum(*body) <= kMaxSerialSum), input);
    for (const auto& [frame, withSum] : {std::pair{tcp, false}, std::pair{serial.value_or(""), true}}) {
        if (frame.empty()) continue;
        FUZZ_CHECK(frame.front() == STX && frame.find(ETX) == frame.size() - 1, input);
        FUZZ_CHECK(replyBody(frame, withSum) == *body, input);
        const std::optional<Reply> reply = splitReply(*body);
        FUZZ_CHECK(reply && reply->echo == command, input);
        for (std::size_t i = 0; i < 4; ++i)
            FUZZ_CHECK(reply->campo[i] == (i < fields.size() ? fields[i] : ""), input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = q2::fuzz::textOf(data, size);
    readReply(input);
    requestReadsBack(input);
    return 0;
}
