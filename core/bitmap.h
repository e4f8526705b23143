// Pictures: a plain RGB bitmap, the reader of .bmp files, and the preview window's own
// logo; the printer register prints them too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q2 {

// Pixels row by row from the top, three bytes (red, green, blue) each.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width <= 0 || height <= 0; }
    // The picture's own size in hundredths of a millimetre, as a 96-dpi screen shows it.
    int himetricWidth() const;
    int himetricHeight() const;
};

// Reads a Windows bitmap file (1, 4, 8, 16, 24 or 32 bits a pixel, uncompressed or with
// bit fields). A missing file throws RunError(FileNotFound); anything that is not such a picture
// throws RunError(InvalidPicture).
Bitmap LoadPicture(const std::string& path);
// The same from bytes already read.
Bitmap decodeBmp(const std::string& bytes);

// The logo stored with the preview window: 90 x 83 pixels.
const Bitmap& previewLogo();

}  // namespace q2
