/*
 * Turns a bitmap into a Windows metafile, writes that as hexadecimal text inside an RTF picture
 * block and puts the block into a rich-text box. PicToRTF drives the work: it marks the place in
 * the box, asks BloccoImmagineRTF for the block, and that in turn gets the bytes from metafileOf
 * and passes them through a temporary file. The binary layout rests on put16 and put32, which
 * write little-endian values whatever the machine's byte order.
 */
#include "reference/picture_rtf.h"

#include <algorithm>
#include <random>

#include "core/numbers.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace q2 {

namespace {

// Metafile record functions and the values written with them.
constexpr std::uint16_t META_SETMAPMODE = 0x0103;
constexpr std::uint16_t META_SETWINDOWORG = 0x020B;
constexpr std::uint16_t META_SETWINDOWEXT = 0x020C;
constexpr std::uint16_t META_SAVEDC = 0x001E;
constexpr std::uint16_t META_DIBBITBLT = 0x0940;
constexpr std::uint16_t META_RESTOREDC = 0x0127;
constexpr std::uint16_t META_EOF = 0x0000;
constexpr std::uint16_t MM_ANISOTROPIC = 8;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint16_t kDiskMetafile = 2;  // recorded into a file
constexpr std::uint16_t kMetafileVersion = 0x0300;

// An inch has 1440 twips, and 1440 / 96 = 15; a picture 100 pixels wide thus gets \picwgoal1500.
constexpr int kTwipsPerPixel = 15;  // a 96-dpi screen
// Two digits a byte give lines of 78 characters.
constexpr std::size_t kBytesPerHexLine = 39;

// Low byte first, and bits above the lowest 16 are dropped: 0x0300 becomes the bytes 00 03.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low word first, so SRCCOPY 0x00CC0020 becomes 20 00 CC 00.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One record: its size in 16-bit words, its function, its parameters (already in the
// metafile's order, which lists the y coordinate before the x one).
std::string record(std::uint16_t function, const std::string& params) {
    std::string r;
    // The 3 counts the record's own size field (two words) and its function (one word). One
    // parameter word gives 4, and META_EOF without parameters gives 3. The parameters must have an
    // even number of bytes, or the size would fall short.
    put32(r, static_cast<std::uint32_t>(3 + params.size() / 2));
    put16(r, function);
    return r + params;
}

std::string words(std::initializer_list<std::uint16_t> values) {
    std::string out;
    for (std::uint16_t v : values) put16(out, v);
    return out;
}

// The bitmap as a device-independent bitmap: header, then rows from the bottom, blue,
// green, red, each row filled to a multiple of four bytes.
std::string dibOf(const Bitmap& b) {
    // Rounds up to the next multiple of four: 5 pixels are 15 bytes and give 16, while 4 pixels
    // are 12 bytes and stay 12.
    const std::size_t stride = (static_cast<std::size_t>(b.width) * 3 + 3) / 4 * 4;
    std::string dib;
    put32(dib, 40);
    put32(dib, static_cast<std::uint32_t>(b.width));
    // A positive height declares the rows as stored bottom-up, which is why the loop below starts
    // at the last row.
    put32(dib, static_cast<std::uint32_t>(b.height));
    put16(dib, 1);   // planes
    put16(dib, 24);  // bits a pixel
    put32(dib, 0);   // BI_RGB
    put32(dib, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(b.height)));
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, 0);
    for (int y = b.height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < b.width; ++x) {
            // The source is top-down with three bytes a pixel in the order red, green, blue; the
            // next lines reverse them.
            const std::uint8_t* p = &b.rgb[(static_cast<std::size_t>(y) * b.width + x) * 3];
            row += static_cast<char>(p[2]);
            row += static_cast<char>(p[1]);
            row += static_cast<char>(p[0]);
        }
        row.resize(stride, '\0');
        dib += row;
    }
    return dib;
}

std::string decimalOf(long long v) { return std::to_string(v); }

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, because the loop would then never end.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

}  // namespace

// The engine is seeded once, on the first call, and later calls continue its sequence. It has no
// lock, so calls must come from one thread at a time.
double Rnd() {
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::string ByteEsadecimale(std::uint8_t Dato) {
    static const char* digits = "0123456789ABCDEF";
    // The leading "0" fills up values below 16: 5 gives "05", while 0xAB gives "0AB", of which the
    // last two characters remain.
    std::string hex = "0";
    if (Dato >= 16) hex += digits[Dato >> 4];
    hex += digits[Dato & 0xF];
    return hex.substr(hex.size() - 2);
}

std::string metafileOf(const Bitmap& b) {
    // The record fields hold 16 bits, so width and height must not exceed 65535.
    const auto w = static_cast<std::uint16_t>(b.width);
    const auto h = static_cast<std::uint16_t>(b.height);
    std::string blt;
    put32(blt, SRCCOPY);
    blt += words({0, 0, h, w, 0, 0});  // source y, x; height, width; destination y, x
    blt += dibOf(b);

    const std::string records[] = {
        record(META_SETMAPMODE, words({MM_ANISOTROPIC})),
        record(META_SETWINDOWORG, words({0, 0})),
        record(META_SETWINDOWEXT, words({h, w})),
        record(META_SAVEDC, {}),
        record(META_DIBBITBLT, blt),
        record(META_RESTOREDC, words({0xFFFF})),  // the state saved last
        record(META_EOF, {}),
    };
    // The total counts bytes and starts with the 18 of the header written below; the largest
    // record is counted in words, as the header wants both.
    std::size_t total = 18, largest = 0;
    for (const std::string& r : records) {
        total += r.size();
        largest = std::max(largest, r.size() / 2);
    }
    std::string out;
    put16(out, kDiskMetafile);
    put16(out, 9);  // header size in words
    put16(out, kMetafileVersion);
    put32(out, static_cast<std::uint32_t>(total / 2));
    put16(out, 0);  // no objects
    put32(out, static_cast<std::uint32_t>(largest));
    put16(out, 0);
    for (const std::string& r : records) out += r;
    return out;
}

std::string BloccoImmagineRTF(const std::string& folder, const Bitmap& Immagine, const RandomFraction& random) {
    // A fraction of 0.5 gives 1500000; the added million keeps the number at seven digits.
    const long long n = static_cast<long long>(roundHalfEven(random() * 1000000.0 + 1000000.0));
    const std::string path = files::join(folder, "~pic" + decimalOf(n) + ".tmp");
    if (files::exists(path)) files::remove(path);
    files::writeAtomic(path, metafileOf(Immagine));

    std::string block = "{\\pict\\wmetafile8";
    block += "\\picw" + decimalOf(Immagine.himetricWidth());
    block += "\\pich" + decimalOf(Immagine.himetricHeight());
    block += "\\picwgoal" + decimalOf(static_cast<long long>(Immagine.width) * kTwipsPerPixel);
    block += "\\pichgoal" + decimalOf(static_cast<long long>(Immagine.height) * kTwipsPerPixel);
    block += " ";

    const std::string bytes = files::readAll(path);
    std::string hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Also true for the first byte, so the digits begin on a line of their own after the
        // block's keywords.
        if (i % kBytesPerHexLine == 0) hex += "\r\n";
        hex += ByteEsadecimale(static_cast<std::uint8_t>(bytes[i]));
    }
    block += lower(hex) + "\r\n}";
    files::remove(path);
    return block;
}

// The selected text is kept between the two markers: the first one becomes the picture, the second
// one shows where the caret belongs. Every occurrence of the escapes is replaced, so the box must
// not already contain these characters, which CP1252 leaves unassigned.
void PicToRTF(RichTextBox& Box, const Bitmap& Immagine, const std::string& folder, const RandomFraction& random) {
    const std::string before = "\x9d", after = "\x81";
    Box.setSelText(before + Box.SelText() + after);
    std::string rtf = Box.TextRTF();
    replaceAll(rtf, "\\'9d", BloccoImmagineRTF(folder, Immagine, random));
    Box.setTextRTF(rtf);
    // Searched while the picture is in place and the second marker still exists; earlier the
    // position would not count the picture, later there would be nothing to find.
    const long position = Box.Find(after);
    replaceAll(rtf, "\\'81", "");
    Box.setTextRTF(rtf);
    // Set last, because the position refers to the final text: the marker's old index is now the
    // point just after the insertion.
    Box.setSelStart(position);
}

}  // namespace q2
