/*
 * Checks three steps that build on each other, then the reading of .bmp files. A two-pixel bitmap
 * and its metafile, spelled out byte by byte, are the reference: metafileOf must give exactly
 * those bytes, BloccoImmagineRTF must wrap the same bytes as hexadecimal lines, and PicToRTF must
 * put that block into a fake text box. A change in the metafile layout therefore shows up first in
 * the recording test and then in the block test. The second half builds .bmp files in memory and
 * expects decodeBmp to return rows from the top in red, green, blue order, or to throw RunError
 * 481.
 */
#include "reference/picture_rtf.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/bitmap.h"
#include "platform/types.h"
#include "reference_test_util.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

using test::TempDir;

// Takes two characters at a time, so blanks and line ends may stand between bytes but not between
// the two digits of one. A lone last digit is dropped, and a pair that does not start with a
// hexadecimal digit makes std::stoi throw.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ' || hex[i] == '\n') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

// Two pixels side by side: red, then blue.
Bitmap redBlue() {
    Bitmap b;
    b.width = 2;
    b.height = 1;
    // Red, green, blue for each pixel, with no row padding. The bitmap inside the metafile is blue
    // first and padded to four bytes, so these six bytes become 0000ff ff0000 0000 there.
    b.rgb = {255, 0, 0, 0, 0, 255};
    return b;
}

// The metafile of redBlue(), record by record as the metafile format lays them out.
const std::string kRedBlueMetafile = fromHex(
    // header: disk metafile, 9 words, version 3.0, 68 words in all, no objects, largest record 35 words
    "0200 0900 0003 44000000 0000 23000000 0000"
    // SetMapMode(MM_ANISOTROPIC)
    "04000000 0301 0800"
    // SetWindowOrg(0, 0): y first
    "05000000 0b02 0000 0000"
    // SetWindowExt(2, 1): height first
    "05000000 0c02 0100 0200"
    // SaveDC
    "03000000 1e00"
    // DIBBitBlt: SRCCOPY, source y x, height 1 width 2, destination y x, then the bitmap
    "23000000 4009 2000cc00 0000 0000 0100 0200 0000 0000"
    "28000000 02000000 01000000 0100 1800 00000000 08000000 00000000 00000000 00000000 00000000"
    "0000ff ff0000 0000"
    // RestoreDC(-1)
    "04000000 2701 ffff"
    // end of file
    "03000000 0000");

TEST(PictureRtf, ByteEsadecimaleGivesTwoUpperCaseDigits) {
    EXPECT_EQ(ByteEsadecimale(0), "00");
    EXPECT_EQ(ByteEsadecimale(10), "0A");
    EXPECT_EQ(ByteEsadecimale(16), "10");
    EXPECT_EQ(ByteEsadecimale(255), "FF");
}

TEST(PictureRtf, RecordsTheBitmapIntoAMetafile) {
    EXPECT_EQ(metafileOf(redBlue()), kRedBlueMetafile);
}

TEST(PictureRtf, BuildsThePictureBlockThroughATemporaryFile) {
    TempDir dir;
    // The generator fixed at 0.5 makes the temporary name predictable. With a file of that name
    // already there, the test shows that its old text does not get into the block, and the last
    // check fails if the conversion uses another name or leaves its file behind.
    dir.write("~pic1500000.tmp", "left from an earlier run");
    const std::string block = BloccoImmagineRTF(dir.path(), redBlue(), [] { return 0.5; });

    // 136 bytes of metafile: three lines of 39 bytes and one of 19, digits in lower case.
    std::string hex;
    // The byte must be unsigned: a negative char shifted right by four would index before the
    // digits.
    for (unsigned char c : kRedBlueMetafile) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // The sizes fit 96 dots per inch: picw and pich in hundredths of a millimetre (2 x 2540 / 96 =
    // 52.9, so 53; 1 x 2540 / 96 = 26.5, cut to 26 from 26.46), the goals in twips at 15 a pixel.
    const std::string expected = "{\\pict\\wmetafile8\\picw53\\pich26\\picwgoal30\\pichgoal15 \r\n" +
                                 hex.substr(0, 78) + "\r\n" + hex.substr(78, 78) + "\r\n" + hex.substr(156, 78) +
                                 "\r\n" + hex.substr(234) + "\r\n}";
    EXPECT_EQ(block, expected);
    EXPECT_EQ(hex.size() - 234, 38u);
    EXPECT_FALSE(dir.exists("~pic1500000.tmp"));
}

TEST(PictureRtf, TheLogoBlockCarriesItsSizes) {
    TempDir dir;
    const std::string block = BloccoImmagineRTF(dir.path(), previewLogo());
    // By the same scale the logo is 90 x 83 pixels: 1350 / 15 and 1245 / 15, with 90 x 2540 / 96 =
    // 2381.
    EXPECT_EQ(block.rfind("{\\pict\\wmetafile8\\picw2381\\pich2196\\picwgoal1350\\pichgoal1245 \r\n", 0), 0u);
    EXPECT_EQ(block.substr(block.size() - 3), "\r\n}");
    // Every hexadecimal line but the last has 78 digits; none is empty.
    const std::string body = block.substr(block.find(' ') + 1, block.size() - block.find(' ') - 4);
    // The body opens with the CR LF that follows the header's space, so the first digits are at 2.
    // The closing CR LF and brace are already cut off, which is why the last line ends at the
    // body's end.
    std::size_t lines = 0, start = 2;
    while (start < body.size()) {
        const std::size_t end = std::min(body.find("\r\n", start), body.size());
        const std::size_t length = end - start;
        EXPECT_GT(length, 0u);
        if (end < body.size()) {
            EXPECT_EQ(length, 78u);
        }
        ++lines;
        start = end + 2;
    }
    // Division rounded up, 39 bytes to a line: 136 bytes would give 174 / 39 = 4 lines.
    EXPECT_EQ(lines, (metafileOf(previewLogo()).size() + 38) / 39);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PictureRtf, AFolderThatCannotHoldTheFileFailsTheConversion) {
    TempDir dir;
    EXPECT_THROW(BloccoImmagineRTF(dir.file("missing"), redBlue()), RunError);
}

// A small rich-text box: characters and embedded pictures; its RTF writes bytes from 128
// up as \'hh escapes and a picture as its block.
class FakeRtfBox : public RichTextBox {
public:
    // Either a character or a picture: an empty picture string means that c counts. Each item
    // takes one caret position, however long its RTF is.
    struct Item {
        char c = 0;
        std::string picture;
    };
    std::vector<Item> items;
    long caret = 0;

    explicit FakeRtfBox(const std::string& text) {
        for (char c : text) items.push_back({c, {}});
    }
    std::string SelText() const override { return {}; }
    // Inserts without replacing anything, as the box never has a selection, and leaves the caret
    // after the last character inserted.
    void setSelText(const std::string& text) override {
        for (char c : text) items.insert(items.begin() + caret++, Item{c, {}});
    }
    std::string TextRTF() const override {
        std::string rtf = "{\\rtf1\\ansi ";
        for (const Item& i : items) {
            if (!i.picture.empty()) {
                rtf += i.picture;
            } else if (static_cast<unsigned char>(i.c) >= 0x80) {
                static const char* digits = "0123456789abcdef";
                rtf += std::string("\\'") + digits[static_cast<unsigned char>(i.c) >> 4] +
                       digits[static_cast<unsigned char>(i.c) & 15];
            } else {
                rtf += i.c;
            }
        }
        return rtf + "}";
    }
    void setTextRTF(const std::string& rtf) override {
        items.clear();
        // The 12 characters are the exact prefix TextRTF writes, and the 13th dropped is the
        // closing brace. The two methods must change together.
        const std::string body = rtf.substr(12, rtf.size() - 13);
        for (std::size_t i = 0; i < body.size();) {
            if (body.compare(i, 5, "{\\pic") == 0) {
                // The first closing brace ends the picture, so a block must hold no nested braces.
                const std::size_t end = body.find('}', i) + 1;
                items.push_back({0, body.substr(i, end - i)});
                i = end;
            } else if (body.compare(i, 2, "\\'") == 0) {
                items.push_back({static_cast<char>(std::stoi(body.substr(i + 2, 2), nullptr, 16)), {}});
                i += 4;
            } else {
                items.push_back({body[i++], {}});
            }
        }
        // Loading RTF loses the caret, so PicToRTF has to set it again afterwards; the caret test
        // relies on this.
        caret = 0;
    }
    long Find(const std::string& text) const override {
        std::string plain;
        // A picture counts as one placeholder character, which keeps the position found equal to
        // the item index and so usable as a caret position.
        for (const Item& i : items) plain += i.picture.empty() ? i.c : '\x01';
        const std::size_t at = plain.find(text);
        return at == std::string::npos ? -1 : static_cast<long>(at);
    }
    void setSelStart(long position) override { caret = position; }
};

TEST(PictureRtf, PutsThePictureAtTheCaretAndTheCaretAfterIt) {
    TempDir dir;
    FakeRtfBox box("AB");
    box.caret = 1;
    PicToRTF(box, redBlue(), dir.path(), [] { return 0.25; });

    ASSERT_EQ(box.items.size(), 3u);
    EXPECT_EQ(box.items[0].c, 'A');
    EXPECT_EQ(box.items[1].picture, BloccoImmagineRTF(dir.path(), redBlue(), [] { return 0.25; }));
    EXPECT_EQ(box.items[2].c, 'B');
    // One past the picture, although reloading the RTF had put the caret at 0.
    EXPECT_EQ(box.caret, 2);
    EXPECT_EQ(box.TextRTF().find("\\'81"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PictureRtf, AFailedConversionLeavesTheMarkersInTheBox) {
    TempDir dir;
    FakeRtfBox box("AB");
    box.caret = 2;
    EXPECT_THROW(PicToRTF(box, redBlue(), dir.file("missing")), RunError);
    // The markers, bytes 9d and 81, go in at the caret before the conversion is tried, so they are
    // still there when it throws.
    EXPECT_EQ(box.TextRTF(), "{\\rtf1\\ansi AB\\'9d\\'81}");
}

// --- reading .bmp files

using test::bmpFile;

std::vector<int> pixelsOf(const Bitmap& b) { return std::vector<int>(b.rgb.begin(), b.rgb.end()); }

TEST(BmpReader, ReadsTheCommonPixelFormats) {
    struct Case {
        const char* name;
        std::string file;
    };
    // Each picture is 2 x 2: top row red, green; bottom row blue, white.
    const std::vector<int> expected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // Palette entries are blue, green, red and a zero byte, so 0000ff00 is red.
    const std::string palette = fromHex("0000ff00 00ff0000 ff000000 ffffff00");  // red green blue white
    // Rows are padded to four bytes and stored bottom row first unless the height is negative. In
    // the 8-bit case 0203 is therefore blue, white below 0001, red, green. The 16-bit values are
    // little-endian: 007c is 0x7C00, the five red bits.
    const Case cases[] = {
        {"24 bits, bottom-up", bmpFile(2, 2, 24, "", fromHex("ff0000 ffffff 0000 0000ff 00ff00 0000"))},
        {"24 bits, top-down", bmpFile(2, -2, 24, "", fromHex("0000ff 00ff00 0000 ff0000 ffffff 0000"))},
        {"8 bits", bmpFile(2, 2, 8, palette, fromHex("0203 0000 0001 0000"))},
        {"4 bits", bmpFile(2, 2, 4, palette, fromHex("23000000 01000000"))},
        {"32 bits", bmpFile(2, 2, 32, "", fromHex("ff000000 ffffff00 0000ff00 00ff0000"))},
        {"16 bits, 5-5-5", bmpFile(2, 2, 16, "", fromHex("1f00 ff7f 007c e003"))},
    };
    for (const Case& c : cases) {
        const Bitmap b = decodeBmp(c.file);
        EXPECT_EQ(b.width, 2) << c.name;
        EXPECT_EQ(b.height, 2) << c.name;
        EXPECT_EQ(pixelsOf(b), expected) << c.name;
    }
}

// The leftmost pixel is the highest bit: 0x40 is 01000000. The other three bytes pad the row.
TEST(BmpReader, ReadsOneBitPictures) {
    // 3 x 1, black white black: the bits 010 in the first byte.
    const Bitmap b = decodeBmp(bmpFile(3, 1, 1, fromHex("00000000 ffffff00"), fromHex("40000000")));
    EXPECT_EQ(pixelsOf(b), (std::vector<int>{0, 0, 0, 255, 255, 255, 0, 0, 0}));
}

TEST(BmpReader, RefusesWhatIsNotABitmap) {
    const std::string good = bmpFile(2, 2, 24, "", fromHex("ff0000 ffffff 0000 0000ff 00ff00 0000"));
    const std::string cases[] = {
        "",
        "GIF89a",
        good.substr(0, good.size() - 3),                      // rows cut short
        bmpFile(2, 2, 8, "", fromHex("0100 0000 0000 0000"), 1),  // run-length compressed
        bmpFile(0, 2, 24, "", ""),
    };
    for (const std::string& bytes : cases) {
        // ADD_FAILURE records the failure without leaving the loop, so the remaining cases still
        // run.
        try {
            decodeBmp(bytes);
            ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), 481);
        }
    }
}

TEST(BmpReader, SpreadsChannelsOfAnyWidth) {
    // 32 bits with bit fields: red takes all 32 bits, green the top 16, blue the low 5.
    std::string info;
    test::put32(info, 40);
    test::put32(info, 1);
    test::put32(info, 1);
    test::put16(info, 1);
    test::put16(info, 32);
    test::put32(info, 3);
    test::put32(info, 4);
    // These four zeros complete the 40-byte header; the masks come right after it. With them info
    // is 52 bytes, so the pixel starts at 66 and the file is 70 bytes long.
    for (int i = 0; i < 4; ++i) test::put32(info, 0);
    for (std::uint32_t mask : {0xFFFFFFFFu, 0xFFFF0000u, 0x0000001Fu}) test::put32(info, mask);
    std::string file = "BM";
    test::put32(file, static_cast<std::uint32_t>(14 + info.size() + 4));
    test::put32(file, 0);
    test::put32(file, static_cast<std::uint32_t>(14 + info.size()));
    file += info;
    test::put32(file, 0xFFFFFFFF);  // the one pixel, all bits set
    // A channel with all its bits set must reach 255 whatever its width: 31 of 31 for blue,
    // 0xFFFFFFFF of itself for red. Scaling the red value by 255 needs more than 32 bits.
    EXPECT_EQ(pixelsOf(decodeBmp(file)), (std::vector<int>{255, 255, 255}));
}

// Headers the fuzzer built; each used to crash the reader or make it take gigabytes.
TEST(BmpReader, RefusesHeadersThatAnnounceImpossiblePictures) {
    // At 24 bits a row of 32767 pixels takes 98304 bytes with padding, and 32767 rows take
    // 3221127168, more than a signed 32-bit number holds. Size checks on these headers need wider
    // arithmetic.
    const std::pair<const char*, std::string> cases[] = {
        // The most negative height has no top-down counterpart.
        {"height -2^31", bmpFile(2, std::numeric_limits<std::int32_t>::min(), 24, "", std::string(16, '\0'))},
        {"height -2^31, as found",
         fromHex("424d00090001000000800000000000ff050001000001000000800000100003000000"
                 "0000000000000000180003000000000000000000000018000000ffffff00ff8000004d")},
        // 32767 x 32767 pixels from 16 bytes: refused before room is made for three gigabytes.
        {"rows missing from a huge picture", bmpFile(32767, 32767, 24, "", std::string(16, '\0'))},
        {"rows missing from a huge picture, as found",
         fromHex("424d46000000000000003600000028000000dd790000206200000100200000000000"
                 "10000000130b0000130b00000000000000000000ff000000ffffff000000ff0000ff0000")},
        {"rows missing from a huge top-down picture", bmpFile(32767, -32767, 32, "", std::string(16, '\0'))},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            decodeBmp(bytes);
            ADD_FAILURE() << "accepted: " << name;
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), 481) << name;
        }
    }
}

TEST(BmpReader, AMissingFileIsFileNotFound) {
    TempDir dir;
    try {
        LoadPicture(dir.file("logo.bmp"));
        ADD_FAILURE();
    } catch (const RunError& e) {
        // A missing file has its own error number, distinct from the 481 of a malformed one. The
        // same path loads once the file is written.
        EXPECT_EQ(e.number(), errnum::FileNotFound);
    }
    dir.write("logo.bmp", bmpFile(2, 2, 24, "", fromHex("ff0000 ffffff 0000 0000ff 00ff00 0000")));
    EXPECT_EQ(LoadPicture(dir.file("logo.bmp")).width, 2);
}

}  // namespace
}  // namespace q2
