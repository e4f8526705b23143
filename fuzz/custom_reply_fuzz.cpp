// The Custom reply reader on arbitrary bytes: the cuts never invent bytes, an error reply's code
// and the reply data are read without running past the reply, and a frame the codec builds, sent
// back behind an ACK and line noise, is cut back to the same command and data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "drivers/custom/protocol.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::custom;
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string serial = input;
    if (cutReply(serial)) {
        check(!serial.empty() && serial[0] == STX);
        check(serial.find(ETX) == std::string::npos);
        check(input.find(serial) != std::string::npos);
        if (isErrorReply(serial)) check(errorCode(serial).size() <= 2);
        if (const auto d = replyData(serial)) check(d->size() + 12 == serial.size());
    } else {
        check(serial == input);
    }

    std::string tcp = input;
    if (cutReplyWithEtx(tcp)) {
        check(tcp.size() >= 2 && tcp.front() == STX && tcp.back() == ETX);
        check(input.find(tcp) != std::string::npos);
    } else {
        check(tcp == input);
    }

    // The input as the data of a command (without the bytes that end a frame), answered as a reply.
    std::string dati;
    for (char c : input)
        if (c != STX && c != ETX) dati += c;
    const std::string frame = buildFrame("3", "101", dati);
    std::string reply = std::string(1, ACK) + "noise" + frame;
    check(cutReply(reply));
    check(reply == frame.substr(0, frame.size() - 1));
    check(reply.substr(4, 4) == "3101");
    check(reply.substr(8, dati.size()) == dati);
    const int sum = checksum(reply.substr(1, reply.size() - 3));
    check(reply.substr(reply.size() - 2) == std::string{static_cast<char>('0' + sum / 10), static_cast<char>('0' + sum % 10)});
    return 0;
}
