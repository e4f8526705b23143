// The SFERA wire form byte for byte: frames, numbers as keys, the keys of departments and
// payments, the printed lines, the reading of answers and the log's dump lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/sfera_protocol.h"
#include "platform/types.h"

namespace q2::keyboard::sfera {
namespace {

// Takes the codes as integers so that a NUL or a byte above 7Fh goes in like any other; a plain
// string literal would end at its first NUL.
std::string bytes(std::initializer_list<int> codes) {
    std::string out;
    for (int c : codes) out += static_cast<char>(c);
    return out;
}

// The length byte is 35 plus the bytes of command and data: "K" and one key give 37, which is 25h.
// The BCC is the XOR from STX through ETX, here 02^25^4B^25^03 = 4Ah. A length byte stops at 255,
// so a two-byte command leaves room for 218 bytes of data; with 219 the sum is 256 and no frame is
// built.
TEST(SferaProtocol, Frames) {
    EXPECT_EQ(buildFrame("K", bytes({0x25})), bytes({0x02, 0x25, 0x4B, 0x25, 0x03, 0x4A}));
    EXPECT_EQ(buildFrame("|", ""), bytes({0x02, 0x24, 0x7C, 0x03, 0x59}));
    const std::optional<std::string> longest = buildFrame("!P", std::string(218, 'A'));
    ASSERT_TRUE(longest);
    EXPECT_EQ(static_cast<unsigned char>((*longest)[1]), 255);
    EXPECT_FALSE(buildFrame("!P", std::string(219, 'A')));
}

// A digit is typed as its own value, and comma and point both become 0Ch. Sign and blanks have no
// key and are dropped, so "-3" types a plain 3 and the caller has to deal with the sign first.
TEST(SferaProtocol, NumbersAsKeys) {
    struct Case {
        const char* text;
        std::string keys;
    };
    const Case cases[] = {
        {"12,50", bytes({1, 2, 0x0C, 5, 0})},
        {"12.50", bytes({1, 2, 0x0C, 5, 0})},
        {"-3", bytes({3})},
        {" 0 ", bytes({0})},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CodificaNumero(c.text), c.keys);
        EXPECT_EQ(numberKeys(c.text), c.keys);
    }
    // An exponent form would type another number.
    EXPECT_FALSE(numberKeys("1E-05"));
}

// A department's key is 74 plus its number: 1 gives 4Bh, 181 gives FFh and -74 gives 00h. One step
// further either way leaves the byte, and that throws instead of wrapping round to another key.
TEST(SferaProtocol, DepartmentAndPaymentKeys) {
    EXPECT_EQ(departmentKey(1), '\x4B');
    EXPECT_EQ(departmentKey(2), '\x4C');
    EXPECT_EQ(departmentKey(181), '\xFF');
    EXPECT_EQ(departmentKey(-74), '\x00');
    for (int reparto : {182, -75}) {
        SCOPED_TRACE(reparto);
        EXPECT_THROW(departmentKey(reparto), RunError);
    }
    struct Case {
        const char* tipo;
        int numero;
        int key;
    };
    // A type of C, A, R, B or N decides alone, so "C" with number 5 is still 1Ah. With another
    // type, such as "CM", or none, the number decides; 0 and 10 lie outside 1 to 9 and fall back
    // to 1Ah.
    const Case cases[] = {
        {"C", 0, 0x1A}, {"A", 0, 0x33}, {"R", 0, 0x36}, {"B", 0, 0x7D}, {"N", 0, 0x18}, {"C", 5, 0x1A},
        {"", 1, 0x1A},  {"", 2, 0x33},  {"", 3, 0x36},  {"", 4, 0x7D},  {"", 5, 0x18},  {"", 6, 0x7E},
        {"", 7, 0x7F},  {"", 8, 0x80},  {"", 9, 0x81},  {"", 0, 0x1A},  {"", 10, 0x1A}, {"CM", 7, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + " " + std::to_string(c.numero));
        EXPECT_EQ(static_cast<unsigned char>(paymentKey(c.tipo, c.numero)), c.key);
    }
}

TEST(SferaProtocol, PrintedLines) {
    const std::string tail = "0000000000000001A";
    // The text is cut to one less than the width, so the field keeps at least one closing NUL:
    // "ABCDEFG" in 4 becomes "ABC" and a NUL.
    EXPECT_EQ(textLineData("PANE", 6), std::string("PANE\0\0", 6) + tail);
    EXPECT_EQ(textLineData("ABCDEFG", 4), std::string("ABC\0", 4) + tail);

    struct Case {
        const char* code;
        const char* label;
        const char* box;
    };
    // The label follows the length: 11 and 13 digits count as P. IVA, 14 and 16 characters as
    // C.Fisc. The code is centred in the 20 columns between the stars, half a blank going to the
    // even side: 11 digits leave 9 blanks, 4 of them on the left, and 13 leave 7, again 4 on the
    // left.
    const Case cases[] = {
        {"RSSMRA80A01H501U", "*   C.Fisc. Cliente  *", "*  RSSMRA80A01H501U  *"},
        {"01234567890", "*   P. IVA cliente   *", "*    01234567890     *"},
        {"0123456789012", "*   P. IVA cliente   *", "*    0123456789012   *"},
        {"01234567890123", "*   C.Fisc. Cliente  *", "*   01234567890123   *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string nul(8, '\0');
        const std::string stars(22, '*');
        EXPECT_EQ(*taxCodeLines(c.code), (std::vector<std::string>{stars + nul + tail, c.label + nul + tail,
                                                                       c.box + nul + tail, stars + nul + tail}));
    }
}

// The events of a chunk as letters: A ACK, N NAK, E 07h, P ESC, D(data) a data frame's end;
// a final "." marks an event that ends its chunk.
std::string summary(const std::vector<Reply>& events, bool withLast = true) {
    std::string out;
    for (const Reply& e : events) {
        switch (e.kind) {
            case Reply::Kind::Ack: out += "A"; break;
            case Reply::Kind::Nak: out += "N"; break;
            case Reply::Kind::Error: out += "E"; break;
            case Reply::Kind::Pause: out += "P"; break;
            case Reply::Kind::DataEnd: out += "D(" + e.data + ")"; break;
        }
        // The mark depends on how the bytes were cut into chunks, so a comparison across different
        // cuts has to leave it out.
        if (withLast && e.last) out += ".";
    }
    return out;
}

TEST(SferaProtocol, AnswersReadByteByByte) {
    const std::string frame = bytes({0x02}) + "99SFA12345" + bytes({0x03, 0x06});  // a BCC that reads as ACK
    struct Case {
        const char* name;
        std::string chunk;
        const char* events;
    };
    // A chunk's final event is marked only when nothing follows it, hence "A" without a point
    // before noise. An ETX with no STX ahead still ends a data frame, an empty one, and the byte
    // after it is swallowed as its BCC: 03 00 15 gives D() and then a NAK.
    const Case cases[] = {
        {"lone ACK", bytes({0x06}), "A."},
        {"NAK", bytes({0x15}), "N."},
        {"error", bytes({0x07}), "E."},
        {"pause", bytes({0x1B}), "P."},
        {"ACK and a data frame", bytes({0x06}) + frame, "AD(99SFA12345)."},
        {"ACK, then noise", bytes({0x06, 0x41, 0x42}), "A"},
        {"noise only", "xyz", ""},
        {"two frames", frame + frame, "D(99SFA12345)D(99SFA12345)."},
        {"an ETX with bytes after its BCC", bytes({0x03, 0x00, 0x15}), "D()N."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderState whole;
        EXPECT_EQ(summary(readChunk(c.chunk, whole)), c.events);
        // In pieces of one byte the same events come, the BCC of a frame included.
        ReaderState stato;
        std::vector<Reply> events;
        for (char b : c.chunk)
            for (Reply& e : readChunk(std::string(1, b), stato)) events.push_back(std::move(e));
        // Fed singly, the ACK before noise does end its chunk, so the marks would differ. The
        // state is emptied for the second reading, or what the first one left could change it.
        EXPECT_EQ(summary(events, false), summary(readChunk(c.chunk, whole = {}), false));
    }
}

// Ten bytes go on a dump line, so twelve make two. Hex has no leading zero, control codes with a
// name show it, and other unprintable bytes, 80h and 7Fh among them, show as a point.
TEST(SferaProtocol, DumpLines) {
    EXPECT_EQ(dumpLines(bytes({0x02, 0x25, 0x4B, 0x25, 0x03, 0x4A})),
              std::vector<std::string>{"   2  25  4B  25   3  4A --> STX%   K   %    ETXJ   "});
    EXPECT_EQ(dumpLines(bytes({0x06, 0x15, 0x07, 0x1B, 0x00, 0x01, 0x04, 0x05, 0x10, 0x1E, 0x80, 0x7F})),
              (std::vector<std::string>{"   6  15   7  1B   0   1   4   5  10  1E --> ACK NAK ERR SKIP   . SOH EOT ENQ DLE RST",
                                        "  80  7F -->   .   ."}));
    EXPECT_EQ(dumpLines(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace q2::keyboard::sfera
