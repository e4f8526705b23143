// The Sweda key messages and answer lines, byte for byte, with no port.
#include "drivers/keyboard/sweda_protocol.h"

#include <gtest/gtest.h>

namespace q2::keyboard {
namespace {

TEST(SwedaProtocol, AnswerLinesDecideByTheFirstLineThatMeansSomething) {
    struct Case {
        const char* answer;
        // The same bytes can mean different things by model: "DE61" gives 1 under kTraitsSWEDA but
        // 20 under kTraitsSWEDA5000, and "DE6" gives 20 under kTraitsSWEDA but 0 under
        // kTraitsSWEDA_MASTER, which takes "E6" instead.
        const SwedaTraits* traits;
        std::int32_t result;
    };
    // An unknown line is passed over, so "other" then "DE2" gives 30, while a line holding \x04
    // ends the search with 0 even though "DE2" follows. A line counts only once its CR is there:
    // "DE2" alone gives 0.
    const Case cases[] = {
        {"\r", &kTraitsSWEDA, 0},
        {"OK\r", &kTraitsSWEDA, 0},
        {"A\r", &kTraitsSWEDA, 10},
        {"AEDATA\r", &kTraitsSWEDA, kRichiestaData},
        {"Aedata\r", &kTraitsSWEDA, kRichiestaData},
        {"DE6\r", &kTraitsSWEDA, 20},
        {"DE3\r", &kTraitsSWEDA, kSubtotaleRichiesto},
        {"DE2\r", &kTraitsSWEDA, 30},
        {"DE9\r", &kTraitsSWEDA, 1},
        {"DE61\r", &kTraitsSWEDA, 1},
        {"DE61\r", &kTraitsSWEDA5000, 20},
        {"E6\r", &kTraitsSWEDA_MASTER, 20},
        {"DE6\r", &kTraitsSWEDA_MASTER, 0},
        {"\x04\rDE2\r", &kTraitsSWEDA, 0},
        {"other\rDE2\r", &kTraitsSWEDA, 30},
        {"DE2\rA\r", &kTraitsSWEDA, 30},
        {"DE2", &kTraitsSWEDA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The traits matter only while the text is read; the step from the parsed answer to the
        // result code is the same for each model.
        EXPECT_EQ(risultatoRisposta(leggiRisposta(c.answer, *c.traits)), c.result);
    }
}

TEST(SwedaProtocol, NumbersAndAmountsAsTheKeysTakeThem) {
    EXPECT_EQ(formattaImporto(Currency::fromDouble(12.5)), "1250");
    // At least three digits go out, so five cents is padded to "005" and zero to "000".
    EXPECT_EQ(formattaImporto(Currency::fromDouble(0.05)), "005");
    EXPECT_EQ(formattaImporto(Currency{}), "000");
    EXPECT_EQ(testoNumero(0.5f), "0.5");
    // The sign is dropped.
    EXPECT_EQ(testoNumero(-2.0f), "2");
    // The decimal point splits a number over two messages, and only the last carries the suffix.
    EXPECT_EQ(messaggiNumero('R', "1.5", "* ", 3), (std::vector<std::string>{"KR1. \r", "KR5* \r"}));
    EXPECT_EQ(messaggiNumero('R', "2", "* ", 3), (std::vector<std::string>{"KR2* \r"}));
    EXPECT_EQ(messaggiNumero('R', "0", "T1", 0), (std::vector<std::string>{"KR0T1\r"}));
    EXPECT_EQ(messaggiNumero('R', testoNumero(0.25f), "% ", 2), (std::vector<std::string>{"KR0. \r", "KR25% \r"}));
    // Extra decimals are cut, not rounded: 2345 at three places becomes 234. A limit of -1 keeps
    // them all.
    EXPECT_EQ(messaggiNumero('R', testoNumero(1.2345f), "* ", 3), (std::vector<std::string>{"KR1. \r", "KR234* \r"}));
    EXPECT_EQ(messaggiNumero('X', "1.2345", "* ", -1), (std::vector<std::string>{"KX1. \r", "KX2345* \r"}));
}

TEST(SwedaProtocol, PaymentKeys) {
    struct Case {
        const char* tipo;
        std::int16_t numero;
        const char* tasto;
    };
    // The number picks the key for "N" and "TR", while "CM" gives T8 with 0 and 9 alike.
    const Case cases[] = {{"C", 0, "T1"}, {"A", 0, "T2"}, {"R", 0, "T3"}, {"B", 0, "T4"},
                          {"N", 5, "T8"}, {"TR", 3, "T3"}, {"CM", 0, "T8"}, {"CM", 9, "T8"}};
    for (const Case& c : cases) EXPECT_EQ(tastoPagamento(c.tipo, c.numero), c.tasto) << c.tipo;
}

}  // namespace
}  // namespace q2::keyboard
