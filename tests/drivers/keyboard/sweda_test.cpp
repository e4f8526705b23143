// The Sweda drivers through the facade against the register simulator on a pty: the exact
// messages of each operation, how each wait ends, and the results, on the fake clock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/SWEDA.h"
#include "drivers/keyboard/Sweda204.h"
#include "drivers/keyboard/sweda_bench.h"
#include "drivers/keyboard/sweda_protocol.h"

namespace q2::keyboard {
namespace {

using test::SwedaBench;
using Messages = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }


TEST(SwedaLink, EveryWayAWaitEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> answer;  // pieces, one per poll
        std::int32_t result;
        bool clearSent;
        std::int64_t waitedMs;  // at least
    };
    const Case cases[] = {
        {"empty line", {"\r"}, 0, false, 0},
        {"ok", {"OK\r"}, 0, false, 0},
        {"attention", {"A\r"}, 10, false, 0},
        {"date request", {"AEDATA\r"}, kRichiestaData, false, 0},
        {"paper", {"DE2\r"}, 30, true, 0},
        {"sequence", {"DE6\r"}, 20, true, 0},
        {"subtotal wanted", {"DE3\r"}, kSubtotaleRichiesto, true, 0},
        {"other error", {"DE9\r"}, 1, true, 0},
        {"two characters", {"DE61\r"}, 1, true, 0},
        {"end of text", {"\x04\r"}, 0, false, 0},
        {"two lines", {"info\rDE2\r"}, 30, true, 0},
        {"in pieces", {"D", "E", "6\r"}, 20, true, 0},
        {"inner CR, no final CR", {"x\rDE2"}, 2, false, 30'000},
        {"silence", {}, 2, false, 30'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwedaBench b;
        b.sim.on("KRT1", c.answer, 1);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaConferma(), c.result);
        EXPECT_GE(b.t.clock.monotonic - start, c.waitedMs);
        Messages expected{"KRT1"};
        if (c.clearSent) expected.push_back("KRCL");
        EXPECT_EQ(b.sent(), expected);
    }
}

TEST(SwedaLink, TheTimeOutLastsItsSecondsAcrossMidnight) {
    SwedaBench b(2, "EOT_DELAY=5\r\n");
    b.t.clock.setSecondsSinceMidnight(86'399.0);
    b.sim.on("KRT1", std::vector<std::string>{}, 1);
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaConferma(), 2);
    EXPECT_EQ(b.t.clock.monotonic - start, 5'000);
}

TEST(SwedaLink, TheClearOfAnErrorGoesOnceAndItsOwnErrorIsReported) {
    SwedaBench b;
    b.sim.on("KRT1", "DE6\r", 1);
    b.sim.on("KRCL", "DE2\r");
    EXPECT_EQ(b.reg.InviaConferma(), 30);
    EXPECT_EQ(b.sent(), (Messages{"KRT1", "KRCL"}));
}

TEST(SwedaLink, ALateDrawerAnswerIsNotTakenForTheNextReply) {
    SwedaBench b(2, "INTER_MSG_DELAY=50\r\n");
    b.sim.on("KXAC", "OK\r");
    b.sim.on("KRT1", "DE6\r", 1);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 20);
    // And one that comes in only just before the next message.
    b.sim.inject("OK\r");
    b.sim.on("KRT1", "DE2\r", 1);
    EXPECT_EQ(b.reg.InviaConferma(), 30);
}

TEST(SWEDA, SaleLinesAsTheRegisterIsTypedOn) {
    struct Case {
        const char* name;
        float qta;
        double prezzo;
        std::int16_t reparto;
        const char* descrizione;
        double scontoValore;
        float sconto;
        Messages sent;
    };
    const Case cases[] = {
        {"plain", 1, 2.5, 3, "", 0, 0, {"KR250R3"}},
        {"with description", 1, 1.5, 1, " pane ", 0, 0, {"KR150R1pane"}},
        {"half", 0.5f, 1.5, 1, "PANE", 0, 0, {"KR0. ", "KR5* ", "KR150R1PANE"}},
        {"minus one", -1, 1.5, 1, "PANE", 0, 0, {"KR- ", "KR1* ", "KR150R1PANE"}},
        {"percent discount", 1, 1.5, 1, "PANE", 0, 10, {"KR150R1PANE", "KR- ", "KR10% "}},
        {"percent surcharge", 1, 1.5, 1, "PANE", 0, -10, {"KR150R1PANE", "KR10% "}},
        {"amount discount", 1, 1.5, 1, "PANE", 0.5, 0, {"KR150R1PANE", "KR- ", "KR0. ", "KR5GE"}},
        {"both: the percentage", 1, 1.5, 1, "PANE", 0.5, 5, {"KR150R1PANE", "KR- ", "KR5% "}},
        {"cut to the width", 1, 1, 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0, {"KR100R2ABCDEFGHIJKLMNOPQRST"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwedaBench b;
        EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.prezzo), c.reparto, c.descrizione, eur(c.scontoValore), c.sconto), 0);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

TEST(SWEDA, AFailedStepEndsTheLine) {
    SwedaBench b;
    b.sim.on("KR- ", "DE6\r", 1);
    EXPECT_EQ(b.reg.InviaRiga(-2, eur(1), 1, "X", eur(0), 0), 20);
    EXPECT_EQ(b.sent(), (Messages{"KR- ", "KRCL"}));
}

TEST(SWEDA, Payments) {
    struct Case {
        double importo;
        const char* tipo;
        std::int16_t numero;
        const char* sent;
    };
    const Case cases[] = {{0, "C", 0, "KXT1"}, {12.5, "A", 0, "KX1250T2"}, {1, "TR", 3, "KX100T3"},
                          {0, "CM", 0, "KXT8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        SwedaBench b;
        Currency importo = eur(c.importo);
        std::int16_t numero = c.numero;
        EXPECT_EQ(b.reg.InviaTotale(importo, c.tipo, numero), 0);
        EXPECT_EQ(b.sent(), Messages{c.sent});
    }
}

TEST(SWEDA, APaymentThatWantsASubtotalGoesAgainOnce) {
    SwedaBench b;
    b.sim.on("KXT1", "DE3\r");
    Currency importo{};
    std::int16_t numero = 0;
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), kSubtotaleRichiesto);
    EXPECT_EQ(b.sent(), (Messages{"KXT1", "KRCL", "KRST", "KXT1", "KRCL"}));
}

TEST(SWEDA, TheTaxCodeHeldUntilTheFirstPayment) {
    SwedaBench b(2, "FC_MODE=1\r\n");
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "A", eur(0), 0), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    Currency importo{};
    std::int16_t numero = 0;
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), 0);
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), 0);
    EXPECT_EQ(b.sent(), (Messages{"KR100R1A", "KRST", "KXFCRSSMRA80A01H501U", "KXT1", "KXT1"}));
}

TEST(SWEDA, TheTaxCodeAtOnceWithItsKey) {
    SwedaBench b(2, "GE_MODE=1\r\n");
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.sent(), (Messages{"KXCFRSSMRA80A01H501U"}));
}

TEST(SWEDA, SubtotalWithDiscountOrSurcharge) {
    struct Case {
        const char* name;
        const char* section;
        double valore;
        float sconto;
        Messages sent;
    };
    const Case cases[] = {
        {"plain", "", 0, 0, {"KRST"}},
        {"amount", "", 1.5, 0, {"KRST", "KR- ", "KR1. ", "KR5GE"}},
        {"amount and percentage: the amount", "", 2, 10, {"KRST", "KR- ", "KR2GE"}},
        {"percentage", "", 0, 10, {"KRST", "KR- ", "KR10% ", "KXST"}},
        {"surcharge, one subtotal", "DISABLE_DUAL_SBTL=1\r\n", 0, -5, {"KRST", "KR5% "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwedaBench b(2, c.section);
        EXPECT_EQ(b.reg.InviaSubtotale(eur(c.valore), c.sconto), 0);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

TEST(SWEDA, ASubtotalDiscountTheRegisterRefusedFailsTheSubtotal) {
    for (float sconto : {0.0f, 10.0f}) {
        SwedaBench b;
        b.sim.on(sconto != 0 ? "KR10% " : "KR1GE", "DE6\r", 1);
        EXPECT_EQ(b.reg.InviaSubtotale(sconto != 0 ? eur(0) : eur(1), sconto), 20);
        EXPECT_EQ(b.sent().back(), "KRCL");
    }
}

TEST(SWEDA, ClosureWithTheDateRequest) {
    SwedaBench b;
    b.sim.on("K0021T1", "AEDATA\r", 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.sent(), (Messages{"K0021T1", "KX141226ST", "K0021T1"}));
}

TEST(SWEDA, AClosureThatFailedSaysWhy) {
    struct Case {
        const char* name;
        std::vector<std::string> answer;
        std::int32_t result;
    };
    const Case cases[] = {{"silence", {}, 2}, {"error line", {"DE9\r"}, 1}, {"attention", {"A\r"}, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwedaBench b;
        b.sim.on("K0021T1", c.answer, 1);
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), c.result);
    }
}

TEST(SWEDA, TheClosureReadsTheLinesThatFollowWithinTheMessageDelay) {
    SwedaBench b(2, "INTER_MSG_DELAY=100\r\n");
    b.sim.on("K0021T1", std::vector<std::string>{"OK\r", "DE2\r"}, 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 30);
    // Any other wait ends at the first line.
    b.sim.on("KRT1", std::vector<std::string>{"OK\r", "DE2\r"}, 1);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
}

TEST(SWEDA, ReportsTextsDrawerAndOpening) {
    SwedaBench b;
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.reg.InviaTesto("Grazie e arrivederci"), 0);
    EXPECT_EQ(b.reg.InviaTesto(""), 0);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    std::int32_t numero = 0;
    std::string lotteria;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(numero, lotteria), 0);
    EXPECT_EQ(b.sent(), (Messages{"K001T1", "KR0T1", "KXSEGrazie e arrivederci", "KXAC", "KRCL"}));
    EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
    EXPECT_EQ(b.reg.Query("mat"), "mat: ERR NOT_SUPPORTED");
}

TEST(SWEDA, WarnsInRtModeThatItIsNoRtRegister) {
    SwedaBench b(2, "", true);
    EXPECT_STREQ(b.reg.driverCaps().className, "SWEDA");
}

TEST(SWEDA, NoTestChecksDuringTheFirstTenSecondsAndOnceAfter) {
    SwedaBench b;
    b.driver().fNoTest = true;
    b.t.clock.advance(5);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    b.t.clock.advance(10);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), (Messages{"KRCL", "KRCL"}));
}

TEST(SWEDA_MASTER, EveryKeyInPositionXAndErrorLinesWithE) {
    SwedaBench b(24);
    EXPECT_STREQ(b.reg.driverCaps().className, "SWEDA_MASTER");
    EXPECT_EQ(b.reg.InviaRiga(1, Currency::fromDouble(2.5), 3, "pane", Currency{}, 10), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    b.sim.on("KXT1", "DE6\r", 1);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    b.sim.on("KXT1", "E6\r", 1);
    EXPECT_EQ(b.reg.InviaConferma(), 20);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.sent(), (Messages{"KX250R3pane", "KX- ", "KX10% ", "KXT1", "KXT1", "KXT1", "KXCL", "KX0T1", "K001T1"}));
}

TEST(SWEDA_MASTER, TheHeldTaxCodeAlwaysFollowsASubtotalOfItsOwn) {
    SwedaBench b(24, "FC_MODE=1\r\n");
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 0), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    Currency importo{};
    std::int16_t numero = 0;
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), 0);
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), 0);
    EXPECT_EQ(b.sent(), (Messages{"KXST", "KXST", "KXCFRSSMRA80A01H501U", "KXT1", "KXT1"}));
}

TEST(SWEDA_MASTER, SubtotalAmountsAndFreeTextsAsTheSettingsSay) {
    struct Case {
        const char* section;
        Messages subtotal;  // 1.50 off the subtotal
        Messages text;      // PANE FRESCO
    };
    const Case cases[] = {
        {"", {"KXST", "KX- ", "KX150GE"}, {"KXPANE FRESCOAC"}},
        {"MODO_SCONTO=0\r\nFREETEXTMODE=2\r\nSPACE2UNDERCORE=1\r\n", {"KXST", "KX- ", "KX1. ", "KX5GE"},
         {"KXSEPANE_FRESCO"}},
        {"FREETEXTMODE=3\r\n", {"KXST", "KX- ", "KX150GE"}, {"KXPANE FRESCOAC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        SwedaBench b(24, c.section);
        EXPECT_EQ(b.reg.InviaSubtotale(Currency::fromDouble(1.5), 0), 0);
        EXPECT_EQ(b.sent(), c.subtotal);
        b.clear();
        EXPECT_EQ(b.reg.InviaTesto("PANE FRESCO"), 0);
        EXPECT_EQ(b.sent(), c.text);
    }
}

TEST(SWEDA5000, ALinePercentageIsTypedAsItsAmountAndNamedInAText) {
    SwedaBench b(11);
    EXPECT_STREQ(b.reg.driverCaps().className, "SWEDA5000");
    EXPECT_EQ(b.reg.InviaRiga(2, Currency::fromDouble(1.5), 1, "PANE", Currency{}, 10), 0);
    EXPECT_EQ(b.reg.InviaRiga(0.25f, Currency::fromDouble(4), 2, "", Currency{}, 0), 0);
    EXPECT_EQ(b.sent(), (Messages{"KX2* ", "KX150R1 PANE", "KX- ", "KX030GE", "KXSE(sconto 10,0%)", "KX0. ",
                                  "KX25* ", "KX400R2"}));
}

TEST(SWEDA5000, SubtotalPercentagesAreWholeAndFollowedByASecondSubtotal) {
    SwedaBench b(11);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, -2.5f), 0);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency::fromDouble(1.5), 0), 0);
    EXPECT_EQ(b.sent(), (Messages{"KXST", "KX3% ", "KXST", "KXST", "KX- ", "KX150GE"}));
}

TEST(SWEDA5000, ASubtotalDiscountTheRegisterRefusedFailsTheSubtotal) {
    SwedaBench b(11);
    b.sim.on("KX150GE", "DE6\r", 1);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency::fromDouble(1.5), 0), 20);
}

TEST(SWEDA5000, TheTaxCodeWaitsForThePaymentAndEndsWithTheReceipt) {
    SwedaBench b(11, "FC_MODE=99999\r\n");  // beyond 16 bits: ignored
    EXPECT_EQ(b.reg.InviaCodiceFiscale("AAA"), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("BBB"), 0);
    Currency importo{};
    std::int16_t numero = 0;
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("CCC"), 0);
    std::int32_t n = 0;
    std::string lotteria;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(n, lotteria), 0);
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), 0);
    EXPECT_EQ(b.sent(), (Messages{"KXFCBBB", "KXT1", "KRCL", "KXT1"}));
}

TEST(SWEDA5000, ClosureReportsAndTheFixedTimeOut) {
    SwedaBench b(11, "EOT_DELAY=5\r\n");
    b.sim.on("KZ021T1", "AEDATA\r", 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    EXPECT_EQ(b.sent(), (Messages{"KZ021T1", "KX141226ST", "KZ021T1", "KX01T1", "KX0T1"}));
    b.sim.on("KX0T1", std::vector<std::string>{}, 1);
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 2);
    EXPECT_EQ(b.t.clock.monotonic - start, 30'000);
}

TEST(Sweda204, TheKeyLockTurnsBeforeReceiptsReportsAndTheClosure) {
    SwedaBench b(21);
    EXPECT_STREQ(b.reg.driverCaps().className, "Sweda204");
    std::int32_t n = 0;
    std::string lotteria;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(n, lotteria), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.reg.InviaRiga(2.5f, Currency::fromDouble(2.5), 3, "PANE", Currency{}, 0), 0);
    EXPECT_EQ(b.sent(), (Messages{"KX80ST", "KXT1", "KX83ST", "KZ1T1", "KZT1", "KX80ST", "KX0T1", "KX2. ", "KX5* ",
                                  "KX250R3PANE"}));
}

TEST(Sweda204, ClosureWithTheDateRequestOnItsSecondAnswer) {
    SwedaBench b(21);
    b.sim.on("KZ0T1", std::vector<std::string>{"OK\r", "AEDATA\r"}, 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.sent(), (Messages{"KX83ST", "KZ0T1", "KZ141226ST", "KZ0T1", "KX80ST"}));
    EXPECT_EQ(dynamic_cast<Sweda204&>(b.driver()).modoCorrente(), 'X');
}

TEST(Sweda204, AClosureLeftWaitingForTheDateStaysInPositionZ) {
    SwedaBench b(21);
    b.sim.on("KZ0T1", "AEDATA\r", 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), kRichiestaData);
    EXPECT_EQ(b.sent(), (Messages{"KX83ST", "KZ0T1"}));
    EXPECT_EQ(dynamic_cast<Sweda204&>(b.driver()).modoCorrente(), 'Z');
}

}  // namespace
}  // namespace q2::keyboard
