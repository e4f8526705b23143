// The Custom reply reader on arbitrary bytes: the cuts never invent bytes, an error reply's code
// and the reply data are read without running past the reply, and a frame the codec builds, sent
// back behind an ACK and line noise, is cut back to the same command and data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/custom/protocol.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::custom;
    const std::string input(q2::fuzz::textOf(data, size));

    std::string serial = input;
    if (cutReply(serial)) {
        FUZZ_CHECK(!serial.empty() && serial[0] == STX, input);
        FUZZ_CHECK(serial.find(ETX) == std::string::npos, input);
        FUZZ_CHECK(input.find(serial) != std::string::npos, input);
        if (isErrorReply(serial)) FUZZ_CHECK(errorCode(serial).size() <= 2, input);
        if (const auto d = replyData(serial)) FUZZ_CHECK(d->size() + 12 == serial.size(), input);
    } else {
        FUZZ_CHECK(serial == input, input);
    }

    std::string tcp = input;
    if (cutReplyWithEtx(tcp)) {
        FUZZ_CHECK(tcp.size() >= 2 && tcp.front() == STX && tcp.back() == ETX, input);
        FUZZ_CHECK(input.find(tcp) != std::string::npos, input);
    } else {
        FUZZ_CHECK(tcp == input, input);
    }

    // The input as the data of a command (without the bytes that end a frame), answered as a reply.
    std::string dati;
    for (char c : input)
        if (c != STX && c != ETX) dati += c;
    const std::string frame = buildFrame("3", "101", dati);
    std::string reply = std::string(1, ACK) + "noise" + frame;
    FUZZ_CHECK(cutReply(reply), input);
    FUZZ_CHECK(reply == frame.substr(0, frame.size() - 1), input);
    FUZZ_CHECK(reply.substr(4, 4) == "3101", input);
    FUZZ_CHECK(reply.substr(8, dati.size()) == dati, input);
    const int sum = checksum(reply.substr(1, reply.size() - 3));
    const std::string digits = std::to_string(100 + sum).substr(1);
    FUZZ_CHECK(reply.substr(reply.size() - 2) == digits, input);

    // The input as a receipt text: printed, it loses its control bytes and stays inside its
    // length-counted field of one whole frame; as a code, it is taken only when it has none.
    const std::string printed = printableText(input);
    FUZZ_CHECK(printable(printed) && printable(input) == (printed == input), input);
    if (const auto field = withLength(printed.substr(0, 99))) {
        const std::string textFrame = buildFrame("3", "002", "1" + *field);
        std::string cut = textFrame;
        FUZZ_CHECK(cutReply(cut) && cut + ETX == textFrame, textFrame);
        FUZZ_CHECK(textFrame.find(STX, 1) == std::string::npos && textFrame.find(ETX) == textFrame.size() - 1, textFrame);
        FUZZ_CHECK(cut.substr(9, 2) == field->substr(0, 2) && cut.substr(11, printed.substr(0, 99).size()) ==
                                                                   printed.substr(0, 99), textFrame);
    }
    return 0;
}
