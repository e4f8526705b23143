// One line of a receipt file, as the client wrote it: split into its fields and cleaned.
// A line split into fields and written again from them splits into the same fields.
#include <string>
#include <vector>

#include "core/receipt_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/types.h"

using namespace q2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(fuzz::textOf(data, size));
    std::vector<std::string> fields;
    try {
        fields = Split2(line);
    } catch (const RunError&) {
        return 0;  // a last field of a lone double quote is refused
    }
    FUZZ_CHECK(!fields.empty(), line);
    for (const std::string& f : fields) TogliVirgolette(f);

    if (const auto again = fuzz::receiptLine(fields)) {
        std::vector<std::string> reread;
        try {
            reread = Split2(*again);
        } catch (const RunError&) {
            fuzz::fail("a line written from fields splits", *again);
        }
        FUZZ_CHECK(reread == fields, line + "\n  written again: " + *again);
    }
    return 0;
}
