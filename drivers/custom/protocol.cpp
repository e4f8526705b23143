/*
 * Builds and takes apart the printer's numeric frames as plain string work with no state. A sender
 * calls buildFrame; a receiver cuts the reply first, since the error and data readers count
 * positions from its STX.
 */
#include "drivers/custom/protocol.h"

#include "core/fields.h"

namespace q2::custom {

std::string buildFrame(std::string_view gruppo, std::string_view comando, std::string_view dati) {
    std::string body = "000";
    body.append(gruppo).append(comando).append(dati);
    // The checksum is below 100, so two digits always hold it: group "1", number "001" and no data
    // sum to 338, which goes out as "38".
    const int sum = checksum(body);
    return STX + body + static_cast<char>('0' + sum / 10) + static_cast<char>('0' + sum % 10) + ETX;
}

bool cutReplyWithEtx(std::string& buffer) {
    const std::size_t start = buffer.find(STX);
    const std::size_t end = buffer.find(ETX);
    if (start == std::string::npos || end == std::string::npos || end < start) return false;
    buffer = buffer.substr(start, end - start + 1);
    return true;
}

bool isErrorReply(std::string_view reply) { return q2::replyField(reply, 5, 3) == "ERR"; }

std::string errorCode(std::string_view reply) { return q2::replyField(reply, 8, 2); }

std::optional<std::string> replyData(std::string_view reply) {
    // Exactly twelve characters give an empty string, not nullopt; fifteen give the three from
    // position 9.
    if (reply.size() < 12) return std::nullopt;
    return std::string(reply.substr(8, reply.size() - 12));
}

std::optional<std::string> lengthField(std::string_view text) {
    return digits(static_cast<long long>(text.size()), 2);
}

std::optional<std::string> withLength(std::string_view text) {
    const auto length = lengthField(text);
    if (!length) return std::nullopt;
    return *length + std::string(text);
}

std::optional<std::string> number4(long long value) { return digits(value, 4); }

bool printable(std::string_view text) { return !hasControlByte(text); }

std::string printableText(std::string_view text) { return withoutControlBytes(text); }

}  // namespace q2::custom
