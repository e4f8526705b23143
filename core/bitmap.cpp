/*
 * Decodes the bytes of a BMP file into RGB rows from the top, and draws one small built-in
 * picture. LoadPicture() reads the file and hands its bytes to decodeBmp(), which takes the
 * header, then the palette, then checks that all rows are present before it converts them pixel by
 * pixel. Header fields, palette and pixels are read through Reader, so an offset past the end of
 * the data ends in the InvalidPicture error instead of a stray read.
 */
#include "core/bitmap.h"

#include <cmath>
#include <cstring>

#include "platform/files.h"
#include "platform/types.h"

namespace q2 {

namespace {

// An inch is 2540 hundredths of a millimetre, so a pixel is about 26.46 of them and a width of 90
// pixels gives 2381.
constexpr double kHimetricPerPixel = 2540.0 / 96.0;

[[noreturn]] void invalid() { throw RunError(errnum::InvalidPicture, "Invalid picture"); }

class Reader {
public:
    // Only a reference is kept: the string must outlive the reader.
    explicit Reader(const std::string& b) : b_(b) {}
    // Numbers are stored low byte first: the bytes 36 04 (hex) read as 0x0436.
    std::uint32_t u16(std::size_t at) const { need(at, 2); return byte(at) | byte(at + 1) << 8; }
    std::uint32_t u32(std::size_t at) const { need(at, 4); return u16(at) | u16(at + 2) << 16; }
    std::int32_t s32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    std::uint32_t byte(std::size_t at) const { need(at, 1); return static_cast<std::uint8_t>(b_[at]); }
    void need(std::size_t at, std::size_t n) const {
        // Written as a subtraction because at + n could wrap around; the first test keeps the
        // subtraction from going below zero.
        if (at > b_.size() || b_.size() - at < n) invalid();
    }

private:
    const std::string& b_;
};

// Spreads a masked channel over 0..255.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // An empty mask has no lowest set bit, so the search below would shift past the 32 bits.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    // The channel's largest value, and the divisor below. Adding half of it rounds to the nearest:
    // for mask 0x7C00 max is 31, and a value of 16 gives (4080 + 15) / 31 = 132.
    const std::uint32_t max = mask >> shift;
    const std::uint32_t v = (pixel & mask) >> shift;
    // In 64 bits: a channel wider than 24 bits would overflow 32 on the way.
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255u + max / 2) / max);
}

}  // namespace

int Bitmap::himetricWidth() const { return static_cast<int>(std::lround(width * kHimetricPerPixel)); }
int Bitmap::himetricHeight() const { return static_cast<int>(std::lround(height * kHimetricPerPixel)); }

Bitmap decodeBmp(const std::string& bytes) {
    const Reader r(bytes);
    if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') invalid();
    const std::uint32_t dataOffset = r.u32(10);
    const std::uint32_t headerSize = r.u32(14);

    std::int32_t width = 0, height = 0;
    std::uint32_t bitCount = 0, compression = 0, colours = 0;
    std::uint32_t masks[3] = {0, 0, 0};
    std::size_t paletteAt = 14 + headerSize;
    std::size_t paletteEntry = 4;
    if (headerSize == 12) {  // the old OS/2 header: 16-bit sizes, three-byte palette entries
        width = static_cast<std::int32_t>(r.u16(18));
        // Taken as signed, unlike the width, so a negative height means rows from the top here
        // too.
        height = static_cast<std::int16_t>(r.u16(20));
        bitCount = r.u16(24);
        paletteEntry = 3;
    } else if (headerSize >= 40) {
        width = r.s32(18);
        height = r.s32(22);
        bitCount = r.u16(28);
        compression = r.u32(30);
        colours = r.u32(46);
        if (compression == 3) {  // BI_BITFIELDS: the masks follow a 40-byte header
            // Offset 54 is 14 + 40: right behind a 40-byte header, or inside a longer one, which
            // holds the masks at the same place.
            for (int i = 0; i < 3; ++i) masks[i] = r.u32(54 + 4 * static_cast<std::size_t>(i));
            if (headerSize == 40) paletteAt += 12;
        }
    } else {
        invalid();
    }
    // Run-length and other packed forms are refused, since the loop below finds each pixel by its
    // position alone.
    if (compression != 0 && !(compression == 3 && (bitCount == 16 || bitCount == 32))) invalid();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        invalid();
    const bool topDown = height < 0;
    // Negated in 64 bits: the most negative height has no positive counterpart in 32.
    const std::int64_t rows = topDown ? -static_cast<std::int64_t>(height) : height;
    // The limit also bounds the sizes worked out below: at 32 bits a pixel the largest picture
    // takes 131068 * 32767 bytes, which still fits in 32 bits.
    if (width <= 0 || rows <= 0 || width > 32767 || rows > 32767) invalid();
    height = static_cast<std::int32_t>(rows);
    // Without bit fields the layout is fixed: five bits a channel at 16 bits, eight at 32, with
    // the top bits ignored.
    if (compression == 0 && bitCount == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (compression == 0 && bitCount == 32) masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;

    std::vector<std::uint8_t> palette;  // r, g, b
    if (bitCount <= 8) {
        // A count of 0 stands for the full palette, 256 entries at 8 bits.
        const std::uint32_t count = colours != 0 ? colours : (1u << bitCount);
        if (count > 256) invalid();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = paletteAt + i * paletteEntry;
            // The file keeps blue first; the entries are turned round here so that a pixel can be
            // copied whole.
            palette.push_back(static_cast<std::uint8_t>(r.byte(at + 2)));
            palette.push_back(static_cast<std::uint8_t>(r.byte(at + 1)));
            palette.push_back(static_cast<std::uint8_t>(r.byte(at)));
        }
    }

    // The rows must all be in the file before room is made for their pixels: the header of
    // a few bytes may announce a picture of gigabytes.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
    // Rows are padded to a multiple of four bytes: five 24-bit pixels take 15 bytes, and (120 +
    // 31) / 32 * 4 gives a stride of 16.
    r.need(dataOffset, stride * static_cast<std::size_t>(height));
    Bitmap bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        // Rows usually start from the bottom: with a height of 3, the top row (y = 0) is stored
        // row 2.
        const std::size_t row = dataOffset + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = &bmp.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            if (bitCount <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
                const std::uint32_t b = r.byte(row + bit / 8);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and is shifted by 4, x = 3 starts at bit 12 and is shifted by 0.
                const std::uint32_t index = (b >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                // The header may announce fewer colours than the bits can address, so an index can
                // point past the palette.
                if (index * 3 + 2 >= palette.size()) invalid();
                std::memcpy(out, &palette[index * 3], 3);
            } else if (bitCount == 24) {
                const std::size_t at = row + static_cast<std::size_t>(x) * 3;
                out[0] = static_cast<std::uint8_t>(r.byte(at + 2));
                out[1] = static_cast<std::uint8_t>(r.byte(at + 1));
                out[2] = static_cast<std::uint8_t>(r.byte(at));
            } else {
                const std::size_t at = row + static_cast<std::size_t>(x) * (bitCount / 8);
                const std::uint32_t pixel = bitCount == 16 ? r.u16(at) : r.u32(at);
                for (int c = 0; c < 3; ++c) out[c] = channel(pixel, masks[c]);
            }
        }
    }
    return bmp;
}

Bitmap LoadPicture(const std::string& path) {
    // Asked first, so that a missing file is told apart from a file that is no picture.
    if (!files::exists(path)) throw RunError(errnum::FileNotFound, "File not found");
    return decodeBmp(files::readAll(path));
}

// Drawn at the first call and kept until the program ends, so callers may hold the reference.
const Bitmap& previewLogo() {
    // A blue frame around a white field with a red bar: any small picture serves the preview.
    static const Bitmap logo = [] {
        Bitmap b;
        b.width = 90;
        b.height = 83;
        // All white to begin with; the loop paints only the frame and the bar.
        b.rgb.assign(static_cast<std::size_t>(b.width) * b.height * 3, 255);
        for (int y = 0; y < b.height; ++y) {
            for (int x = 0; x < b.width; ++x) {
                std::uint8_t* p = &b.rgb[(static_cast<std::size_t>(y) * b.width + x) * 3];
                const bool frame = x < 4 || y < 4 || x >= b.width - 4 || y >= b.height - 4;
                // 60 by 11 pixels, centred: (90 - 60) / 2 = 15 and (83 - 11) / 2 = 36.
                const bool bar = y >= 36 && y < 47 && x >= 15 && x < 75;
                if (frame) p[0] = 0, p[1] = 51, p[2] = 153;
                else if (bar) p[0] = 204, p[1] = 0, p[2] = 0;
            }
        }
        return b;
    }();
    return logo;
}

}  // namespace q2
