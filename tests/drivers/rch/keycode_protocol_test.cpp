// The key-code line's frames byte for byte, the 7-bit cleaning, the status block, and the
// key-code texts of both registers.
#include "drivers/rch/keycode_protocol.h"

#include <string>

#include <limits>

#include <gtest/gtest.h>

namespace q2::rch::keycode {
namespace {

std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }
Currency eur(double v) { return Currency::fromDouble(v); }

TEST(KeycodeProtocol, FramesByteForByte) {
    EXPECT_EQ(frameSelezione(kFunzioneTest), bytes({0x04, 0x30, 0x31, 0x02, 0x70, 0x30, 0x30, 0x30, 0x03, 0x41}));
    EXPECT_EQ(frameSelezione(kFunzioneTasti), bytes({0x04, 0x30, 0x31, 0x02, 0x70, 0x31, 0x30, 0x30, 0x03, 0x40}));
    EXPECT_EQ(frameSelezione(kFunzioneRecord), bytes({0x04, 0x30, 0x31, 0x02, 0x70, 0x31, 0x31, 0x30, 0x03, 0x41}));
    EXPECT_EQ(framePoll(), bytes({0x04, 0x30, 0x31, 0x05}));
    EXPECT_EQ(frameDati("u1066"),
              bytes({0x01, 0x30, 0x31, 0x30, 0x30, 0x02, 0x75, 0x31, 0x30, 0x36, 0x36, 0x19, 0x03, 0x6C}));
    // Bytes above 7Fh of a text count in the BCC as they are.
    const std::string accented = frameDati("r\xC8");
    EXPECT_EQ(accented.back(), static_cast<char>(0x02 ^ 'r' ^ 0xC8 ^ 0x19 ^ 0x03));
}

TEST(KeycodeProtocol, ReceivedBytesAreCleanedToSevenBits) {
    std::string received = bytes({0x86, 0x84, 0x41, 0xFF, 0x00});
    const std::string copy = PulisciRicevuto(received);
    EXPECT_EQ(received, bytes({0x06, 0x04, 0x41, 0x7F, 0x00}));
    EXPECT_EQ(copy, received);
}

TEST(KeycodeProtocol, StatusBlock) {
    const std::string block = bytes({0x01, '0', '1', 'x', '0', 0x02, 'A', 0x19, 0x03, 'y'});
    struct Case {
        std::string text;
        bool whole, beginning;
    };
    const Case cases[] = {
        {block, true, true},
        {block + "more", true, true},
        {block.substr(0, 4), false, true},
        {"", false, true},
        {bytes({0x01, '0', '2'}), false, false},
        {bytes({0x01, '0', '1', 'x', '1', 0x02, 'A', 0x19, 0x03, 'y'}), false, false},
        {bytes({0x01, '0', '1', 'x', '0', 0x02, 'A', 0x19, 0x04, 'y'}), false, false},
        {bytes({0x15}), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(statoConforme(c.text), c.whole);
        EXPECT_EQ(inizioConforme(c.text), c.beginning);
    }
    EXPECT_EQ(carattereStato(block), 'A');
    EXPECT_EQ(carattereStato("short"), '\0');
    EXPECT_TRUE(intestazioneValida(block));
    EXPECT_FALSE(intestazioneValida(bytes({0x02, '0', '1'})));
    EXPECT_FALSE(intestazioneValida(bytes({0x01, '0', '2'})));
}

TEST(KeycodeProtocol, TextKeys) {
    struct Case {
        const char* text;
        const KeyTable* keys;
        std::string expected;
    };
    const Case cases[] = {
        {" ", &kTastiG2000, "10791060" "12001200" "106010601066"},
        {"AK", &kTastiG2000, "10791060" "12031200" "12031051" "106010601066"},
        {"AK", &kTastiMizar, "10631053" "12031200" "12031044" "105310531059"},
        {"0_", &kTastiG2000, "10791060" "12011205" "12051208" "106010601066"},
        // Lower case is keyed upper case; the backslash and control bytes are skipped, an
        // accented letter is keyed as its plain letter.
        {"a\\b", &kTastiG2000, "10791060" "12031200" "12031201" "106010601066"},
        {"\x01\xE8" "a", &kTastiG2000, "10791060" "12031204" "12031200" "106010601066"},
        {"CAFF\xC8 7", &kTastiG2000,
         "10791060" "12031202" "12031200" "12031205" "12031205" "12031204" "12001200" "12021201" "106010601066"},
        // Only the first 16 characters.
        {"AAAAAAAAAAAAAAAAB", &kTastiG2000,
         "10791060" + [] { std::string s; for (int i = 0; i < 16; ++i) s += "12031200"; return s; }() + "106010601066"},
        {"", &kTastiMizar, "10631053" "105310531059"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TestoToTasti(c.text, *c.keys), c.expected);
    }
}

TEST(KeycodeProtocol, NumberKeys) {
    // Amounts: cents, or two decimals with the point key; a sign gives no key.
    EXPECT_EQ(ImportoToTasti(eur(12.5), kTastiG2000, FormatoImporto::Centesimi), "1201120212051200");
    EXPECT_EQ(ImportoToTasti(eur(-12.5), kTastiG2000, FormatoImporto::Centesimi), "1201120212051200");
    EXPECT_EQ(ImportoToTasti(eur(12.5), kTastiMizar, FormatoImporto::Centesimi), "1201120212051200");
    EXPECT_EQ(ImportoToTasti(eur(12.5), kTastiMizar, FormatoImporto::DueDecimali), "12011202104612051200");
    EXPECT_EQ(ImportoToTasti(eur(0.005), kTastiG2000, FormatoImporto::Centesimi), "1201");
    EXPECT_EQ(ImportoToTasti(eur(0.5), kTastiMizar, FormatoImporto::DueDecimali), "1200104612051200");

    struct Case {
        float value;
        const KeyTable* keys;
        std::string quantity, percent;
    };
    const Case cases[] = {
        {2.5f, &kTastiG2000, "120210531205", "120210531205"},
        {0.25f, &kTastiG2000, "105312021205", "105312021205"},
        {-2.0f, &kTastiG2000, "1202", "1202"},
        {10.0f, &kTastiG2000, "12011200", "12011200"},
        {3.0f, &kTastiMizar, "1203", "12031046" "12001200"},
        {0.75f, &kTastiMizar, "1200" "1046" "120712051200", "1200" "1046" "12071205"},
        {10.0f, &kTastiMizar, "12011200", "12011200" "1046" "12001200"},
        {2.0005f, &kTastiMizar, "1202" "1046" "120012001201", "1202" "1046" "12001200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(QuantitaToTasti(c.value, *c.keys), c.quantity);
        EXPECT_EQ(PercentualeToTasti(c.value, *c.keys), c.percent);
    }
    // A value whose shortest text needs an exponent would key other digits ("1.234568E+07"
    // reads 1.23456807): refused, as no number at all is.
    for (float v : {12345678.0f, 0.00001f, -1e20f, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(QuantitaToTasti(v, kTastiG2000), std::nullopt);
        EXPECT_EQ(QuantitaToTasti(v, kTastiMizar), std::nullopt);
        EXPECT_EQ(PercentualeToTasti(v, kTastiG2000), std::nullopt);
    }
    EXPECT_EQ(QuantitaToTasti(9999999.0f, kTastiG2000), "1209120912091209120912091209");
}

TEST(KeycodeProtocol, PaymentAndDepartmentKeys) {
    struct Case {
        const char* type;
        std::int16_t number;
        const char* key;
    };
    const Case cases[] = {
        {"C", 0, "1001"}, {"A", 0, "1005"}, {"R", 0, "1003"}, {"B", 0, "1004"}, {"N", 0, "1002"},
        {"1", 1, "1001"}, {"9", 9, "1009"}, {"CM", 0, "1001"}, {"TR", 4, "1004"}, {"x", 10, "1001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(TastoPagamento(c.type, c.number), c.key);
    }
    EXPECT_EQ(TastoReparto(1), "1101");
    EXPECT_EQ(TastoReparto(99), "1199");
    EXPECT_EQ(TastoReparto(100), std::nullopt);
    EXPECT_EQ(TastoReparto(-1), std::nullopt);
}

TEST(KeycodeProtocol, SaleRecord) {
    EXPECT_EQ(RecordVendita("PANE", eur(1.5), 3), "rPANE" + std::string(16, ' ') + "00000150 03");
    EXPECT_EQ(RecordVendita("", eur(0), 0), "r" + std::string(20, ' ') + "00000000 00");
    EXPECT_EQ(RecordVendita("ABCDEFGHIJKLMNOPQRSTUVWXYZ", eur(999999.99), 99), "rABCDEFGHIJKLMNOPQRST99999999 99");
    // A number that does not fit its field is refused.
    EXPECT_EQ(RecordVendita("PANE", eur(1000000), 1), std::nullopt);
    EXPECT_EQ(RecordVendita("PANE", eur(-1), 1), std::nullopt);
    EXPECT_EQ(RecordVendita("PANE", eur(1), 100), std::nullopt);
    // The record is read in 7 bits: a byte that would end the data frame early, as it is
    // or without its high bit (83h as ETX, 99h as EM, D7h as W), prints as a blank.
    const std::string blanked = "rPA NE" + std::string(15, ' ') + "00000100 01";
    for (const char* d : {"PA\x03NE", "PA\x19NE", "PA\x83NE", "PA\x99NE", "PA\xD7NE", "PA\xA7NE", "PA\x7FNE"})
        EXPECT_EQ(RecordVendita(d, eur(1), 1), blanked) << d;
    // An accented letter goes as its plain letter.
    EXPECT_EQ(RecordVendita("CAFF\xC8 7", eur(1), 1), "rCAFFE 7" + std::string(13, ' ') + "00000100 01");
    EXPECT_EQ(RecordVendita("\xE0\xFF\xC7", eur(1), 1), "rayC" + std::string(17, ' ') + "00000100 01");
    // A control byte past the 20 characters sent is cut off with the rest.
    EXPECT_EQ(RecordVendita("ABCDEFGHIJKLMNOPQRST\x03", eur(1), 1), "rABCDEFGHIJKLMNOPQRST00000100 01");
}

}  // namespace
}  // namespace q2::rch::keycode
