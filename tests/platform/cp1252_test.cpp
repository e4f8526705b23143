#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace q2 {
namespace {

struct Mapping {
    unsigned char byte;
    const char* utf8;
};

// Letters of Italian texts, the Windows-only block 0x80-0x9F and the five bytes that
// block leaves undefined (they travel as C1 controls).
const Mapping kMappings[] = {
    {0x41, "A"},          {0xE0, "à"},          {0xE8, "è"},          {0xE9, "é"},
    {0xEC, "ì"},          {0xF2, "ò"},          {0xF9, "ù"},          {0xC8, "È"},
    {0xA7, "§"},          {0xA3, "£"},          {0xB0, "°"},          {0xFF, "ÿ"},
    {0x80, "€"},          {0x82, "‚"},          {0x83, "ƒ"},          {0x84, "„"},
    {0x85, "…"},          {0x86, "†"},          {0x87, "‡"},          {0x88, "ˆ"},
    {0x89, "‰"},          {0x8A, "Š"},          {0x8B, "‹"},          {0x8C, "Œ"},
    {0x8E, "Ž"},          {0x91, "‘"},          {0x92, "’"},          {0x93, "“"},
    {0x94, "”"},          {0x95, "•"},          {0x96, "–"},          {0x97, "—"},
    {0x98, "˜"},          {0x99, "™"},          {0x9A, "š"},          {0x9B, "›"},
    {0x9C, "œ"},          {0x9E, "ž"},          {0x9F, "Ÿ"},          {0x81, "\xC2\x81"},
    {0x8D, "\xC2\x8D"},   {0x8F, "\xC2\x8F"},   {0x90, "\xC2\x90"},   {0x9D, "\xC2\x9D"},
};

TEST(Cp1252, MapsEachCharacterBothWays) {
    for (const Mapping& m : kMappings) {
        const std::string byte(1, static_cast<char>(m.byte));
        EXPECT_EQ(cp(m.utf8), byte) << m.utf8;
        EXPECT_EQ(toUtf8(byte), m.utf8) << static_cast<int>(m.byte);
    }
}

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(cp(toUtf8(all)), all);
}

TEST(Cp1252, UnmappableAndMalformedInputBecomesQuestionMarks) {
    EXPECT_EQ(cp("Prezzo 5€ ✓"), "Prezzo 5\x80 ?");
    EXPECT_EQ(cp("\xC2\x80"), "?");           // U+0080 has no place in the code page
    EXPECT_EQ(cp("a\xFF" "b"), "a?b");         // a byte that starts no UTF-8 sequence
    EXPECT_EQ(cp("a\xC3"), "a?");             // a sequence cut short
    EXPECT_EQ(cp("\xE0\x80\xAF"), "???");      // an overlong form
    EXPECT_EQ(cp("\xF0\x9F\x98\x80!"), "?!");  // outside the basic plane
}

TEST(Cp1252, UpperCasesAccentedLetters) {
    const struct { const char* lower; const char* upper; } cases[] = {
        {"abc xyz 09", "ABC XYZ 09"}, {"àèéìòù", "ÀÈÉÌÒÙ"}, {"ÿ", "Ÿ"}, {"š", "Š"},
        {"œ", "Œ"},                  {"ž", "Ž"},          {"ß", "ß"}, {"µ", "µ"},
        {"÷×", "÷×"},                {"þ", "Þ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upper(cp(c.lower)), cp(c.upper)) << c.lower;
        EXPECT_EQ(lower(cp(c.upper)), cp(c.lower)) << c.upper;
    }
    EXPECT_EQ(upperChar(cp("è")[0]), cp("È")[0]);
}

TEST(Cp1252, TrimRemovesSpacesTrimBlanksTabsToo) {
    EXPECT_EQ(trim("  a b  "), "a b");
    EXPECT_EQ(trim("\tx \t"), "\tx \t");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trimBlanks(" \t a\tb \t"), "a\tb");
    EXPECT_EQ(trimBlanks("\t"), "");
}

// A text file in UTF-8 (marked or not) is read as its CP1252 text; one that is not
// well-formed UTF-8 is CP1252 already; a character CP1252 lacks is pointed at.
TEST(Cp1252, ReadsATextFileWrittenInUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        bool ok;
        std::size_t bad;
    } cases[] = {
        {"ASCII", "R,1,2.50,ACQUA,R1", "R,1,2.50,ACQUA,R1", true, 0},
        {"UTF-8", "CAFF\xC3\x88 \xE2\x82\xAC", "CAFF\xC8 \x80", true, 0},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "CAFF\xC3\x88", "CAFF\xC8", true, 0},
        {"the mark alone", "\xEF\xBB\xBFN", "N", true, 0},
        {"CP1252", "CAFF\xC8 \x80", "CAFF\xC8 \x80", true, 0},
        {"CP1252 that looks half like UTF-8", "\xC3\x88\xC8", "\xC3\x88\xC8", true, 0},
        {"a character CP1252 lacks", "A\xC3\x88\nB\xCE\xA9", "A\xC8\nB?", false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::size_t bad = 0;
        EXPECT_EQ(textFromFile(c.bytes, text, bad), c.ok);
        EXPECT_EQ(text, c.text);
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad);
        }
    }
}

}  // namespace
}  // namespace q2
