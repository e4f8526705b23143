// The Fasy register's last-subtotal reader and frame (model 12) on arbitrary bytes: a value is
// read only from digits between the first two colons; a frame of the same bytes has the length,
// sequence, text and block check it says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framed/fasy_protocol.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::framed::fasy;
    const std::string input(q2::fuzz::textOf(data, size));

    if (const auto value = ultimoSubtotale(input)) {
        const std::size_t first = input.find(':');
        FUZZ_CHECK(first != std::string::npos && input.find(':', first + 1) != std::string::npos, input);
    }

    const unsigned char sequence = static_cast<unsigned char>(0x20 + size % 0x60);
    const auto frame = componiFrame(sequence, input);
    FUZZ_CHECK(frame.has_value() == (input.size() <= kMaxTesto), input);
    if (frame) {
        FUZZ_CHECK(static_cast<unsigned char>((*frame)[1]) == input.size() + 47, input);
        FUZZ_CHECK(static_cast<unsigned char>((*frame)[2]) == sequence && frame->substr(4, input.size()) == input,
                   input);
        FUZZ_CHECK((*frame)[frame->size() - 2] == bcc(frame->substr(0, frame->size() - 2)), input);
    }
    for (const std::string& line : dumpSeriale("x", input)) FUZZ_CHECK(line.size() <= 6 + 8 * 9 + 32, input);
    return 0;
}
