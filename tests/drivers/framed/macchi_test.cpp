// Model 23 (MACCHI_S750): the frame byte for byte, then every operation through the facade
// against the Macchi register simulator on a pty and the fake clock.
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/framed/MACCHI_S750.h"
#include "drivers/framed/macchi_protocol.h"
#include "drivers/framed/macchi_register_sim.h"
#include "drivers/framed/framed_grammar.h"
#include "framed_bench.h"

namespace q2 {
namespace {

namespace grammar = test::grammar;

namespace macchi = framed::macchi;
using Texts = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }

// The expected bytes are written out here, so an error that driver and simulator shared would
// still show.
TEST(MacchiProtocol, Frames) {
    // "F" carries no number, so the 7 leaves no trace: STX, F, then 02 XOR 46 = 44 as two hex
    // digits, then ETX.
    EXPECT_EQ(macchi::componiFrame(7, "F"), std::string("\x02\x46\x34\x34\x03"));
    // The number takes three digits ahead of the command and enters the checksum: 02 XOR 30 XOR 30
    // XOR 31 XOR 47 = 74.
    EXPECT_EQ(macchi::componiFrame(1, "G"), std::string("\x02\x30\x30\x31\x47\x37\x34\x03"));
    EXPECT_EQ(macchi::prossimoNumero(999), 0);
    // The last three characters of the data are not part of the reply text. Exactly three leave an
    // empty text, while two give no text at all, which callers can tell from an empty one.
    EXPECT_EQ(macchi::testoRisposta("\x02" "MATR: 123456XYZ\x03"), "MATR: 123456");
    EXPECT_EQ(macchi::testoRisposta("\x02" "ABC\x03"), "");
    EXPECT_FALSE(macchi::testoRisposta("\x02" "AB\x03"));
    EXPECT_EQ(macchi::centesimi(eur(12.5)), "00001250");
    // The sign stands outside the two digits, as in the "I11-05" of a subtotal.
    EXPECT_EQ(macchi::dueCifre(-5), "-05");
}

struct MacchiBench : test::FramedBench<test::MacchiRegisterSim> {
    explicit MacchiBench(const std::string& section = "") : FramedBench(23, section) {}
    MACCHI_S750& d() { return driver<MACCHI_S750>(); }
};

TEST(Macchi, CreationReadsAndLimitsSection23) {
    {
        // Values out of range do not stop the creation: 0 reads back as 1, 10 as 30, and the
        // closure type 5 as 0.
        MacchiBench b("EOT_DELAY=0\r\nSBLOCCO_DELAY=10\r\nTIPO_CHIUSURA=5\r\nPRINT_DETTAGLIO=1\r\n");
        EXPECT_EQ(b.d().link().eotDelay, 1);
        EXPECT_EQ(b.d().link().sbloccoDelay, 30);
        EXPECT_EQ(b.d().tipoChiusura(), 0);
        EXPECT_TRUE(b.d().printDettaglio());
        EXPECT_EQ(b.comm.RThreshold(), 0);
    }
    {
        // A delay that is too long also gives 1, so it is not cut to an upper limit. The unlock
        // delay, absent here, reads 30.
        MacchiBench b("EOT_DELAY=99999\r\nTIPO_CHIUSURA=2\r\n");
        EXPECT_EQ(b.d().link().eotDelay, 1);
        EXPECT_EQ(b.d().link().sbloccoDelay, 30);
        EXPECT_EQ(b.d().tipoChiusura(), 0);
    }
}

// The whole list is compared in order, so it also proves that the text line, the tax code and the
// closure after the opening send no second "F".
TEST(Macchi, AReceiptUnlocksOnceAndSendsItsCommands) {
    MacchiBench b("TIPO_CHIUSURA=2\r\n");
    b.clear();
    std::int32_t n = 0;
    std::string lottery;
    EXPECT_EQ(b.reg.InviaRiga(1, eur(2), 3, "Pane", Currency{}, 0), 0);  // sale lines do not unlock
    EXPECT_EQ(b.reg.InviaAperturaScontrino(n, lottery), 0);
    // The amount is the line total, 2 x 1.50 = 00000300, and the description is cut to 12
    // characters. A whole percentage goes out as its own command, "I0012".
    EXPECT_EQ(b.reg.InviaRiga(2, eur(1.5), 3, "Acqua naturale lunga", Currency{}, 12), 0);
    // "I" has room for two digits only, so 12.5% becomes a printed text line and a discount by
    // amount: 12.5% of 10.00 is "S00000125".
    EXPECT_EQ(b.reg.InviaRiga(1, eur(10), 1, "X", Currency{}, 12.5f), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(10), 1, "X", eur(1), 0), 0);
    EXPECT_EQ(b.reg.InviaRiga(-1, eur(2), 3, "Pane", Currency{}, 0), 0);
    // A subtotal with a percentage gives "I11-05"; with neither amount nor percentage, the next
    // call gives "s01".
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, -5), 0);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 0), 0);
    EXPECT_EQ(b.pay(12.5, "C"), 0);
    EXPECT_EQ(b.pay(1, "N", 0), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.sent(), (Texts{"R03Pane           00000200", "F", "R03Acqua natura   00000300", "I0012",
                               "R01X              00001000", "p00Sconto 12,5%" + std::string(12, ' ') + "0",
                               "S00000125", "R01X              00001000", "S00000100", "r0300000200", "I11-05",
                               "s01", "T0000001250", "T0100000100", "fRSSMRA80A01H501U", "C200000"}));
}

// Each value is refused before anything reaches the line, so the record is still empty after six
// calls.
TEST(Macchi, ValuesRefused) {
    MacchiBench b;
    b.clear();
    EXPECT_EQ(b.pay(1, "N", 3), 310);
    EXPECT_EQ(b.pay(1, "C", -1), 310);
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 99.5f), 310);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", eur(-1), 0), 310);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", eur(-1), 10), 310);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", Currency{}, -99.5f), 310);
    EXPECT_EQ(b.sent(), Texts{});
    // 99 is accepted where 99.5 above was refused.
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 99), 0);
}

// Whatever byte a text of the receipt carries, the register reads back exactly the text meant
// in its own fixed field of the commands the operation means (a printed text without its
// control bytes, a code as it is), or nothing is sent with 310: not even the unlock that would
// come first.
TEST(Macchi, EveryTextStaysInItsFieldOrNothingIsSent) {
    // One operation that carries a text, with the way to run it and the way to read the text back
    // from what was sent.
    struct Tipo {
        const char* name;
        std::string section;
        std::function<std::int32_t(MacchiBench&, const std::string&)> run;
        // The text read back from the commands; nothing when they are not the ones meant.
        std::function<std::optional<std::string>(const Texts&)> field;
        // True when a control byte makes the operation fail with 310; false when the byte is
        // dropped and the rest is printed.
        bool code;
    };
    using grammar::comandoMacchi;
    // Takes off the padding of a fixed field. On a text of blanks alone the search gives npos, and
    // npos + 1 is 0, so everything is erased.
    auto senzaBlanchi = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
    // The detail line only has to begin with `testo`, since blanks fill the rest of its 24
    // characters.
    auto dettaglio = [](const std::string& c, const std::string& testo) {
        const auto d = comandoMacchi(c);
        return d && d->comando == 'p' && d->tipo == "00" && d->testo.rfind(testo, 0) == 0;
    };
    const Tipo tipi[] = {
        {"text", "", [](MacchiBench& b, const std::string& t) { return b.reg.InviaTesto(t); },
         [=](const Texts& s) -> std::optional<std::string> {
             // The count matters as much as the content: a text that broke out of its field into
             // another command would give a third entry.
             const auto d = s.size() == 2 && s[0] == "F" ? comandoMacchi(s[1]) : std::nullopt;
             if (!d || d->comando != 'p' || d->tipo != "00") return std::nullopt;
             return senzaBlanchi(d->testo);
         },
         false},
        {"tax code", "", [](MacchiBench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); },
         [=](const Texts& s) -> std::optional<std::string> {
             const auto d = s.size() == 2 && s[0] == "F" ? comandoMacchi(s[1]) : std::nullopt;
             if (!d || d->comando != 'f') return std::nullopt;
             return senzaBlanchi(d->testo);
         },
         true},
        {"description", "PRINT_DETTAGLIO=1\r\n",
         [](MacchiBench& b, const std::string& t) { return b.reg.InviaRiga(2, eur(1), 3, t, Currency{}, 0); },
         [=](const Texts& s) -> std::optional<std::string> {
             // PRINT_DETTAGLIO=1 puts a "2 x 1" text line ahead of the sale, so three commands are
             // expected and the description is read from the last.
             const auto d = s.size() == 3 && s[0] == "F" && dettaglio(s[1], "2 x 1 ") ? comandoMacchi(s[2])
                                                                                      : std::nullopt;
             if (!d || d->comando != 'R' || d->reparto != "03" || d->importo != "00000200") return std::nullopt;
             return senzaBlanchi(d->testo);
         },
         false},
        {"description of a return", "PRINT_DETTAGLIO=1\r\n",
         [](MacchiBench& b, const std::string& t) { return b.reg.InviaRiga(-1, eur(2), 3, t, Currency{}, 0); },
         [=](const Texts& s) -> std::optional<std::string> {
             const auto r = s.size() == 3 && s[0] == "F" ? comandoMacchi(s[2]) : std::nullopt;
             // The return command has no text field, so the description is read from the detail
             // line before it.
             const auto d = comandoMacchi(s.size() == 3 ? s[1] : "");
             // The 24 characters are "Reso " (5), the description (10) and the quantity and price
             // (9). Testing for 'p' first guarantees that length, so substr(15) cannot throw.
             if (!r || r->comando != 'r' || r->reparto != "03" || r->importo != "00000200" || !d ||
                 d->comando != 'p' || d->testo.substr(0, 5) != "Reso " || d->testo.substr(15) != "-1 x 2   ")
                 return std::nullopt;
             return senzaBlanchi(d->testo.substr(5, 10));
         },
         false},
    };
    // The length is given because the literal starts with a zero byte, which would otherwise end
    // it. The three printable characters also occur in this protocol's commands and must come
    // through unchanged.
    const std::string bytes = std::string("\x00\x02\x03\x06\x09\x0A\x0D\x15\x7F", 9) + "pF0";
    for (const Tipo& tipo : tipi) {
        for (char c : bytes) {
            // A new register each time: the first operation that goes out unlocks it.
            MacchiBench b(tipo.section);
            const std::string text = std::string("A") + c + "001C2";
            SCOPED_TRACE(std::string(tipo.name) + " byte " + std::to_string(static_cast<unsigned char>(c)));
            b.clear();
            const bool refused = tipo.code && test::isControlByte(c);
            EXPECT_EQ(tipo.run(b, text), refused ? 310 : 0);
            const Texts sent = b.sent();
            if (refused) {
                EXPECT_EQ(sent, Texts{});
                continue;
            }
            // With 'p' the field must read "Ap001C2", with a control byte "A001C2". Commands other
            // than those meant give nothing, which fails here as well.
            EXPECT_EQ(tipo.field(sent), std::optional<std::string>(test::isControlByte(c) ? "A001C2" : text));
        }
    }
}

// Every number of a sale, a payment or a discount reaches its fixed field as the register reads
// it (the department in its two digits, an amount in its eight), or nothing of the line is sent,
// with 310.
TEST(Macchi, EveryNumberStaysInItsFieldOrNothingIsSent) {
    // One sale line or return; `valore` is its discount, and `ok` tells whether the line goes out
    // or ends with 310.
    struct Caso {
        float qta;
        double prezzo;
        std::int16_t reparto;
        double valore;
        bool ok;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The limits sit on either side of eight digits of cents: 2 x 499999.99 is 99999998 and fits,
    // 2 x 500000 is 100000000 and does not. Departments 0 and 99 fit two digits, 100 and -1 do
    // not.
    const Caso casi[] = {
        {1, 1.5, 1, 0, true},       {2, 0.01, 99, 0.01, true},     {-1, 3, 0, 0, true},
        {1, 999999.99, 12, 999999.99, true}, {-2, 499999.99, 5, 0, true},
        {1, 1, 100, 0, false},      {-1, 1, 100, 0, false},        {1, 1, -1, 0, false},
        {1, 1000000, 1, 0, false},  {2, 500000, 1, 0, false},      {-2, 500000, 1, 0, false},
        {1, -1, 1, 0, false},       {1, 1, 1, 1000000, false},     {inf, 1, 1, 0, false},
        {std::nanf(""), 1, 1, 0, false}, {3e30f, 1, 1, 0, false},
    };
    MacchiBench b;
    for (const Caso& k : casi) {
        SCOPED_TRACE(std::to_string(k.qta) + " " + std::to_string(k.prezzo) + " " + std::to_string(k.reparto) + " " +
                     std::to_string(k.valore));
        b.clear();
        EXPECT_EQ(b.reg.InviaRiga(k.qta, eur(k.prezzo), k.reparto, "12 PANINI", eur(k.valore), 0), k.ok ? 0 : 310);
        const Texts sent = b.sent();
        if (!k.ok) {
            EXPECT_EQ(sent, Texts{});
            continue;
        }
        // No "F" is counted, since a sale line without a detail text does not unlock. The check
        // stops the test here, because the lines below index into the list.
        ASSERT_EQ(sent.size(), k.valore > 0 ? 2u : 1u);
        const auto r = grammar::comandoMacchi(sent[0]);
        ASSERT_TRUE(r) << sent[0];
        EXPECT_EQ(r->comando, k.qta < 0 ? 'r' : 'R');
        EXPECT_EQ(std::stoi(r->reparto), k.reparto);
        // A return carries no description; a sale pads the nine characters of "12 PANINI" to
        // twelve.
        EXPECT_EQ(r->testo, k.qta < 0 ? "" : "12 PANINI   ");
        // The field holds cents, so it is divided by 100 and compared within half a cent. The sign
        // of a return is in its command letter, hence the absolute quantity.
        EXPECT_NEAR(std::stod(r->importo) / 100, k.prezzo * std::fabs(k.qta), 0.005);
        if (k.valore > 0) {
            const auto s = grammar::comandoMacchi(sent[1]);
            ASSERT_TRUE(s && s->comando == 'S') << sent[1];
            EXPECT_NEAR(std::stod(s->importo) / 100, k.valore, 0.005);
        }
    }
    // Payments and discounts of the subtotal: an amount that does not fit its eight digits.
    b.clear();
    EXPECT_EQ(b.pay(1000000, "C"), 310);
    EXPECT_EQ(b.pay(-1, "C"), 310);
    EXPECT_EQ(b.reg.InviaSubtotale(eur(1000000), 0), 310);
    // NaN compares false with every number, so a test for "above the limit" alone would let it
    // through.
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, std::nanf("")), 310);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", Currency{}, std::nanf("")), 310);
    EXPECT_EQ(b.sent(), Texts{});
    EXPECT_EQ(b.pay(999999.99, "C"), 0);
    EXPECT_EQ(b.sent(), Texts{"T0099999999"});
}

// Each case scripts one answer and checks both the result and the time spent on the fake clock, so
// an error that is reported only after a needless wait fails too.
TEST(Macchi, Answers) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int32_t result;
        std::int64_t waitedMs;
    };
    const Case cases[] = {
        {"NAK", "\x15", 40, 0},
        {"CR", "\x0D", 200, 0},
        {"LF and a byte", std::string("\x0A") + "E", 10, 0},
        {"silence", "", 60, 10001},
        // Bytes no answer begins with are noise: skipped, and with no answer after them the wait
        // ends as a silent one.
        {"other bytes", "zz", 60, 10001},
        {"a data frame cut short", "\x02" "AB", 60, 10001},
        // Noise beside a whole answer is none of it: the register took the command.
        {"noise before the ACK", std::string("\xFF\x00\x06", 3), 0, 0},
        {"noise after the ACK", std::string("\x06\xFF\x00", 3), 0, 0},
        {"noise around a data frame", std::string("\xFF\x00\x02" "ABCD\x03\xFF\x00", 10), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacchiBench b;
        // This first text takes the unlock with it, so the timed call below sends the text command
        // alone.
        EXPECT_EQ(b.reg.InviaTesto("x"), 0);
        b.clear();
        // The script serves one command only, then the simulator goes back to ACK.
        b.sim.on("p", c.bytes);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaTesto("x"), c.result);
        EXPECT_EQ(b.t.clock.monotonic - start, c.waitedMs);
    }
    MacchiBench b;
    EXPECT_EQ(b.reg.InviaTesto("x"), 0);
    b.sim.on("p", "\x0A");
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaTesto("x"), 60);  // LF alone: the rest never comes
    // Once the LF has come, the wait for its second byte is 60 seconds, not the 10 of a silent
    // register.
    EXPECT_EQ(b.t.clock.monotonic - start, 60000);
    b.sim.on("f", "\x15");
    // The same NAK gives 1 for a tax code, where a text line gives 40.
    EXPECT_EQ(b.reg.InviaCodiceFiscale("X"), 1);
}

TEST(Macchi, SerialNumberClosureWithoutAnswerAndFailedUnlock) {
    MacchiBench b;
    b.clear();
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.d().Matricola, "123456");
    EXPECT_EQ(b.reg.Query("MAT"), "123456");
    // The first check unlocks; the query asks the register again instead of using the number
    // already read, hence the second "G".
    EXPECT_EQ(b.sent(), (Texts{"F", "G", "G"}));
    // A data frame too short to hold a reply text ends the command with 1.
    b.sim.on("G", std::string("\x06\x02" "AB\x03"));
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 1);
    // Noise before the ACK and beside the data frame is skipped.
    b.sim.on("G", std::string("\xFF\x00\x06\xFF\x02" "MATR: 654321XYZ\x03\x00", 22));
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.d().Matricola, "654321");
    b.sim.on("C", "");
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 60);

    MacchiBench locked;
    // A second register is needed because the first is already unlocked and would send no "F".
    locked.clear();
    locked.sim.on("F", "\x15");
    EXPECT_EQ(locked.reg.InviaTesto("x"), 40);
    // A refused unlock is not remembered as done: the first text was never sent, and the next call
    // sends "F" again before its own text.
    EXPECT_EQ(locked.reg.InviaTesto("x"), 0);
    EXPECT_EQ(locked.sent(), (Texts{"F", "F", "p00x" + std::string(23, ' ') + "0"}));
}

}  // namespace
}  // namespace q2
