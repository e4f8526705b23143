// The ENQ-polled frame and the "*S" command texts of models 7 and 14, byte for byte.
#include <string>

#include <gtest/gtest.h>

#include "drivers/framed/enq_protocol.h"

namespace q2::framed::enq {
namespace {

// The second field, when true, writes percentages with two decimals: "10.00H" instead of "10H".
const Formato kPunto{'.', false};

// The length byte is the size of the whole frame plus 32: "*SZi" makes 10 bytes, hence 42 (0x2A).
// The bytes ahead of the checksum add up to 414, which is 6 * 64 + 30; adding 32 to each part
// gives 38 and 62, the characters "&" and ">".
TEST(EnqProtocol, FramesByteForByte) {
    EXPECT_EQ(componiFrame(0x31, "*SZi"), std::string("\x03\x2A\x31*SZi\x26\x3E\x04"));
    EXPECT_EQ(componiFrame(0x31, ""), std::string("\x03\x26\x31\x21\x3A\x04"));
    EXPECT_EQ(checksum("\x03\x2A\x31*SZi"), "&>");
}

// The length byte sets the limit: 217 characters, 6 framing bytes and the offset of 32 make 255,
// and one character more would not fit in a byte.
TEST(EnqProtocol, LongestTextStillFramesAndOneMoreDoesNot) {
    const auto frame = componiFrame(0x40, std::string(kMaxTesto, 'A'));
    ASSERT_TRUE(frame);
    EXPECT_EQ(static_cast<unsigned char>((*frame)[1]), 255);
    EXPECT_FALSE(componiFrame(0x40, std::string(kMaxTesto + 1, 'A')));
}

TEST(EnqProtocol, ReadsMessagesAndFillers) {
    struct Case {
        std::string buffer;
        Messaggio::Stato stato;
        unsigned char numero;
        char status;
    };
    // Number and status are read by position, at indexes 2 and 3, so an EOT that comes before both
    // makes the message too short. Unless the message is complete, both stay 0.
    const Case cases[] = {
        {"\x01\x25\x31R\x04", Messaggio::Stato::Completo, 0x31, 'R'},
        {"\x01\x25\x32", Messaggio::Stato::Incompleto, 0, 0},
        {"", Messaggio::Stato::Incompleto, 0, 0},
        {"\x04", Messaggio::Stato::TroppoCorto, 0, 0},
        {"\x01\x25\x04", Messaggio::Stato::TroppoCorto, 0, 0},
        {"\x16\x01\x25\x33\x04", Messaggio::Stato::Completo, 0x25, '\x33'},  // a filler shifts the positions
    };
    for (const Case& c : cases) {
        const Messaggio m = leggiMessaggio(c.buffer);
        EXPECT_EQ(m.stato, c.stato);
        EXPECT_EQ(m.numero, c.numero);
        EXPECT_EQ(m.statoRegistratore, c.status);
    }
    // Removing the leading SYN and BEL bytes first brings the number back to index 2.
    std::string b = "\x16\x16\x07\x01\x25\x34R\x04";
    EXPECT_EQ(togliFiller(b), 3u);
    EXPECT_EQ(leggiMessaggio(b).numero, 0x34);
    std::string onlyFillers = "\x16\x07";
    EXPECT_EQ(togliFiller(onlyFillers), 2u);
    EXPECT_TRUE(onlyFillers.empty());
}

TEST(EnqProtocol, PaymentLetters) {
    struct Case {
        const char* type;
        std::int16_t num;
        char letter;
    };
    // With an empty type the number picks the letter.
    const Case cases[] = {{"C", 0, 'K'}, {"A", 0, 'L'}, {"R", 0, 'N'}, {"B", 0, 'N'}, {"N", 0, 'M'},
                          {"CM", 0, 'J'}, {"TR", 0, 'J'}, {"", 3, 'M'}, {"", 6, 'P'}, {"", 7, 'K'},
                          {"c", 1, 'K'}};
    for (const Case& c : cases) EXPECT_EQ(letteraPagamento(c.type, c.num), c.letter) << c.type << c.num;
    EXPECT_FALSE(letteraPagamento("", -1));
}

TEST(EnqProtocol, CommandTexts) {
    const Currency zero{};
    EXPECT_EQ(comandoTotale(Currency::fromDouble(12.5), 'K', kPunto), "*S12.50K");
    // A zero amount is left out, not written as 0.00.
    EXPECT_EQ(comandoTotale(zero, 'K', kPunto), "*SK");
    // The default format has a decimal comma and no thousands separator.
    EXPECT_EQ(comandoTotale(Currency::fromDouble(1234567.5), 'L', Formato{}), "*S1234567,50L");
    EXPECT_EQ(comandoSubtotale(zero, 10, kPunto), "*SQ10H");
    EXPECT_EQ(comandoSubtotale(Currency::fromDouble(2), -5, kPunto), "*SQ2.00J5I");
    EXPECT_EQ(comandoSubtotale(zero, 10, Formato{'.', true}), "*SQ10.00H");
    EXPECT_EQ(comandoRiga(2, Currency::fromDouble(1.5), 3, "ACQUA", zero, 0, kPunto), "*SC$ACQUA$C2.000A1.50@3B");
    // A quantity of zero or below goes as CE with its absolute value, so -1 becomes CE1.000.
    EXPECT_EQ(comandoRiga(0, Currency::fromDouble(1), 1, "X", zero, 0, kPunto), "*SC$X$CE0.000A1.00@1B");
    EXPECT_EQ(comandoRiga(-1, Currency::fromDouble(1), 1, "X", zero, 0, kPunto), "*SC$X$CE1.000A1.00@1B");
    // On a line the percentage wins: the amount of 1.00 is dropped here, while the next case, with
    // a percentage of 0, writes its amount.
    EXPECT_EQ(comandoRiga(1, Currency::fromDouble(1), 1, "X", Currency::fromDouble(1), 10, kPunto),
              "*SC$X$C1.000A1.00@1B10H");
    EXPECT_EQ(comandoRiga(1, Currency::fromDouble(1), 1, "X", Currency::fromDouble(0.5), 0, kPunto),
              "*SC$X$C1.000A1.00@1B0.50J");
    EXPECT_EQ(comandoRiga(1.5f, Currency::fromDouble(1), 12, "X", zero, -2.5f, Formato{',', true}),
              "*SC$X$C1,500A1,00@12B2,50I");
}

// A negative amount means a surcharge; the caller gets no text at all, not one with the sign lost.
TEST(EnqProtocol, SurchargeByAmountHasNoCommand) {
    EXPECT_FALSE(comandoSubtotale(Currency::fromDouble(-1), 0, kPunto));
    EXPECT_FALSE(comandoRiga(1, Currency::fromDouble(1), 1, "X", Currency::fromDouble(-1), 0, kPunto));
    // A percentage on the same line does not hide the surcharge.
    EXPECT_FALSE(comandoRiga(1, Currency::fromDouble(1), 1, "X", Currency::fromDouble(-1), 10, kPunto));
}

}  // namespace
}  // namespace q2::framed::enq
