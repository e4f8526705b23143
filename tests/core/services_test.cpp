/*
 * Checks the small helpers the rest of the program leans on: pausing, time-outs on a clock that
 * restarts at midnight, decimal rounding, text cleaning, raising an error and two operator
 * notices. Tests that need a context share one fixture, which lets them set the clock, count pump
 * turns and read back the boxes shown. Rounding and text cleaning need no context and run as plain
 * tables. Where a box is due, the test queues its answer first and then makes the call that shows
 * it.
 */
#include "core/services.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/cp1252.h"
#include "support/test_context.h"

namespace q2 {
namespace {

class ServicesTest : public ::testing::Test {
protected:
    test::TestContext t;
    // Turns of the message pump, counted by the handler SetUp registers; it shows whether a pause
    // yielded.
    int pumped = 0;
    void SetUp() override { t.pump.add([this] { ++pumped; }); }
};

TEST_F(ServicesTest, AttendiWaitsTheRequestedTime) {
    struct Case {
        double centesimi;
        bool senzaDoEvents;
        double startSeconds;
        std::int64_t sleptMs;
        int pumped;
    };
    // The pause is given in hundredths of a second, so 2.5 must sleep 25 ms. Zero and negative
    // values return without sleeping or yielding.
    const Case cases[] = {
        // With nothing to deliver the pause yields once and then sleeps to its end.
        {0, false, 36000.0, 0, 0},      {-5, false, 36000.0, 0, 0},
        {100, false, 36000.0, 1000, 1}, {100, true, 36000.0, 1000, 0},
        {100, false, 86399.5, 1000, 1},  // across midnight
        {0.5, false, 36000.0, 5, 1},      {2.5, false, 36000.0, 25, 1},
    };
    for (const Case& c : cases) {
        t.clock.setSecondsSinceMidnight(c.startSeconds);
        // The slept time adds up over calls, so both counters restart for each row.
        t.clock.sleptMs = 0;
        pumped = 0;
        Attendi(t.ctx, c.centesimi, c.senzaDoEvents);
        EXPECT_EQ(t.clock.sleptMs, c.sleptMs) << c.centesimi;
        EXPECT_EQ(pumped, c.pumped) << c.centesimi << " " << c.senzaDoEvents;
    }
}

TEST_F(ServicesTest, TimeoutScadutoAcrossMidnight) {
    struct Case {
        float inizio, durata;
        double now;
        bool expired;
    };
    // The limit itself is still in time: 86390 + 20 passes midnight and lands on 10, which has not
    // expired, while 10.5 has. A clock reading before the start counts as the next day, so start
    // 100 read at 50 is 86350 seconds later and expired.
    const Case cases[] = {
        {86390, 20, 86390, false}, {86390, 20, 86399, false}, {86390, 20, 5, false},
        {86390, 20, 10, false},    {86390, 20, 10.5, true},   {100, 10, 110, false},
        {100, 10, 110.5, true},    {100, 10, 105, false},     {100, 10, 50, true},
    };
    for (const Case& c : cases) {
        t.clock.setSecondsSinceMidnight(c.now);
        EXPECT_EQ(TimeoutScaduto(t.ctx, c.inizio, c.durata), c.expired)
            << c.inizio << " + " << c.durata << " at " << c.now;
    }
    t.clock.setSecondsSinceMidnight(123.25);
    EXPECT_EQ(Orologio(t.ctx), 123.25f);
}

TEST(ArrotondaDecimaliTest, HalvesAwayFromZero) {
    struct Case {
        std::int64_t raw;
        std::int16_t decimali;
        std::int64_t expected;
    };
    // Raw values are ten-thousandths: 23450 is 2.3450, and two decimals give 2.35. The row 25000
    // to 30000 tells this rule from rounding halves to even, which would give 2. Four decimals or
    // more leave the value as it is.
    const Case cases[] = {
        {23450, 2, 23500},   {-23450, 2, -23500}, {75000, 0, 80000},   {25000, 0, 30000},
        {10050, 2, 10100},   {-10050, 2, -10100}, {23449, 2, 23400},   {-23449, 2, -23400},
        {12345, 3, 12350},   {12344, 3, 12340},   {-12345, 3, -12350}, {12345, 4, 12345},
        {12345, 7, 12345},   {0, 0, 0},           {4999, 0, 0},        {-5000, 0, -10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrotondaDecimali(Currency::fromRaw(c.raw), c.decimali).raw, c.expected)
            << c.raw << " to " << c.decimali;
    try {
        ArrotondaDecimali(Currency::fromRaw(1), -1);
        FAIL() << "negative decimals accepted";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), errnum::InvalidCall);
    }
}

TEST(PulisciTestoTest, LevelsTable) {
    struct Case {
        std::int16_t livello;
        bool maiuscolo;
        const char* expected;  // UTF-8
    };
    // Level 0 trims and ignores the capitals flag. Level 2 blanks punctuation, level 3 drops
    // accents, and 9 and -1 do both. A blanked sign leaves its own space, so " & " becomes three
    // spaces.
    const Case cases[] = {
        {0, true, "Caffè più & latte"},   {0, false, "Caffè più & latte"},
        {1, false, "Caffè più & latte"},  {1, true, "CAFFÈ PIÙ & LATTE"},
        {2, false, "Caffè più   latte"},  {2, true, "CAFFÈ PIÙ   LATTE"},
        {3, false, "Caffe piu & latte"},  {3, true, "CAFFE PIU & LATTE"},
        {9, false, "Caffe piu   latte"},  {9, true, "CAFFE PIU   LATTE"},
        {-1, false, "Caffe piu   latte"},
    };
    for (const Case& c : cases) {
        std::string testo = cp("  Caffè più & latte  ");
        EXPECT_EQ(toUtf8(PulisciTesto(testo, c.livello, c.maiuscolo)), c.expected) << c.livello << c.maiuscolo;
        // The caller's string is trimmed in place, but the cleaning and the capitals show only in
        // the returned text.
        EXPECT_EQ(toUtf8(testo), "Caffè più & latte");
    }
}

TEST(PulisciTestoTest, CharacterClasses) {
    const std::string punctuation = cp("!,;:-_+*'?^)(=/&%$£\"|\\><");
    // In code page 1252 the pound sign is one byte, so 24 characters give 24 bytes, and the
    // expected rows can count one space for each.
    ASSERT_EQ(punctuation.size(), 24u);
    struct Case {
        std::string text;
        std::int16_t livello;
        std::string expected;
    };
    // Level 1 keeps the lowercase è and ù but turns È into E. The table above still expects
    // "CAFFÈ" from "Caffè" at level 1, so capitals must be applied after the cleaning.
    const Case cases[] = {
        {"x" + punctuation + "x", 1, "x" + punctuation + "x"},
        {"x" + punctuation + "x", 3, "x" + punctuation + "x"},
        {"x" + punctuation + "x", 2, "x" + std::string(24, ' ') + "x"},
        {"x" + punctuation + "x", 4, "x" + std::string(24, ' ') + "x"},
        // @, #, degree, euro and tab are never kept; à and accented capitals lose their accent
        {cp("xà@#°€\tÈx"), 1, "xa     Ex"},
        // Every accented letter, capital or not, keeps its letter at every cleaning level.
        {cp("CAFFÈ TIRAMISÙ QUALITÀ"), 3, "CAFFE TIRAMISU QUALITA"},
        {cp("CAFFÈ TIRAMISÙ QUALITÀ"), 9, "CAFFE TIRAMISU QUALITA"},
        {cp("CAFFÈ TIRAMISÙ QUALITÀ"), 1, "CAFFE TIRAMISU QUALITA"},
        {cp("àáâãäåçèéêëìíîïñòóôõöøùúûüýÿ"), 9, "aaaaaaceeeeiiiinoooooouuuuyy"},
        {cp("ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖØÙÚÛÜÝŸŠŽ"), 2, "AAAAAACEEEEIIIINOOOOOOUUUUYYSZ"},
        {cp("éèòùì"), 3, "eeoui"},
        {cp("éèòùì"), 1, cp("éèòùì")},
        {"A.z 0-9", 2, "A.z 0 9"},
    };
    for (const Case& c : cases) {
        // A writable copy, because the call trims its argument and the table is const.
        std::string testo = c.text;
        EXPECT_EQ(toUtf8(PulisciTesto(testo, c.livello, false)), toUtf8(c.expected)) << toUtf8(c.text);
    }
}

TEST(PulisciTestoTest, BlankTextIsEmptyAtEveryLevel) {
    for (std::int16_t livello : {0, 1, 2, 3, 9})
        for (const char* text : {"", "    "}) {
            std::string testo = text;
            EXPECT_EQ(PulisciTesto(testo, livello, true), "");
            EXPECT_EQ(testo, "");
        }
}

TEST_F(ServicesTest, SollevaErrorePassesThroughToTheFacade) {
    std::int32_t number = 0;
    std::string description;
    t.reg.setErrorHandler([&](std::int32_t& n, std::string& d) {
        number = n;
        description = d;
    });
    SollevaErrore(t.ctx, 2, "Timeout attendendo risposta");
    EXPECT_EQ(number, 2);
    EXPECT_EQ(description, "Timeout attendendo risposta");

    // Without a facade the call must simply return; a crash or an exception here fails the test.
    t.ctx.reg = nullptr;
    SollevaErrore(t.ctx, 10, "nessuna facciata");  // nothing to raise it on
}

TEST_F(ServicesTest, RtWarningOnlyInRtMode) {
    t.ctx.fModoRT = false;
    AvvisoRTNonSupportato(t.ctx);  // an unexpected box fails the test

    t.ctx.fModoRT = true;
    // Silent mode does not suppress this notice: the box is still expected, unlike the error boxes
    // of MostraErrore.
    t.ctx.cfg.CfgSilent = true;
    t.ui.expect(cp("ATTENZIONE: per il registratore di cassa selezionato NON è supportata la modalità RT "
                   "(Registratore Telematico)"),
                IDOK, "services.rt-not-supported");
    AvvisoRTNonSupportato(t.ctx);
    ASSERT_EQ(t.ui.shown.size(), 1u);
    EXPECT_EQ(t.ui.shown[0].buttons, Buttons::Ok);
    EXPECT_EQ(t.ui.shown[0].icon, Icon::None);
    EXPECT_EQ(t.ui.shown[0].caption, "Quilmera2");
}

TEST_F(ServicesTest, ManualClosureWindow) {
    t.ui.expect("Effettuare la chiusura fiscale manuale direttamente su Registratore di Cassa", IDOK,
                "services.manual-closure");
    MostraChiusuraManuale(t.ctx);
    // Proves the box really appeared, since an expected answer left unused would make this false.
    EXPECT_TRUE(t.ui.allAnswered());
}

}  // namespace
}  // namespace q2
