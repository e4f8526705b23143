// The reader of the web service's JSON replies: members, nesting, lookups and the exact
// failure texts with their positions.
#include <gtest/gtest.h>

#include "drivers/ditron_command/json/JSONDecode.h"

namespace q2 {
namespace {

// The two results "<missing>" and "" must stay distinct: a member that holds an object is found,
// but its own Valore is empty.
std::string valueAt(const JSONDecode& j, const std::string& path) {
    const JSONRecord* r = nullptr;
    if (!j.GetVal(path, r)) return "<missing>";
    return r->Valore;
}

TEST(JsonReader, EmptyObjectsMarkTheRootNull) {
    // Each text is copied into a variable because Load trims its argument in place and so needs a
    // string it can change.
    for (std::string text : {std::string("{}"), std::string("{ }"), std::string("{\"a\":1,}")}) {
        JSONDecode j;
        j.Load(text);
        EXPECT_TRUE(j.root().ValoreNullo) << text;
    }
    // The null mark set by a trailing comma does not discard the members read before it.
    JSONDecode j;
    std::string one = "{\"a\":1,}";
    j.Load(one);
    EXPECT_EQ(valueAt(j, "a"), "1");
}

TEST(JsonReader, ReadsAReplyWithBlanksAndLineBreaksAndIgnoresKeyCase) {
    std::string text = "  {\r\n\t\"code\" :\t0 ,\n \"msg\" : \"OK\"\r\n}  ";
    JSONDecode j;
    j.Load(text);
    EXPECT_EQ(text.front(), '{');  // trimmed in place
    EXPECT_EQ(valueAt(j, "code"), "0");
    EXPECT_EQ(valueAt(j, "CODE"), "0");
    EXPECT_EQ(valueAt(j, "msg"), "OK");
    EXPECT_EQ(valueAt(j, "nothing"), "<missing>");
    const JSONRecord* root = nullptr;
    // The empty path finds the root itself, whose ValObj holds the two members.
    ASSERT_TRUE(j.GetVal("", root));
    EXPECT_EQ(root->ValObj().size(), 2u);
}

TEST(JsonReader, KeepsBareValuesAsTheirText) {
    // Bare values are not converted: the minus sign, true, null and even a whole array come back
    // as written, less the blank after "-1". In the last case the backslash and the b stay two
    // characters instead of becoming a backspace.
    struct Case { std::string text, key, value; } cases[] = {
        {"{\"r\":-1 }", "r", "-1"},         {"{\"r\":-1}", "r", "-1"},
        {"{\"t\":true}", "t", "true"},      {"{\"f\":false,\"n\":null}", "f", "false"},
        {"{\"f\":false,\"n\":null}", "n", "null"}, {"{\"a\":[1]}", "a", "[1]"},
        {"{\"s\":\"a\\b\"}", "s", "a\\b"},
    };
    for (auto& c : cases) {
        JSONDecode j;
        j.Load(c.text);
        EXPECT_EQ(valueAt(j, c.key), c.value) << c.text;
    }
}

// Each dot in the path goes down one object, and the key case is ignored at every level.
TEST(JsonReader, FindsNestedMembersByDottedPath) {
    std::string text = "{\"outer\":{\"inner\":\"x\",\"deep\":{\"k\":7}},\"after\":2}";
    JSONDecode j;
    j.Load(text);
    EXPECT_EQ(valueAt(j, "outer.inner"), "x");
    EXPECT_EQ(valueAt(j, "Outer.Deep.K"), "7");
    EXPECT_EQ(valueAt(j, "after"), "2");
    EXPECT_EQ(valueAt(j, "outer"), "");
    EXPECT_EQ(valueAt(j, "outer.missing"), "<missing>");
}

// Running out of text is no failure. The quoted "x" was complete and is kept, while 12 has no
// comma, blank or brace after it to end it, so b is never stored.
TEST(JsonReader, ATextThatRunsOutKeepsWhatWasStored) {
    std::string text = "{\"a\":\"x\",\"b\":12";
    JSONDecode j;
    j.Load(text);
    EXPECT_EQ(valueAt(j, "a"), "x");
    EXPECT_EQ(valueAt(j, "b"), "<missing>");
}

// Positions count from 1. In the third case the backslash is character 8 and does not escape the
// quote at 9, which closes the value, so the y at 10 is the one reported.
TEST(JsonReader, FailuresCarryTheirTextAndPosition) {
    struct Case { std::string text, message; } cases[] = {
        {"", "Errore oggetto JSON: non inizia per '{'"},
        {"[1]", "Errore oggetto JSON: non inizia per '{'"},
        {"{\"s\":\"x\\\"y\"}", "JSON Malformato: carattere 'y' fuori sequenza alla posizione  10"},
        {"{\"a.b\":1}", "JSON Malformato: carattere '.' fuori sequenza alla posizione  4"},
        {"{\"a\tb\":1}", "JSON Malformato: carattere di controllo (NL, CR o TAB) fuori sequenza alla posizione  4"},
        {"{{", "JSON Malformato: '{' fuori sequenza alla posizione  2"},
        {"{\\", "JSON Malformato: escape fuori sequenza alla posizione  2"},
        {"{:", "JSON Malformato: ':' fuori sequenza alla posizione  2"},
        {"{x", "JSON Malformato: carattere 'x' fuori sequenza alla posizione  2"},
        {"{\"a}", "JSON Malformato: '}' fuori sequenza alla posizione  4"},
        {"{\"a\" x", "JSON Malformato: carattere 'x' fuori sequenza alla posizione  6"},
        {"{\"a\":}", "JSON Malformato: '}' fuori sequenza alla posizione  6"},
        {"{\"a\":,", "JSON Malformato: carattere ',' fuori sequenza alla posizione  6"},
        {"{\"a\":1;", "JSON Malformato: carattere ';' fuori sequenza alla posizione  7"},
        {"{\"a\":1 2", "JSON Malformato: carattere '2' fuori sequenza alla posizione  8"},
    };
    // The cases are taken by plain reference, not const, because Load may change the text.
    for (auto& c : cases) {
        JSONDecode j;
        try {
            j.Load(c.text);
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const JSONError& e) {
            EXPECT_EQ(e.number(), -999);
            EXPECT_EQ(e.description(), c.message) << c.text;
        }
    }
}

// Keys are compared without case when they are stored too, so CODE collides with code. The members
// stored before the failure can still be read.
TEST(JsonReader, AKeyGivenTwiceInAnotherCaseFailsAndKeepsTheFirst) {
    std::string text = "{\"code\":1,\"CODE\":2}";
    JSONDecode j;
    EXPECT_THROW(j.Load(text), RunError);
    EXPECT_EQ(valueAt(j, "code"), "1");
}

// The text is 40008 characters long. Even its first member is absent afterwards, so the length is
// tested before anything is stored.
TEST(JsonReader, ATooLongTextFailsBeforeParsing) {
    std::string text = "{\"a\":\"" + std::string(40000, 'x') + "\"}";
    JSONDecode j;
    EXPECT_THROW(j.Load(text), RunError);
    EXPECT_EQ(valueAt(j, "a"), "<missing>");
}

// Load does not clear ValoreNullo, so the mark tells about the last text only when the JSONDecode
// is a fresh one.
TEST(JsonReader, ANewLoadReplacesTheMembersButKeepsTheNullMark) {
    JSONDecode j;
    std::string first = "{}";
    j.Load(first);
    std::string second = "{\"b\":1}";
    j.Load(second);
    EXPECT_TRUE(j.root().ValoreNullo);
    EXPECT_EQ(valueAt(j, "b"), "1");
}

}  // namespace
}  // namespace q2
