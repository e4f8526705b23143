// A client's text in the Ditron command language: as it stands (codes, references) it is one
// quoted value whose apostrophes are doubled, or refused when it holds a control byte; as a
// printed text its control bytes are blanks and, once cleaned at any level, it is one quoted
// value too. Either way the command line it goes in stays one line with one value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/services.h"
#include "drivers/ditron_command/protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::ditroncmd;

namespace {

bool controlFree(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
    return true;
}

// The value of "des='...'" read back the way the register reads it: it ends at the first
// single apostrophe, and two stand for one.
void oneValue(const std::string& quoted, std::string_view original, std::string_view input) {
    const std::string line = RigaVendita(1, Currency::fromDouble(2.5), 1, quoted);
    FUZZ_CHECK(line.find("\r\n") == line.size() - 2 && controlFree(line.substr(0, line.size() - 2)), input);
    if (quoted.empty()) return;
    const std::size_t open = line.find("des='");
    FUZZ_CHECK(open != std::string::npos, input);
    std::string value;
    std::size_t i = open + 5;
    for (; i < line.size(); ++i) {
        if (line[i] != '\'') {
            value += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '\'') {
            value += '\'';
            ++i;
        } else {
            break;
        }
    }
    FUZZ_CHECK(value == original, input);
    FUZZ_CHECK(line.substr(i) == "'\r\n", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::textOf(data, size).substr(0, 200);
    const std::optional<std::string> raw = quotedText(input);
    FUZZ_CHECK(raw.has_value() == controlFree(input), input);
    if (raw) oneValue(*raw, input, input);

    const std::string printed = blankControls(input);
    FUZZ_CHECK(printed.size() == input.size() && controlFree(printed), input);
    for (std::int16_t level : {0, 1, 3, 9}) {
        std::string copy = printed;
        const std::string cleaned = PulisciTesto(copy, level, level != 0);
        const std::optional<std::string> quoted = quotedText(cleaned);
        FUZZ_CHECK(quoted.has_value(), input);
        oneValue(*quoted, cleaned, input);
    }
    return 0;
}
