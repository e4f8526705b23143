// The Olivetti ELA 2.0 frame byte for byte: its field rule and sum, the reply as the link
// reads it, the status as a result, and the texts of its fields.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_ela/ela20_protocol.h"

namespace q2::olivetti::ela20 {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

SerialRequest request(std::string_view comando, int numCampi, std::vector<std::string> campi = {}) {
    return serialRequest(kFrame, comando, numCampi, campi);
}

std::string framed(std::string_view body, std::string_view sum) {
    return std::string(1, STX) + std::string(body) + std::string(sum) + ETX;
}

TEST(Ela20Frame, FramesTheRegistersExamplesByteForByte) {
    EXPECT_EQ(request("1300", 0).frame, bytes({0x02, 0x24, 0x31, 0x33, 0x30, 0x30, 0x30, 0x30, 0x45, 0x38, 0x03}));
    struct Case {
        const char* comando;
        int numCampi;
        std::vector<std::string> campi;
        std::string frame;
    };
    const Case cases[] = {
        {"1322", 1, {"2"}, framed("$1322!2", "013F")},
        {"912", 1, {"1"}, framed("#912!1", "0111")},
        {"1329", 2, {"12.50", "CONTANTE"}, framed("$1329%12.50(CONTANTE", "0492")},
        // NumCampi 2 with two empty fields: the code and two lone length characters.
        {"1321", 2, {"", ""}, framed("$1321  ", "012B")},
        // NumCampi 0 and an empty first field: nothing after the code, not even a later field.
        {"1321", 0, {"", "X"}, framed("$1321", "00EB")},
        // Non-empty fields beyond NumCampi go until the first empty one.
        {"1380", 1, {"01022026", "", "X"}, framed("$1380(01022026", "02A5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const SerialRequest r = request(c.comando, c.numCampi, c.campi);
        EXPECT_EQ(r.fault, SerialRequest::Fault::None);
        EXPECT_EQ(r.frame, c.frame);
    }
}

TEST(Ela20Frame, AFieldTooLongOrASumAboveTheSigned16BitRangeGivesNoFrame) {
    using Fault = SerialRequest::Fault;
    // "#112" sums 183; a field of 128 characters adds 160 for its length character and its
    // characters: 127 of FFh and a last one of 39 bring the body to 32767 exactly.
    const std::string top = std::string(127, '\xFF') + "'";
    const std::string over = std::string(127, '\xFF') + "(";
    ASSERT_EQ(bodySum(*buildBody("112", 1, std::vector<std::string>{top})), kMaxSerialSum);
    const std::pair<std::string, Fault> cases[] = {
        {std::string(223, 'X'), Fault::None},
        {std::string(224, 'X'), Fault::FieldsDoNotFit},
        {top, Fault::None},
        {over, Fault::SumTooLarge},
    };
    for (const auto& [campo, fault] : cases) {
        SCOPED_TRACE(campo.size());
        const SerialRequest r = request("112", 1, {campo});
        EXPECT_EQ(r.fault, fault);
        EXPECT_EQ(r.frame.empty(), fault != Fault::None);
    }
    EXPECT_EQ(request("112", 1, {top}).frame.substr(1 + 5 + 128, 4), "7FFF");
}

TEST(Ela20Reply, IsCutAtTheFirstEtxAndSplitIntoEchoAndFourFields) {
    struct Case {
        const char* name;
        std::string received;
        ReplyFault fault;
        std::string echo;
        std::array<std::string, 4> campo;
    };
    const Case cases[] = {
        {"status 0", framed("$1300!0", "0000"), ReplyFault::None, "1300", {"0", "", "", ""}},
        {"serial number in field 3", framed("$1302!0 +72MU1234567", "0000"), ReplyFault::None, "1302",
         {"0", "", "72MU1234567", ""}},
        {"bytes after the ETX never shift the fields", framed("$1302!0 !A", "0000") + "\x21X\x03", ReplyFault::None,
         "1302", {"0", "", "A", ""}},
        {"a field cut by the end", framed("$1300#99", "0000"), ReplyFault::None, "1300", {"99", "", "", ""}},
        {"only the echo", framed("$1300", "0000"), ReplyFault::None, "1300", {"", "", "", ""}},
        {"six characters: no body", framed("", "0000"), ReplyFault::NoBody, "", {}},
        {"no ETX", "\x02$1300!00000", ReplyFault::NoBody, "", {}},
        {"a length character below the blank", framed("$1300\x1F" "0", "0000"), ReplyFault::BadLength, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyRead r = readReply(c.received);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.reply.echo, c.echo);
        EXPECT_EQ(r.reply.campo, c.campo);
    }
}

TEST(Ela20Reply, StatusGivesTheResult) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 0}, {"0", 0}, {"999", 2}, {"41", 1}, {"00", 1}, {"9", 1},
    };
    for (const auto& [status, result] : cases) EXPECT_EQ(statusResult(status), result) << status;
}

// What follows a NAK is awaited for three bytes' time at the line's speed, never less than
// what a serial adapter may hold received bytes for.
TEST(Ela20Reply, ANakIsJudgedAfterThreeBytesTimeOnTheLine) {
    EXPECT_EQ(attesaDopoNakMs("9600,N,8,1"), kMinimoDopoNakMs);
    EXPECT_EQ(attesaDopoNakMs(""), kMinimoDopoNakMs);
    // 300 baud, 10 bits a byte: 100 ms for three; 1200 baud, 12 bits: 30 ms.
    EXPECT_GT(attesaDopoNakMs("300,N,8,1"), 100);
    EXPECT_LE(attesaDopoNakMs("300,N,8,1"), 101);
    EXPECT_GT(attesaDopoNakMs("1200,E,8,2"), 30);
    EXPECT_LE(attesaDopoNakMs("1200,E,8,2"), 31);
}

TEST(Ela20Fields, QuantityAndPriceAndPercentages) {
    // The regional object is Italian unless told otherwise.
    EXPECT_EQ(quantityAndPrice(2, Currency::fromDouble(1.5)), "2 x 1,50");
    EXPECT_EQ(quantityAndPrice(-2, Currency::fromDouble(1.5)), "-2 x 1,50");
    EXPECT_EQ(quantityAndPrice(0.5f, Currency::fromDouble(12)), ".5 x 12,00");
    EXPECT_EQ(quantityAndPrice(1.25f, Currency::fromDouble(0.1)), "1.25 x 0,10");
    EXPECT_EQ(discountPercent(10), "10%");
    EXPECT_EQ(discountPercent(12.5f), "12.5%");
    EXPECT_EQ(surchargePercent(-10), " 10%");
    EXPECT_EQ(surchargePercent(-150), " 150%");
}

TEST(Ela20Fields, PaymentDescriptionByTypeThenNumber) {
    struct Case {
        const char* tipo;
        std::int16_t numero;
        const char* descrizione;
    };
    const Case cases[] = {
        {"C", 4, "CONTANTE"}, {"A", 0, "ASSEGNO"},          {"R", 0, "CARTA DI CREDITO"}, {"B", 0, "BANCOMAT"},
        {"N", 0, "CREDITO"},  {"CM", 2, "ASSEGNO"},         {"TR", 3, "CARTA DI CREDITO"}, {"1", 4, "BANCOMAT"},
        {"", 5, "CREDITO"},   {"CONTANTE", 0, "CONTANTE"},  {"X", 9, "CONTANTE"},          {"c", 1, "CONTANTE"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(paymentDescription(c.tipo, c.numero), c.descrizione) << c.tipo << "/" << c.numero;
}

}  // namespace
}  // namespace q2::olivetti::ela20
