// The SFERA driver through the facade against the register simulator on a pty, on the fake
// clock: how each exchange ends, what each member types, and what SFERA.LOG says.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/key_grammar.h"
#include "drivers/keyboard/sfera_bench.h"
#include "platform/types.h"
#include "support/answer_fault.h"

namespace q2 {
namespace {

using test::keyFrame;
using test::printFrame;
using test::SferaBench;
using test::SferaSim;
using Frames = std::vector<std::string>;
using Pieces = std::vector<SferaSim::Piece>;

const std::string kAck(1, '\x06');
const std::string kNak(1, '\x15');
const std::string kErr(1, '\x07');
const std::string kEsc(1, '\x1B');

Currency eur(double v) { return Currency::fromDouble(v); }

// The lines of SFERA.LOG without their time stamps ("date time - seconds - ").
std::vector<std::string> logLines(const std::string& log) {
    // Cuts after the second " - ", so a dash inside the message itself survives. A line with fewer
    // than two is kept whole, and text not yet closed by CR LF is left out.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end = log.find("\r\n"); end != std::string::npos; end = log.find("\r\n", start)) {
        std::string line = log.substr(start, end - start);
        start = end + 2;
        const std::size_t first = line.find(" - ");
        const std::size_t second = first == std::string::npos ? first : line.find(" - ", first + 3);
        out.push_back(second == std::string::npos ? line : line.substr(second + 3));
    }
    return out;
}

// The drawer command is one frame, 25h, so its result shows how a single exchange ends: 0 taken, 1
// register error, 2 no answer, 10 refused. A NAK or an ESC lets the frame go a second time and no
// more; silence and the error byte do not.
TEST(SferaLink, EveryWayAnAnswerEnds) {
    struct Case {
        const char* name;
        Pieces first;  // the answer to the first frame; later frames get ACK
        int times;     // how many frames get `first`
        std::int32_t result;
        int written;
        int acksBack;  // ACKs the driver sent back
        std::int64_t waitedMs;
    };
    const std::string data = SferaSim::dataFrame("X1");
    // ESC costs a pause of one second after each send, the last included, which is why two of them
    // wait 2000 ms. The error byte and a data frame are acknowledged by the driver, while ACK,
    // NAK, ESC and noise are not. Pieces in one list reach the driver by separate polls.
    const Case cases[] = {
        {"ACK", {{kAck}}, 1, 0, 1, 0, 0},
        {"NAK, then ACK", {{kNak}}, 1, 0, 2, 0, 0},
        {"NAK every time", {{kNak}}, -1, 10, 2, 0, 0},
        {"register error", {{kErr}}, -1, 1, 1, 1, 0},
        {"ESC, then ACK", {{kEsc}}, 1, 0, 2, 0, 1000},
        // The register never took the frame: refused, as a NAK every time is.
        {"ESC every time", {{kEsc}}, -1, 10, 2, 0, 2000},
        {"ACK and a data frame in one write", {{kAck + data}}, 1, 0, 1, 1, 0},
        {"ACK followed by other bytes", {{kAck + "AB"}}, 1, 0, 1, 0, 0},
        {"ACK in pieces of a chunk of noise", {{"x"}, {kAck + "y"}}, 1, 0, 1, 0, 0},
        // Only "|" is answered with data: a data frame is acknowledged and answers nothing,
        // and without its ACK the frame, which may have been taken, never goes again.
        {"a data frame without ACK", {{data}}, 1, 2, 1, 1, 5'000},
        {"a data frame, then ACK", {{data}, {kAck}}, 1, 0, 1, 1, 0},
        // No answer: the frame may have been carried out, so it never goes a second time.
        // Bytes that mean nothing are skipped, and no answer after them is no answer: 2.
        {"noise", {{"xyz"}}, -1, 2, 1, 0, 5'000},
        // No answer, or a data frame cut short: 2.
        {"a data frame cut short", {{"\x02X1"}}, -1, 2, 1, 0, 5'000},
        {"silence", {}, -1, 2, 1, 0, 5'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SferaBench b;
        b.sim.on(keyFrame({0x25}), c.first, c.times);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), c.result);
        // sent() runs the pump first, so the simulator has read the driver's last ACK before the
        // next check counts it; the order of these two lines matters.
        EXPECT_EQ(b.sent(), Frames(static_cast<std::size_t>(c.written), keyFrame({0x25})));
        EXPECT_EQ(b.sim.acks, c.acksBack);
        EXPECT_EQ(b.sim.badFrames, 0);
        // Zero in the table stands for less than a second, not for an exact time.
        if (c.waitedMs > 0) EXPECT_EQ(b.t.clock.monotonic - start, c.waitedMs);
        else EXPECT_LT(b.t.clock.monotonic - start, 1000);
    }
}

TEST(SferaLink, TheAnswerWaitLastsFiveSecondsAcrossMidnight) {
    SferaBench b;
    // Half a second before midnight: the count of seconds falls from 86400 back to 0 early in the
    // wait. A limit reckoned as a plain difference of that count would turn negative and not end
    // after five seconds, so the duration is checked on the monotonic clock.
    b.t.clock.setSecondsSinceMidnight(86'399.5);
    b.sim.on(keyFrame({0x25}), Pieces{});
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 2);
    // One wait: a frame left unanswered never goes again.
    EXPECT_EQ(b.t.clock.monotonic - start, 5'000);
}

// The closure pauses for one second and the totals report for two after each send, before the
// answer is judged. The pause comes on top of the usual rules: ACK 0, error byte 1, silence 2, and
// 10 after two refusals.
TEST(SferaLink, FixedWaitCommandsGoAgainOnlyWhenRefused) {
    const std::string closure = keyFrame({0x03, 0x0E, 0x1D, 0x1A, 0x1A, 0x01, 0x0E});
    const std::string totals = keyFrame({0x02, 0x0E, 0x1D, 0x1D, 0x1A, 0x01, 0x0E});
    struct Case {
        const char* name;
        Pieces first;
        int times;
        std::int32_t result;
        int written;
    };
    // The late ACK comes 2500 ms after the frame, later than both pauses, so it is caught only by
    // the wait that follows them.
    const Case cases[] = {
        {"ACK", {{kAck}}, 1, 0, 1},
        // Without the register's ACK, waited for after the pause as any frame's, the
        // command is not done; it never goes again.
        {"no ACK", {}, -1, 2, 1},
        {"a late ACK", {{kAck, 2500}}, 1, 0, 1},
        {"NAK, then ACK", {{kNak}}, 1, 0, 2},
        {"NAK every time", {{kNak}}, -1, 10, 2},
        {"ESC, then silence", {{kEsc}}, 1, 2, 2},
        {"register error", {{kErr}}, -1, 1, 1},
    };
    for (const Case& c : cases) {
        for (const bool isClosure : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (isClosure ? ", closure" : ", totals report"));
            SferaBench b;
            const std::string& frame = isClosure ? closure : totals;
            b.sim.on(frame, c.first, c.times);
            // Queues behind the single ESC: the first send uses that script up, and the second
            // send finds this one, which is silence.
            if (c.name == std::string("ESC, then silence")) b.sim.on(frame, Pieces{});
            const std::int64_t start = b.t.clock.monotonic;
            EXPECT_EQ(isClosure ? b.reg.InviaChiusuraFiscale() : b.reg.InviaRapportoTotali(), c.result);
            // The pause is paid per send: a closure refused twice takes at least 2000 ms, a totals
            // report 4000 ms. This is a lower bound, since waiting for the answer may add to it.
            EXPECT_GE(b.t.clock.monotonic - start, (isClosure ? 1000 : 2000) * c.written);
            EXPECT_EQ(b.sent(), Frames(static_cast<std::size_t>(c.written), frame));
            // An answer that comes late is read while the driver is idle and changes nothing.
            b.t.clock.advance(3);
            b.t.pump.doEvents();
            // Empties the record but leaves the scripts in place. They begin with the keys of the
            // long command, so the drawer frame below does not match them and gets the default
            // ACK.
            b.clear();
            EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
            EXPECT_EQ(b.sent(), Frames{keyFrame({0x25})});
        }
    }
}

// A closed port gives the same 2 as a missing answer, for a plain command and for one with a fixed
// wait; it is the log line that tells the two causes apart.
TEST(SferaLink, APortThatCannotBeWrittenIsAConnectionError) {
    SferaBench b;
    b.comm.setPortOpen(false);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 2);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 2);
    EXPECT_NE(b.sferaLog().find("ERRORE HW:"), std::string::npos);
}

// The frame is the command: one that could not be written (the line gone before it) never
// reached the register, and no switch may pass its line over; one that went did, whatever
// became of its answer.
TEST(SferaLink, ACommandLeftOnlyWithItsFrame) {
    SferaBench b;
    b.sim.faults.arm(test::Fault::Closed);
    // The delivery record lives in the context and outlasts a call, so it is reset before each
    // one; otherwise the second check could read what the first command left.
    b.t.ctx.delivery.reset();
    EXPECT_EQ(b.driver().InviaAperturaCassetto(), 2);
    EXPECT_FALSE(b.t.ctx.delivery.notSent()) << "the frame went";
    b.t.ctx.delivery.reset();
    EXPECT_EQ(b.driver().InviaAperturaCassetto(), 2);
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    // Both calls return 2, yet a single frame arrived: the result alone does not say whether the
    // command went, and notSent() does.
    EXPECT_EQ(b.sent(), Frames{keyFrame({0x25})});
}

// Three exchanges follow one another: a drawer command that is acknowledged, one left in silence,
// and a closure that again gets the default ACK because the script fits the drawer frame alone.
// Choosing the model again then closes the log of the first driver and opens that of the second.
TEST(SferaLink, TheLogShowsEveryExchange) {
    SferaBench b;
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    b.sim.on(keyFrame({0x25}), Pieces{});
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 2);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    b.reg.setModelloRegistratore(8);  // the driver goes and a new one starts
    const std::string frame = "   2  25  4B  25   3  4A --> STX%   K   %    ETXJ   ";
    // The closure frame has 12 bytes: STX, length 2Bh (35 + 8), "K", seven keys, ETX and BCC. A
    // dump line holds ten, so ETX and the BCC 7Eh stand on a line of their own in the list below.
    const std::string closure = "   2  2B  4B   3   E  1D  1A  1A   1   E --> STX+   K    ETX   .   .   .   . SOH   .";
    const std::vector<std::string> expected = {
        std::string(79, '-'), "ATTIVAZIONE QUILMERA",
        "invio riga NumRetry = 3", frame, "Ricevuto:", "   6 --> ACK", "Scontrino inviato",
        // Unanswered, the frame is not written again: it may have been carried out.
        "invio riga NumRetry = 3", frame, "TimeOut", "Errore di connessione?",
        "invio riga NumRetry = 3", closure, "   3  7E --> ETX~   ", "Ricevuto:", "   6 --> ACK", "Ciclo di attesa",
        "CHIUSURA QUILMERA", std::string(79, '-'), "ATTIVAZIONE QUILMERA",
    };
    EXPECT_EQ(logLines(b.sferaLog()), expected);
}

// A sale types quantity, 0Dh, price and the department key, all in one frame. A discount follows
// in a second frame, and the description comes last as a printed line. Order matters, as the
// amount discount with a text shows: sale, 23h, then the print frame.
TEST(SFERA, SaleLines) {
    struct Case {
        const char* name;
        float qta;
        double prezzo;
        std::int16_t reparto;
        std::string descrizione;
        double scontoValore;
        float sconto;
        Frames sent;
    };
    const std::string longText(35, 'D');
    // Numbers lose their trailing zeros, so 2.30 is typed 2, 0Ch, 3, and a quantity is rounded to
    // four decimals, 0.12345 to 0.1235. The sign of a percentage picks the key, 21h for a discount
    // and 22h for a surcharge, and is not typed. A percentage goes before an amount, except 100
    // per cent, which cannot be typed and gives way to it.
    const Case cases[] = {
        {"plain", 1, 2.5, 1, "", 0, 0, {keyFrame({1, 0x0D, 2, 0x0C, 5, 0x4B})}},
        {"quantity 1.5 at 2.30", 1.5f, 2.30, 3, "", 0, 0, {keyFrame({1, 0x0C, 5, 0x0D, 2, 0x0C, 3, 0x4D})}},
        {"quantity to four decimals", 0.12345f, 10, 2, "", 0, 0, {keyFrame({0, 0x0C, 1, 2, 3, 5, 0x0D, 1, 0, 0x4C})}},
        {"description", 1, 1, 2, "PANE", 0, 0, {keyFrame({1, 0x0D, 1, 0x4C}), printFrame("PANE", 30)}},
        {"description with blanks", 1, 1, 2, " PANE ", 0, 0, {keyFrame({1, 0x0D, 1, 0x4C}), printFrame(" PANE ", 30)}},
        {"description cut", 1, 1, 2, longText, 0, 0, {keyFrame({1, 0x0D, 1, 0x4C}), printFrame(longText.substr(0, 29), 30)}},
        {"percent discount", 1, 1, 1, "", 0, 10, {keyFrame({1, 0x0D, 1, 0x4B}), keyFrame({1, 0, 0x21})}},
        {"percent surcharge", 1, 1, 1, "", 0, -2.5f, {keyFrame({1, 0x0D, 1, 0x4B}), keyFrame({2, 0x0C, 5, 0x22})}},
        {"amount discount", 1, 1, 1, "X", 0.5, 0, {keyFrame({1, 0x0D, 1, 0x4B}), keyFrame({0, 0x0C, 5, 0x23}), printFrame("X", 30)}},
        {"both: the percentage", 1, 1, 1, "", 0.5, 5, {keyFrame({1, 0x0D, 1, 0x4B}), keyFrame({5, 0x21})}},
        {"100 per cent with an amount: the amount", 1, 1, 1, "", 1.5, 100,
         {keyFrame({1, 0x0D, 1, 0x4B}), keyFrame({1, 0x0C, 5, 0x23})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SferaBench b;
        EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.prezzo), c.reparto, c.descrizione, eur(c.scontoValore), c.sconto), 0);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

// A line is checked as a whole before its first frame goes. If the discount were found impossible
// only after the sale was typed, the receipt would keep a sale at the wrong price, so 310 has to
// come with an empty record.
TEST(SFERA, SaleLinesThatCannotBeTypedSendNothing) {
    struct Case {
        const char* name;
        double scontoValore;
        float sconto;
    };
    // An amount has a discount key and no surcharge key, so -1 is refused. It is no way out for
    // 100 per cent either, hence the refusal when both are given.
    const Case cases[] = {
        {"surcharge by amount", -1, 0}, {"100 per cent", 0, 100}, {"-100 per cent", 0, -100},
        {"150 per cent", 0, 150},       {"surcharge by amount and 100 per cent", -1, 100},
        {"a percentage beyond any amount", 0, 1e30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SferaBench b;
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "PANE", eur(c.scontoValore), c.sconto), 310);
        EXPECT_EQ(b.sent(), Frames{});
    }
    {
        // The number keys have no sign, and four decimals are all a quantity has.
        SferaBench b;
        EXPECT_EQ(b.reg.InviaRiga(1, eur(-2.5), 1, "PANE", eur(0), 0), 310);
        // At four decimals 0.00001 becomes 0, and a quantity of nothing is refused, not typed.
        EXPECT_EQ(b.reg.InviaRiga(0.00001f, eur(1), 1, "PANE", eur(0), 0), 310);
        EXPECT_EQ(b.sent(), Frames{});
    }
    // Departments have the keys 4Bh to 7Ch: beyond them lie the payment keys, then no key.
    SferaBench b;
    // departmentKey() alone would give a key for all of these but 182 and 32767. The sale is
    // stricter: 51 would be 74 + 51 = 7Dh, which is the payment key of type B.
    for (const std::int16_t reparto : {0, -1, 51, 52, 181, 182, 32767})
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), reparto, "PANE", eur(0), 0), 310) << reparto;
    // The last department allowed: 74 + 50 = 7Ch.
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 50, "", eur(0), 0), 0);
    EXPECT_EQ(b.sent(), Frames{keyFrame({1, 0x0D, 1, 0x7C})});
}

// Round trip: a sale's keys read back give its return mark, quantity, price and a
// department key of its own; the tax-code box reads back as four print lines whose text
// stays in its 30-character field before the fixed tail, the code whole in the third.
TEST(SferaRoundTrip, SalesAndTheTaxCodeBoxReadBackAsTheirFields) {
    struct Sale {
        float qta;
        double prezzo;
        std::int16_t reparto;
        const char* quantita;
        const char* prezzoTesto;
    };
    const Sale sales[] = {{1, 2.5, 1, "1", "2.5"}, {1.5f, 0.05, 50, "1.5", "0.05"}, {-2, 12, 7, "2", "12"}};
    for (const Sale& v : sales) {
        SferaBench b;
        EXPECT_EQ(b.reg.InviaRiga(v.qta, eur(v.prezzo), v.reparto, "", eur(0), 0), 0);
        const Frames sent = b.sent();
        ASSERT_FALSE(sent.empty());
        // The sale is read from the last frame, because a return may have a zero sale ahead of it.
        ASSERT_EQ(sent.back()[0], 'K');
        const auto sale = test::grammar::readSferaSale(std::string_view(sent.back()).substr(1));
        ASSERT_TRUE(sale);
        EXPECT_EQ(sale->isReturn, v.qta < 0);
        EXPECT_EQ(sale->quantity, v.quantita);
        EXPECT_EQ(sale->price, v.prezzoTesto);
        EXPECT_EQ(sale->department, v.reparto);
    }
    // The box is 22 columns wide with a star at each end, so 20 characters are the most it can
    // show whole. The lengths sit on both sides of that limit, and a longer code is refused
    // outright, since a shortened tax code would be a different one.
    for (const std::size_t length : {1u, 11u, 16u, 20u, 21u, 28u, 29u, 47u}) {
        SCOPED_TRACE(length);
        std::string code;
        // Letters in sequence, not one repeated: a lost or shifted character makes the search in
        // the third line fail.
        for (std::size_t i = 0; i < length; ++i) code += static_cast<char>('A' + i % 26);
        SferaBench b;
        const std::int32_t r = b.reg.InviaCodiceFiscale(code);
        const Frames sent = b.sent();
        if (length > 20) {
            EXPECT_EQ(r, 310);
            EXPECT_EQ(sent, Frames{});
            continue;
        }
        EXPECT_EQ(r, 0);
        ASSERT_EQ(sent.size(), 4u);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            ASSERT_TRUE(sent[i].starts_with("!P"));
            const auto text = test::grammar::readSferaPrintLine(std::string_view(sent[i]).substr(2), 30);
            ASSERT_TRUE(text) << i;
            EXPECT_EQ(text->size(), 22u);
            if (i == 2) {
                EXPECT_NE(text->find(code), std::string::npos);
            }
        }
    }
}

// A return as the first line of a receipt needs a sale of 0 before it, typed on the return's own
// department; after that, 1Fh marks the return itself. The second return goes without the zero
// sale, and so does one that follows an ordinary sale. Opening a receipt sends nothing but makes
// the next line count as the first again.
TEST(SFERA, AReturnOpensTheReceiptWithAZeroSaleOnce) {
    SferaBench b;
    std::int32_t n = 0;
    std::string lotteria;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(n, lotteria), 0);
    EXPECT_EQ(b.reg.InviaRiga(-1.5f, eur(2), 1, "", eur(0), 0), 0);
    EXPECT_EQ(b.reg.InviaRiga(-1, eur(2), 2, "", eur(0), 0), 0);
    EXPECT_EQ(b.reg.InviaAperturaScontrino(n, lotteria), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(2), 1, "", eur(0), 0), 0);
    EXPECT_EQ(b.reg.InviaRiga(-1, eur(2), 1, "", eur(0), 0), 0);
    EXPECT_EQ(b.sent(), (Frames{keyFrame({0, 0x4B}), keyFrame({0x1F, 1, 0x0C, 5, 0x0D, 2, 0x4B}), keyFrame({0x1F, 1, 0x0D, 2, 0x4C}),
                                keyFrame({1, 0x0D, 2, 0x4B}), keyFrame({0x1F, 1, 0x0D, 2, 0x4B})}));
}

// Steps run in order and the first result other than 0 is handed back. An error on the sale leaves
// out discount and description; a refused discount leaves out the description, though the sale has
// already gone.
TEST(SFERA, AFailedStepEndsTheLine) {
    SferaBench b;
    b.sim.on(keyFrame({1, 0x0D, 1, 0x4B}), kErr);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "PANE", eur(0), 10), 1);
    b.sim.clearScripts();
    // The prefix is "K", 1, 0, which fits the 10 per cent discount and not the sale, whose second
    // key is 0Dh. The sale is therefore acknowledged and the discount sent twice.
    b.sim.on(keyFrame({1, 0}), kNak);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "PANE", eur(0), 10), 10);
    EXPECT_EQ(b.sent(), (Frames{keyFrame({1, 0x0D, 1, 0x4B}), keyFrame({1, 0x0D, 1, 0x4B}), keyFrame({1, 0, 0x21}), keyFrame({1, 0, 0x21})}));
}

TEST(SFERA, Subtotals) {
    struct Case {
        const char* name;
        double valore;
        float sconto;
        std::int32_t result;
        Frames sent;
    };
    const std::string subtotal = keyFrame({0x1D});
    // The discounts use the same keys as on a sale line, after the subtotal key 1Dh. A percentage
    // that cannot be typed is refused with 310 before anything goes; 0.00001 is one, as it rounds
    // to 0. A surcharge by amount ends differently, with 10, and by then the subtotal has been
    // sent.
    const Case cases[] = {
        {"plain", 0, 0, 0, {subtotal}},
        {"percent discount", 0, 10, 0, {subtotal, keyFrame({1, 0, 0x21})}},
        {"percent surcharge as typed", 0, -2.5f, 0, {subtotal, keyFrame({2, 0x0C, 5, 0x22})}},
        {"amount", 1.5, 0, 0, {subtotal, keyFrame({1, 0x0C, 5, 0x23})}},
        {"surcharge by amount", -1, 0, 10, {subtotal}},
        {"100 per cent", 0, 100, 310, {}},
        {"a percentage too small to be typed", 0, 0.00001f, 310, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SferaBench b;
        EXPECT_EQ(b.reg.InviaSubtotale(eur(c.valore), c.sconto), c.result);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

TEST(SFERA, Payments) {
    struct Case {
        double importo;
        const char* tipo;
        std::int16_t numero;
        std::string sent;
    };
    // The amount is typed ahead of the payment key. With 0 or a negative amount the key goes
    // alone: 12.5 by "A" is 1, 2, 0Ch, 5, 33h, while -1 by "N" is just 18h. "TR" has no key of its
    // own, so its number 9 chooses 81h.
    const Case cases[] = {
        {0, "C", 0, keyFrame({0x1A})},
        {12.5, "A", 0, keyFrame({1, 2, 0x0C, 5, 0x33})},
        {3, "B", 0, keyFrame({3, 0x7D})},
        {5, "", 6, keyFrame({5, 0x7E})},
        {1, "TR", 9, keyFrame({1, 0x81})},
        {-1, "N", 0, keyFrame({0x18})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tipo + std::to_string(c.numero));
        SferaBench b;
        Currency importo = eur(c.importo);
        std::int16_t numero = c.numero;
        EXPECT_EQ(b.reg.InviaTotale(importo, c.tipo, numero), 0);
        EXPECT_EQ(b.sent(), Frames{c.sent});
    }
    SferaBench b;
    EXPECT_EQ(b.reg.GetOrdineTotali(), (OrdineTotali{{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR", "1", "2",
                                                      "3", "4", "5", "6", "7", "8", "9"}}));
}

TEST(SFERA, ReportsDrawerAndTexts) {
    SferaBench b;
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaTesto("Grazie"), 0);
    // An empty text succeeds without a frame, which is why the list below has a single print frame
    // between the report and the tax-code box.
    EXPECT_EQ(b.reg.InviaTesto(""), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    const std::string tail = "0000000000000001A", nul(8, '\0');
    EXPECT_EQ(b.sent(), (Frames{keyFrame({0x02, 0x0E, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1A, 0x01, 0x0E}), printFrame("Grazie", 30),
                                "!P" + std::string(22, '*') + nul + tail, "!P*   C.Fisc. Cliente  *" + nul + tail,
                                "!P*  RSSMRA80A01H501U  *" + nul + tail, "!P" + std::string(22, '*') + nul + tail}));
    b.clear();
    // The script fits the label, the second line of the box. The stars above it are acknowledged,
    // the label goes twice, and the remaining two lines are not sent: three frames in all.
    b.sim.on("!P*   P. IVA", kNak);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("01234567890"), 10);
    EXPECT_EQ(b.sent().size(), 3u);
}

TEST(SFERA, TheTextWidth) {
    struct Case {
        const char* section;
        std::int32_t result;
        Frames sent;
    };
    // The width counts the closing NUL, so 5 prints "PANE" from "PANE FRESCO". At 0 texts are left
    // out and the calls still succeed. At 250 the field alone is longer than the 218 bytes of data
    // a "!P" frame can carry, and then the sale is refused as well, before its keys are typed.
    const Case cases[] = {
        {"MAXTEXTLEN=0\r\n", 0, {keyFrame({1, 0x0D, 1, 0x4B})}},
        {"MAXTEXTLEN=5\r\n", 0, {keyFrame({1, 0x0D, 1, 0x4B}), printFrame("PANE", 5), printFrame("PANE", 5)}},
        {"MAXTEXTLEN=250\r\n", 310, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        SferaBench b(c.section);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "PANE FRESCO", eur(0), 0), c.result);
        EXPECT_EQ(b.reg.InviaTesto("PANE FRESCO"), c.result);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

TEST(SFERA, TheSerialNumber) {
    struct Case {
        const char* name;
        Pieces answer;
        const char* serial;
    };
    const std::string data = SferaSim::dataFrame("99SFA1234567");
    // The first ten characters of the data are the serial number, and a shorter answer is taken as
    // it is. The second case cuts the frame after "99SF", so the reader has to carry its state
    // from one chunk to the next. Without data the number is empty, whether an ACK came or not.
    const Case cases[] = {
        {"ACK and its data in one write", {{kAck + data}}, "99SFA12345"},
        {"ACK and its data in pieces", {{kAck}, {data.substr(0, 5)}, {data.substr(5)}}, "99SFA12345"},
        {"a short number", {{kAck + SferaSim::dataFrame("123")}}, "123"},
        {"ACK without data", {{kAck}}, ""},
        {"silence", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SferaBench b;
        b.sim.on("|", c.answer);
        EXPECT_EQ(b.reg.GetSerialNo(), c.serial);
        EXPECT_EQ(b.reg.Query("MAT"), *c.serial ? std::string(c.serial) : "MAT: ERR ERR NOT_SUPPORTED");
        // GetSerialNo() and Query("MAT") may both have asked the register, so the check looks at
        // the first frame and not at the whole list.
        EXPECT_EQ(b.sent().front(), "|");
    }
    SferaBench b;
    EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
    // Names of queries are matched with their case: "mat" is unknown and, like LASTSCO, is
    // answered without a frame.
    EXPECT_EQ(b.reg.Query("mat"), "mat: ERR NOT_SUPPORTED");
    EXPECT_EQ(b.sent(), Frames{});
}

// Two kinds of member are told apart: those the driver lacks return 300, while those with nothing
// to do on this register return 0 so that a caller can go on. Neither kind may put a frame on the
// line. RT mode is on here, so the bench also expects the warning box when the driver is made.
TEST(SFERA, WhatItDoesNotDo) {
    SferaBench b("", true);
    EXPECT_STREQ(b.reg.driverCaps().className, "SFERA");
    const DateTime d{2026, 12, 1};
    EXPECT_EQ(b.reg.AnnullaDocumento(d, 5, 1, eur(1), "", ""), 300);
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(d, 5, 1, "", ""), 300);
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 300);
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 300);
    EXPECT_EQ(b.reg.ImpostaReparti({}), 300);
    EXPECT_EQ(b.reg.StampaDGFE(1, d, d, 1, 2), 300);
    EXPECT_EQ(b.reg.RistampaScontrino(d, 1), 300);
    EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 50, true, "123"), 300);
    EXPECT_EQ(b.reg.Display("A", "B", 0), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.reg.ClearDisplay(), 0);
    EXPECT_EQ(b.sent(), Frames{});
}

TEST(SFERA, AnAmountDiscountIsTypedToTheCent) {
    struct Case {
        std::int64_t raw;  // ten-thousandths
        Frames line;       // the discount's keys on a sale line
    };
    // The raw value counts ten-thousandths and is rounded to the cent, halves upwards: 5050 is
    // 0.505 and types 0.51, 1250 is 0.125 and types 0.13. 12345 falls to 1.23, and 20001 comes out
    // as 2 with no decimals typed.
    const Case cases[] = {
        {5050, {keyFrame({0, 0x0C, 5, 1, 0x23})}},
        {12345, {keyFrame({1, 0x0C, 2, 3, 0x23})}},
        {1250, {keyFrame({0, 0x0C, 1, 3, 0x23})}},
        {20001, {keyFrame({2, 0x23})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        SferaBench line;
        EXPECT_EQ(line.reg.InviaRiga(1, eur(1), 1, "", Currency::fromRaw(c.raw), 0), 0);
        Frames expected{keyFrame({1, 0x0D, 1, 0x4B})};
        const Frames& discount = c.line;
        expected.insert(expected.end(), discount.begin(), discount.end());
        EXPECT_EQ(line.sent(), expected);
        // A bench of its own, so the frames of the sale line above do not mix with those of the
        // subtotal.
        SferaBench subtotal;
        EXPECT_EQ(subtotal.reg.InviaSubtotale(Currency::fromRaw(c.raw), 0), 0);
        Frames expectedSubtotal{keyFrame({0x1D})};
        expectedSubtotal.insert(expectedSubtotal.end(), discount.begin(), discount.end());
        EXPECT_EQ(subtotal.sent(), expectedSubtotal);
    }
}

// A text from outside carries the frame's delimiters, and even a whole frame of its own: the
// frames that reach the register are exactly those of the same text without its control
// bytes, each well formed, or none at all with 310 for a code that cannot lose a byte.
TEST(SferaTextGuard, NoControlByteOfAClientTextReachesTheRegister) {
    struct Kind {
        const char* name;
        std::int32_t (*operation)(Quilmera&, const std::string&);
        bool refused;
    };
    const Kind kinds[] = {
        {"description", [](Quilmera& r, const std::string& t) { return r.InviaRiga(1, eur(1), 2, t, Currency{}, 0); },
         false},
        {"free text", [](Quilmera& r, const std::string& t) { return r.InviaTesto(t); }, false},
        {"tax code", [](Quilmera& r, const std::string& t) { return r.InviaCodiceFiscale(t); }, true},
    };
    // A complete drawer command: length 37, "K", key 25h, ETX and the matching BCC. If it passed
    // through inside a text, the simulator could record it as a good frame, so it tests more than
    // a lone delimiter does.
    const std::string drawerFrame = std::string{'\x02', static_cast<char>(1 + 1 + 35), 'K', '\x25', '\x03'} +
                                    static_cast<char>('\x02' ^ static_cast<char>(37) ^ 'K' ^ '\x25' ^ '\x03');
    // The NUL is built by count, because the literal "\0" would convert to an empty string and
    // test nothing.
    const std::string delimiters[] = {"\x02", "\x03", std::string(1, '\0'), "\x06", "\x07", "\x15", "\x1B", "\r",
                                      "\x10", "\x7F", drawerFrame};
    for (const Kind& k : kinds) {
        for (const std::string& d : delimiters) {
            SCOPED_TRACE(std::string(k.name) + " byte " + std::to_string(static_cast<unsigned char>(d[0])) +
                         (d.size() > 1 ? " (a whole frame)" : ""));
            const std::string text = "PA" + d + "NE";
            SferaBench b;
            const std::int32_t r = k.operation(b.reg, text);
            const Frames sent = b.sent();
            EXPECT_EQ(b.sim.badFrames, 0);
            if (k.refused) {
                EXPECT_EQ(r, codice::ValoriNonValidi);
                EXPECT_EQ(sent, Frames{});
                continue;
            }
            // The expected text is made by the test's own rule: bytes below 20h and 7Fh go, the
            // rest stays. Of the drawer frame "%K%J" remains, so the text becomes "PA%K%JNE".
            std::string printable;
            for (char c : d)
                if (static_cast<unsigned char>(c) >= 0x20 && c != '\x7F') printable += c;
            // A second bench sends the already stripped text. Comparing the two records holds for
            // descriptions and free texts alike, without spelling out their frames here.
            SferaBench clean;
            EXPECT_EQ(r, k.operation(clean.reg, "PA" + printable + "NE"));
            EXPECT_EQ(sent, clean.sent());
        }
    }
}

}  // namespace
}  // namespace q2
