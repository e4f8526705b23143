// What an Olivetti ELA 2.0 register (or the noise on its line) sends back, read the way the
// ELA 2.0 link reads a complete reply: cut at its first ETX less the four sum characters,
// split into echo and four fields, the status turned into a result. Besides, a request built
// under the ELA 2.0 frame rules from the same bytes (the texts as a receipt could give them)
// reads back to its command and fields, or is refused when a field that goes holds a control
// byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/olivetti_ela/ela20_protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2::olivetti;
using namespace q2::olivetti::ela20;

namespace {

void readsAReply(std::string_view input) {
    const ReplyRead r = readReply(input);
    const std::size_t etx = input.find(ETX);
    // A body needs STX, a length character, the four sum characters and the ETX.
    const bool hasBody = !input.empty() && input.front() == STX && etx != std::string_view::npos && etx >= 6;
    FUZZ_CHECK((r.fault != ReplyFault::NoBody) == hasBody, input);
    if (r.fault != ReplyFault::None) {
        FUZZ_CHECK(r.reply.echo.empty(), input);
        return;
    }
    // Nothing after the first ETX, nor the sum before it, is ever part of a field.
    const std::string_view body = input.substr(1, etx - 5);
    FUZZ_CHECK(body.find(r.reply.echo) != std::string_view::npos, input);
    for (const std::string& campo : r.reply.campo) {
        FUZZ_CHECK(campo.size() <= kMaxFieldLength, input);
        FUZZ_CHECK(campo.empty() || body.find(campo) != std::string_view::npos, input);
    }
    const std::int32_t result = statusResult(r.reply.campo[0]);
    FUZZ_CHECK(result == 0 || result == 1 || result == 2, input);
}

void requestReadsBack(std::string_view input) {
    if (input.size() < 4) return;
    std::string command;
    for (char c : input.substr(0, 4)) command += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    // The rest, split at each NUL, gives the data fields (at most seven, as the register's
    // longest command carries); its first byte chooses NumCampi.
    const int numCampi = input.size() > 4 ? static_cast<unsigned char>(input[4]) % 8 : 0;
    std::vector<std::string> fields(1);
    for (char c : input.substr(4)) {
        if (c != '\0') fields.back() += c;
        else if (fields.size() < 7) fields.emplace_back();
    }
    // Which fields travel: the first numCampi, then the rest up to the first empty one.
    std::vector<std::string> sent;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].empty() && static_cast<int>(k) + 1 > numCampi) break;
        sent.push_back(fields[k]);
    }
    const SerialRequest request = serialRequest(kFrame, command, numCampi, fields);
    // The first field that cannot go says why nothing does.
    for (const std::string& f : sent) {
        const FieldFault fault = fieldFault(f);
        if (fault == FieldFault::None) continue;
        FUZZ_CHECK(request.frame.empty(), input);
        FUZZ_CHECK(request.fault == (fault == FieldFault::ControlByte ? SerialRequest::Fault::ControlByte
                                                                      : SerialRequest::Fault::FieldsDoNotFit),
                   input);
        return;
    }
    const std::optional<std::string> body = buildBody(command, numCampi, fields);
    FUZZ_CHECK(body.has_value(), input);
    FUZZ_CHECK((request.fault == SerialRequest::Fault::SumTooLarge) == (bodySum(*body) > kMaxSerialSum), input);
    if (request.fault != SerialRequest::Fault::None) return;
    FUZZ_CHECK(request.frame.size() == body->size() + 6, input);
    // No control byte of a field goes out: the frame's only bytes below the blank are its own
    // bounds (a length character may be 7Fh).
    for (char c : *body) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, input);
    FUZZ_CHECK(request.frame.find(ETX) == request.frame.size() - 1, input);

    const ReplyRead r = readReply(request.frame);
    FUZZ_CHECK(r.fault == ReplyFault::None && r.reply.echo == command, input);
    for (std::size_t i = 0; i < 4; ++i) FUZZ_CHECK(r.reply.campo[i] == (i < sent.size() ? sent[i] : ""), input);
}

// The sale line as the driver builds it from the bytes: a quantity and percentage its fields
// can write in digits, the description with its control bytes as blanks; the frame reads back
// to exactly those fields, or nothing goes.
void saleReadsBack(std::string_view input) {
    if (input.size() < 8) return;
    const auto qta = q2::fuzz::valueAt<float>(input, 0);
    const auto sconto = q2::fuzz::valueAt<float>(input, 4);
    const std::string testo(input.substr(8));
    const std::optional<std::string> qp = quantityAndPrice(qta, q2::Currency::fromDouble(2.5));
    FUZZ_CHECK(qp.has_value() == plainNumber(qta).has_value(), input);
    FUZZ_CHECK(discountPercent(sconto).has_value() == plainNumber(sconto).has_value(), input);
    FUZZ_CHECK(surchargePercent(sconto).has_value() == plainNumber(-sconto).has_value(), input);
    const std::string descrizione = printedText(testo);
    if (!qp || descrizione.size() > kMaxFieldLength) return;
    const std::vector<std::string> fields{"2.50", descrizione, "", "1", *qp, "0"};
    const SerialRequest request = serialRequest(kFrame, "1341", 6, fields);
    if (request.fault == SerialRequest::Fault::SumTooLarge) return;
    FUZZ_CHECK(request.fault == SerialRequest::Fault::None, input);
    const ReplyRead r = readReply(request.frame);
    FUZZ_CHECK(r.fault == ReplyFault::None && r.reply.echo == "1341", input);
    for (std::size_t i = 0; i < 4; ++i) FUZZ_CHECK(r.reply.campo[i] == fields[i], input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = q2::fuzz::textOf(data, size);
    readsAReply(input);
    requestReadsBack(input);
    saleReadsBack(input);
    return 0;
}
