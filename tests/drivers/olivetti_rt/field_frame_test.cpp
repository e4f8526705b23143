// The Olivetti field frame byte for byte: request bodies and both frames, the reply cut and
// split, the status table and the number forms.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_rt/field_frame.h"
#include "core/fields.h"

namespace q2::olivetti {
namespace {

// Takes the expected bytes as numbers, so a control byte sits in a comparison as its value and no
// hex escape can swallow a digit that follows it.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A body that cannot be built comes back as a text no body can equal, since a body opens with its
// command's length character.
std::string body(std::string_view cmd, int numCampi, std::vector<std::string> dati) {
    return buildBody(cmd, numCampi, dati).value_or("<none>");
}

// Each field goes behind a character worth 0x20 plus its length, so the four characters of 1064
// follow 0x24. The serial frame adds the byte sum as four hex digits before the ETX:
// 36+49+48+54+52 = 239 = 00EF. The TCP frame is the same body between STX and ETX without the sum.
TEST(OlivettiFieldFrame, FramesTheExamplesByteForByte) {
    const std::string b1064 = body("1064", 0, {});
    EXPECT_EQ(b1064, bytes({0x24, 0x31, 0x30, 0x36, 0x34}));
    EXPECT_EQ(bodySum(b1064), 239);
    EXPECT_EQ(serialFrame(b1064), bytes({0x02, 0x24, 0x31, 0x30, 0x36, 0x34, 0x30, 0x30, 0x45, 0x46, 0x03}));
    EXPECT_EQ(tcpFrame(b1064), bytes({0x02, 0x24, 0x31, 0x30, 0x36, 0x34, 0x03}));

    const std::string b5300 = body("5300", 1, {"1"});
    // 236 for the command field, then 0x21 and 0x31 for the one-character field: 318, which is
    // 013E in the frame.
    EXPECT_EQ(bodySum(b5300), 318);
    EXPECT_EQ(serialFrame(b5300),
              bytes({0x02, 0x24, 0x35, 0x33, 0x30, 0x30, 0x21, 0x31, 0x30, 0x31, 0x33, 0x45, 0x03}));
    EXPECT_EQ(tcpFrame(b5300), bytes({0x02, 0x24, 0x35, 0x33, 0x30, 0x30, 0x21, 0x31, 0x03}));
}

// The first NumCampi fields go even when empty, as a lone 0x20. After them fields keep going until
// the first empty one, which ends the body.
TEST(OlivettiFieldFrame, NumCampiDecidesWhichFieldsGo) {
    struct Case {
        const char* name;
        int numCampi;
        std::vector<std::string> dati;
        std::string data;  // after the command field
    };
    // With a count of 3, {A, empty, empty, empty, B} sends A and two blanks; the empty fourth
    // field stops the body, so B is lost. With a count of 1, {empty, X} sends both: the first by
    // the count, X because it is not empty.
    const Case cases[] = {
        {"1062 five fields", 5, {"4", "1", "", "12", "5"}, bytes({0x21, 0x34, 0x21, 0x31, 0x20, 0x22, 0x31, 0x32, 0x21, 0x35})},
        {"three leading, fifth dropped", 3, {"A", "", "", "", "B"}, bytes({0x21, 0x41, 0x20, 0x20})},
        {"none when the first is empty", 0, {"", "X"}, ""},
        {"empty first still sent", 1, {"", "X"}, bytes({0x20, 0x21, 0x58})},
        {"non-empty beyond NumCampi", 0, {"A", "BC"}, bytes({0x21, 0x41, 0x22, 0x42, 0x43})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body("1062", c.numCampi, c.dati), bytes({0x24, 0x31, 0x30, 0x36, 0x32}) + c.data);
    }
}

TEST(OlivettiFieldFrame, FieldAndSumLimits) {
    const std::string longest(223, 'A');
    const std::string b = body("112", 1, {longest});
    ASSERT_NE(b, "<none>");
    // 0x20 + 223 = 0xFF is the largest length one byte can hold, so a field of 224 has no length
    // character. Index 4 is that character, behind the four bytes of the command field.
    EXPECT_EQ(static_cast<unsigned char>(b[4]), 0xFF);
    EXPECT_FALSE(buildBody("112", 1, std::vector<std::string>{std::string(224, 'A')}));
    EXPECT_FALSE(buildBody("112", 14, std::vector<std::string>(14, "A")));

    // A body summing exactly 32767 frames with 7FFF; one more does not frame on the serial line.
    std::string exact(32767 / 127, '\x7F');
    // 32767 / 127 is 258 with 1 left over, so the body is 258 bytes of 0x7F and one 0x01.
    exact += static_cast<char>(32767 % 127);
    ASSERT_EQ(bodySum(exact), 32767);
    EXPECT_EQ(serialFrame(exact)->substr(exact.size() + 1, 4), "7FFF");
    // The sum would be 32768, past a signed 16-bit number. The TCP frame carries no sum, so the
    // same body still goes there, three bytes longer for the added byte, STX and ETX.
    EXPECT_FALSE(serialFrame(exact + "\x01"));
    EXPECT_EQ(tcpFrame(exact + "\x01").size(), exact.size() + 3);
}

// The text ends in what reads as a whole command field, length character and code. A control byte
// let through, such as an ETX, would put a frame mark inside the data just before it.
TEST(OlivettiFieldFrame, NoControlByteOfATextBecomesAField) {
    // Every byte in a text among others, in a field that goes and one left to the end.
    for (int b = 0; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        const bool control = b < 0x20 || b == 0x7F;
        const std::string text = "PANE" + std::string(1, static_cast<char>(b)) + "$1334";
        // Bytes from 0x80 up are text, yet negative where char is signed: the check has to compare
        // them as unsigned or every accented letter would be refused.
        EXPECT_EQ(isControlByte(static_cast<char>(b)), control);
        EXPECT_EQ(field(text).has_value(), !control);
        EXPECT_EQ(fieldFault(text), control ? FieldFault::ControlByte : FieldFault::None);
        // The text is the second field, so with a count of 1 it goes because it is not empty, not
        // because it is counted.
        const std::vector<std::string> dati{"1", text};
        EXPECT_EQ(requestBody("112", 1, dati).fault, control ? FieldFault::ControlByte : FieldFault::None);
        EXPECT_EQ(buildBody("112", kFiveFieldRule, dati).has_value(), !control);
        const SerialRequest r = serialRequest(SumRule::Signed16, "112", 1, dati);
        EXPECT_EQ(r.fault, control ? SerialRequest::Fault::ControlByte : SerialRequest::Fault::None);
        EXPECT_EQ(r.frame.empty(), control);
        // Here the byte is removed and the text gets shorter; printedText puts a blank in its
        // place instead.
        EXPECT_EQ(withoutControlBytes(text), control ? "PANE$1334" : text);
    }
    // Too long and holding a control byte: the control byte is the reason given.
    EXPECT_EQ(fieldFault(std::string(224, 'A')), FieldFault::TooLong);
    EXPECT_EQ(fieldFault(std::string(224, '\x03')), FieldFault::ControlByte);
    // A field that does not go is never looked at.
    EXPECT_EQ(requestBody("112", 0, std::vector<std::string>{"", "\x03"}).fault, FieldFault::None);
}

// The first byte alone decides: an ACK with the STX of the reply right behind it is still an Ack,
// and the rest has to be classified again once the ACK is taken off.
TEST(OlivettiFieldFrame, ClassifiesTheHead) {
    EXPECT_EQ(classifyHead(""), Head::Empty);
    EXPECT_EQ(classifyHead("\x06\x02"), Head::Ack);
    EXPECT_EQ(classifyHead("\x15"), Head::Nak);
    EXPECT_EQ(classifyHead("\x02"), Head::Stx);
    EXPECT_EQ(classifyHead("\x11"), Head::Xon);
    EXPECT_EQ(classifyHead("\x13"), Head::Xoff);
    EXPECT_EQ(classifyHead("A"), Head::Other);
}

// Returns how many bytes to drop before the head can be classified; without any mark that is the
// whole input.
TEST(OlivettiFieldFrame, NoiseIsWhatComesBeforeTheFirstMark) {
    EXPECT_EQ(noiseAtHead(""), 0u);
    // The length is given because the text holds a NUL, which would otherwise end it after one
    // byte.
    EXPECT_EQ(noiseAtHead(std::string("\xFF\x00\x06\x02", 4)), 2u);
    EXPECT_EQ(noiseAtHead("A\x13"), 1u);
    EXPECT_EQ(noiseAtHead("\x02$1033"), 0u);
    // An ETX without its STX is no mark of its own.
    EXPECT_EQ(noiseAtHead("\x03zz"), 3u);
}

// The flag says whether four sum characters stand before the ETX. They are cut off without being
// compared: 0123 is not the sum of this reply, which is 402, or 0192.
TEST(OlivettiFieldFrame, CutsTheReplyAtItsFirstEtx) {
    const std::string reply = bytes({0x24, 0x31, 0x30, 0x36, 0x34, 0x21, 0x30, 0x21, 0x31});
    EXPECT_EQ(replyBody("\x02" + reply + "0123\x03", true), reply);
    EXPECT_EQ(replyBody("\x02" + reply + "\x03", false), reply);
    // Bytes after the ETX never shift the fields.
    EXPECT_EQ(replyBody("\x02" + reply + "0123\x03junk\x03", true), reply);
    EXPECT_EQ(replyBody("\x02" + reply + "\x03\x06", false), reply);
    EXPECT_FALSE(replyBody("\x02\x03", false));
    // Nothing is left once the four sum characters are taken away, which counts as no body, like
    // an STX followed at once by its ETX. The literal is split so that the digits do not join the
    // hex escape.
    EXPECT_FALSE(replyBody("\x02" "0123\x03", true));
    EXPECT_FALSE(replyBody("\x02" + reply, false));
    EXPECT_FALSE(replyBody("A" + reply + "\x03", false));
}

// The first field is the command the register echoes, the next ones its answer. A field the reply
// does not hold reads as empty, so a missing status and an empty one look alike to the caller.
TEST(OlivettiFieldFrame, SplitsEchoAndFourFields) {
    const auto r = splitReply(bytes({0x24, 0x31, 0x30, 0x36, 0x34, 0x21, 0x30, 0x21, 0x31}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->echo, "1064");
    EXPECT_EQ(r->campo[0], "0");
    EXPECT_EQ(r->campo[1], "1");
    EXPECT_EQ(r->campo[2], "");

    const auto echoOnly = splitReply("$1033");
    ASSERT_TRUE(echoOnly);
    EXPECT_EQ(echoOnly->campo[0], "");

    // Fields beyond the fourth are ignored and do not move the ones before them.
    const auto six = splitReply("$1302!0!a!b!c!d!e");
    ASSERT_TRUE(six);
    EXPECT_EQ(six->campo[3], "c");

    // The % is 0x25 and announces five characters, but two are left.
    const auto cut = splitReply("$1302!0%ab");  // a field running past the end is cut there
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->campo[1], "ab");

    EXPECT_FALSE(splitReply(""));
    // A length character below 0x20 would mean a negative length, so the whole reply is refused
    // rather than cut.
    EXPECT_FALSE(splitReply("$1302\x10" "0"));
}

// Runs the status field and its detail field through the verdict the driver acts on: the command's
// result, the notices to trace or show, and what to do with the connection.
TEST(OlivettiFieldFrame, JudgesTheStatusTable) {
    struct Case {
        const char* campo1;
        const char* campo4;
        bool silent;
        // False is the GES register's rule (model 16), where 41 is an error like any unknown
        // status.
        bool accepts41;
        std::int32_t result;
        std::string trace;
        // Counts the notices with a box text, over the whole verdict; trace and resultLine are
        // checked on the first notice only.
        int boxes;
        bool resultLine;
        // On the TCP link the next command then starts a new connection.
        bool drop;
        // Set for paper end on reports with an operator present, who acknowledges it; silent, the
        // command fails with 30 and 1099 is not sent.
        bool send1099;
    };
    // Paper and cover conditions give 0 and a box when someone can answer, and fail at once when
    // silent: 30 for paper, 1 for the cover. Status 10 is a warning and passes without a box. An
    // open cover told by status 8 drops the connection when silent, while status 6 keeps it.
    // Status 8 needs a detail it knows: 0000 or 00 names none and ends as a generic error.
    const Case cases[] = {
        {"", "", false, true, 0, "Ok", 0, true, false, false},
        {"0", "", false, true, 0, "Ok", 0, true, false, false},
        {"41", "", false, true, 0, "Ok", 0, true, false, false},
        {"41", "", false, false, 1, "Errore generico: codice 41", 0, false, true, false},
        {"999", "", false, true, 2, "Chiave in assetto locale", 0, true, false, false},
        {"6", "", false, true, 0, "Coperchio aperto", 1, true, false, false},
        {"6", "", true, true, 1, "Coperchio aperto", 0, true, false, false},
        {"7", "", false, true, 0, "Fine carta 1", 1, true, false, false},
        {"7", "", true, true, 30, "Fine carta 1", 0, true, false, false},
        {"10", "", false, true, 0, "Preavviso fine carta", 0, false, false, false},
        {"11", "", false, true, 0, "Fine carta 2", 1, false, false, false},
        {"17", "", true, true, 30, "Fine carta 2", 0, false, false, false},
        {"998", "", false, true, 0, "Fine carta su stampe gestionali", 1, false, false, true},
        {"998", "", true, true, 30, "Fine carta su stampe gestionali", 0, false, false, false},
        {"3", "", false, true, 1, "Errore generico: codice 3", 0, false, true, false},
        {"8", "0000", false, true, 1, "Errore generico: codice 8", 0, false, true, false},
        {"8", "00", false, true, 1, "Errore generico: codice 8", 0, false, true, false},
        {"8", "000100", false, true, 0, "Cover open", 1, true, false, false},
        {"8", "000100", true, true, 1, "Cover open", 0, true, true, false},
        {"8", "000002", true, true, 30, "Fine carta 1", 0, true, false, false},
        {"8", "000020", false, true, 0, "Fine carta 2", 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.campo1) + "/" + c.campo4 + (c.silent ? " silent" : ""));
        const Verdict v = judgeStatus(c.campo1, c.campo4, c.silent, c.accepts41);
        EXPECT_EQ(v.result, c.result);
        // Stops the test here, since the checks below read the first notice.
        ASSERT_FALSE(v.notices.empty());
        EXPECT_EQ(v.notices[0].trace, c.trace);
        int boxes = 0;
        for (const Notice& n : v.notices) boxes += n.box.empty() ? 0 : 1;
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(v.notices[0].resultLine, c.resultLine);
        EXPECT_EQ(v.dropConnection, c.drop);
        EXPECT_EQ(v.send1099, c.send1099);
    }
    // Several details of status "8" each show their box.
    const Verdict both = judgeStatus("8", "000122", false, true);
    EXPECT_EQ(both.result, 0);
    ASSERT_EQ(both.notices.size(), 3u);
    // In 000122 the fourth digit is the cover and the last two are the paper ends; the cover's
    // notice comes last although its digit comes first.
    EXPECT_EQ(both.notices[2].box,
              "Controllare il coperchio dell'alloggiamento carta sul registratore di cassa e premere OK per proseguire");
    const Verdict key = judgeStatus("999", "", false, true);
    EXPECT_EQ(key.notices[0].messaggio, "Chiave in assetto locale: commutare la chiave su ECR");
    // The notice carries 1 while the verdict's result for the same status is 2: they are separate
    // numbers.
    EXPECT_EQ(key.notices[0].risultato, 1);
}

// Prices have two decimals, a point and a leading zero, and the display form a comma. The plain
// form drops trailing zeros and the zero before the point, so 0.25 is .25.
TEST(OlivettiFieldFrame, NumberForms) {
    EXPECT_EQ(priceForm(Currency::fromDouble(12.5)), "12.50");
    EXPECT_EQ(priceForm(Currency::fromDouble(0.5)), "0.50");
    EXPECT_EQ(priceForm(Currency::fromDouble(1.2345)), "1.23");
    // 0.125 is exact in binary, so this is a true half and it rounds up; rounding to even would
    // give 0.12.
    EXPECT_EQ(priceForm(Currency::fromDouble(0.125)), "0.13");
    EXPECT_EQ(priceForm(Currency::fromDouble(-3)), "-3.00");
    EXPECT_EQ(displayForm(Currency::fromDouble(12.5)), "12,50");
    EXPECT_EQ(plainForm(2.0f), "2");
    EXPECT_EQ(plainForm(1.5f), "1.5");
    EXPECT_EQ(plainForm(0.25f), ".25");
    EXPECT_EQ(plainForm(-0.5f), "-.5");
    // The float nearest 33.33 is slightly more than that; the form must not print its extra
    // digits.
    EXPECT_EQ(plainForm(33.33f), "33.33");
    EXPECT_EQ(plainForm(Currency::fromDouble(2.5)), "2.5");
    EXPECT_EQ(plainForm(Currency::fromDouble(5)), "5");
    EXPECT_EQ(fourDigits(45), "0045");
    // Four is a minimum width: a larger number is neither cut nor refused here, so a fixed-width
    // field needs its own range check.
    EXPECT_EQ(fourDigits(10000), "10000");
}

// A receipt's number reaches a data field only in the digits its field holds.
TEST(OlivettiFieldFrame, ReceiptNumbersFitTheirFieldsOrGiveNothing) {
    using Text = std::optional<std::string>;
    const Text none;
    EXPECT_EQ(documentReference(12, 345), Text("00120345"));
    EXPECT_EQ(documentReference(0, 0), Text("00000000"));
    EXPECT_EQ(documentReference(9999, 9999), Text("99999999"));
    // Padded as they are, these would make nine digits, 100120034, and the boundary between the
    // two numbers would be lost.
    EXPECT_EQ(documentReference(10012, 34), none);
    EXPECT_EQ(documentReference(12, 10000), none);
    EXPECT_EQ(documentReference(12, -1), none);
    EXPECT_EQ(documentReference(-34, 12), none);

    EXPECT_EQ(dateField(DateTime{2024, 3, 5, 14, 2, 0}), Text("05032024"));
    // A default date is day zero of the OLE calendar, 30 December 1899, and is formatted like any
    // other date.
    EXPECT_EQ(dateField(DateTime{}), Text("30121899"));
    EXPECT_EQ(dateField(DateTime{12024, 3, 5}), none);
    EXPECT_EQ(dateField(DateTime{2024, 3, -5}), none);
    EXPECT_EQ(dateField(DateTime{2024, 103, 5}), none);

    // Gives the plain form while the value can be written in ordinary digits, here from .0001 to
    // 9999999. 1e7, 1e-5, infinity and NaN give nothing, so no exponent or word reaches a field.
    EXPECT_EQ(plainNumber(2.0f), Text("2"));
    EXPECT_EQ(plainNumber(0.25f), Text(".25"));
    EXPECT_EQ(plainNumber(9999999.0f), Text("9999999"));
    EXPECT_EQ(plainNumber(0.0001f), Text(".0001"));
    EXPECT_EQ(plainNumber(1e7f), none);
    EXPECT_EQ(plainNumber(1e-5f), none);
    EXPECT_EQ(plainNumber(std::numeric_limits<float>::infinity()), none);
    EXPECT_EQ(plainNumber(std::nanf("")), none);

    EXPECT_EQ(departmentField(1), Text("1"));
    EXPECT_EQ(departmentField(12), Text("12"));
    // Departments count from 1, so zero is refused together with the negatives.
    EXPECT_EQ(departmentField(0), none);
    EXPECT_EQ(departmentField(-3), none);

    // The second argument is the largest value allowed, itself included; the smallest is 0.
    EXPECT_EQ(wholeNumber(0, 9), Text("0"));
    EXPECT_EQ(wholeNumber(9, 9), Text("9"));
    EXPECT_EQ(wholeNumber(10, 9), none);
    EXPECT_EQ(wholeNumber(-1, 99), none);

    // Each control byte becomes one blank, so the text keeps its length: the tab separates the
    // words and the last two bytes leave two blanks.
    EXPECT_EQ(printedText(std::string("PANE\tNERO\x03\x7F")), "PANE NERO  ");
}

}  // namespace
}  // namespace q2::olivetti
