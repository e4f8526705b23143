// Model 5 (DATAPROCESS): the numeric frame byte for byte, the reply reader, then every
// operation through the facade against the Dataprocess register simulator on a pty and the
// fake clock.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/framed/DATAPROCESS.h"
#include "drivers/framed/dataprocess_protocol.h"
#include "drivers/framed/dataprocess_register_sim.h"
#include "drivers/framed/framed_grammar.h"
#include "drivers/framed/sale_numbers.h"
#include "framed_bench.h"

namespace q2 {
namespace {

namespace grammar = test::grammar;

namespace dp = framed::dataprocess;
using test::DataprocessAnswer;
using Kind = DataprocessAnswer::Kind;
using Texts = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }

TEST(DataprocessProtocol, FrameByteForByte) {
    // Counter 01, "V", class 1, command 056, data "01", then the sum. The bytes from the counter
    // to the end of the data add up to 484, so the two sum digits are "84"; STX and ETX stay out
    // of the sum.
    EXPECT_EQ(dp::componiFrame(1, 1, 56, "01"), std::string("\x02\x30\x31\x56\x31\x30\x35\x36\x30\x31\x38\x34\x03"));
    EXPECT_EQ(dp::prossimo(0), 1);
    EXPECT_EQ(dp::prossimo(98), 99);
    // The counter has two digits, so 99 is followed by 00, as the simulator expects.
    EXPECT_EQ(dp::prossimo(99), 0);
    // Class and command have one and three digits in the frame: 13 and 1002 come out as "3" and
    // "002".
    EXPECT_EQ(dp::comandoCorrente(13, 1002), "3002");
}

TEST(DataprocessProtocol, ReadsAnswers) {
    using E = dp::Esame::Esito;
    struct Case {
        std::string buffer;
        bool closure;
        E esito;
        bool ack;
        int number;
        std::string left;
    };
    // The literals are split after \x02 because a hex escape takes in every hex digit that
    // follows, and "01" would become part of it.
    const Case cases[] = {
        {"\x06\x02" "01V1056OK\x03", false, E::Fatto, true, 0, ""},
        {"\x06", false, E::Incompleto, false, 0, ""},
        {"\x06\x02" "01V1", false, E::Incompleto, false, 0, "\x02" "01V1"},
        {"\x06\x02" "01V3002\x03", true, E::Fatto, false, 0, "\x02" "01V3002\x03"},
        {"\x02" "01VERR0017\x03xy", false, E::Errore, true, 17, "xy"},
        {"\x02" "01VERR0032\x03", false, E::Errore, true, 32, ""},
        {"\x02" "01VERR00AB\x03", false, E::Errore, true, 0, ""},
        {"zz\x15\x02" "01V1OK\x03", false, E::Fatto, true, 0, ""},
        {"zz\x15", false, E::Incompleto, false, 0, ""},
    };
    for (const Case& c : cases) {
        // esamina() consumes the buffer it is given, so it works on a copy and the failure
        // messages can still show the input.
        std::string b = c.buffer;
        const dp::Esame e = dp::esamina(b, c.closure);
        EXPECT_EQ(e.esito, c.esito) << c.buffer;
        // An ACK is owed only for a complete reply frame. A closure is done at the register's own
        // ACK, so nothing is owed there, even with a frame waiting behind it.
        EXPECT_EQ(e.risponde, c.ack) << c.buffer;
        // An error number that is not numeric, such as "AB", still counts as an error and is
        // reported as 0.
        EXPECT_EQ(e.numeroErrore, c.number) << c.buffer;
        // What is left matters as much as the result. A frame cut short stays from its STX on, so
        // later bytes can complete it, while a leading ACK and garbage before the STX are dropped.
        EXPECT_EQ(b, c.left) << c.buffer;
    }
    EXPECT_EQ(dp::testoErrore(17), "Sequenza errata");
    // Numbers without a text of their own share one message, and so does the 0 that stands for an
    // unreadable number.
    EXPECT_EQ(dp::testoErrore(32), "Errore sconosciuto inviato da registratore");
    EXPECT_EQ(dp::testoErrore(0), "Errore sconosciuto inviato da registratore");
}

TEST(DataprocessProtocol, Fields) {
    // Nine digits of cents, filled with zeros on the left: 1.50 is 150 cents.
    EXPECT_EQ(dp::importo(eur(1.5)), "000000150");
    EXPECT_FALSE(dp::importo(eur(-1.5)));  // a sign would move every later field of the record
    // 10000000.00 is 1000000000 cents, ten digits in a field of nine.
    EXPECT_FALSE(dp::importo(eur(10000000)));
    EXPECT_EQ(dp::importo(Currency::fromRaw(-2)), "000000000");  // no cent: no minus either
    // Thousandths in seven digits, without the sign. A negative quantity shows in the command
    // instead: in the receipt below, -1 goes out as 1010.
    EXPECT_EQ(dp::quantita(-0.5f), "0000500");
    // Hundredths of a percent in four digits, again without the sign, which chooses between
    // commands 1023 and 1022.
    EXPECT_EQ(dp::percentuale(-12.5f), "1250");
}

// Binds the common bench to model 5 and the Dataprocess simulator. `section` is the configuration
// text the driver is created with, so a test that needs other settings needs a bench of its own.
struct DpBench : test::FramedBench<test::DataprocessRegisterSim> {
    explicit DpBench(const std::string& section = "") : FramedBench(5, section) {}
    DATAPROCESS& d() { return driver<DATAPROCESS>(); }
    std::int32_t sale(float qta, double price, std::int16_t dept = 3, const std::string& d = "Pane",
                      double value = 0, float pct = 0) {
        return reg.InviaRiga(qta, eur(price), dept, d, eur(value), pct);
    }
};

// Builds the data of a sale record by position: "01", 40 blanks, 16 characters of description, 7
// digits of quantity, "1", 9 digits of price and 2 of department, 77 characters in all. The caller
// pads each part, since a short one would shift those after it.
std::string saleData(const std::string& descr16, const std::string& qty, const std::string& price,
                     const std::string& dept) {
    return "01" + std::string(40, ' ') + descr16 + qty + "1" + price + dept;
}

TEST(Dataprocess, CreationReadsSectionFive) {
    DpBench b("MODE=2\r\nTIMEOUT=3\r\nDISABLEACK=-5\r\n");
    EXPECT_EQ(b.d().mode(), 2);
    EXPECT_EQ(b.d().link().timeoutSeconds, 3);
    // A negative wait is taken as 0.
    EXPECT_EQ(b.d().link().disableAckMs, 0);
    EXPECT_EQ(b.comm.RThreshold(), 0);
    EXPECT_EQ(b.t.ctx.MaxTextLen, 40);
}

TEST(Dataprocess, AReceipt) {
    DpBench b;
    b.clear();
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
    // The whole frame is compared, so this also fixes the first counter the driver sends at 01.
    EXPECT_EQ(b.sim.frames.at(0).raw, std::string("\x02\x30\x31\x56\x31\x30\x35\x36\x30\x31\x38\x34\x03"));
    b.clear();
    EXPECT_EQ(b.open(), 0);
    EXPECT_EQ(b.sale(2, 1.5), 0);
    // The running total is followed by hand: 2 x 1.50 = 3.00. The next lines add 0.50, take off
    // 1.00 and add 20.00 less 10%, which is 18.00, giving 20.50.
    EXPECT_EQ(b.d().TotaleScontrino(), eur(3));
    EXPECT_EQ(b.sale(0.5f, 1), 0);
    EXPECT_EQ(b.sale(-1, 1), 0);
    EXPECT_EQ(b.sale(1, 20, 3, "Pane", 0, 10), 0);
    EXPECT_EQ(b.d().TotaleScontrino(), eur(20.5));
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 0), 0);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 10), 0);
    // 10% off 20.50 leaves 18.45; the subtotal of zero before it changed nothing.
    EXPECT_EQ(b.d().TotaleScontrino(), eur(18.45));
    EXPECT_EQ(b.pay(10, "B"), 0);
    // An amount of 0 pays what is still due: 18.45 less the 10.00 already paid is the 845 cents in
    // the 1036 frame.
    EXPECT_EQ(b.pay(0, "C"), 0);
    EXPECT_EQ(b.d().TotaleScontrino(), Currency{});
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    const std::string pane = "PANE" + std::string(12, ' ');
    // Opening the receipt and the subtotal of zero have no frame in this list. A sale with a
    // discount takes two, the 1004 record and then 1023, and the closing frame 1056 is the same
    // command as the connection check.
    EXPECT_EQ(b.sent(), (Texts{"1004 " + saleData(pane, "0002000", "000000150", "03"),
                               "1005 " + saleData(pane, "0000500", "000000100", "03"),
                               "1010 " + saleData(pane, "0001000", "000000100", "03"),
                               "1004 " + saleData(pane, "0001000", "000002000", "03"), "1023 011000",
                               "1026 011000", "1045 0102", "1036 01000000845", "1056 01"}));
    // One ACK from the driver for each of the nine reply frames.
    EXPECT_EQ(b.sim.acks, 9);
}

// Whatever byte a text of the receipt carries, the register reads back exactly the text meant
// in its own field of the frame the operation means (a printed text without its control
// bytes, a code as it is), or nothing is sent with 310; the cleaning level 0 lets every byte
// through to the driver.
TEST(Dataprocess, EveryTextStaysInItsFrameOrNothingIsSent) {
    // One row for each way a text can reach the register. `prepare` brings the driver into the
    // state the row needs, and `run` sends the text and returns the result code.
    struct Tipo {
        const char* name;
        std::string section;
        std::function<void(DpBench&)> prepare;
        std::function<std::int32_t(DpBench&, const std::string&)> run;
        // The kind of frame meant and the text read back from its data; nothing when the
        // data is not that frame's.
        std::string kind;
        std::function<std::optional<std::string>(const std::string&)> field;
        bool code;
    };
    const std::string level0 = "CLEAN_CHARS_LEVEL=0\r\n";
    auto open = [](DpBench& b) { b.open(); };
    auto nulla = [](DpBench&) {};
    // Makes a reader for data that begins with a fixed prefix. With a width, the rest must have
    // exactly that length and loses its padding; with 0 it is returned as it stands. The inner
    // lambda captures by value because it outlives this call.
    auto dopo = [](std::string prefisso, std::size_t larghezza = 0) {
        return [prefisso, larghezza](const std::string& d) -> std::optional<std::string> {
            if (d.compare(0, prefisso.size(), prefisso) != 0) return std::nullopt;
            std::string t = d.substr(prefisso.size());
            if (larghezza && t.size() != larghezza) return std::nullopt;
            // For a field of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so
            // the whole text is erased as it should be.
            if (larghezza) t.erase(t.find_last_not_of(' ') + 1);
            return t;
        };
    };
    const Tipo tipi[] = {
        {"description", level0, nulla, [](DpBench& b, const std::string& t) { return b.sale(1, 1, 3, t); }, "1004",
         [](const std::string& d) -> std::optional<std::string> {
             const auto r = grammar::rigaDataprocess(d);
             if (!r || r->quantita != "0001000" || r->prezzo != "000000100" || r->reparto != "03") return std::nullopt;
             return r->descrizione.substr(0, r->descrizione.find_last_not_of(' ') + 1);
         },
         false},
        {"text", level0, nulla, [](DpBench& b, const std::string& t) { return b.reg.InviaTesto(t); }, "1066",
         dopo("01"), false},
        {"text of a non-fiscal document", level0, [](DpBench& b) { b.reg.InviaAperturaScontrinoNF(0); },
         [](DpBench& b, const std::string& t) { return b.reg.InviaTesto(t); }, "1064", dopo("011", 37), false},
        {"text as a courtesy line", level0 + "TEXT2VARCOURTESY=1\r\n", open,
         [](DpBench& b, const std::string& t) { return b.reg.InviaTesto(t); }, "1082", dopo("0101"), false},
        {"courtesy line", level0, open, [](DpBench& b, const std::string& t) { return b.reg.InviaVarCourtesy(t); },
         "1082", dopo("0101"), false},
        {"tax code", level0, nulla, [](DpBench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); },
         "1060", dopo("01"), true},
    };
    // The length is given because the list begins with a NUL, which would end a plain literal at
    // once. "V" and "0" are ordinary characters that also occur in a frame header and must arrive
    // unchanged.
    const std::string bytes = std::string("\x00\x02\x03\x06\x09\x0A\x0D\x15\x7F", 9) + "V0";
    for (const Tipo& tipo : tipi) {
        DpBench b(tipo.section);
        for (char c : bytes) {
            // What follows the byte looks like the counter, "V" and kind of a daily closure, so a
            // control byte that got through could make the rest pass for another command. The
            // letters are capitals, so a driver that changes case does not disturb the comparison.
            const std::string text = std::string("AB") + c + "01V3002";
            SCOPED_TRACE(std::string(tipo.name) + " byte " + std::to_string(static_cast<unsigned char>(c)));
            // Runs again for each byte, and clear() follows so that the frames it causes are not
            // counted. For the courtesy rows, opening again also restarts the line number, which
            // the reader expects to be 01 each time.
            tipo.prepare(b);
            b.clear();
            const bool refused = tipo.code && test::isControlByte(c);
            EXPECT_EQ(tipo.run(b, text), refused ? 310 : 0);
            const Texts sent = b.sent();
            if (refused) {
                EXPECT_EQ(sent, Texts{});
                continue;
            }
            // Stops here on an empty list, as the lines below index its first element.
            ASSERT_EQ(sent.size(), 1u);
            // A frame that fails the simulator's checks is listed with "<bad>" in front, so this
            // comparison also covers counter and sum.
            EXPECT_EQ(sent[0].substr(0, 5), tipo.kind + " ");
            // Byte 0x02 must give "AB01V3002", with the control byte gone; "V" must give
            // "ABV01V3002".
            EXPECT_EQ(tipo.field(sent[0].substr(5)),
                      std::optional<std::string>(test::isControlByte(c) ? "AB01V3002" : text));
        }
    }
}

// A sale line's numbers reach their fixed fields as the register reads them (the department in
// its two digits, quantity and price in theirs, the discount in its own frame), or nothing of
// the line is sent, with 310.
TEST(Dataprocess, EveryNumberStaysInItsFieldOrNothingIsSent) {
    using Caso = test::NumeriRiga;
    const float inf = std::numeric_limits<float>::infinity();
    // Each row is quantity, price, department, discount and whether it may be sent. The accepted
    // extremes fill their fields: 9999.999 is 9999999 thousandths, 9999999.99 is 999999999 cents,
    // 99.99% is 9999. One step more, such as 10000 or 100%, needs another digit.
    const Caso casi[] = {
        {1, 1.5, 1, 0, true},        {2.5f, 0.01, 99, 10, true},      {-1, 3, 3, -5, true},
        {9999.999f, 9999999.99, 12, 99.99f, true}, {1, -2, 1, 0, false},  // a sign has no place in the record
        {1, 1, 0, 0, false},         {1, 1, 100, 0, false},           {1, 1, -1, 0, false},
        {10000, 1, 1, 0, false},     {inf, 1, 1, 0, false},           {std::nanf(""), 1, 1, 0, false},
        {1, 10000000, 1, 0, false},  {1, 1, 1, 100, false},           {1, 1, 1, std::nanf(""), false},
        {1, 1, 1, -inf, false},
    };
    // One receipt serves all the rows, so a refused line must also leave the driver able to send
    // the next.
    DpBench b;
    ASSERT_EQ(b.open(), 0);
    for (const Caso& k : casi) {
        SCOPED_TRACE(test::traccia(k));
        b.clear();
        EXPECT_EQ(b.sale(k.qta, k.prezzo, k.reparto, "9 Pane", 0, k.sconto), k.ok ? 0 : 310);
        const Texts sent = b.sent();
        if (!k.ok) {
            EXPECT_EQ(sent, Texts{});
            continue;
        }
        // The discount travels in a second frame. When it is the value that cannot be sent, the
        // sale record must be held back too, or the line would be registered at full price.
        ASSERT_EQ(sent.size(), k.sconto != 0 ? 2u : 1u);
        const auto r = grammar::rigaDataprocess(sent[0].substr(5));
        ASSERT_TRUE(r) << sent[0];
        EXPECT_EQ(r->descrizione, "9 PANE" + std::string(10, ' '));
        // The field has no sign, so it is compared with the absolute quantity, within half a
        // thousandth.
        EXPECT_NEAR(std::stod(r->quantita) / 1000, std::fabs(k.qta), 0.0005);
        EXPECT_NEAR(std::stod(r->prezzo) / 100, k.prezzo, 0.005);
        EXPECT_EQ(std::stoi(r->reparto), k.reparto);
        if (k.sconto != 0) {
            EXPECT_EQ(sent[1].substr(0, 5), k.sconto > 0 ? "1023 " : "1022 ");
            // Five characters of kind and blank, "01" and four digits. A discount of -5 is "1022
            // 010500", and the digits from position 7 on give 500 / 100 = 5.
            EXPECT_EQ(sent[1].size(), 11u);
            EXPECT_NEAR(std::stod(sent[1].substr(7)) / 100, std::fabs(k.sconto), 0.005);
        }
    }
    b.clear();
    // Every ordered comparison with a NaN is false, so it slips past a check that only asks
    // whether a value is too large or too small.
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, std::nanf("")), 310);
    EXPECT_EQ(b.sent(), Texts{});
}

TEST(Dataprocess, Payments) {
    struct Case {
        const char* type;
        std::int16_t number;
        std::string section;
        std::int32_t result;
        Texts frames;
    };
    // The sale is 3.50, so frames that carry an amount show 350 cents. Mode 2 turns type "C" into
    // 1028 without an amount, while number 12 in the same mode still gives 1036 with one. The
    // types refused with 300 send nothing.
    const Case cases[] = {
        {"C", 0, "MODE=2\r\n", 0, {"1028 01"}},
        {"A", 0, "", 0, {"1044 01000000350"}},
        {"R", 0, "", 0, {"1045 0101"}},
        {"N", 0, "", 0, {"1045 0100"}},
        {"", 7, "", 0, {"1045 0105"}},
        {"", 12, "MODE=2\r\n", 0, {"1036 01000000350"}},
        {"CM", 0, "", 300, {}},
        {"TR", 0, "", 300, {}},
        // Two meal tickets are no cheque, seven no tender 5.
        {"TR", 2, "", 300, {}},
        {"TR", 7, "", 300, {}},
        {"", 0, "", 300, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + std::to_string(c.number));
        // A new bench for each case, because the section differs and a payment uses up the amount
        // due.
        DpBench b(c.section);
        EXPECT_EQ(b.open(), 0);
        EXPECT_EQ(b.sale(1, 3.5), 0);
        b.clear();
        EXPECT_EQ(b.pay(0, c.type, c.number), c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }
}

TEST(Dataprocess, ValuesItCannotSendAreRefusedBeforeAnythingGoesOut) {
    DpBench b;
    EXPECT_EQ(b.open(), 0);
    b.clear();
    EXPECT_EQ(b.sale(1, 1, 3, "X", -1, 0), 310);   // surcharge by amount
    EXPECT_EQ(b.sale(1, 1, 3, "X", 0, 100), 310);  // a percentage of 100
    EXPECT_EQ(b.sale(1, 1, 3, "X", 0, -100), 310);
    EXPECT_EQ(b.sale(1, 1, 0), 310);
    EXPECT_EQ(b.sale(1, 1, 100), 310);
    // A quantity of zero is refused, not sent as an empty line.
    EXPECT_EQ(b.sale(0, 1), 310);
    EXPECT_EQ(b.sale(1, 10000000), 310);
    EXPECT_EQ(b.reg.InviaSubtotale(eur(-1), 0), 310);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 150), 310);
    EXPECT_EQ(b.sent(), Texts{});
    // Courtesy lines are numbered in two digits after the "01", and the thirtieth is the last one
    // accepted. The next is refused without a frame, so the count below stays at 30.
    for (int i = 1; i <= 30; ++i) EXPECT_EQ(b.reg.InviaVarCourtesy("riga"), 0);
    EXPECT_EQ(b.reg.InviaVarCourtesy("riga"), 310);
    const Texts s = b.sent();
    ASSERT_EQ(s.size(), 30u);
    EXPECT_EQ(s.back(), "1082 0130riga");
}

TEST(Dataprocess, RunningAmountFollowsOnlyWhatTheRegisterTook) {
    DpBench b;
    EXPECT_EQ(b.open(), 0);
    EXPECT_EQ(b.sale(1, 10), 0);
    // The error covers just the next 1004, so the first sale has been taken and the second has
    // not.
    b.sim.on("1004", DataprocessAnswer::error("20"));
    EXPECT_EQ(b.sale(1, 5), 1);
    b.sim.on("1036", DataprocessAnswer::of(Kind::Silence));
    EXPECT_EQ(b.pay(4, "C"), 60);
    // Neither the 5.00 answered with an error nor the 4.00 left without an answer changes the
    // total of 10.00.
    EXPECT_EQ(b.d().TotaleScontrino(), eur(10));
}

TEST(Dataprocess, AnswersOfTheRegister) {
    struct Case {
        const char* name;
        DataprocessAnswer answer;
        std::int32_t result;
        int acks;
        std::int64_t waitedMs;
    };
    // The columns after the answer are the result, the ACKs the driver sends and the milliseconds
    // it waits. It acknowledges any complete frame, even an error or a reply to another command;
    // without one it waits the full 10 seconds and returns 60.
    const Case cases[] = {
        {"reply", DataprocessAnswer{}, 0, 1, 0},
        {"error 17", DataprocessAnswer::error("17"), 1, 1, 0},
        {"error letters", DataprocessAnswer::error("AB"), 1, 1, 0},
        {"ack only", DataprocessAnswer::of(Kind::AckOnly), 60, 0, 10000},
        {"silence", DataprocessAnswer::of(Kind::Silence), 60, 0, 10000},
        {"garbage before STX", DataprocessAnswer::bytes("xx\x15\x06\x02" "01V1050OK\x03"), 0, 1, 0},
        // A good reply names its command: the reply to another leaves this one's fate unknown.
        {"reply to another command", DataprocessAnswer::bytes("\x06\x02" "01V1004OK\x03"), 10, 1, 0},
        // Bytes that are no reply are dropped and the wait goes on: with no reply after them
        // it ends as a silent one.
        {"garbage without STX", DataprocessAnswer::bytes("xx\x15"), 60, 0, 10000},
        {"garbage after the reply", DataprocessAnswer::bytes("\x02" "01V1050OK\x03\xFF\x00"), 0, 1, 0},
        {"a reply frame cut short", DataprocessAnswer::bytes("\x06\x02" "01V10"), 60, 0, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DpBench b;
        b.clear();
        b.sim.on("1050", c.answer);
        // The clock is a fake one, so the time waited can be compared exactly and the ten-second
        // cases do not take ten seconds to run.
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), c.result);
        EXPECT_EQ(b.t.clock.monotonic - start, c.waitedMs);
        // The simulator counts an ACK when it polls and reads it, so the count is looked at only
        // after this call; the list itself is not needed.
        b.sent();
        EXPECT_EQ(b.sim.acks, c.acks);
    }
}

TEST(Dataprocess, ClosureIsDoneWithItsAckAndDisableAckWaits) {
    {
        DpBench b;
        b.clear();
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
        EXPECT_EQ(b.sent(), Texts{"3002 01"});
        // The simulator answers 3002 with a bare ACK, and there is no reply frame for the driver
        // to acknowledge.
        EXPECT_EQ(b.sim.acks, 0);
    }
    {
        // With DISABLEACK set, the driver does not depend on an answer: it lets at least the 500
        // ms pass, reports success to a silent register and still sends its own ACK.
        DpBench b("DISABLEACK=500\r\n");
        b.clear();
        b.sim.on("1050", DataprocessAnswer::of(Kind::Silence));
        const double start = b.t.clock.midnightSeconds;
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
        EXPECT_GE(b.t.clock.midnightSeconds - start, 0.5);
        b.sent();
        EXPECT_EQ(b.sim.acks, 1);
    }
}

TEST(Dataprocess, NonFiscalDocumentRefusesFiscalOperations) {
    DpBench b;
    b.clear();
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaTesto("una riga!"), 0);
    // Inside a non-fiscal document a sale and a payment return 10 and leave no frame in the list
    // below.
    EXPECT_EQ(b.sale(1, 1), 10);
    EXPECT_EQ(b.pay(1, "C"), 10);
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
    // The form of the code decides the command: sixteen characters go out as 1061, eleven digits
    // as 1060.
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("01234567890"), 0);
    // The printed text is turned to capitals, loses its "!" and is padded to 37 characters, 8 of
    // text and 29 blanks.
    EXPECT_EQ(b.sent(), (Texts{"1063 01", "1064 011UNA RIGA" + std::string(29, ' '), "1065 01",
                               "1061 01RSSMRA80A01H501U", "1060 0101234567890"}));
}

}  // namespace
}  // namespace q2
