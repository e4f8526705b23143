// The Italiana Macchi data-frame reader (model 23) on arbitrary bytes: the reply text is taken
// from inside the frame only, three characters short of its ETX.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framed/macchi_protocol.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::framed::macchi;
    const std::string input(q2::fuzz::textOf(data, size));

    if (const auto text = testoRisposta(input)) {
        const std::size_t etx = input.find(ETX);
        FUZZ_CHECK(etx != std::string::npos && text->size() + 4 == etx, input);
        FUZZ_CHECK(input.compare(1, text->size(), *text) == 0, input);
    }
    const std::string frame = componiFrame(static_cast<std::int16_t>(size % 1000), input);
    FUZZ_CHECK(frame.front() == STX && frame.back() == ETX, input);
    return 0;
}
