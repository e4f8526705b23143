// Model 12 (FASY): the frame, the dump of FASY.LOG and the sale line byte for byte, then the
// link's ways of ending an exchange and every operation through the facade against the Fasy
// register simulator on a pty and the fake clock.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/framed/FASY.h"
#include "drivers/framed/dollar_field.h"
#include "drivers/framed/fasy_protocol.h"
#include "drivers/framed/fasy_register_sim.h"
#include "drivers/framed/framed_grammar.h"
#include "framed_bench.h"

namespace q2 {
namespace {

namespace grammar = test::grammar;

namespace fasy = framed::fasy;
using test::FasyAnswer;
using Kind = FasyAnswer::Kind;
using Texts = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }

// The expected frame has 6 characters of text and a length byte of 0x35 (53), so the length is the
// text plus 47. That is why 208 characters still build a frame (255, the most one byte holds) and
// 209 give none.
TEST(FasyProtocol, FrameAndDump) {
    EXPECT_EQ(fasy::componiFrame(0x20, "*2;+1;"),
              std::string("\x04\x35\x20\x21\x2A\x32\x3B\x2B\x31\x3B\x02\x58\x03"));
    EXPECT_TRUE(fasy::componiFrame(0x20, std::string(208, 'A')));
    EXPECT_FALSE(fasy::componiFrame(0x20, std::string(209, 'A')));
    // Sequence bytes stay within 0x20 to 0x7F: after 0x7F the count goes back to 0x20, so a
    // sequence byte can never be one of the control bytes.
    EXPECT_EQ(fasy::prossimaSequenza(0x20), 0x21);
    EXPECT_EQ(fasy::prossimaSequenza(0x7F), 0x20);
    // The dump prints eight bytes to a row, each as three zero-padded decimal digits and two
    // space-padded hex digits. This 13-byte frame therefore fills one row and puts five bytes on
    // the next, while an empty buffer leaves just the heading.
    EXPECT_EQ(fasy::dumpSeriale("inviato", *fasy::componiFrame(0x20, "*2;+1;")),
              (Texts{"  inviato dump seriale dec(hex)",
                     "      004[ 4]  053[35]  032[20]  033[21]  042[2A]  050[32]  059[3B]  043[2B]  ",
                     "      049[31]  059[3B]  002[ 2]  088[58]  003[ 3]  "}));
    EXPECT_EQ(fasy::dumpSeriale("TimeOut", ""), Texts{"  TimeOut dump seriale dec(hex)"});
}

// Pins the rules of a sale line. Quantity 1 is left out, any other is written with three decimals
// before "X", and a negative one becomes "B" plus its absolute value, so -1 is written out as
// 1,000. The amount after the department ends in 1M or 2M for a positive or negative percentage,
// and in 3M or 4M for a positive or negative value.
TEST(FasyProtocol, SaleLines) {
    struct Case {
        float qta;
        double prezzo;
        std::int16_t rep;
        const char* descr;
        double valore;
        float sconto;
        const char* text;
    };
    // The row with value 3 and percentage 10 shows that the percentage wins: one adjustment goes
    // out, 10,00@1M, and the value is dropped. In the last row the description is cut to the 30
    // characters passed as the limit.
    const Case cases[] = {
        {1, 2.5, 1, "PANE", 0, 0, "%S2,50@$PANE$1R"},
        {3, 1.2, 2, "LATTE", 0, 0, "%S3,000X1,20@$LATTE$2R"},
        {1.5f, 4, 1, "", 0, 0, "%S1,500X4,00@1R"},
        {-2, 1, 3, "RESO", 0, 0, "%SB2,000X1,00@$RESO$3R"},
        {-1, 1, 3, "", 0, 0, "%SB1,000X1,00@3R"},
        {1, 10, 1, "PANE", 0, 10, "%S10,00@$PANE$1R10,00@1M"},
        {2, 5, 4, "", 0, -5, "%S2,000X5,00@4R5,00@2M"},
        {1, 10, 1, "", 1.5, 0, "%S10,00@1R1,50@3M"},
        {1, 10, 1, "", -2, 0, "%S10,00@1R2,00@4M"},
        {1, 10, 1, "", 3, 10, "%S10,00@1R10,00@1M"},
        {1, -3, 1, "", 0, 0, "%S-3,00@1R"},
        {0.5f, 2, 1, "", 0, 0, "%S0,500X2,00@1R"},  // below 1: the register still gets the line
        {1, 1, 1, "una descrizione lunga quaranta caratteri", 0, 0, "%S1,00@$una descrizione lunga quaranta$1R"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fasy::comandoRiga(c.qta, eur(c.prezzo), c.rep, c.descr, eur(c.valore), c.sconto, 30), c.text);
    // A limit of 0 drops the description along with its two "$", rather than sending an empty
    // field.
    EXPECT_EQ(fasy::comandoRiga(1, eur(1), 1, "PANE", Currency{}, 0, 0), "%S1,00@1R");
}

TEST(FasyProtocol, PaymentsSubtotalsAndTheLastSubtotal) {
    const Currency z{};
    // A zero amount is left out together with its "@", so the key stands alone. With an empty type
    // the number picks the key: 7 is used as given, but 45 is not accepted and falls back to key
    // 1.
    EXPECT_EQ(fasy::comandoTotale(eur(10.5), "C", 0), "%S10,50@1C");
    EXPECT_EQ(fasy::comandoTotale(z, "B", 0), "%S40C");
    EXPECT_EQ(fasy::comandoTotale(z, "", 7), "%S7C");
    EXPECT_EQ(fasy::comandoTotale(z, "", 45), "%S1C");
    EXPECT_EQ(fasy::comandoTotale(eur(5), "CM", 0), "%S5,00@C");
    EXPECT_EQ(fasy::comandoTotale(z, "TR", 0), "%SC");
    // A percentage gives key 5M and takes precedence over a value, which gives 6M. With both at
    // zero a plain subtotal is asked for, and a negative one of either kind yields no command at
    // all.
    EXPECT_EQ(fasy::comandoSubtotale(z, 10), "%S10,00@5M");
    EXPECT_EQ(fasy::comandoSubtotale(eur(2.5), 0), "%S2,50@6M");
    EXPECT_EQ(fasy::comandoSubtotale(eur(3), 5), "%S5,00@5M");
    EXPECT_EQ(fasy::comandoSubtotale(z, 0), "%SQ");
    EXPECT_FALSE(fasy::comandoSubtotale(eur(-1), 0));
    EXPECT_FALSE(fasy::comandoSubtotale(z, -5));
    // The subtotal is read in hundredths between two colons, so 1234 becomes 12.34. A letter among
    // the digits or a missing second colon gives no value. Fifteen digits are still accepted, with
    // a minus sign too, while sixteen are refused instead of being rounded or overflowing.
    EXPECT_EQ(fasy::ultimoSubtotale("\x04" "0:1234:0\x03"), 12.34);
    EXPECT_FALSE(fasy::ultimoSubtotale("0:12a:0"));
    EXPECT_FALSE(fasy::ultimoSubtotale("0:1234"));
    EXPECT_EQ(fasy::ultimoSubtotale("0:-999999999999999:0"), -9999999999999.99);
    EXPECT_FALSE(fasy::ultimoSubtotale("0:" + std::string(16, '9') + ":0"));
    EXPECT_FALSE(fasy::ultimoSubtotale("0:" + std::string(400, '4') + ":0"));
    EXPECT_FALSE(framed::campoTraDollari("A$B"));
    EXPECT_FALSE(framed::campoTraDollari("A\x03"));
    EXPECT_TRUE(framed::campoTraDollari("Caff\xE8 & co. 100%"));
}

// FramedBench writes the section text right after the "[12]" heading, so the leading line break
// and "[FASY]" leave that section empty and put the options under the driver's own heading.
struct FasyBench : test::FramedBench<test::FasyRegisterSim> {
    explicit FasyBench(const std::string& fasySection = "DEBUG=N\r\n")
        : FramedBench(12, "\r\n[FASY]\r\n" + fasySection) {}
    FASY& d() { return driver<FASY>(); }
};

// Three of these calls leave no command behind: the empty text, the receipt close (LASTDISPLAY is
// not set here) and the negative subtotal, which alone of the three reports a failure, 10. The
// 50-character text arrives cut to 30.
TEST(Fasy, OperationsSendTheirTexts) {
    FasyBench b;
    b.clear();
    std::int32_t n = 0;
    std::string lottery;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(n, lottery), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(2.5), 1, "PANE", Currency{}, 0), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.reg.InviaTesto(std::string(50, 'x')), 0);
    EXPECT_EQ(b.reg.InviaTesto(""), 0);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 0), 0);
    EXPECT_EQ(b.reg.InviaSubtotale(eur(-1), 0), 10);
    EXPECT_EQ(b.pay(10.5, "C"), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), (Texts{"%S!", "%S2,50@$PANE$1R", "%S$RSSMRA80A01H501U$I", "%S$" + std::string(30, 'x') + "$a",
                               "%SQ", "%S10,50@1C", "%S&", "%S(", "%S(", "*2;+2;#S53:48:101;+1;*3;",
                               "*2;+2;#S50:48:101;+1;*3;", "*2;+1;", "%S#"}));
}

// A "$" would end the field early and let the rest be read as commands, as "$I%S!" would here, so
// it is refused everywhere with 310. Control bytes are refused in a tax code, where dropping one
// would alter the code, but are stripped from printed text. A text left empty by that returns 0
// and sends nothing.
TEST(Fasy, DollarsAndControlBytesInCodesAreRefused) {
    FasyBench b;
    b.clear();
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "A$B", Currency{}, 0), 310);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("AB$I%S!"), 310);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSS\tMRA"), 310);
    EXPECT_EQ(b.reg.InviaTesto("riga\x04"), 0);
    EXPECT_EQ(b.reg.InviaTesto("\t"), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "\tPANE\tNERO", Currency{}, 0), 0);
    EXPECT_EQ(b.reg.InviaTesto("Caff\xE8 100% (sconto)"), 0);
    EXPECT_EQ(b.sent(), (Texts{"%S$riga$a", "%S1,00@$PANENERO$1R", "%S$Caff\xE8 100% (sconto)$a"}));
}

// Whatever byte a text of the receipt carries, the register reads back exactly the text meant
// between its two "$" of the command the operation means (a printed text without its control
// bytes, a code as it is), or nothing is sent with 310.
TEST(Fasy, EveryTextStaysInItsFieldOrNothingIsSent) {
    // One way of sending a text. `run` calls the operation, `field` parses the command sent and
    // returns the text found in its field, or nothing if the command has another shape, and `code`
    // marks a text whose control bytes are refused rather than removed.
    struct Tipo {
        const char* name;
        std::function<std::int32_t(FasyBench&, const std::string&)> run;
        std::function<std::optional<std::string>(const std::string&)> field;
        bool code;
    };
    const Currency z{};
    const Tipo tipi[] = {
        {"description", [z](FasyBench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(1), 1, t, z, 0); },
         [](const std::string& c) -> std::optional<std::string> {
             // Checking the quantity, price, department and key as well as the description catches
             // a text that spilled out of its field and changed a number beside it.
             const auto r = grammar::rigaFasy(c);
             if (!r || !r->quantita.empty() || r->prezzo != "1,00" || r->reparto != "1" || r->chiave ||
                 !r->conDescrizione)
                 return std::nullopt;
             return r->descrizione;
         },
         false},
        {"text", [](FasyBench& b, const std::string& t) { return b.reg.InviaTesto(t); },
         [](const std::string& c) { return grammar::campoFasy(c, 'a'); }, false},
        {"tax code", [](FasyBench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); },
         [](const std::string& c) { return grammar::campoFasy(c, 'I'); }, true},
    };
    // The length 13 is given explicitly because the list starts with a zero byte, at which a
    // string built from the bare literal would end, leaving it empty.
    const std::string bytes = std::string("\x00\x02\x03\x04\x06\x07\x09\x0A\x0D\x15\x16\x18\x7F", 13) + "$!;%@R1";
    FasyBench b;
    for (const Tipo& tipo : tipi) {
        for (char c : bytes) {
            // The tail is a whole command, the one that opens the drawer. If the byte under test
            // ended the field early, the parsed text would come back shorter than expected or the
            // command would not parse.
            const std::string text = std::string("AB") + c + "%S&";
            SCOPED_TRACE(std::string(tipo.name) + " byte " + std::to_string(static_cast<unsigned char>(c)));
            b.clear();
            const bool refused = (tipo.code && test::isControlByte(c)) || c == '$';
            EXPECT_EQ(tipo.run(b, text), refused ? 310 : 0);
            const Texts sent = b.sent();
            if (refused) {
                EXPECT_EQ(sent, Texts{});
                continue;
            }
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(tipo.field(sent[0]), std::optional<std::string>(test::isControlByte(c) ? "AB%S&" : text));
        }
    }
}

// A sale line's numbers reach their fields as the register reads them, the department in
// digits before its "R" whatever the description, or nothing is sent with 310.
TEST(Fasy, EveryNumberStaysInItsFieldOrNothingIsSent) {
    // One sale line with its expected fate. The accepted descriptions include "2 PANINI", "9R" and
    // "1", whose digits could be mistaken for the department if the fields ran together. The
    // refused rows hold negative departments, infinities, NaN and magnitudes such as 3e30.
    struct Caso {
        float qta;
        double prezzo;
        std::int16_t reparto;
        float sconto;
        const char* descrizione;
        bool ok;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Caso casi[] = {
        {1, 1.5, 1, 0, "PANE", true},       {2.5f, 0.01, 39, 10, "2 PANINI", true}, {-1, 3, 3, -5, "9R", true},
        {0.5f, 999999.99, 32767, 0, "", true}, {1, -2, 0, 0, "1", true},
        {1, 1, -1, 0, "PANE", false},       {1, 1, -32768, 0, "", false},      {inf, 1, 1, 0, "PANE", false},
        {std::nanf(""), 1, 1, 0, "PANE", false}, {3e30f, 1, 1, 0, "PANE", false}, {1, 1, 1, inf, "PANE", false},
        {1, 1, 1, std::nanf(""), "PANE", false}, {1, 1, 1, -3e30f, "PANE", false},
    };
    FasyBench b;
    for (const Caso& k : casi) {
        SCOPED_TRACE(std::to_string(k.qta) + " " + std::to_string(k.prezzo) + " " + std::to_string(k.reparto) + " " +
                     std::to_string(k.sconto) + " " + k.descrizione);
        b.clear();
        EXPECT_EQ(b.reg.InviaRiga(k.qta, eur(k.prezzo), k.reparto, k.descrizione, Currency{}, k.sconto), k.ok ? 0 : 310);
        const Texts sent = b.sent();
        if (!k.ok) {
            EXPECT_EQ(sent, Texts{});
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const auto r = grammar::rigaFasy(sent[0]);
        ASSERT_TRUE(r) << sent[0];
        // The register's numbers use a decimal comma, which is turned into a point for std::stod.
        auto valore = [](std::string v) {
            for (char& c : v)
                if (c == ',') c = '.';
            return std::stod(v);
        };
        EXPECT_EQ(r->reso, k.qta < 0);
        if (k.qta == 1) {
            EXPECT_EQ(r->quantita, "");
        } else {
            // The tolerance is half of the last digit written: 0.0005 for the three decimals of a
            // quantity, 0.005 below for the two of a price or an adjustment.
            EXPECT_NEAR(valore(r->quantita), std::fabs(k.qta), 0.0005);
        }
        EXPECT_NEAR(valore(r->prezzo), k.prezzo, 0.005);
        EXPECT_EQ(r->descrizione, k.descrizione);
        EXPECT_EQ(r->reparto, std::to_string(k.reparto));
        EXPECT_EQ(r->chiave, k.sconto > 0 ? '1' : k.sconto < 0 ? '2' : '\0');
        if (k.sconto != 0) {
            EXPECT_NEAR(valore(r->rettifica), std::fabs(k.sconto), 0.005);
        }
    }
    b.clear();
    // A percentage that is not a usable number gives 310, unlike the negative subtotal value in
    // OperationsSendTheirTexts, which gives 10. Neither sends anything.
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, std::nanf("")), 310);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 3e30f), 310);
    EXPECT_EQ(b.sent(), Texts{});
}

// Each row scripts the answer to a single drawer command and gives the result, the number of times
// the frame was written and the ACKs the driver returned. Only a message is acknowledged, and once
// even when it comes in two pieces.
TEST(Fasy, LinkOutcomes) {
    struct Case {
        const char* name;
        FasyAnswer answer;
        std::int32_t result;
        std::size_t writes;
        int acks;
    };
    FasyAnswer naks5 = FasyAnswer::of(Kind::Ack);
    // The simulator would answer ACK after the fifth NAK, but the link gives up at that NAK: five
    // writes in all and result 10.
    naks5.naks = 5;
    FasyAnswer nakThenAck = FasyAnswer::of(Kind::Ack);
    nakThenAck.naks = 1;
    FasyAnswer held = FasyAnswer::of(Kind::Ack);
    // BEL and SYN are neither acceptance nor refusal, so the link must keep waiting through them
    // for the ACK without writing the frame again.
    held.hold = "\x07\x16\x07";
    const Case cases[] = {
        {"ack", FasyAnswer::of(Kind::Ack), 0, 1, 0},
        {"five NAKs", naks5, 10, 5, 0},
        {"NAK then ACK", nakThenAck, 0, 2, 0},
        {"CAN", FasyAnswer::of(Kind::Can), 10, 1, 0},
        {"silence", FasyAnswer::of(Kind::Silence), 60, 1, 0},
        {"message", FasyAnswer::messageOf("OK"), 0, 1, 1},
        {"message in pieces", FasyAnswer::messageOf("0:99:0", 2), 0, 1, 1},
        {"held by BEL and SYN", held, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each row starts the sequence at 0x20 again, which the check at the end
        // of the loop relies on.
        FasyBench b;
        b.clear();
        b.sim.on("%S&", c.answer);
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), c.result);
        EXPECT_EQ(b.sent(), Texts(c.writes, "%S&"));
        EXPECT_EQ(b.sim.acks, c.acks);
        // The sequence moves on by exactly one per command, whatever the outcome: five writes of a
        // refused frame still leave it at 0x21, and so does a silence.
        EXPECT_EQ(b.d().link().NumSequenza(), 0x21);
    }
}

TEST(Fasy, MessageLeftInMessaggioRicevuto) {
    FasyBench b;
    b.clear();
    b.sim.on("%S&", FasyAnswer::messageOf("0:99:0", 2));
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    // The message is kept with its EOT and ETX around it. The literal is split because a hex
    // escape takes every hex digit that follows, so the "0" of the text would otherwise become
    // part of the first byte.
    EXPECT_EQ(b.d().link().MessaggioRicevuto, "\x04" "0:99:0\x03");
}

TEST(Fasy, EndlessBelAndEndlessMessageTimeOut) {
    {
        FasyBench b;
        b.clear();
        b.sim.on("%S&", FasyAnswer::of(Kind::EndlessBel));
        // This command succeeds, as the ACK comes before the BELs. It is the next one that finds
        // the line never quiet and times out with 60 before writing its frame.
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
        b.t.pump.doEvents();
        b.t.pump.doEvents();
        // A BEL is always waiting, so the fake clock moves only as the register's bytes come.
        const int ticking = b.t.pump.add([&b] { b.t.clock.advance(0.01); });
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), 60);
        b.t.pump.remove(ticking);
        EXPECT_GT(b.t.clock.monotonic - start, 5000);
        EXPECT_EQ(b.sent(), Texts{"%S&"});  // the second never went out
    }
    {
        // A message whose ETX never comes is dropped when its try times out.
        FasyBench b;
        b.clear();
        FasyAnswer endless = FasyAnswer::of(Kind::EndlessMessage);
        endless.message = "0:1";
        b.sim.on("%S&", endless);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), 60);
        // The wait is exactly 5000 ms because here the fake clock moves only with the driver's own
        // waiting, with no ticking callback as in the block above.
        EXPECT_EQ(b.t.clock.monotonic - start, 5000);
        EXPECT_EQ(b.d().link().MessaggioRicevuto, "");
        // The script covered one command, so this one gets a plain ACK. It shows that the
        // unfinished message did not spoil the next exchange.
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
        EXPECT_EQ(b.sent(), (Texts{"%S&", "%S&"}));
    }
}

TEST(Fasy, FiscalClosureWritesOnceWaitsAndReturnsTheLinkResult) {
    FasyBench b;
    b.clear();
    // The same NAK that makes an ordinary command go out five times must not repeat a fiscal
    // closure: it is written once and 10 comes back. The text has to match exactly, and it has no
    // final ";" as the report commands do.
    b.sim.on("*2;+3;#S102;+1;*3", FasyAnswer::of(Kind::Nak));
    const double start = b.t.clock.midnightSeconds;
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 10);
    // The wait of at least 100 seconds on the fake clock takes place even though the register
    // refused the command.
    EXPECT_GE(b.t.clock.midnightSeconds - start, 100.0);
    EXPECT_EQ(b.sent(), Texts{"*2;+3;#S102;+1;*3"});
    // The single-try setting must be off again after the closure, or later commands would lose
    // their repeats on NAK.
    EXPECT_FALSE(b.d().link().fTentativoUnico);
    b.clear();
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
}

TEST(Fasy, LastDisplaySendsTheLastSubtotalBack) {
    // The spaces and the small letter check that the setting is read regardless of padding and
    // case.
    FasyBench b("LASTDISPLAY= y \r\nDEBUG=N\r\n");
    EXPECT_TRUE(b.d().fLastDisplay());
    b.clear();
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    // The close asks for the last subtotal, the simulator answers ":1234:", and the driver sends
    // it back as 12,34. Only that first answer is a message, hence the single ACK.
    EXPECT_EQ(b.sent(), (Texts{"%S%", "*2;(12,34;*3;"}));
    EXPECT_EQ(b.sim.acks, 1);
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
    // The list has not grown: with LASTDISPLAY on, the connection check returns 0 without sending
    // anything.
    EXPECT_EQ(b.sent(), (Texts{"%S%", "*2;(12,34;*3;"}));
}

TEST(Fasy, DebugOpensFasyLog) {
    {
        FasyBench b("DEBUG= y\r\n");
        EXPECT_EQ(b.d().link().RitardoComando, 0);
        b.clear();
        EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
        const std::string log = b.t.tmp.read("prog/FASY.LOG");
        EXPECT_NE(log.find("Inizio: creazione classe"), std::string::npos);
        EXPECT_NE(log.find("  inviato dump seriale dec(hex)"), std::string::npos);
        // This is the first row of the frame pinned in FrameAndDump, sequence 0x20 included.
        EXPECT_NE(log.find("      004[ 4]  053[35]  032[20]  033[21]  042[2A]  050[32]  059[3B]  043[2B]  "),
                  std::string::npos);
        EXPECT_NE(log.find("  ricevuto OK dump seriale dec(hex)"), std::string::npos);
        EXPECT_NE(log.find("Verifica connessione"), std::string::npos);
        // The byte dumps belong in FASY.LOG alone and must not reach the program's general log.
        EXPECT_EQ(b.t.logText().find("dump seriale"), std::string::npos);
    }
    {
        // With an empty section the driver runs on its defaults: no log file is created and
        // RitardoComando is 1, against 0 in the bench above.
        FasyBench b("");
        EXPECT_FALSE(b.d().link().logAttivo());
        EXPECT_EQ(b.d().link().RitardoComando, 1);
        EXPECT_FALSE(b.t.tmp.exists("prog/FASY.LOG"));
    }
}

}  // namespace
}  // namespace q2
