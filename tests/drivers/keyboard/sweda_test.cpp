// The Sweda drivers through the facade against the register simulator on a pty: the exact
// messages of each operation, how each wait ends, and the results, on the fake clock.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/SWEDA.h"
#include "drivers/keyboard/Sweda204.h"
#include "drivers/keyboard/key_grammar.h"
#include "drivers/keyboard/sweda_bench.h"
#include "drivers/keyboard/sweda_protocol.h"
#include "support/answer_fault.h"
#include "support/control_bytes.h"

namespace q2::keyboard {
namespace {

using test::SwedaBench;
using Messages = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }


// Drives one confirmation (KRT1) per scripted answer and checks three things together: the result
// code, how long the wait lasted, and whether the driver followed up with the clear key KRCL. DE
// lines are the ones that lead to a clear; the attention and date-request answers come back as
// codes of their own with nothing else sent.
TEST(SwedaLink, EveryWayAWaitEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> answer;  // pieces, one per poll
        std::int32_t result;
        // True when the driver must send KRCL after the answer; the test then appends it to the
        // expected messages.
        bool clearSent;
        // A lower bound, checked with EXPECT_GE: 0 puts no demand on an answered wait, and 30'000
        // is the full default time-out. The exact length is checked in the midnight test below.
        std::int64_t waitedMs;  // at least
    };
    // The code after DE must match whole: DE6 gives 20, but DE61 falls to the general error 1.
    // When several lines arrive together, the error wins over the text ahead of it, so
    // "info\rDE2\r" gives 30. An answer split over polls is joined until its CR, so "D", "E",
    // "6\r" reads as DE6.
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
        // A line without its CR is no answer, as no line at all: 2.
        {"inner CR, no final CR", {"x\rDE2"}, 2, false, 30'000},
        {"silence", {}, 2, false, 30'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwedaBench b;
        // The last argument limits the scripted answer to one use; after that the message gets the
        // simulator's ordinary reply. KRCL is not scripted here, so a clear succeeds and the
        // result stays that of the first error.
        b.sim.on("KRT1", c.answer, 1);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaConferma(), c.result);
        EXPECT_GE(b.t.clock.monotonic - start, c.waitedMs);
        Messages expected{"KRT1"};
        if (c.clearSent) expected.push_back("KRCL");
        EXPECT_EQ(b.sent(), expected);
    }
}

// Starts one second before midnight with a five-second time-out, so the wall-clock seconds wrap to
// zero during the wait. A time-out computed from seconds since midnight would end at the wrong
// moment; the monotonic clock must show exactly 5'000 ms.
TEST(SwedaLink, TheTimeOutLastsItsSecondsAcrossMidnight) {
    SwedaBench b(2, "EOT_DELAY=5\r\n");
    b.t.clock.setSecondsSinceMidnight(86'399.0);
    // An empty list of pieces means the register stays silent, so the wait can end only by its
    // time-out.
    b.sim.on("KRT1", std::vector<std::string>{}, 1);
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaConferma(), 2);
    EXPECT_EQ(b.t.clock.monotonic - start, 5'000);
}

// The clear is itself answered with an error. The result is then the later one, 30 from DE2, not
// 20 from DE6, and no second KRCL follows; clearing after each failed clear would loop here,
// because this answer has no use limit.
TEST(SwedaLink, TheClearOfAnErrorGoesOnceAndItsOwnErrorIsReported) {
    SwedaBench b;
    b.sim.on("KRT1", "DE6\r", 1);
    b.sim.on("KRCL", "DE2\r");
    EXPECT_EQ(b.reg.InviaConferma(), 30);
    EXPECT_EQ(b.sent(), (Messages{"KRT1", "KRCL"}));
}

// A drawer reply still lying in the input when KRT1 goes out would be read as its answer and turn
// a DE6 into 0. The 20 shows that the confirmation took its own reply.
TEST(SwedaLink, ALateDrawerAnswerIsNotTakenForTheNextReply) {
    SwedaBench b(2, "INTER_MSG_DELAY=50\r\n");
    b.sim.on("KXAC", "OK\r");
    b.sim.on("KRT1", "DE6\r", 1);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 20);
    // And one that comes in only just before the next message.
    b.sim.inject("OK\r");
    // The stale OK was injected before this message, so the expected 30 proves that input waiting
    // at send time is discarded rather than matched to KRT1.
    b.sim.on("KRT1", "DE2\r", 1);
    EXPECT_EQ(b.reg.InviaConferma(), 30);
}

// Lists the exact key messages of a sale line: optional sign, optional quantity, then price in
// cents, department and description, then any discount. For example, price 2.5 in department 3
// becomes KR250R3, and a quantity of 1 is left out.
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
    // A decimal number takes two messages, because the point is a key: 0.5 is "KR0. " then "KR5*
    // ". A quantity of -1 still types its 1 after the sign. A positive discount is preceded by the
    // minus key, while a negative one is a surcharge and goes without it. When both an amount and
    // a percentage are given, the percentage wins, the opposite of the subtotal's rule.
    // Descriptions are trimmed and cut, here to 20 characters.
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

// The minus key is refused with DE6, so the line stops there: neither the quantity 2 nor the sale
// itself follows, just the clear. Going on would ring up a sale without its sign.
TEST(SWEDA, AFailedStepEndsTheLine) {
    SwedaBench b;
    b.sim.on("KR- ", "DE6\r", 1);
    EXPECT_EQ(b.reg.InviaRiga(-2, eur(1), 1, "X", eur(0), 0), 20);
    EXPECT_EQ(b.sent(), (Messages{"KR- ", "KRCL"}));
}

// An amount of 0 sends the payment key alone, while 12.5 puts its cents ahead of the key as
// KX1250T2. For type TR the key number comes from numero, so 3 gives T3.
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

// DE3 has no use limit here, so the retried payment is refused as well. The sequence is payment,
// clear, subtotal, payment, clear, and then the second refusal is returned: one retry, no loop.
TEST(SWEDA, APaymentThatWantsASubtotalGoesAgainOnce) {
    SwedaBench b;
    b.sim.on("KXT1", "DE3\r");
    Currency importo{};
    std::int16_t numero = 0;
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), kSubtotaleRichiesto);
    EXPECT_EQ(b.sent(), (Messages{"KXT1", "KRCL", "KRST", "KXT1", "KRCL"}));
}

// With FC_MODE=1 the tax code is kept back and nothing is sent by InviaCodiceFiscale itself. The
// first payment sends a subtotal, then the code, then its own key; the second sends just KXT1,
// which shows that the held code is used up once.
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

// Without FC_MODE the code goes out inside the call itself, and GE_MODE=1 sends it under the CF
// key instead of the FC key seen in the held case above.
TEST(SWEDA, TheTaxCodeAtOnceWithItsKey) {
    SwedaBench b(2, "GE_MODE=1\r\n");
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.sent(), (Messages{"KXCFRSSMRA80A01H501U"}));
}

// A discount on the subtotal follows the subtotal key. Here the amount wins over the percentage,
// unlike on a sale line. A percentage is followed by a second subtotal, KXST, unless
// DISABLE_DUAL_SBTL=1 turns that off; an amount is not.
TEST(SWEDA, SubtotalWithDiscountOrSurcharge) {
    struct Case {
        const char* name;
        const char* section;
        double valore;
        float sconto;
        Messages sent;
    };
    // This model types amounts in units with a point key: 1.5 is "KR1. " then "KR5GE", and a whole
    // 2 is simply KR2GE. A sconto of -5 is a surcharge, so no minus key comes before the
    // percentage.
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

// Runs once with an amount of 1 (KR1GE) and once with 10 percent ("KR10% "). In both the subtotal
// itself was accepted, yet the call must return the discount's error, 20, and the clear must be
// the last message, so no second subtotal follows a refusal.
TEST(SWEDA, ASubtotalDiscountTheRegisterRefusedFailsTheSubtotal) {
    for (float sconto : {0.0f, 10.0f}) {
        SwedaBench b;
        b.sim.on(sconto != 0 ? "KR10% " : "KR1GE", "DE6\r", 1);
        EXPECT_EQ(b.reg.InviaSubtotale(sconto != 0 ? eur(0) : eur(1), sconto), 20);
        EXPECT_EQ(b.sent().back(), "KRCL");
    }
}

// The date request is armed for one use: the closure is asked for the date, sends it, and then
// repeats its own message, which now succeeds. The caller sees just the final 0.
TEST(SWEDA, ClosureWithTheDateRequest) {
    SwedaBench b;
    b.sim.on("K0021T1", "AEDATA\r", 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.sent(), (Messages{"K0021T1", "KX141226ST", "K0021T1"}));
}

// A closure the register asked the date for closes only when sent again after it: with the
// date refused it never went, and no switch may pass the line over.
TEST(SWEDA, AClosureWhoseDateWasRefusedWasNeverSent) {
    struct Case {
        int model;
        const char* closure;
        const char* refusal;
    };
    // Model 24 marks its error lines with E instead of DE, hence the different refusal text. The
    // closure key differs too, while the date message is the same for the three models.
    for (const Case& c : {Case{2, "K0021T1", "DE9\r"}, Case{11, "KZ021T1", "DE9\r"}, Case{24, "K0021T1", "E9\r"}}) {
        SCOPED_TRACE(c.model);
        SwedaBench b(c.model);
        b.sim.on(c.closure, "AEDATA\r", 1);
        b.sim.on("KX141226ST", c.refusal, 1);
        // Clears the delivery state first, so that notSent() below speaks of this closure and not
        // of what the bench did while starting up.
        b.t.ctx.delivery.reset();
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 1);
        EXPECT_TRUE(b.t.ctx.delivery.notSent());
        const Messages sent = b.sent();
        // One occurrence means that the closure was not repeated after the refused date. The
        // message did reach the register once, but the register answered by asking for the date,
        // so it still counts as not sent.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), c.closure), 1) << ::testing::PrintToString(sent);
    }
}

// The closure passes on the same codes as a plain wait: 2 for silence, 1 for an unlisted error, 10
// for attention. Callers can therefore tell a register that did not answer from one that refused.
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

// The two lines arrive in separate polls. With an INTER_MSG_DELAY of 100 the closure keeps reading
// after OK and reports the DE2 that follows as 30; stopping at OK would report a failed closure as
// done.
TEST(SWEDA, TheClosureReadsTheLinesThatFollowWithinTheMessageDelay) {
    SwedaBench b(2, "INTER_MSG_DELAY=100\r\n");
    b.sim.on("K0021T1", std::vector<std::string>{"OK\r", "DE2\r"}, 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 30);
    // Any other wait ends at the first line.
    b.sim.on("KRT1", std::vector<std::string>{"OK\r", "DE2\r"}, 1);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
}

// An empty text succeeds without sending anything, so five messages remain from six calls. Opening
// a receipt on this model is just the clear key. The query name is case-sensitive: "mat" gets the
// shorter reply, and the name comes back as it was given.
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

// Three checks send two clears. The one after 5 seconds tests the register; the one after 15 still
// does so once, and the next, with no time passed, returns 0 without a message.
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

// The clear key: 0 when its wait gave 0, 2 for any other answer or none, 1 when the port fails.
TEST(SwedaLink, TheClearIsDoneOrGivesTwo) {
    struct Case {
        const char* name;
        std::vector<std::string> answer;
        std::int32_t result;
        Messages sent;
    };
    const Case cases[] = {
        {"ok", {"OK\r"}, 0, {"KRCL"}},
        {"silence", {}, 2, {"KRCL"}},
        {"attention", {"A\r"}, 2, {"KRCL"}},
        {"date request", {"AEDATA\r"}, 2, {"KRCL"}},
        // The error line is cleared once more, and the clear stays failed.
        {"error line", {"DE9\r"}, 2, {"KRCL", "KRCL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two-second time-out takes the place of the default thirty, so it decides how long
        // the silent case waits on the fake clock.
        SwedaBench b(2, "EOT_DELAY=2\r\n");
        b.sim.on("KRCL", c.answer, 1);
        EXPECT_EQ(b.reg.ClearDisplay(), c.result);
        EXPECT_EQ(b.sent(), c.sent);
    }
    // A fresh bench is needed for the closed port, since the loop's benches have ended with their
    // cases. With the port closed both the clear and the connection check give 1, which sets a
    // port failure apart from a register that does not answer.
    SwedaBench b;
    b.line.comm.setPortOpen(false);
    EXPECT_EQ(b.reg.ClearDisplay(), 1);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 1);
}

// Model 24 uses the KX prefix where model 2 has KR, its clear key included, but its VAT report
// still goes out as K001T1.
TEST(SWEDA_MASTER, EveryKeyInPositionXAndErrorLinesWithE) {
    SwedaBench b(24);
    EXPECT_STREQ(b.reg.driverCaps().className, "SWEDA_MASTER");
    EXPECT_EQ(b.reg.InviaRiga(1, Currency::fromDouble(2.5), 3, "pane", Currency{}, 10), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    // DE6 is not an error line for this model, so the confirmation returns 0 and no clear is sent.
    // The same code as E6 gives 20 and a KXCL.
    b.sim.on("KXT1", "DE6\r", 1);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    b.sim.on("KXT1", "E6\r", 1);
    EXPECT_EQ(b.reg.InviaConferma(), 20);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.sent(), (Messages{"KX250R3pane", "KX- ", "KX10% ", "KXT1", "KXT1", "KXT1", "KXCL", "KX0T1", "K001T1"}));
}

// The caller has already asked for a subtotal, yet the held code sends another KXST before itself.
// The two KXST in the expected list are therefore intended, and the second payment adds neither a
// subtotal nor the code.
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
    // By default the amount is typed in cents (KX150GE) and the free text ends with the AC key.
    // The second row switches to a point key for the amount ("KX1. ", "KX5GE") and to the SE key
    // ahead of the text, with blanks turned into underscores. Mode 3 behaves like the default.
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
        // Drops the messages recorded for the subtotal, so the next comparison sees just those of
        // the text.
        b.clear();
        EXPECT_EQ(b.reg.InviaTesto("PANE FRESCO"), 0);
        EXPECT_EQ(b.sent(), c.text);
    }
}

// The 10 percent is worked out on the whole line: 2 times 1.50 is 3.00, so 0.30 comes off, typed
// as KX030GE with at least three digits. The text that follows names the percentage with a decimal
// comma. A blank separates the department from a description, and none is added when the
// description is empty.
TEST(SWEDA5000, ALinePercentageIsTypedAsItsAmountAndNamedInAText) {
    SwedaBench b(11);
    EXPECT_STREQ(b.reg.driverCaps().className, "SWEDA5000");
    EXPECT_EQ(b.reg.InviaRiga(2, Currency::fromDouble(1.5), 1, "PANE", Currency{}, 10), 0);
    EXPECT_EQ(b.reg.InviaRiga(0.25f, Currency::fromDouble(4), 2, "", Currency{}, 0), 0);
    EXPECT_EQ(b.sent(), (Messages{"KX2* ", "KX150R1 PANE", "KX- ", "KX030GE", "KXSE(sconto 10,0%)", "KX0. ",
                                  "KX25* ", "KX400R2"}));
}

// The magnitude is rounded before typing, so -2.5 becomes 3 with a half going up, and it has no
// minus key because it is a surcharge. The second subtotal follows the percentage but not the
// amount, which is why three KXST appear.
TEST(SWEDA5000, SubtotalPercentagesAreWholeAndFollowedByASecondSubtotal) {
    SwedaBench b(11);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, -2.5f), 0);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency::fromDouble(1.5), 0), 0);
    EXPECT_EQ(b.sent(), (Messages{"KXST", "KX3% ", "KXST", "KXST", "KX- ", "KX150GE"}));
}

// The subtotal key itself succeeds; the refusal of the 1.50 typed as KX150GE must still come back
// as the result of the whole call.
TEST(SWEDA5000, ASubtotalDiscountTheRegisterRefusedFailsTheSubtotal) {
    SwedaBench b(11);
    b.sim.on("KX150GE", "DE6\r", 1);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency::fromDouble(1.5), 0), 20);
}

// Shows the life of the held code. A second code replaces the first, so BBB goes and AAA never
// does; the payment sends it, without a subtotal. Opening a new receipt drops CCC, which would
// otherwise end up on the next customer's receipt.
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

// The confirmation sends nothing on this model, so no message for it stands in the expected list.
// EOT_DELAY is ignored as well: despite the setting of 5, the silent report waits exactly 30'000
// ms.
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

// The driver remembers its lock position and turns it only when the next operation needs the other
// one: KX83ST before the VAT report, KX80ST before receipts and the totals report. A plain
// confirmation follows the current position, KXT1 and then KZT1. The sale at the end needs no
// turn, because the totals report already left the lock in X.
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

// The date request on the line after the closure's answer, read in a wait of its own or in
// the same wait as the answer, and on a line that echoes each message ahead of the answer.
TEST(Sweda204, ClosureWithTheDateRequestOnItsSecondAnswer) {
    // The same two lines, once in separate polls and once in a single piece. The driver must find
    // the date request in both, whether it is still to come or already read along with the OK.
    const std::vector<std::string> arrivals[] = {{"OK\r", "AEDATA\r"}, {"OK\rAEDATA\r"}};
    for (const std::vector<std::string>& pieces : arrivals) {
        for (const bool echo : {false, true}) {
            SCOPED_TRACE(std::to_string(pieces.size()) + (echo ? " echo" : ""));
            SwedaBench b(21);
            // The echoed message comes in ahead of the answer; a driver that took it for the first
            // reply would be one line off and miss the date request.
            if (echo) b.sim.faults.arm(q2::test::Fault::Echo);
            b.sim.on("KZ0T1", pieces, 1);
            EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
            // Guards the test itself: the echo must really have happened when armed, or the echo
            // cases would pass without testing anything.
            EXPECT_EQ(b.sim.faults.fired(), echo);
            // The date goes out with the KZ prefix because the lock is already in Z at that point.
            // The lock turns back with KX80ST only after the repeated closure, and modoCorrente()
            // must agree.
            EXPECT_EQ(b.sent(), (Messages{"KX83ST", "KZ0T1", "KZ141226ST", "KZ0T1", "KX80ST"}));
            EXPECT_EQ(dynamic_cast<Sweda204&>(b.driver()).modoCorrente(), 'X');
        }
    }
}

// Here the request is the first answer, not the line after an OK. The driver then sends no date
// and returns kRichiestaData to the caller, leaving the lock in Z; turning it back would add a
// KX80ST to the list.
TEST(Sweda204, AClosureLeftWaitingForTheDateStaysInPositionZ) {
    SwedaBench b(21);
    b.sim.on("KZ0T1", "AEDATA\r", 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), kRichiestaData);
    EXPECT_EQ(b.sent(), (Messages{"KX83ST", "KZ0T1"}));
    EXPECT_EQ(dynamic_cast<Sweda204&>(b.driver()).modoCorrente(), 'Z');
}

// The closure's message, or the report's, is the command: a key lock that did not turn, or a
// date that was refused, keeps the closure from the register, and no switch may pass the
// line over; once the message went, its refusal is the register's.
TEST(Sweda204, AClosureOrReportIsSentOnlyWithItsOwnMessage) {
    using Answers = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        const char* name;
        Answers answers;  // the answer to the first message that begins so
        bool report;      // the VAT report rather than the closure
        std::int32_t result;
        Messages sent;
        // What delivery.notSent() must say afterwards: true when the command itself did not take
        // effect, which is separate from the result code.
        bool notSent;
    };
    // The same result, 1, occurs with either value of notSent, so the code alone cannot tell
    // whether the closure went. A refused lock before the command leaves it unsent; a refused lock
    // after it does not undo the closure. Silence gives 2 and no clear key. After a refused
    // closure the lock is not turned back.
    const Case cases[] = {
        {"the lock refused before the closure", {{"KX83ST", {"DE9\r"}}}, false, 1, {"KX83ST", "KXCL"}, true},
        {"the lock silent before the closure", {{"KX83ST", {}}}, false, 2, {"KX83ST"}, true},
        {"the date refused", {{"KZ0T1", {"OK\r", "AEDATA\r"}}, {"KZ141226ST", {"DE9\r"}}}, false, 1,
         {"KX83ST", "KZ0T1", "KZ141226ST", "KXCL"}, true},
        {"the closure refused", {{"KZ0T1", {"DE9\r"}}}, false, 1, {"KX83ST", "KZ0T1", "KXCL"}, false},
        {"the lock refused after the closure", {{"KX80ST", {"DE9\r"}}}, false, 1,
         {"KX83ST", "KZ0T1", "KX80ST", "KXCL"}, false},
        {"the lock refused before the report", {{"KX83ST", {"DE9\r"}}}, true, 1, {"KX83ST", "KXCL"}, true},
        {"the report refused", {{"KZ1T1", {"DE9\r"}}}, true, 1, {"KX83ST", "KZ1T1", "KXCL"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwedaBench b(21);
        for (const auto& [message, answer] : c.answers) b.sim.on(message, answer, 1);
        b.t.ctx.delivery.reset();
        EXPECT_EQ(c.report ? b.reg.InviaGiornaleIVA() : b.reg.InviaChiusuraFiscale(), c.result);
        EXPECT_EQ(b.t.ctx.delivery.notSent(), c.notSent);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

// A text from outside carries every delimiter of the key language: the messages that reach
// the register are exactly those of the same text without its control bytes, or none at all
// with 310 for a text that cannot lose a byte.
TEST(SwedaTextGuard, NoControlByteOfAClientTextReachesTheRegister) {
    struct Kind {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; each takes
        // the register and the text to try.
        std::int32_t (*operation)(Quilmera&, const std::string&);
        bool refused;  // a text with a control byte is refused rather than cleaned
    };
    const Kind kinds[] = {
        {"description",
         [](Quilmera& r, const std::string& t) { return r.InviaRiga(1, Currency::fromDouble(2.5), 3, t, Currency{}, 0); },
         false},
        {"free text", [](Quilmera& r, const std::string& t) { return r.InviaTesto(t); }, false},
        {"tax code", [](Quilmera& r, const std::string& t) { return r.InviaCodiceFiscale(t); }, true},
        {"held tax code",
         [](Quilmera& r, const std::string& t) {
             // A refusal at this point is returned at once, so no payment follows. Otherwise the
             // payment runs, since that is when a held code would reach the register.
             const std::int32_t held = r.InviaCodiceFiscale(t);
             if (held != 0) return held;
             Currency importo{};
             std::int16_t numero = 0;
             return r.InviaTotale(importo, "C", numero);
         },
         true},
    };
    struct Setting {
        int model;
        const char* section;
        bool blanks;  // the cleaning level turns a control byte into a blank before the guard
    };
    const Setting settings[] = {
        {2, "", false}, {2, "CLEAN_CHARS_LEVEL=1\r\nTO_UPPER=1\r\n", true}, {11, "", false}, {21, "", false},
        {24, "", false}, {24, "FREETEXTMODE=2\r\nSPACE2UNDERCORE=1\r\nCLEAN_CHARS_LEVEL=3\r\n", true},
    };
    // The NUL is built with a length, because the literal "\0" would give an empty string and test
    // nothing. The last entry checks several control bytes in a row.
    const std::string delimiters[] = {std::string(1, '\r'), "\n", std::string(1, '\0'), "\x04", "\x1B", "\x7F", "\x01",
                                      "\r\x04\n"};
    for (const Setting& s : settings) {
        for (const Kind& k : kinds) {
            for (const std::string& d : delimiters) {
                // The text carries KXT1 between two delimiters, so a delimiter that got through
                // could make the register read a payment out of a description.
                const std::string text = "PA" + d + "KXT1" + d + "NE";
                SCOPED_TRACE(std::to_string(s.model) + " " + s.section + " " + k.name + " byte " +
                             std::to_string(static_cast<unsigned char>(d[0])));
                const bool heldCode = std::string(k.name) == "held tax code";
                // Only the held kind needs FC_MODE=1; adding it to the others would make the plain
                // tax code wait as well, and that case would no longer test the immediate path.
                const std::string section = std::string(s.section) + (heldCode ? "FC_MODE=1\r\n" : "");
                SwedaBench b(s.model, section);
                const std::int32_t r = k.operation(b.reg, text);
                const Messages sent = b.sent();
                for (const std::string& m : sent)
                    for (char c : m) EXPECT_FALSE(test::isControlByte(c)) << m;
                if (k.refused) {
                    EXPECT_EQ(r, codice::ValoriNonValidi);
                    EXPECT_TRUE(sent.empty());
                    continue;
                }
                // One blank stands for each removed byte, so the three-byte delimiter leaves three
                // blanks when the cleaning level acts first, and nothing when the guard drops the
                // bytes.
                const std::string gap = s.blanks ? std::string(d.size(), ' ') : std::string();
                // A second bench runs the same operation on a text that is already without control
                // bytes. Comparing the two, instead of fixed messages, lets width, upper-casing
                // and underscores of each setting apply equally to both sides.
                SwedaBench clean(s.model, section);
                EXPECT_EQ(r, k.operation(clean.reg, "PA" + gap + "KXT1" + gap + "NE"));
                EXPECT_EQ(sent, clean.sent());
            }
        }
    }
}

TEST(SwedaTextGuard, ACleanTextKeepsItsPrintableBytes) {
    EXPECT_EQ(typedText("PANE \"K\" 'X' ; , $ # @ %", ControlBytes::Refuse), "PANE \"K\" 'X' ; , $ # @ %");
    // Bytes from 0x80 up must survive. Where char is signed they are negative, so a bare "less
    // than a blank" test would drop these accented letters as control bytes.
    EXPECT_EQ(typedText("\xE8 caff\xE8", ControlBytes::Drop), "\xE8 caff\xE8");
    // The length 6 is needed because the text contains a NUL; without it the string would end
    // after the A.
    EXPECT_EQ(typedText(std::string("A\0B\rC\x7F", 6), ControlBytes::Drop), "ABC");
    // Under Refuse, one control byte makes the whole result empty instead of shortening the text;
    // the tab counts as one.
    EXPECT_FALSE(typedText("A\tB", ControlBytes::Refuse));
}

// Round trip: the messages of a sale line, read back with the register's grammar, give
// the line's own quantity, price, department and description (the description whole in its
// own place, never digits of the department), or nothing is typed and the line answers 310.
TEST(SwedaRoundTrip, SaleLinesReadBackAsTheirFields) {
    // Chosen to look like keys or numbers. "0 PANE" after department 1 could be read as R10, and
    // "99999R1OMAGGIO" as a sale of its own. The long run of digits also exercises the cut to the
    // text width.
    const char* descriptions[] = {"PANE", "0 PANE", "2 PANINI", ".5 LITRI", "R1", "- 3", "T1AC", "99999R1OMAGGIO",
                                  "12345678901234567890123456789012345678901234567890123456789"};
    struct Number {
        float qta;
        double prezzo;
        std::int16_t reparto;
        bool fits;
    };
    // Department 0, a negative department and a negative price are refused, while a price of 0 and
    // a negative quantity are valid. The quantities 1e8f and 1e-5f test both ends of what can be
    // typed as plain digits.
    const Number numbers[] = {
        {1, 2.5, 1, true},     {2, 0, 12, true},      {0.5f, 999999.99, 99, true}, {1, 1, 0, false},
        {1, 1, -1, false},     {1, -1, 1, false},     {-2, 1.25, 3, true},         {1e8f, 1, 1, false},
        {1e-5f, 1, 1, false},
    };
    for (const int model : {2, 11, 21, 24}) {
        for (const char* d : descriptions) {
            for (const Number& n : numbers) {
                SCOPED_TRACE(std::to_string(model) + " '" + d + "' qta " + std::to_string(n.qta) + " prezzo " +
                             std::to_string(n.prezzo) + " reparto " + std::to_string(n.reparto));
                SwedaBench b(model);
                const std::int32_t r = b.reg.InviaRiga(n.qta, eur(n.prezzo), n.reparto, d, Currency{}, 0);
                const Messages sent = b.sent();
                // Model 11 types its quantity as a currency text, so a large one still fits.
                const bool fits = n.fits || (model == 11 && n.qta == 1e8f);
                if (!fits) {
                    EXPECT_EQ(r, codice::ValoriNonValidi);
                    EXPECT_EQ(sent, Messages{});
                    continue;
                }
                ASSERT_EQ(r, 0);
                // Walks through the messages in the order they are typed: the sign, the quantity,
                // then the sale.
                std::size_t at = 0;
                if (n.qta < 0) {
                    EXPECT_EQ(sent.at(at++).substr(2), "- ");
                }
                // Compares the signed quantity, so a -1 would still expect its typed 1, as the
                // sale-line test above shows; just a plain 1 is left out.
                if (n.qta != 1) {
                    // Reads as many messages as the number takes and moves the index past them:
                    // one for 2, two for 0.5 ("0. " and "5* ").
                    const auto quantita = test::grammar::readSwedaNumber(sent, at);
                    ASSERT_TRUE(quantita);
                    EXPECT_EQ(quantita->key, "* ");
                    EXPECT_DOUBLE_EQ(std::stod(quantita->text), std::fabs(n.qta));
                }
                // The sale must be the last message: these lines have no discount, so anything
                // after it would be an extra key.
                ASSERT_EQ(at + 1, sent.size());
                const auto vendita = test::grammar::readSwedaSale(sent[at]);
                ASSERT_TRUE(vendita) << sent[at];
                // Rounds instead of truncating, because a price such as 999999.99 times 100 need
                // not be a whole number in a double.
                EXPECT_EQ(vendita->cents, std::llround(n.prezzo * 100));
                EXPECT_EQ(vendita->department, n.reparto);
                const std::string cut = std::string(d).substr(0, static_cast<std::size_t>(b.t.ctx.MaxTextLen));
                EXPECT_EQ(vendita->description, cut);
            }
        }
    }
}

// Without "SE", a free text of model 24 goes between "KX" and "AC": read back it is the text
// itself, never a sale, a payment, a tax code or the drawer; else nothing goes, with 310.
TEST(SwedaRoundTrip, AFreeTextWithoutItsKeyIsNeverReadAsKeys) {
    struct Case {
        const char* text;
        bool typed;
    };
    // A text is refused when its beginning would read as a key or a number: "CLIENTE" starts with
    // CL, "ACQUA" with AC, "GENTILE" with GE. Case matters, so "Cliente" passes. T and R count as
    // keys when a digit follows, so "T1" and "R2D2" are refused but "TOTALE" and "RIGA" go.
    const Case cases[] = {
        {"PANE FRESCO", true}, {"Grazie", true},     {"Cliente", true},       {"99999R1OMAGGIO", false},
        {"0 PANE", false},     {"T1", false},        {"CFRSSMRA80A01H501U", false}, {"FC12", false},
        {"SEGRETO", false},    {"ST", false},        {"CLIENTE", false},      {"ACQUA", false},
        {"- 3", false},        {".5", false},        {"GENTILE", false},      {"R2D2", false},
        {"\x01", false},       {"TOTALE", true},     {"RIGA", true},
    };
    for (const char* section : {"", "SPACE2UNDERCORE=1\r\n"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(section) + c.text);
            SwedaBench b(24, section);
            const std::int32_t r = b.reg.InviaTesto(c.text);
            const Messages sent = b.sent();
            if (!c.typed) {
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_EQ(sent, Messages{});
                continue;
            }
            EXPECT_EQ(r, 0);
            ASSERT_EQ(sent.size(), 1u);
            std::string expected = c.text;
            // With the setting on, the register prints underscores for blanks, so the text read
            // back is compared in that form.
            if (*section) std::replace(expected.begin(), expected.end(), ' ', '_');
            EXPECT_EQ(test::grammar::readSwedaTextAC(sent[0]), expected) << sent[0];
        }
    }
}

// Numbers of a payment, a subtotal or a discount that have no keys (a sign, an exponent)
// stop the operation before its first message.
TEST(SwedaRoundTrip, NumbersWithoutKeysAreNotTyped) {
    for (const int model : {2, 11, 21, 24}) {
        SCOPED_TRACE(model);
        // MODO_SCONTO=0 selects the amounts typed with a point key, so model 24 is also tested on
        // that path. One bench serves all the calls, and the empty list at the end covers them
        // together.
        SwedaBench b(model, "MODO_SCONTO=0\r\n");
        Currency importo = eur(-5);
        std::int16_t numero = 0;
        EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), codice::ValoriNonValidi);
        EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 1e20f), codice::ValoriNonValidi);
        // Model 11 is left out of these two checks because it types its amounts and line
        // percentages in another way.
        if (model != 11) {
            EXPECT_EQ(b.reg.InviaSubtotale(eur(1e9), 0), codice::ValoriNonValidi);
            EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", Currency{}, 1e-6f), codice::ValoriNonValidi);
        }
        EXPECT_EQ(b.sent(), Messages{});
    }
}

TEST(SWEDA_MASTER, AnAmountOnTheSubtotalIsTypedInItsWholeCents) {
    struct Case {
        std::int64_t raw;  // ten-thousandths
        const char* typed;
    };
    // Amounts whose nearest double, times 100, falls just below the whole cents.
    const Case cases[] = {
        {11500, "KX115GE"}, {5700, "KX57GE"}, {100, "KX1GE"}, {29300, "KX293GE"}, {57700, "KX577GE"},
        {1001500, "KX10015GE"}, {15050, "KX150GE"}, {-11500, "KX115GE"}, {999900, "KX9999GE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        SwedaBench b(24);
        EXPECT_EQ(b.reg.InviaSubtotale(Currency::fromRaw(c.raw), 0), 0);
        Messages expected{"KXST"};
        if (c.raw > 0) expected.push_back("KX- ");
        expected.push_back(c.typed);
        EXPECT_EQ(b.sent(), expected);
    }
    // Every amount from 0.01 to 100.00 goes out as its own cents.
    for (std::int64_t cents = 1; cents <= 10'000; ++cents)
        ASSERT_EQ(centesimiInteri(Currency::fromRaw(cents * 100)), cents);
}

TEST(SwedaTraces, WrittenOnlyWithTheDebugSwitch) {
    struct Case {
        int model;
        const char* section;
        // Searched for one after another, each from the end of the previous match, so a line in
        // the wrong place fails as a missing one does.
        std::vector<std::string> lines;  // each must be in the log, in this order
    };
    // Each section must begin with DEBUG=1, because the switch-off below overwrites its first
    // seven characters. The two model 11 rows differ in GE_MODE, which changes the traced tax code
    // message from KXFC to KXCF.
    const Case cases[] = {
        {21, "DEBUG=1\r\nINTER_PKT_DELAY=3\r\nEOT_DELAY=7\r\nCLEAN_CHARS_LEVEL=-2\r\nGE_MODE=1\r\n",
         {"--> Attivazione classe Sweda204 <---", "    Inter_pkt_delay: 3", "    Inter_msg_delay: 0",
          "       RitardoSWEDA: 7", "  clean_chars_level:-2", "          f_GE_mode:si", "--> chiusura classe <--"}},
        {11, "DEBUG=1\r\nGE_MODE=1\r\n", {" - GE_MODE", " - Codice fiscale: KXCFRSSMRA80A01H501U"}},
        {11, "DEBUG=1\r\n", {" - Codice fiscale: KXFCRSSMRA80A01H501U"}},
    };
    for (const Case& c : cases) {
        for (const bool debug : {true, false}) {
            SCOPED_TRACE(std::to_string(c.model) + (debug ? " DEBUG=1" : " DEBUG=0"));
            std::string section = c.section;
            // Replaces just the switch and keeps the other settings, so the run without traces
            // differs in nothing else.
            if (!debug) section.replace(0, 7, "DEBUG=0");
            std::string log;
            {
                SwedaBench b(c.model, section);
                EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
                Currency importo{};
                std::int16_t numero = 0;
                EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), 0);
                // Must come before the log is read: the closing line "--> chiusura classe <--" is
                // written when the driver is released. The log is then copied out while the bench
                // still exists.
                b.reg.setModelloRegistratore(2);  // releases the driver
                log = b.t.logText();
            }
            std::size_t at = 0;
            for (const std::string& line : c.lines) {
                const std::size_t found = log.find(line, at);
                if (debug) {
                    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
                    // Moves on only after a match; adding a length to npos would wrap around to a
                    // small position and blur the failures that follow.
                    if (found != std::string::npos) at = found + line.size();
                } else {
                    // Searches from the start of the log, since with the switch off the line must
                    // not appear anywhere.
                    EXPECT_EQ(log.find(line), std::string::npos) << line;
                }
            }
        }
    }
}

}  // namespace
}  // namespace q2::keyboard
