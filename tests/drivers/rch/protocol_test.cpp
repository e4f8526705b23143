// The PRINTF codec byte for byte: frames and their check, the Onda frame, the answer body
// and its judgement, and the fields of the command bodies.
#include "drivers/rch/protocol.h"

#include <string>

#include <gtest/gtest.h>

namespace q2::rch {
namespace {

// Takes ints so that a frame can be listed in hex, control bytes included.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(RchProtocol, FramesByteForByte) {
    // Lead and body make two characters, hence "002"; the Onda frame below counts one of its two
    // sequence characters and declares "003". The changed bytes move the check from "38" to "19".
    EXPECT_EQ(buildFrame('=', "K", 1), bytes({0x02, 0x30, 0x31, 0x30, 0x30, 0x32, 0x4E, 0x3D, 0x4B, 0x31, 0x33, 0x38, 0x03}));
    EXPECT_EQ(buildFrame('=', "K", 1, FrameKind::Onda),
              bytes({0x02, 0x30, 0x31, 0x30, 0x30, 0x33, 0x4E, 0x3D, 0x4B, 0x20, 0x31, 0x31, 0x39, 0x03}));
    // A query whose body repeats the lead character carries it twice.
    EXPECT_EQ(buildFrame('<', "</?m", 2)->substr(0, 13), "\x02" "01005N<</?m2");
}

TEST(RchProtocol, TheCheckIsTheXorOfEveryByteUpToTheSequenceInTwoDigits) {
    // The literal is split after \x02 because a hex escape takes in every hex digit that follows
    // it.
    EXPECT_EQ(xorCheck(std::string("\x02" "01002N=K1")), "38");
    EXPECT_EQ(xorCheck(std::string("\x0A")), "0A");
    EXPECT_EQ(xorCheck(""), "00");
    for (std::int16_t seq = 0; seq < 10; ++seq) {
        const std::string f = *buildFrame('=', "R3/$250/(PANE)", seq);
        // The last three bytes are the two check digits and ETX, so the check covers all before
        // them, and the sequence digit stands fourth from the end.
        EXPECT_EQ(f.substr(f.size() - 3, 2), xorCheck(f.substr(0, f.size() - 3)));
        EXPECT_EQ(f[f.size() - 4], '0' + seq);
    }
}

TEST(RchProtocol, TheSequenceRunsFromOneToNineThenZero) {
    std::int16_t s = 0;
    std::string seen;
    // Eleven steps from 0 pass the wrap: after 9 comes 0, then 1 again.
    for (int i = 0; i < 11; ++i) seen += static_cast<char>('0' + (s = nextSequence(s)));
    EXPECT_EQ(seen, "12345678901");
}

TEST(RchProtocol, TheAnswerBodyIsWhatItsLengthCounts) {
    struct Case {
        std::string received;
        std::string body;
    };
    // The length field decides where the body ends, and an unusable one such as "-05" gives an
    // empty body. The check digits play no part: the "EN" frame carries "12" where its XOR would
    // be "44", and its body is expected all the same.
    const Case cases[] = {
        {"\x02" "01009NO000000000" "0A\x03", "O00000000"},
        {"junk\x02" "01002NEN" "012\x03", "EN"},  // noise before the frame
        {"\x02" "01010NO00000000", "O00000000"},  // a length beyond the frame gives what there is
        {"\x02" "01000N" "0", ""},
        {"\x02" "01-05NABC", ""},
        {"no frame", ""},
        {"\x02" "01", ""},
        // The Onda register's answers are read the same way: its own length as it comes.
        {"\x02" "01003NO1 1" "12\x03", "O1 "},
    };
    for (const Case& c : cases) EXPECT_EQ(answerBody(c.received), c.body) << c.received;
    EXPECT_TRUE(frameComplete("\x06\x02x\x03"));
    // An ETX standing before the STX does not complete a frame.
    EXPECT_FALSE(frameComplete("\x03\x02x"));
    EXPECT_FALSE(frameComplete("\x06"));
}

TEST(RchProtocol, Judgement) {
    struct Case {
        const char* body;
        Verdict verdict;
    };
    // For an "O" body the ninth character decides: "0" is done, "1" means more follows, and a lone
    // "O", which has none, also counts as more. A body starting with neither "O" nor "E" is data,
    // the empty one included.
    const Case cases[] = {
        {"O00000000", Verdict::Done},      {"O00000001", Verdict::MoreFollows}, {"O", Verdict::MoreFollows},
        {"EN", Verdict::ErrorN},           {"EG", Verdict::ErrorG},             {"ES", Verdict::ErrorS},
        {"EX", Verdict::ErrorOther},       {"E", Verdict::ErrorOther},          {"EP", Verdict::PaperOut},
        {"80ERT123456", Verdict::Data},    {"", Verdict::Data},
    };
    for (const Case& c : cases) EXPECT_EQ(judge(c.body), c.verdict) << c.body;
}

TEST(RchProtocol, Fields) {
    EXPECT_EQ(centsText(Currency::fromDouble(12.5)), "1250");
    // Half a cent rounds up to a whole one.
    EXPECT_EQ(centsText(Currency::fromDouble(0.005)), "1");
    EXPECT_EQ(centsText(Currency::fromDouble(-2.5)), "-250");
    EXPECT_EQ(centsText(Currency{}), "0");
    EXPECT_EQ(quantityText(2), "2");
    EXPECT_EQ(quantityText(1.5f), "1.5");
    // A quantity below one drops the zero before its point, also after a minus sign, and a third
    // stops at seven decimals.
    EXPECT_EQ(quantityText(0.25f), ".25");
    EXPECT_EQ(quantityText(-1), "-1");
    EXPECT_EQ(quantityText(-0.5f), "-.5");
    EXPECT_EQ(quantityText(1.0f / 3), ".3333333");
    EXPECT_EQ(percentText(10), "10.00");
    EXPECT_EQ(percentText(7.5f), "7.50");
    EXPECT_EQ(dateText(DateTime{2024, 5, 7}), "070524");
    EXPECT_TRUE(fitsTextField("RSSMRA80A01H501U"));
    // A ")" would close the text field early, and an ETX, tested next, would end the frame in the
    // middle of its body.
    EXPECT_FALSE(fitsTextField("AB)C"));
    EXPECT_FALSE(fitsTextField(std::string("AB\x03", 3)));
    EXPECT_FALSE(fitsTextField("A\tB"));
}

}  // namespace
}  // namespace q2::rch
