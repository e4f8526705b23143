// What the RCH drivers send, read back with the register's own grammar: every operation's
// commands decode to exactly the fields it meant - the same command and department, the same
// amounts and quantity, each text inside its own closed field - for generated texts (overlong
// ones included) and for numbers inside and outside each field's range; or nothing at all
// goes out and the operation answers 310.
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fields.h"
#include "drivers/rch/keycode_protocol.h"
#include "drivers/rch/protocol.h"
#include "keycode_bench.h"
#include "platform/cp1252.h"
#include "printf_grammar.h"
#include "rch_bench.h"

namespace q2 {
namespace {

using test::eur;
using test::KeycodeBench;
using test::PrintfCommand;
using test::RchBench;
using test::readPrintf;

// On the wire this day reads 070524: day, month and the last two digits of the year.
const DateTime kData{2024, 5, 7, 0, 0, 0};
constexpr std::int16_t kLarghezza = 2000;  // wider than any frame

// Texts of every length up to beyond the frame, of any bytes, and the delimiters of the
// language at the places a cap would cut.
std::vector<std::string> generatedTexts() {
    // The fixed texts of 991 to 997 bytes lie close together because each command spends a
    // different number of characters around its text, so the cut falls at a different length in
    // each.
    std::vector<std::string> out = {"", "PANE", "A)B", "A(B", "A/B", "/(X)/$1", "\"/?C/(", std::string(990, 'X') + ")",
                                    std::string(2000, 'A'), std::string(997, 'B'), std::string(992, 'C'),
                                    std::string(993, 'D')};
    // The seed is fixed, so a failing text comes back on the next run with the same standard
    // library. The distributions may draw other values under another library.
    std::mt19937 rng(30);
    for (int n = 0; n < 24; ++n) {
        // The first twenty texts have up to 40 bytes, the last four up to 1500.
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, n < 20 ? 40 : 1500)(rng);
        std::string s;
        // Even rounds draw any byte, NUL included. Odd rounds start at 20h, which leaves out the
        // low control bytes but can still give 7Fh and everything above it.
        for (std::size_t i = 0; i < length; ++i)
            s += static_cast<char>(std::uniform_int_distribution<int>(n % 2 ? 0x20 : 0x00, 0xFF)(rng));
        out.push_back(s);
    }
    return out;
}

// A printed text at cleaning level 0: control bytes and brackets blank, trimmed, cut to the
// text width; then, when the body would overflow the frame, cut to the room it leaves.
std::string printed(const std::string& text, std::size_t room) {
    // The order matters: brackets become blanks before the trim, so "(A)" turns into " A " and
    // then "A". The cut comes last and is not trimmed again, so a text cut just after a blank
    // keeps that blank at its end.
    std::string s = controlBytesBlanked(text);
    for (char& c : s)
        if (c == '(' || c == ')') c = ' ';
    s = trim(s);
    return s.substr(0, std::min<std::size_t>({s.size(), static_cast<std::size_t>(kLarghezza), room}));
}

// An empty string is not a number here. This runs before a conversion such as stoll, which would
// also accept leading blanks or a sign.
bool digitsOnly(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// One model under test. `make` builds a fresh bench for each test, `frame` selects the body size
// its texts must fit, and `onda` leaves out the barcode and the void.
struct Printf {
    const char* name;
    std::function<std::unique_ptr<RchBench>()> make;
    rch::FrameKind frame;
    bool onda;
};

// Both settings are 0 in each model because `printed` foretells the text without any change of
// case or further cleaning. Another value here would need another prediction there.
std::vector<Printf> printfModels() {
    return {
        {"34", [] { return std::make_unique<RchBench>(34, "CLEAN_CHARS_LEVEL=0\r\nTO_UPPER=0\r\n"); },
         rch::FrameKind::Printf, false},
        {"41",
         [] {
             // The mode flag is set on the finished bench, before it is handed over, so every
             // operation of a test already runs with it.
             auto b = std::make_unique<RchBench>(RchBench::Tcp{}, "CLEAN_CHARS_LEVEL=0\r\nTO_UPPER=0\r\n", true);
             b->t.ctx.fModoRT = true;
             return b;
         },
         rch::FrameKind::Printf, false},
        {"22", [] { return std::make_unique<RchBench>(22, "CLEAN_CHARS_LEVEL=0\r\nTO_UPPER=0\r\n"); },
         rch::FrameKind::Onda, true},
    };
}

// Every frame the register received was whole and well formed.
std::vector<std::string> sentWhole(RchBench& b) {
    const std::vector<std::string> bodies = b.sent();
    // The check uses EXPECT and not ASSERT: a fatal assertion returns without a value, which does
    // not compile in a function that gives one back. A malformed frame is thus reported and the
    // bodies are still returned to the caller.
    b.locked([&] {
        for (const auto& frame : b.engine.frames) EXPECT_TRUE(frame.valid) << frame.raw.substr(0, 80);
        return 0;
    });
    return bodies;
}

// One bench serves all the texts of a model, so each step clears what was recorded and then looks
// only at its own commands. What is left open by one step would show up in the next.
TEST(RchRoundTrip, PrintfTextsStayInTheirOwnClosedField) {
    for (const Printf& m : printfModels()) {
        auto bench = m.make();
        RchBench& b = *bench;
        // With the text width at 2000, and no generated text longer than that, only the room in
        // the frame can shorten a text.
        b.t.ctx.MaxTextLen = kLarghezza;
        // The room is for the whole body. Each check below takes away the characters its own
        // command needs around the text.
        const std::size_t room = rch::maxBody(m.frame);
        for (const std::string& text : generatedTexts()) {
            SCOPED_TRACE(std::string(m.name) + " text of " + std::to_string(text.size()) + " bytes");
            // A sale description: the row, department 3, 2.50, then the subtotal.
            b.clear();
            ASSERT_EQ(b.reg.InviaRiga(1, eur(2.5), 3, text, eur(0), 0), 0);
            // The row is held back until the next operation, which may still add to it, so its
            // body can be read only after the subtotal.
            b.reg.InviaSubtotale(eur(0), 0);
            std::vector<std::string> bodies = sentWhole(b);
            ASSERT_EQ(bodies.size(), 2u);
            PrintfCommand row = readPrintf(bodies[0]);
            EXPECT_TRUE(row.wellFormed) << bodies[0].substr(0, 80);
            EXPECT_EQ(row.command, "=R3");
            // The leading "=" is not part of the count: "R3", "/$250" and "/()" take 10
            // characters, and the description gets the rest of the room.
            const std::string desc = printed(text, room - std::string("R3/$250/()").size());
            // A description that prints as nothing, such as "" or one made only of brackets, drops
            // its field altogether; no empty "/()" is sent.
            const std::vector<char> codes = desc.empty() ? std::vector<char>{'$'} : std::vector<char>{'$', '('};
            EXPECT_EQ(row.codes(), codes);
            EXPECT_EQ(row.field('$'), "250");
            if (!desc.empty()) {
                EXPECT_EQ(row.field('('), desc);
            }
            EXPECT_EQ(bodies[1], "=S");

            // A free text line.
            b.clear();
            // The answer is 0 even for a text with nothing to print, although in that case no
            // command goes out.
            ASSERT_EQ(b.reg.InviaTesto(text), 0);
            bodies = sentWhole(b);
            const std::string line = printed(text, room - std::string("\"/()").size());
            if (line.empty()) {
                EXPECT_TRUE(bodies.empty());
            } else {
                ASSERT_EQ(bodies.size(), 1u);
                const PrintfCommand c = readPrintf(bodies[0]);
                EXPECT_TRUE(c.wellFormed);
                EXPECT_EQ(c.command, "=\"");
                EXPECT_EQ(c.codes(), std::vector<char>{'('});
                EXPECT_EQ(c.field('('), line);
            }

            // A tax code goes whole into its field, or nothing goes and the line answers 310.
            b.clear();
            // Unlike a printed text, a code is neither blanked, trimmed nor cut, since a changed
            // code would be a different code.
            const std::int32_t r = b.reg.InviaCodiceFiscale(text);
            bodies = sentWhole(b);
            // Only the closing bracket ends a field, so "A(B" goes as it stands and "A)B" is
            // refused. The command takes 7 characters besides the code, and a body that exactly
            // fills the room still goes. An empty code counts as fitting and is sent as an empty
            // field.
            const bool fits = !hasControlByte(text) && text.find(')') == std::string::npos &&
                              text.size() + std::string("\"/?C/()").size() <= room;
            if (!fits) {
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_TRUE(bodies.empty());
            } else {
                EXPECT_EQ(r, 0);
                ASSERT_EQ(bodies.size(), 1u);
                const PrintfCommand c = readPrintf(bodies[0]);
                EXPECT_TRUE(c.wellFormed);
                EXPECT_EQ(c.command, "=\"");
                EXPECT_EQ(c.codes(), (std::vector<char>{'?', '('}));
                EXPECT_EQ(c.field('?'), "C");
                EXPECT_EQ(c.field('('), text);
            }

            // This skips the rest of the round for the current text, the void below as well as the
            // barcode.
            if (m.onda) continue;
            // A barcode, printed at the close of the document: whole, or 310 and nothing.
            b.clear();
            // The count allows for a type of two digits, 8 characters in all, though CODE128 goes
            // out as the single digit 8. The longest code accepted is therefore one character
            // shorter than this body alone would need.
            const bool codeFits = !hasControlByte(text) && text.find(')') == std::string::npos &&
                                  text.size() + std::string("\"/$11/()").size() <= room;
            // The answer comes at once, while the barcode's own command goes out only with the
            // closing that follows. After a refusal the closing is the only body.
            EXPECT_EQ(b.reg.InviaBarcodeEx("CODE128", 10, true, text), codeFits ? 0 : codice::ValoriNonValidi);
            b.reg.InviaChiusuraScontrinoNF(0);
            bodies = sentWhole(b);
            ASSERT_EQ(bodies.size(), codeFits ? 2u : 1u);
            if (codeFits) {
                const PrintfCommand c = readPrintf(bodies[0]);
                EXPECT_TRUE(c.wellFormed);
                EXPECT_EQ(c.codes(), (std::vector<char>{'$', '('}));
                EXPECT_EQ(c.field('$'), "8");
                EXPECT_EQ(c.field('('), text);
            }
            EXPECT_EQ(bodies.back(), "=o");

            // Another register's serial number in a void.
            b.clear();
            // The "X" in front keeps the serial number from being empty, so the void carries a
            // text field for every text, including "".
            const std::int32_t v = b.reg.AnnullaDocumento(kData, 12, 5, eur(1), "X" + text, "");
            bodies = sentWhole(b);
            // The extra 1 is the "X"; the rest of the command takes 22 characters.
            const bool serialFits = !hasControlByte(text) && text.find(')') == std::string::npos &&
                                    text.size() + 1 + std::string("k/&070524/!0/[5/]12/()").size() <= room;
            if (!serialFits) {
                EXPECT_EQ(v, codice::ValoriNonValidi);
                EXPECT_TRUE(bodies.empty());
            } else {
                ASSERT_EQ(bodies.size(), 1u);
                const PrintfCommand c = readPrintf(bodies[0]);
                EXPECT_TRUE(c.wellFormed);
                EXPECT_EQ(c.command, "=k");
                // The two numbers change places on the way: 12, passed first, goes into "]", and
                // 5, passed second, goes into "[".
                EXPECT_EQ(c.codes(), (std::vector<char>{'&', '!', '[', ']', '('}));
                EXPECT_EQ(c.field('['), "5");
                EXPECT_EQ(c.field(']'), "12");
                EXPECT_EQ(c.field('('), "X" + text);
            }
        }
    }
}

// The quantity text reads back to the single-precision value the line carried.
bool sameQuantity(const std::string& text, float q) {
    // The characters are checked first because strtod alone would accept "nan", "inf", an exponent
    // or leading blanks, and would ignore whatever follows the number. So "0.5" reads back as
    // 0.5f, while "5e-1" is turned down.
    if (text.empty() || text.find_first_not_of("-.0123456789") != std::string::npos) return false;
    return static_cast<float>(std::strtod(text.c_str(), nullptr)) == q;
}

TEST(RchRoundTrip, PrintfNumbersEnterTheirFieldsOrNothingGoes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // `fits` is the expected outcome for the row as a whole: one value outside its range is enough
    // to stop the line.
    struct Row {
        float qta;
        double prezzo;
        std::int16_t reparto;
        float sconto;
        bool fits;
    };
    // The rows mark both sides of the limits: a quantity of 9999999 goes and 12345678 does not,
    // 0.001 goes and 0.00001 does not. Departments go from 0 to 32767, with no negative ones. A
    // price of 1e9 still fits, as 100000000000 cents.
    const Row rows[] = {
        {1, 2.5, 3, 0, true},          {2, 0.01, 1, 10, true},       {0.5f, 99999.99, 12, -10, true},
        {1234567, 1, 99, 0, true},      {0.001f, 1, 32767, 0, true},  {9999999, 1, 0, 0, true},
        {12345678, 1, 1, 0, false},     {0.00001f, 1, 1, 0, false},   {nan, 1, 1, 0, false},
        {inf, 1, 1, 0, false},          {1, 1, -1, 0, false},         {2, 1, -32768, 0, false},
        {1, 1, 1, nan, false},          {1, 1, 1, 1e30f, false},      {1, 1e9, 1, 0, true},
    };
    for (const Printf& m : printfModels()) {
        auto bench = m.make();
        RchBench& b = *bench;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(m.name) + " qta " + std::to_string(row.qta) + " prezzo " +
                         std::to_string(row.prezzo) + " reparto " + std::to_string(row.reparto) + " sconto " +
                         std::to_string(row.sconto));
            b.clear();
            const std::int32_t r = b.reg.InviaRiga(row.qta, Currency::fromDouble(row.prezzo), row.reparto, "PANE",
                                                   eur(0), row.sconto);
            // The subtotal is asked for after a refused line too. It must then be the only body,
            // which shows that no part of the line, nor its discount, was kept for later.
            b.reg.InviaSubtotale(eur(0), 0);
            std::vector<std::string> bodies = sentWhole(b);
            if (!row.fits) {
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_EQ(bodies, std::vector<std::string>{"=S"});
                continue;
            }
            EXPECT_EQ(r, 0);
            ASSERT_GE(bodies.size(), 2u);
            const PrintfCommand c = readPrintf(bodies[0]);
            EXPECT_TRUE(c.wellFormed);
            EXPECT_EQ(c.command, "=R" + std::to_string(row.reparto));
            // The amount is the unit price in cents, not multiplied by the quantity: 2 at 0.01
            // sends "1".
            EXPECT_EQ(c.field('$'), std::to_string(centsOf(Currency::fromDouble(row.prezzo))));
            // A quantity of 1 is not looked for. For the others a missing field becomes "", which
            // `sameQuantity` rejects, so the test fails there and does not throw.
            if (row.qta != 1) {
                EXPECT_TRUE(sameQuantity(c.field('*').value_or(""), row.qta)) << bodies[0];
            }
            EXPECT_EQ(c.field('('), "PANE");
            // A discount is a command of its own between the row and the subtotal, hence three
            // bodies. The sign is in the command and the value goes without it: 10 gives "=%" with
            // "10.00", -10 gives "=%+" with the same "10.00".
            if (row.sconto != 0) {
                ASSERT_EQ(bodies.size(), 3u);
                const PrintfCommand d = readPrintf(bodies[1]);
                EXPECT_EQ(d.command, row.sconto > 0 ? "=%" : "=%+");
                char expected[32];
                std::snprintf(expected, sizeof expected, "%.2f", std::fabs(static_cast<double>(row.sconto)));
                EXPECT_EQ(d.field('*'), expected);
            }
            EXPECT_EQ(bodies.back(), "=S");
        }

        // Receipt and closure numbers of a void or a return.
        for (const auto& [sco, chiusura] : std::vector<std::pair<std::int16_t, std::int16_t>>{
                 {12, 5}, {0, 0}, {32767, 9999}, {-1, 12}, {12, -34}}) {
            SCOPED_TRACE(std::string(m.name) + " numbers " + std::to_string(sco) + " " + std::to_string(chiusura));
            // Zero is a valid number for both fields; a negative value in either one refuses the
            // whole opening.
            const bool fits = sco >= 0 && chiusura >= 0;
            b.clear();
            const std::int32_t r = b.reg.InviaAperturaPraticaReso(kData, sco, chiusura, "", "");
            std::vector<std::string> bodies = sentWhole(b);
            if (!fits) {
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_TRUE(bodies.empty()) << ::testing::PrintToString(bodies);
                continue;
            }
            ASSERT_FALSE(bodies.empty());
            // The opening is read as the last body, so commands sent ahead of it do not disturb
            // the check.
            const PrintfCommand c = readPrintf(bodies.back());
            EXPECT_TRUE(c.wellFormed);
            EXPECT_EQ(c.command, "=r");
            // The serial number passed is empty, so there is no "(" field after the two numbers.
            EXPECT_EQ(c.codes(), (std::vector<char>{'&', '[', ']'}));
            EXPECT_EQ(c.field('&'), "070524");
            EXPECT_EQ(c.field('['), std::to_string(chiusura));
            EXPECT_EQ(c.field(']'), std::to_string(sco));
            Currency zero{};
            std::int16_t n = 0;
            // Without this the next pair of numbers would arrive with the return still open.
            b.reg.InviaTotale(zero, "C", n);  // ends the return
        }
    }
}

// A tender number of the configuration that is no number of the field sends no payment.
TEST(RchRoundTrip, PrintfTenderNumbers) {
    RchBench b(34, "TOTALIZZATORI=SP:-3\r\n");
    Currency importo = eur(5);
    std::int16_t n = 0;
    // The value is also set directly on the context, so the test does not depend on how the
    // configuration line was read.
    b.t.ctx.tot.TotSP = -3;
    b.clear();
    EXPECT_EQ(b.reg.InviaTotale(importo, "SP", n), codice::ValoriNonValidi);
    // Only payment commands are ruled out; anything else sent before the refusal is allowed.
    for (const std::string& body : b.sent()) EXPECT_NE(body.rfind("=T", 0), 0u) << body;
    b.clear();
    importo = eur(10);
    n = 3;
    // The same bench then takes a good payment, so the refusal has not blocked it. The 10.00 goes
    // as 1000 cents and the 3 in the "&" field.
    EXPECT_EQ(b.reg.InviaTotale(importo, "TR", n), 0);
    const PrintfCommand c = readPrintf(b.sent().back());
    EXPECT_EQ(c.command, "=T5");
    EXPECT_EQ(c.field('$'), "1000");
    EXPECT_EQ(c.field('&'), "3");
}

// ---------------------------------------------------------------------------------------
// Key codes (models 4 and 18)

// The digits and points a key-code text types, from position `from` up to the first key
// that is neither ("1203" "1053" "1205" -> "3.5"); `keys` is how many keys were read.
std::string typedNumber(const std::string& text, std::size_t from, const rch::keycode::KeyTable& k,
                        std::size_t& keys) {
    std::string out;
    keys = 0;
    // Keys are four characters wide, and an incomplete one at the end is not read. The key that
    // stops the loop is not counted, so the caller finds it at `from + 4 * keys`.
    for (std::size_t i = from; i + 4 <= text.size(); i += 4, ++keys) {
        const std::string key = text.substr(i, 4);
        if (key.rfind("120", 0) == 0) out += key[3];
        else if (key == k.punto) out += '.';
        else break;
    }
    return out;
}

TEST(RchRoundTrip, KeycodeSaleRecordsAndQuantities) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float qta;
        double prezzo;
        std::int16_t reparto;
        bool fits;
    };
    // The limits are the widths of the record's fields. 999999.99 is 99999999 cents and fills the
    // 8 digits, while 1000000 would need nine; the department has two digits, so 99 goes and 100
    // does not.
    const Row rows[] = {
        {1, 1.5, 3, true},        {2.5f, 0.01, 1, true},   {3, 999999.99, 99, true}, {0, 1, 0, true},
        {1, 1000000, 1, false},   {1, -1, 1, false},       {1, 1, 100, false},       {1, 1, -1, false},
        {12345678, 1, 1, false},  {0.00001f, 1, 1, false}, {nan, 1, 1, false},
    };
    for (int model : {4, 18}) {
        KeycodeBench b(model);
        const rch::keycode::KeyTable& k = model == 4 ? rch::keycode::kTastiG2000 : rch::keycode::kTastiMizar;
        // Each text with one of the rows, each row with one of the texts.
        const std::vector<std::string> texts = generatedTexts();
        const std::size_t count = std::size(rows);
        // The two lists advance together and the shorter one starts again, so this is not every
        // text with every row. With 36 texts and 11 rows, round 12 pairs the first random text
        // with row 1, the quantity 2.5.
        for (std::size_t i = 0; i < std::max(texts.size(), count); ++i) {
            const std::string& text = texts[i % texts.size()];
            const Row& row = rows[i % count];
            {
                SCOPED_TRACE(std::to_string(model) + " qta " + std::to_string(row.qta) + " prezzo " +
                             std::to_string(row.prezzo) + " reparto " + std::to_string(row.reparto) + " text of " +
                             std::to_string(text.size()));
                b.clear();
                const std::int32_t r =
                    b.reg.InviaRiga(row.qta, Currency::fromDouble(row.prezzo), row.reparto, text, eur(0), 0);
                const std::vector<std::string> commands = b.sent();
                for (const std::string& e : b.sim.engine.events) EXPECT_NE(e.rfind("bad bcc", 0), 0u) << e;
                if (!row.fits) {
                    EXPECT_EQ(r, codice::ValoriNonValidi);
                    EXPECT_TRUE(commands.empty()) << ::testing::PrintToString(commands);
                    continue;
                }
                EXPECT_EQ(r, 0);
                // A quantity of 0 or 1 sends the sale record alone; any other is typed in a
                // separate command before it.
                const bool keyedQuantity = row.qta != 0 && row.qta != 1;
                ASSERT_EQ(commands.size(), keyedQuantity ? 2u : 1u) << ::testing::PrintToString(commands);
                if (keyedQuantity) {
                    std::size_t keys = 0;
                    const std::string& q = commands[0];
                    ASSERT_EQ(q.rfind("100 u", 0), 0u);
                    EXPECT_EQ(std::stof(typedNumber(q, 5, k, keys)), row.qta) << q;
                    // What follows the number must be the after-quantity key and nothing more. If
                    // 2.5 is typed with three keys, that is the text from position 5 + 12 = 17.
                    EXPECT_EQ(q.substr(5 + 4 * keys), k.dopoQuantita) << q;
                }
                // "110 r", 20 characters of description, 8 digits of cents, a blank, 2 of department.
                const std::string& rec = commands.back();
                ASSERT_EQ(rec.size(), 5u + 20u + 8u + 1u + 2u) << rec;
                ASSERT_EQ(rec.rfind("110 r", 0), 0u);
                // The description is always 20 characters wide, cut or filled with blanks, because
                // the fields behind it are found by position alone. Brackets need no blanking
                // here.
                std::string desc = text.substr(0, std::min<std::size_t>(text.size(), 20));
                desc.resize(20, ' ');
                // An accented letter goes as its plain letter; what the 7-bit record cannot carry as a blank.
                for (char& c : desc) {
                    // The plain letter must be taken first: an accented letter lies above 7Fh, and
                    // the next test would turn it into a blank.
                    c = plainLetter(c);
                    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = ' ';
                }
                EXPECT_EQ(rec.substr(5, 20), desc);
                // The digits are checked before the conversion, which would also accept a field
                // filled with blanks. A price of 1.50 must read "00000150".
                EXPECT_TRUE(digitsOnly(rec.substr(25, 8))) << rec;
                EXPECT_EQ(std::stoll(rec.substr(25, 8)), centsOf(Currency::fromDouble(row.prezzo)));
                EXPECT_EQ(rec[33], ' ');
                EXPECT_EQ(std::stoi(rec.substr(34, 2)), row.reparto);
            }
        }
    }
}

// A line's discount percentage is typed as its own value, or the line is refused whole.
TEST(RchRoundTrip, KeycodeDiscounts) {
    for (int model : {4, 18}) {
        KeycodeBench b(model);
        const rch::keycode::KeyTable& k = model == 4 ? rch::keycode::kTastiG2000 : rch::keycode::kTastiMizar;
        for (float sconto : {10.0f, -5.0f, 12.5f, 1e30f, std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(std::to_string(model) + " sconto " + std::to_string(sconto));
            // Of the five values, 10, -5 and 12.5 can be typed; 1e30 and infinity cannot.
            const bool fits = std::isfinite(sconto) && std::fabs(sconto) < 1e7f;
            b.clear();
            // The percentage is given with the subtotal, and both go in a single command: the
            // subtotal key, the keys of the number, then the key that applies it.
            const std::int32_t r = b.reg.InviaSubtotale(eur(0), sconto);
            const std::vector<std::string> commands = b.sent();
            if (!fits) {
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_TRUE(commands.empty());
                continue;
            }
            ASSERT_EQ(commands.size(), 1u);
            const std::string prefix = "100 u" + std::string(k.subtotale);
            ASSERT_EQ(commands[0].rfind(prefix, 0), 0u) << commands[0];
            std::size_t keys = 0;
            // The number is typed without its sign, which only the closing key tells: -5 is typed
            // as 5 and ends with the surcharge key, 12.5 ends with the discount key.
            EXPECT_EQ(std::stof(typedNumber(commands[0], prefix.size(), k, keys)), std::fabs(sconto));
            EXPECT_EQ(commands[0].substr(prefix.size() + 4 * keys),
                      sconto > 0 ? k.scontoPercentuale : k.maggiorazionePercentuale);
        }
    }
}

}  // namespace
}  // namespace q2
