// The Custom frame, its cuts and its fixed-width fields, byte for byte, with no port.
#include "drivers/custom/protocol.h"

#include <string>

#include <gtest/gtest.h>

namespace q2::custom {
namespace {

using namespace std::string_literals;

// The body passed in must already end with its two checksum digits, since only the delimiters are
// added here.
std::string framed(const std::string& body) { return STX + body + ETX; }

// A frame holds three zeros, the gruppo, the comando, the dati and the last two digits of the sum
// of all those character codes. For "7", "008" and "1" the codes add up to 400, so the checksum is
// "00", both digits kept.
TEST(CustomProtocol, FramesCarryZerosCommandDataAndChecksum) {
    struct Case {
        const char* gruppo;
        const char* comando;
        std::string dati;
        std::string expected;
    };
    // In the last case 140 bytes of 0xFF add 35700 to the 392 of "00040031", which makes 36092 and
    // the checksum "92". Bytes read as signed would count -1 each and give 252, so "52".
    const Case cases[] = {
        // The connection check: the codes of "0001009" add up to 346.
        {"1", "009", "", "\x02" "000100946\x03"s},
        {"7", "008", "1", framed("0007008100")},
        {"3", "101", "10322" + std::string(22, 'A') + "000000250",
         framed("0003101103" "22" + std::string(22, 'A') + "000000250" "58")},
        // Codes near 255 pass what 16 bits hold long before 130 characters: the frame is built all the same.
        {"4", "003", "1" + std::string(140, '\xFF'), framed("0004003" "1" + std::string(140, '\xFF') + "92")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gruppo) + c.comando);
        EXPECT_EQ(buildFrame(c.gruppo, c.comando, c.dati), c.expected);
    }
    const std::string bytes = buildFrame("1", "009", "");
    const unsigned char expected1009[] = {0x02, 0x30, 0x30, 0x30, 0x31, 0x30, 0x30, 0x39, 0x34, 0x36, 0x03};
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected1009), sizeof expected1009));
}

// The cut edits the buffer in place. On failure the buffer stays as it was, so a caller can append
// more bytes and try again.
TEST(CustomProtocol, SerialCutKeepsStxAndDropsEtx) {
    struct Case {
        const char* name;
        std::string buffer;
        bool ok;
        std::string left;
    };
    // The literals are split after \x02 because a hex escape swallows every hex digit that follows
    // it.
    const Case cases[] = {
        {"plain", "\x02" "0001009001\x03"s, true, "\x02" "0001009001"s},
        {"ack and noise ahead", "\x06zz\x02" "0001009\x03" "tail"s, true, "\x02" "0001009"s},
        {"etx without stx", "\x06zz\x03"s, false, "\x06zz\x03"s},
        {"stx without etx", "\x02" "000100"s, false, "\x02" "000100"s},
        {"etx only before the stx", "\x03\x02" "0001009"s, false, "\x03\x02" "0001009"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = c.buffer;
        EXPECT_EQ(cutReply(b), c.ok);
        EXPECT_EQ(b, c.left);
    }
}

TEST(CustomProtocol, TcpCutKeepsBothEndsAndNeedsTheEtxAfterTheStx) {
    struct Case {
        const char* name;
        std::string buffer;
        bool ok;
        std::string left;
    };
    // An ETX ahead of the STX makes this cut fail even though a whole frame follows it.
    const Case cases[] = {
        {"plain", "\x02" "0001009001\x03"s, true, "\x02" "0001009001\x03"s},
        {"text before", "zz\x02" "0001009\x03" "tail"s, true, "\x02" "0001009\x03"s},
        {"stray etx ahead of the reply", "\x03\x02" "0001009\x03"s, false, "\x03\x02" "0001009\x03"s},
        {"incomplete", "\x02" "00010"s, false, "\x02" "00010"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = c.buffer;
        EXPECT_EQ(cutReplyWithEtx(b), c.ok);
        EXPECT_EQ(b, c.left);
    }
}

// ERR marks an error only straight after the STX and the three zeros, and the code is the two
// characters behind it. The same letters further on are ordinary data.
TEST(CustomProtocol, ErrorRepliesAndReplyData) {
    const std::string error = "\x02" "000ERR5700"s;
    EXPECT_TRUE(isErrorReply(error));
    EXPECT_EQ(errorCode(error), "57");
    EXPECT_FALSE(isErrorReply("\x02" "0001009ERR00"s));

    // The data from character 9 without the reply's last four characters.
    EXPECT_EQ(replyData("\x02" "0001104004100000"s), "00410");
    // Eight leading characters and four trailing ones leave empty data, which differs from the
    // nullopt of a reply too short to hold them.
    EXPECT_EQ(replyData("\x02" "0001104"s + "0000"), "");
    EXPECT_EQ(replyData("\x02" "000110"s), std::nullopt);
}

TEST(CustomProtocol, FieldsThatDoNotFitGiveNothing) {
    EXPECT_EQ(lengthField(""), "00");
    EXPECT_EQ(lengthField(std::string(99, 'x')), "99");
    EXPECT_EQ(lengthField(std::string(100, 'x')), std::nullopt);
    EXPECT_EQ(withLength("CONTANTE"), "08CONTANTE");
    EXPECT_EQ(number4(0), "0000");
    EXPECT_EQ(number4(345), "0345");
    EXPECT_EQ(number4(9999), "9999");
    EXPECT_EQ(number4(10000), std::nullopt);
    EXPECT_EQ(number4(-1), std::nullopt);
    EXPECT_TRUE(printable("ABC 123 \xE8"));
    // A control byte is refused because an ETX inside a field would end the frame early for the
    // cuts above.
    EXPECT_FALSE(printable("AB\x03" "C"));
    EXPECT_FALSE(printable("\x02"));
    EXPECT_FALSE(printable("a\tb"));
}

}  // namespace
}  // namespace q2::custom
