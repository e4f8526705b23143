// The logo file, whatever was saved as logo.bmp. A picture the reader takes has the size it
// announces, and written again as a plain 24-bit bitmap it reads back pixel for pixel.
#include <string>

#include "core/bitmap.h"
#include "fuzz/fuzz_support.h"
#include "platform/types.h"
#include "support/bmp_file.h"

using namespace q2;

namespace {

// The rows bottom-up, blue-green-red, each padded to four bytes.
std::string pixels24(const Bitmap& b) {
    std::string rows;
    for (int y = b.height - 1; y >= 0; --y) {
        const std::size_t start = rows.size();
        for (int x = 0; x < b.width; ++x) {
            const std::uint8_t* p = &b.rgb[(static_cast<std::size_t>(y) * b.width + x) * 3];
            rows += static_cast<char>(p[2]);
            rows += static_cast<char>(p[1]);
            rows += static_cast<char>(p[0]);
        }
        while ((rows.size() - start) % 4 != 0) rows += '\0';
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(fuzz::textOf(data, size));
    Bitmap b;
    try {
        b = decodeBmp(bytes);
    } catch (const RunError& e) {
        FUZZ_CHECK(e.number() == 481, e.description());
        return 0;
    }
    FUZZ_CHECK(!b.empty(), "a picture without pixels was taken");
    FUZZ_CHECK(b.rgb.size() == static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height) * 3,
               std::to_string(b.width) + " x " + std::to_string(b.height));

    if (static_cast<long long>(b.width) * b.height <= 256 * 256) {
        const Bitmap again = decodeBmp(test::bmpFile(b.width, b.height, 24, "", pixels24(b)));
        FUZZ_CHECK(again.width == b.width && again.height == b.height && again.rgb == b.rgb,
                   "written again as 24 bits it reads otherwise");
    }
    return 0;
}
