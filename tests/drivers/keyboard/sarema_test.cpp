// The Sarema keystroke link, the drivers of models 3 and 19 and the payments of all three
// through the facade, against the register simulator on a pty: the lines each member types,
// the busy waits and their limits, and the results, on the fake clock.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/key_grammar.h"
#include "drivers/keyboard/sarema_bench.h"
#include "drivers/keyboard/sarema_protocol.h"

namespace q2::keyboard {
namespace {

using test::SaremaBench;
using test::SaremaSim;
using Lines = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }

// The time between the arrival of byte `i` and of the byte before it.
std::int64_t gapBefore(const SaremaSim& sim, std::size_t i) {
    // `i` must be at least 1: for 0 the index before it wraps around and at() throws.
    return sim.arrivals.at(i).ms - sim.arrivals.at(i - 1).ms;
}

TEST(SaremaLink, TypesEachByteAloneAndEndsTheLineWithCrLfWhateverThePacing) {
    struct Case {
        const char* name;
        SaremaSim::Pacing pacing;
        char busy, ready;
    };
    const Case cases[] = {
        {"silent", SaremaSim::Pacing::Silent, '\x13', '\x11'},
        {"XOFF, then XON", SaremaSim::Pacing::BusyThenReady, '\x13', '\x11'},
        {"CR, then VT", SaremaSim::Pacing::BusyThenReady, '\r', '\x0B'},
        {"XOFF and XON in one write", SaremaSim::Pacing::BusyAndReadyAtOnce, '\x13', '\x11'},
    };
    // Model 3 pauses 100 ms after each command by default, so the two commands below take 200 ms
    // on the fake clock; model 19 has no such pause. Any further time would mean that a busy wait
    // missed its ready byte.
    for (int model : {3, 19}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ", " + c.name);
            SaremaBench b(model);
            b.sim.pace(c.pacing, c.busy, c.ready);
            const std::int64_t start = b.t.clock.monotonic;
            EXPECT_EQ(b.driver().OutSarema("ab"), 0);
            EXPECT_EQ(b.driver().OutSarema(""), 0);
            EXPECT_EQ(b.sent(), (Lines{"ab", ""}));
            // "ab" with CR LF is four bytes, and the empty command still sends its CR LF, two
            // more.
            ASSERT_EQ(b.sim.arrivals.size(), 6u);
            // No busy wait ran to its limit: only SAREMA's pause after each command passed.
            EXPECT_EQ(b.t.clock.monotonic - start, model == 3 ? 200 : 0);
            EXPECT_FALSE(b.driver().link().busy());
        }
    }
}

TEST(SaremaLink, ABusyRegisterThatFallsSilentHoldsOneByteForTheLimit) {
    struct Case {
        int model;
        const char* section;
        std::int32_t result;
        std::int64_t heldMs;  // the longest gap between two bytes
        std::size_t typed;    // bytes of "K" CR LF that left
    };
    // The byte is held one second longer than the setting: the default of 10 gives 11 s and 25
    // gives 26 s. A SAREMA_DELAY that rounds to less than 10 counts as 1, hence 2 s. On model 19
    // TIMOUT follows the same sum, with negative values taken as 0, and DISCARD_TO=1 decides
    // whether the line goes on after the limit or stops with 60.
    const Case cases[] = {
        {3, "", 0, 11'000, 3},
        {3, "SAREMA_DELAY=5\r\n", 0, 2'000, 3},  // below 10: one second
        {3, "SAREMA_DELAY=-3\r\n", 0, 2'000, 3},
        {3, "SAREMA_DELAY=25\r\n", 0, 26'000, 3},
        {3, "SAREMA_DELAY=9.6\r\n", 0, 11'000, 3},  // rounded to 10 first
        {33, "SAREMA_DELAY=10\r\n", 0, 11'000, 3},
        {19, "TIMOUT=0\r\n", 60, 1'000, 1},  // the rest of the line is not typed
        {19, "TIMOUT=0\r\nDISCARD_TO=1\r\n", 0, 1'000, 3},
        {19, "TIMOUT=-4\r\nDISCARD_TO=1\r\n", 0, 1'000, 3},
        {19, "TIMOUT=4\r\nDISCARD_TO=0\r\n", 60, 5'000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.section);
        SaremaBench b(c.model, c.section);
        b.sim.pace(SaremaSim::Pacing::Silent);
        // The "K" itself is answered with busy and no ready follows, so the wait falls before the
        // CR, which is the second arrival.
        b.sim.stallAfter(1);
        const std::int64_t start = b.t.clock.monotonic;
        // Cleared after the bench is made, so that notSent() below speaks of this command alone.
        b.t.ctx.delivery.reset();
        EXPECT_EQ(b.driver().OutSarema("K"), c.result);
        // A line typed in part never reached the register: no switch passes it over.
        EXPECT_EQ(b.t.ctx.delivery.notSent(), c.typed < 3);
        b.t.pump.doEvents();
        ASSERT_EQ(b.sim.arrivals.size(), c.typed);
        // INTERPKT_DELAY is not set in these sections, so models 3 and 33 add their default 100 ms
        // once the line is out; model 19 adds nothing.
        const std::int64_t pause = c.model == 19 ? 0 : c.result == 0 ? 100 : 0;
        EXPECT_EQ(b.t.clock.monotonic - start, c.heldMs + pause);
        // At the limit the flag is cleared: the rest goes at once.
        if (c.typed == 3) {
            EXPECT_EQ(gapBefore(b.sim, 1), c.heldMs);
            EXPECT_EQ(gapBefore(b.sim, 2), 0);
        }
        EXPECT_FALSE(b.driver().link().busy());
    }
}

TEST(SaremaLink, TheLimitIsElapsedTimeAcrossMidnight) {
    // The pause between commands is set to zero so that the time measured is the busy wait alone:
    // 20 s plus the extra one.
    SaremaBench b(3, "SAREMA_DELAY=20\r\nINTERPKT_DELAY=0\r\n");
    // Half a second before midnight, so the time of day falls back to 0 early in the wait. A limit
    // reckoned from it would see time run backwards; the result must still be 21 s.
    b.t.clock.setSecondsSinceMidnight(86'399.5);
    b.sim.pace(SaremaSim::Pacing::Silent);
    b.sim.stallAfter(1);
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.driver().OutSarema("K"), 0);
    EXPECT_EQ(b.t.clock.monotonic - start, 21'000);
}

TEST(SaremaLink, ABusyByteBetweenCommandsHoldsTheNextOne) {
    struct Case {
        int model;
        const char* received;  // while no command is typed
        std::int64_t heldMs;
    };
    // Noise after XOFF is where the classes part: on model 3 "Z" leaves the line busy for the full
    // 11 s, on model 19 it frees the line at once. In "\x11\r" the CR comes last and so wins over
    // the XON.
    const Case cases[] = {
        {3, "\x13", 11'000},  {3, "\x13\x11", 0}, {3, "\x11\r", 11'000}, {3, "\x13Z", 11'000},
        {19, "\x13", 11'000}, {19, "\x13Z", 0},   {19, "\x0B", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + testing::PrintToString(std::string(c.received)));
        SaremaBench b(c.model, "INTERPKT_DELAY=0\r\n");
        // With any other pacing the simulator could answer the first typed byte with a ready of
        // its own; silent, it leaves the injected bytes as the only flow control.
        b.sim.pace(SaremaSim::Pacing::Silent);
        b.sim.inject(c.received);
        b.t.pump.doEvents();  // idle: the receive event runs
        const std::int64_t start = b.t.clock.monotonic;
        // Held to the limit, the Kube register gives up (no DISCARD_TO).
        EXPECT_EQ(b.driver().OutSarema("a"), c.model == 19 && c.heldMs > 0 ? 60 : 0);
        EXPECT_EQ(b.t.clock.monotonic - start, c.heldMs);
    }
}

// How often `text` stands in the log.
int countInLog(const SaremaBench& b, const std::string& text) {
    const std::string log = b.t.logText();
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

TEST(SaremaLink, TracesAsEachClassWritesThem) {
    struct Case {
        int model;
        int outLines;     // "Out->" before the line
        int vtDumps;      // a read of flow control only
        int noiseDumps;   // a read with a byte of noise
    };
    // Models 3 and 33 log the outgoing line with its "Out->" mark and dump each of the two reads.
    // Model 19 logs no mark and no read made of flow control alone, but does dump the read with
    // noise.
    const Case cases[] = {{3, 1, 1, 1}, {33, 1, 1, 1}, {19, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SaremaBench b(c.model, "DEBUG=1\r\nINTERPKT_DELAY=0\r\nTIMOUT=0\r\nDISCARD_TO=1\r\n");
        b.sim.pace(SaremaSim::Pacing::Silent);
        // The two bytes are injected with an idle turn after each, so they arrive as two reads: a
        // VT alone, then a "Z" alone. Sent together they would make one noisy read, and the two
        // counts could not be told apart.
        b.sim.inject("\x0B");
        b.t.pump.doEvents();
        b.sim.inject("Z");
        b.t.pump.doEvents();
        EXPECT_EQ(b.driver().OutSarema("a"), 0);
        EXPECT_EQ(countInLog(b, "Out->"), c.outLines);
        // In a dump each byte takes four columns, a control byte by its name: "VT  " and "Z   ",
        // and "a   CR  LF  " for a whole command.
        EXPECT_EQ(countInLog(b, "VT  "), c.vtDumps);
        EXPECT_EQ(countInLog(b, "Z   "), c.noiseDumps);
        EXPECT_EQ(countInLog(b, "a   CR  LF  "), 1);  // the line typed
    }
}

TEST(SAREMA, OperationsAsTyped) {
    SaremaBench b(3, "INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=0\r\n");
    std::int32_t numero = 0;
    std::string lotteria;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(numero, lotteria), 0);
    EXPECT_EQ(b.reg.InviaRiga(2, eur(1.5), 3, "acqua", eur(0), 0), 0);
    // The quantity of -1 becomes the mark 9M and a plain "1*". The description is cut at ten
    // places, so "CAFFE   TE" is left and the rest of the text is lost, and the discount of 0.50
    // follows as 50H3M.
    EXPECT_EQ(b.reg.InviaRiga(-1, eur(2), 1, "caff\xE8 & t\xE8 l'orzo", eur(0.5), 0), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "", eur(0), -10), 0);
    EXPECT_EQ(b.reg.InviaSubtotale(eur(0), -5), 0);
    // Free text has 20 places, twice the width of a sale description on this model, so it ends
    // just before the comma.
    EXPECT_EQ(b.reg.InviaTesto("Grazie e arrivederci, a presto"), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(numero), 0);
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.reg.ClearDisplay(), 0);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.sent(), (Lines{"K", "\"ACQUA\"2*150H3R", "9M\"CAFFE   TE\"1*200H1R50H3M", "\"\"1*100H1R-10*5M",
                               "=-5*6M",
                               "\"GRAZIE E ARRIVEDERCI\"@", "j", "j", "a", "K", "z1Fc", "x2Fc", "x3Fc"}));
    // sent() returns the whole record, not what is new since the last call; without this the empty
    // list expected below would still hold the lines above.
    b.clear();
    // Members that type nothing.
    EXPECT_EQ(b.reg.Display("a", "b", 0), 0);
    EXPECT_EQ(b.reg.InviaCourtesy({"x"}), 0);
    EXPECT_EQ(b.reg.InviaIntestazione({"x"}), 0);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 0, false, "123"), 300);
    EXPECT_EQ(b.reg.GetSerialNo(), "");
    EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
    EXPECT_EQ(b.sent(), Lines{});
}

// Round trip: a sale line read back with the key language gives the line's own return
// mark, description, quantity, price, department and discounts, each in its own element;
// or nothing is typed and the line answers 310.
TEST(SaremaRoundTrip, SaleLinesReadBackAsTheirFields) {
    // Several descriptions look like keys: a return mark, a whole sale, a quote that would close
    // the string early. They must come back as description text and never as quantity, price or
    // mark. The last, 31 characters long, is also cut at model 3's width.
    const char* descriptions[] = {"ACQUA", "2 PANINI", "A\"B", "9M", "1*100H1R", "1234567890123456789012345678901"};
    struct Number {
        float qta;
        double prezzo;
        std::int16_t reparto;
        double valore;
        float percento;
        bool fits;
    };
    // The rows marked false cannot be typed faithfully: a department of 0 or below, a quantity of
    // 0.00001 that would round to 0, and percentages too small or too large for their digits. The
    // row with a price of -1.5 must not read back as a return, since only the quantity's sign
    // makes one.
    const Number numbers[] = {
        {1, 2.5, 1, 0, 0, true},          {2, 1.5, 12, 0.5, 0, true},        {-1, 2, 3, 0, 10, true},
        {0.5f, 1, 99, -1, -0.5f, true},   {1, -1.5, 1, 0, 0, true},          {1234.5678f, 99999.99, 7, 0, 12.5f, true},
        {1, 1, 0, 0, 0, false},           {1, 1, -3, 0, 0, false},           {1, 1, 1, 0, 1e-5f, false},
        {1e-5f, 1, 1, 0, 0, false},       {1, 1, 1, 0, -1e8f, false},
    };
    // Each combination gets a bench of its own, so no typed line or busy state carries over from
    // one to the next.
    for (const int model : {3, 19, 33}) {
        for (const char* d : descriptions) {
            for (const Number& n : numbers) {
                SCOPED_TRACE(std::to_string(model) + " '" + d + "' qta " + std::to_string(n.qta) + " reparto " +
                             std::to_string(n.reparto) + " percento " + std::to_string(n.percento));
                SaremaBench b(model, "INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=0\r\n");
                const std::int32_t r = b.reg.InviaRiga(n.qta, eur(n.prezzo), n.reparto, d, eur(n.valore), n.percento);
                const Lines sent = b.sent();
                if (!n.fits) {
                    // A refusal must come before the first key: a line typed in part would leave
                    // the register waiting in the middle of a sale.
                    EXPECT_EQ(r, codice::ValoriNonValidi);
                    EXPECT_EQ(sent, Lines{});
                    continue;
                }
                ASSERT_EQ(r, 0);
                ASSERT_EQ(sent.size(), 1u);
                const auto line = test::grammar::readSaremaSale(sent[0]);
                ASSERT_TRUE(line) << sent[0];
                EXPECT_EQ(line->isReturn, n.qta < 0);
                // Model 3 has a fixed width of ten, while the other two take theirs from the
                // context.
                const int width = model == 3 ? 10 : b.t.ctx.MaxTextLen;
                EXPECT_EQ(line->description, sarema::FiltraTesto(d, width));
                // DISABLE_SINGLE_QTA is not set, so the quantity is typed even when it is 1 and
                // must be there on all three models.
                ASSERT_TRUE(line->quantity);
                // The tolerance is half of the last typed decimal. 1234.5678 has to be typed as
                // 1234.568, about 0.0003 away; cut to 1234.567 it would be more than 0.0005 off
                // and fail.
                EXPECT_NEAR(std::stod(*line->quantity), std::fabs(n.qta), 0.0005);
                // The product in floating point may fall just beside a whole number of cents, so
                // it is rounded and not cut.
                EXPECT_EQ(line->cents, std::llround(n.prezzo * 100));
                EXPECT_EQ(line->department, n.reparto);
                EXPECT_EQ(line->valueCents.has_value(), n.valore != 0);
                if (line->valueCents) {
                    EXPECT_EQ(*line->valueCents, std::llround(n.valore * 100));
                    // The sign is checked twice, in the cents and in the code: 0.5 gives 50 with
                    // H3M, and -1 gives -100 with H7M.
                    EXPECT_EQ(line->valueCode, n.valore > 0 ? "H3M" : "H7M");
                }
                EXPECT_EQ(line->percent.has_value(), n.percento != 0);
                if (line->percent) {
                    // Compared as a number because the typed form may lack its leading zero: "-.5"
                    // stands for -0.5.
                    EXPECT_FLOAT_EQ(std::stof(*line->percent), n.percento);
                    EXPECT_EQ(line->percentCode, n.percento > 0 ? "*1M" : "*5M");
                }
            }
        }
    }
}

TEST(SaremaRoundTrip, ASubtotalPercentageWithoutItsDigitsIsNotTyped) {
    SaremaBench b(3, "INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=0\r\n");
    EXPECT_EQ(b.reg.InviaSubtotale(eur(0), 1e-6f), codice::ValoriNonValidi);
    EXPECT_EQ(b.reg.InviaSubtotale(eur(0), 3e9f), codice::ValoriNonValidi);
    EXPECT_EQ(b.sent(), Lines{});
    // The refusals leave nothing behind on the line: the next subtotal is typed whole, amount
    // first and percentage second.
    EXPECT_EQ(b.reg.InviaSubtotale(eur(1), 12.5f), 0);
    EXPECT_EQ(b.sent(), Lines{"=100H4M12.5*2M"});
}

// The plain tender map of models 3 and 19, and model 33's map through TOTALIZZATORI.
TEST(SaremaPayments, EachClassItsTenderMap) {
    struct Case {
        int model;
        const char* section;
        double importo;
        const char* tipo;
        std::int16_t numero;
        const char* line;
        double importoAfter;
    };
    // On models 3 and 19 a known letter picks the tender and otherwise the number does, with 0 and
    // 12 both ending at 10T. So "TR" with 3 is tender 3 on model 19 but three tickets on model 33.
    // There CONTANTE:12 falls back to 1T unless TENDERNOLIMIT=1 lets it stand, and an unpaid
    // amount is typed only with NOTPAIDALLOWVALUE=1.
    const Case cases[] = {
        {3, "", 12.5, "C", 0, "1250H1T", 12.5},
        {3, "", 10, "A", 0, "1000H2T", 10},
        {3, "", 10, "R", 0, "1000H3T", 10},
        {3, "", 10, "B", 0, "1000H5T", 10},
        {3, "", 20, "N", 0, "12M", 0},
        {3, "", 5, "", 12, "500H10T", 5},
        {3, "", 5, "", 4, "500H4T", 5},
        {3, "", 0, "C", 0, "1T", 0},
        {19, "", 5, "TR", 3, "500H3T", 5},
        {19, "", 5, "CM", 0, "500H10T", 5},
        {33, "", 10, "C", 0, "1000H1T", 10},
        {33, "", 10, "A", 0, "1000H2T", 10},
        {33, "", 10, "R", 0, "1000H3T", 10},
        {33, "", 10, "B", 0, "1000H3T", 10},
        {33, "", 50, "N", 0, "7T", 0},
        {33, "NOTPAIDALLOWVALUE=1\r\n", 50, "N", 0, "5000H7T", 50},
        {33, "USE_12M=1\r\n", 50, "N", 0, "12M", 0},
        {33, "TOTALIZZATORI=NONPAGATO:4\r\n", 50, "N", 0, "4T", 0},
        {33, "TOTALIZZATORI=CONTANTE:12\r\n", 10, "C", 0, "1000H1T", 10},
        {33, "TOTALIZZATORI=CONTANTE:12\r\nTENDERNOLIMIT=1\r\n", 10, "C", 0, "1000H12T", 10},
        {33, "TOTALIZZATORI=BANCOMAT:6\r\n", 10, "B", 0, "1000H6T", 10},
        {33, "", 1, "CM", 0, "100H7T", 1},
        {33, "", 1, "CF", 0, "100H51T", 1},
        {33, "", 1, "CS", 0, "100H50T", 1},
        {33, "", 1, "SN", 0, "100H52T", 1},
        {33, "", 1, "TR", 1, "100H5T", 1},
        {33, "", 1, "", 3, "100H3T", 1},
        {33, "", 1, "", 12, "100H10T", 1},
        {33, "", 0, "C", 0, "1T", 0},
        {33, "", 15, "TR", 3, "3*500H5T", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.section + c.line);
        SaremaBench b(c.model, std::string("INTERPKT_DELAY=0\r\n") + c.section);
        Currency importo = eur(c.importo);
        std::int16_t numero = c.numero;
        EXPECT_EQ(b.reg.InviaTotale(importo, c.tipo, numero), 0);
        // InviaTotale() writes to the amount it is given: 0 when an unpaid total is typed without
        // a value, and the value of a single ticket when tickets are split, so 15.00 over three
        // comes back as 5.00.
        EXPECT_EQ(importo, eur(c.importoAfter));
        EXPECT_EQ(b.sent(), Lines{c.line});
    }
}

// A free text is typed the same on all three models whatever CLEAN_CHARS_LEVEL says: in
// capitals, with letters, digits, "." and blanks only (an accented letter as its plain letter,
// anything else a blank in its place), cut to 20 characters. On model 33 the key cleans the
// courtesy lines alone; models 3 and 19 read no such key.
TEST(SaremaTexts, AFreeTextIsCleanedWhateverTheCleaningLevel) {
    struct Case {
        const char* level;
        const char* courtesy;  // model 33's courtesy line, UTF-8
    };
    const Case cases[] = {
        {"0", "perché, sì: ok! 12345"},  // as written
        {"1", "perché, sì: ok! 12345"},  // accented vowels and punctuation stay
        {"2", "perché  sì  ok  12345"},  // accented vowels stay, punctuation a blank
        {"3", "perche, si: ok! 12345"},  // plain letters, punctuation stays
        {"9", "perche  si  ok  12345"},  // plain letters, punctuation a blank
    };
    // In Windows-1252 an accented letter is one byte, so the text is 21 bytes long and the cut at
    // 20 drops just the final 5.
    const std::string text = cp("perché, sì: ok! 12345");
    for (int model : {3, 19, 33}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ", CLEAN_CHARS_LEVEL=" + c.level);
            SaremaBench b(model, std::string("INTERPKT_DELAY=0\r\nCLEAN_CHARS_LEVEL=") + c.level + "\r\n");
            EXPECT_EQ(b.reg.InviaTesto(text), 0);
            EXPECT_EQ(b.sent(), Lines{"\"PERCHE  SI  OK  1234\"@"});
            if (model != 33) continue;
            b.clear();
            EXPECT_EQ(b.reg.InviaCourtesy({text}), 0);
            // The conversion has to come before substr(): in UTF-8 the accented letters take two
            // bytes each, and the cut would fall too early.
            EXPECT_EQ(b.sent(), Lines{"\"" + cp(c.courtesy).substr(0, 20) + "\"@40F"});
        }
    }
}

TEST(SAREMA, TheCustomerCodeIsPrintedOnceBeforeTheFirstPayment) {
    SaremaBench b(3, "INTERPKT_DELAY=0\r\n");
    std::int32_t numero = 0;
    std::string lotteria;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(numero, lotteria), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    Currency importo = eur(1);
    std::int16_t tot = 0;
    // The first payment types the five lines of the block and then its own; the second finds no
    // code pending and types its own line alone.
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", tot), 0);
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", tot), 0);
    EXPECT_EQ(b.sent(), (Lines{"K", "\"                    \"@", "\"####################\"@",
                               "\"# CODICE FISCALE : #\"@", "\"# RSSMRA80A01H501U #\"@", "\"####################\"@",
                               "100H1T", "100H1T"}));
    // An opening forgets a code that was never printed.
    EXPECT_EQ(b.reg.InviaCodiceFiscale("01234567890"), 0);
    EXPECT_EQ(b.reg.InviaAperturaScontrino(numero, lotteria), 0);
    b.sim.clearRecord();
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", tot), 0);
    EXPECT_EQ(b.sent(), Lines{"100H1T"});
}

TEST(SAREMA, ACodeThatWouldBreakTheLineIsRefusedAndNothingIsTyped) {
    // A quote, a CR, an XOFF and a VT: each would either break the quoted string or the line, or
    // be a flow-control byte sent as text.
    for (const char* code : {"RSS\"MRA", "RSS\rMRA", "RSS\x13", "RSS\x0B"}) {
        SaremaBench b(3, "INTERPKT_DELAY=0\r\n");
        EXPECT_EQ(b.reg.InviaCodiceFiscale(code), 310);
        EXPECT_EQ(b.driver().pendingCustomerCode(), "");
        // With a zero amount the payment is the bare key "1T", so a single line proves that no
        // customer block was typed for the refused code.
        Currency importo{};
        std::int16_t tot = 0;
        EXPECT_EQ(b.reg.InviaTotale(importo, "C", tot), 0);
        EXPECT_EQ(b.sent(), Lines{"1T"});
    }
}

// DELAY_CHIUSURE counts seconds, 10 when the key is absent: 400 waits 400,000 ms, which costs no
// real time on the fake clock. "01" for REPORT_IVA_Z leaves the report at x2Fc.
TEST(SAREMA, ReportsWaitDelayChiusureAndTheVatReportMayBeZ) {
    struct Case {
        const char* section;
        std::int64_t waitedMs;
        const char* vatReport;
    };
    // Waits beyond 327 seconds do not fail; REPORT_IVA_Z must read exactly "1".
    const Case cases[] = {
        {"INTERPKT_DELAY=0\r\n", 10'000, "x2Fc"},
        {"INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=400\r\nREPORT_IVA_Z=1\r\n", 400'000, "z2Fc"},
        {"INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=0\r\nREPORT_IVA_Z=01\r\n", 0, "x2Fc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        SaremaBench b(3, c.section);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
        EXPECT_EQ(b.t.clock.monotonic - start, c.waitedMs);
        EXPECT_EQ(b.sent(), Lines{c.vatReport});
    }
}

TEST(SAREMA, WarnsInRtModeThatItIsNoRtRegister) {
    // The bench itself expects the warning box when `rt` is true, and its destructor fails the
    // test if the box was not shown, so the body does not check for it.
    SaremaBench b(3, "", true);
    EXPECT_STREQ(b.reg.driverCaps().className, "SAREMA");
    EXPECT_EQ(b.reg.GetOrdineTotali()->size(), 19u);
}

TEST(clsKube, WhereItDiffersFromSarema) {
    // Neither INTERPKT_DELAY nor DELAY_CHIUSURE is set to zero here, unlike in most tests of model
    // 3, so the check for zero elapsed time below covers this class's own defaults.
    SaremaBench b(19, "DISABLE_SINGLE_QTA=1\r\nMAXTEXTLEN=12\r\n");
    EXPECT_STREQ(b.reg.driverCaps().className, "clsKube");
    EXPECT_EQ(b.reg.InviaRiga(1, eur(3), 2, "", eur(0), 0), 0);
    EXPECT_EQ(b.reg.InviaRiga(-1, eur(3), 2, "", eur(0), 0), 0);
    // MAXTEXTLEN=12 sets the width of the description, so "acqua minerale naturale" ends at "ACQUA
    // MINERA" where model 3 would stop at ten.
    EXPECT_EQ(b.reg.InviaRiga(2, eur(1), 1, "acqua minerale naturale", eur(0), 0), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);  // forgets the code
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.t.clock.monotonic - start, 0);  // no pause, no closure wait
    EXPECT_EQ(b.driver().pendingCustomerCode(), "");
    EXPECT_EQ(b.sent(), (Lines{"300H2R", "9M1*300H2R", "\"ACQUA MINERA\"2*100H1R", "j", "J", "z1Fc", "x2Fc", "x3Fc"}));
    EXPECT_EQ(b.reg.InviaIntestazione({"x"}), 300);
    // Voids and returns exist and do nothing, with or without a lottery code.
    b.t.ctx.fModoRT = true;
    EXPECT_EQ(b.reg.AnnullaDocumento(DateTime{2024, 2, 1}, 1, 1, eur(1), "M", "LOTTERIA"), 300);
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(DateTime{2024, 2, 1}, 1, 1, "M", ""), 300);
    // The record was not cleared, so the same list as before shows that the heading, the void and
    // the return typed nothing.
    EXPECT_EQ(b.sent(), (Lines{"300H2R", "9M1*300H2R", "\"ACQUA MINERA\"2*100H1R", "j", "J", "z1Fc", "x2Fc", "x3Fc"}));
}

TEST(clsKube, ABlockLineThatTimesOutKeepsTheCodeForTheNextPayment) {
    SaremaBench b(19, "TIMOUT=0\r\n");
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    b.sim.pace(SaremaSim::Pacing::Silent);
    // A block line is 23 characters and CR LF, 25 bytes in all, so byte 30 is the fifth of the
    // second line. TIMOUT=0 without DISCARD_TO then gives up after one second with 60, and neither
    // the rest of the block nor the payment is typed.
    b.sim.stallAfter(30);  // inside the second line of the block
    Currency importo = eur(1);
    std::int16_t tot = 0;
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", tot), 60);
    // The code is dropped only once the block has gone out in full; otherwise a retry would take
    // the payment without the customer's code.
    EXPECT_EQ(b.driver().pendingCustomerCode(), "RSSMRA80A01H501U");
    // This also ends the stall, which would otherwise keep the simulator from answering the retry.
    b.sim.pace(SaremaSim::Pacing::BusyThenReady);
    b.sim.clearRecord();
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", tot), 0);
    // Five block lines and the payment: the retry starts the block again from its top.
    // clearRecord() keeps the bytes of an unfinished line, so the first line recorded here begins
    // with the five left over from the line that was cut, and a comparison with the plain block
    // text would not match.
    EXPECT_EQ(b.sent().size(), 6u);
    EXPECT_EQ(b.driver().pendingCustomerCode(), "");
}

}  // namespace
}  // namespace q2::keyboard
