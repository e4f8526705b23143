// The Micrelec command codec: frames byte for byte, the reading of replies in the three
// shapes the links receive them, and the field forms of the commands.
#include "drivers/micrelec/protocol.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace q2::micrelec {
namespace {

using Fields = std::vector<std::string>;

TEST(MicrelecProtocol, FramesCarryTheTwoDigitCheck) {
    EXPECT_EQ(buildFrame("a/"), std::string("\x02" "a/44\x03"));
    EXPECT_EQ(buildFrame("a/"), std::string("\x02\x61\x2F\x34\x34\x03"));
    EXPECT_EQ(checksum("?/"), "10");
    EXPECT_EQ(checksum("q/1/"), "00");  // its sum is exactly 256
    EXPECT_EQ(checksum("x/7/0/0/"), "03");
    EXPECT_EQ(buildFrame("x/7/0/0/").substr(9), std::string("03\x03"));
    EXPECT_EQ(checksum(""), "00");
}

// A reply frame is found whole among the bytes a noisy line puts around it, and only a frame
// whose check holds is one.
TEST(MicrelecProtocol, AWellFormedFrameIsFoundAmongNoise) {
    const std::string frame = buildFrame("00/00/00/");
    const std::string noise("\xFF\x00", 2);
    EXPECT_EQ(frameWithin(noise + "\x06" + frame + noise), frame);
    EXPECT_EQ(frameWithin(frame), frame);
    // A stray STX before the frame, and a frame whose check is wrong before a good one.
    EXPECT_EQ(frameWithin("\x02zz" + frame), frame);
    EXPECT_EQ(frameWithin(std::string("\x02" "00/00/00/99\x03") + frame), frame);
    EXPECT_FALSE(frameWithin(std::string("\x02" "00/00/00/99\x03")));
    EXPECT_FALSE(frameWithin(frame.substr(0, frame.size() - 1)));
    EXPECT_EQ(noiseAtHead(noise + "\x06"), 2u);
    EXPECT_EQ(noiseAtHead("\x15"), 0u);
}

TEST(MicrelecProtocol, NetworkPacketsEndWithOneSlash) {
    EXPECT_EQ(networkPacket(",/10"), ",/10/");
    EXPECT_EQ(networkPacket("a/"), "a/");
    EXPECT_EQ(networkPacket(""), "/");
}

TEST(MicrelecProtocol, StatusFieldsAreReadAsTheRegisterWritesThem) {
    struct Case {
        const char* reply;
        bool errore, occupato, carta, docFiscale;
        int dispositivo;
    };
    const Case cases[] = {
        {"00/00/00/", false, false, false, false, 0},
        {"2B/00/00/", true, false, false, false, 0},
        {"ZZ/00/00/", false, false, false, false, 0},  // no hexadecimal digit reads as 0
        {"00/05/00/", false, true, true, false, 5},
        {"00/12/04/", false, false, true, true, 12},
        {"00/10/00/", false, false, false, false, 10},
        {"00/0A/00/", false, false, false, false, 0},
        {"0", false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const Risposta r = readEdiposNetworkReply(c.reply);
        EXPECT_EQ(r.fErrore, c.errore);
        EXPECT_EQ(r.fOccupato, c.occupato);
        EXPECT_EQ(r.fCarta, c.carta);
        EXPECT_EQ(r.fDocFiscale, c.docFiscale);
        EXPECT_EQ(r.StatoDispositivo, c.dispositivo);
        // The serial reply has the same fields behind its STX.
        if (std::string(c.reply).size() < 9) continue;
        const Risposta s = readSerialReply(std::string("\x02") + c.reply + "12\x03");
        EXPECT_EQ(s.fErrore, c.errore);
        EXPECT_EQ(s.StatoDispositivo, c.dispositivo);
    }
}

TEST(MicrelecProtocol, DataFieldsKeepTheirIndexesOnEveryLink) {
    // Serial: the last "/" before the check is left out.
    EXPECT_FALSE(readSerialReply("\x02" "00/00/00/12\x03").CampiRisposta);
    EXPECT_EQ(*readSerialReply("\x02" "00/00/00/0/0/0/0/0/42/12\x03").CampiRisposta,
              (Fields{"0", "0", "0", "0", "0", "42"}));
    // Edipos network: one empty field after the last "/", the check field before it on 47.
    EXPECT_FALSE(readEdiposNetworkReply("00/00/00/").CampiRisposta);
    EXPECT_EQ(*readEdiposNetworkReply("00/00/00/1/").CampiRisposta, (Fields{"1", ""}));
    EXPECT_EQ(*readEdiposNetworkReply("00/00/00/1/12/").CampiRisposta, (Fields{"1", "12", ""}));
    EXPECT_EQ(readEdiposNetworkReply("00/00/00/0/0/0/0/0/42/").campo(5), "42");
    EXPECT_THROW(readEdiposNetworkReply("00/00/00/").campo(0), RunError);
}

TEST(MicrelecProtocol, LongNumbersStayAtTheirLargestValue) {
    EXPECT_EQ(hexPrefix("fff2345678"), 0x7FFFFFFF);
    EXPECT_EQ(decimalPrefix("99999999999"), 0x7FFFFFFF);
    EXPECT_TRUE(readG100NetworkReply("fff2345678/0/0/")->fErrore);
}

TEST(MicrelecProtocol, G100NetworkRepliesAreReadByPieces) {
    EXPECT_FALSE(readG100NetworkReply("00/0/0/")->CampiRisposta);
    EXPECT_EQ(*readG100NetworkReply("00/0/0/5/")->CampiRisposta, (Fields{"5", ""}));
    EXPECT_TRUE(readG100NetworkReply("01/0/0/7/")->fErrore);
    EXPECT_TRUE(readG100NetworkReply("00/4/0/")->fCarta);
    // Not a reply at all: the link counts a protocol error.
    for (const char* bad : {"00", "00/0", "", "00/300/0/", "00/x/0/", "00/0//"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(readG100NetworkReply(bad));
    }
}

TEST(MicrelecProtocol, FieldForms) {
    EXPECT_EQ(quantityText(2), "2.000");
    EXPECT_EQ(quantityText(0.5), "0.500");
    EXPECT_EQ(quantityText(static_cast<float>(0.1)), "0.100");
    EXPECT_EQ(amountText(Currency::fromDouble(1.5)), "1.50");
    EXPECT_EQ(amountText(Currency::fromDouble(1234)), "1234.00");
    EXPECT_EQ(amountText(Currency::fromDouble(-3)), "-3.00");
    EXPECT_EQ(amountText(Currency::fromDouble(1.005)), "1.01");
    EXPECT_EQ(amountText(Currency::fromDouble(-1.005)), "-1.01");
    EXPECT_EQ(percentText(10), "10.00");
    EXPECT_EQ(shownAmountText(Currency::fromDouble(0.5)), "0,50");
    EXPECT_EQ(plainText(Currency::fromDouble(12.5)), "12.5");
    EXPECT_EQ(plainText(Currency::fromDouble(10)), "10");
    EXPECT_EQ(plainText(Currency::fromDouble(0.5)), ".5");
    EXPECT_EQ(plainText(Currency::fromDouble(0)), "0");
    EXPECT_EQ(plainText(Currency::fromDouble(-0.25)), "-.25");
    EXPECT_EQ(rateText(Currency::fromDouble(22)), "22");
    EXPECT_EQ(rateText(Currency::fromDouble(5.5)), "5,5");
    EXPECT_EQ(rateText(Currency{}), "0");
    EXPECT_EQ(dateText(DateTime{2024, 3, 5}), "05032024");
    EXPECT_EQ(shortDateText(DateTime{2024, 3, 5}), "050324");
    // A part its digits cannot hold gives nothing, never a wider field.
    for (const DateTime& d : {DateTime{2024, 3, 100}, DateTime{2024, 100, 5}, DateTime{2024, -3, 5}}) {
        EXPECT_EQ(dateText(d), std::nullopt);
        EXPECT_EQ(shortDateText(d), std::nullopt);
    }
    EXPECT_EQ(dateText(DateTime{10000, 3, 5}), std::nullopt);
    EXPECT_EQ(shortDateText(DateTime{-2024, 3, 5}), std::nullopt);
    EXPECT_EQ(counterText(0), "");
    EXPECT_EQ(counterText(25), "25");
    EXPECT_EQ(fourDigits(8), "0008");
    EXPECT_EQ(fourDigits(12345), "12345");
    EXPECT_EQ(freeText("1/2 litro"), "1-2 litro");
    EXPECT_EQ(leftOf("abcdef", 3), "abc");
    EXPECT_EQ(leftOf("ab", 3), "ab");
    EXPECT_EQ(leftOf("ab", 0), "");
}

}  // namespace
}  // namespace q2::micrelec
