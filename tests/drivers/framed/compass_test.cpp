// Model 13 (COMPASS): the frame and replies byte for byte, then every operation through the
// facade against the Compass register simulator on a pty and the fake clock.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/framed/COMPASS.h"
#include "drivers/framed/compass_protocol.h"
#include "drivers/framed/compass_register_sim.h"
#include "drivers/framed/framed_grammar.h"
#include "drivers/framed/sale_numbers.h"
#include "framed_bench.h"

namespace q2 {
namespace {

namespace grammar = test::grammar;

namespace compass = framed::compass;
using test::CompassAnswer;
using Kind = CompassAnswer::Kind;
using Texts = std::vector<std::string>;
using Bench = test::FramedBench<test::CompassRegisterSim>;

const std::string FE(1, '\xFE');
const std::string T(1, '\t');
const std::string LF(1, '\n');

Currency eur(double v) { return Currency::fromDouble(v); }

TEST(CompassProtocol, FramesAndChecksums) {
    EXPECT_EQ(compass::componiFrame("*w"), std::string("\x1B\x50\x2A\x77\x41\x32\x1B\x5C"));
    EXPECT_EQ(compass::checksum("*q"), "A4");
    EXPECT_EQ(compass::checksum("\x05"), "FA");
    EXPECT_EQ(compass::checksum(""), "FF");
    EXPECT_EQ(compass::checksum("\xF0"), "0F");
}

TEST(CompassProtocol, Replies) {
    struct Case {
        std::string reply;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"\x1BP#Z*l0\x1B\\", 0, ""},
        {"\x1BP#Z*l0", 0, ""},
        {"\x1BP#Z*l5\x1B\\", 1, "Ricevuto da ECR codice di errore 5"},
        {"\x1BP#Z*t0\x1B\\", 10, "Ricevuto risposta a comando fuori sequenza"},
        {"\x1BP#Y*l0\x1B\\", 10, "Ricevuta stringa non corretta da ECR"},
        {"\\", 10, "Ricevuta stringa non corretta da ECR"},
    };
    for (const Case& c : cases) {
        const compass::Esito e = compass::leggiRisposta(c.reply, "*l0");
        EXPECT_EQ(e.codice(), c.code) << c.message;
        EXPECT_EQ(e.messaggio, c.message);
    }
    EXPECT_TRUE(compass::pezzoFinale("ab\\"));
    EXPECT_FALSE(compass::pezzoFinale("a\\b"));
}

// A reply's frame runs from its ESC "P" to its ESC "\"; what lies around it is no part of it.
TEST(CompassProtocol, WhereAReplysFrameBeginsAndEnds) {
    EXPECT_EQ(compass::inizioFrame(std::string("\xFF\x00\x1BP#Z", 6)), 2u);
    EXPECT_EQ(compass::inizioFrame("\\"), 1u);
    EXPECT_EQ(compass::inizioFrame("\\\x1B"), 1u);  // its "P" may follow
    EXPECT_EQ(compass::inizioFrame(""), 0u);
    EXPECT_EQ(compass::fineFrame(std::string("\x1BP#Z*l0\x1B\\\xFF\x00", 11)), 9u);
    EXPECT_EQ(compass::fineFrame("\x1BP#Z*l0\x1B"), std::string::npos);
    EXPECT_EQ(compass::fineFrame("\x1BP#Z*l5\\x"), std::string::npos);
}

TEST(CompassProtocol, SaleLines) {
    struct Case {
        float qta;
        double prezzo;
        const char* descr;
        double valore;
        float sconto;
        std::string command;
    };
    const Case cases[] = {
        {2, 1.5, "Acqua", 0, 0, "*l0" + FE + "1" + FE + "3" + T + "Acqua" + LF + "150" + T + "2000" + T},
        {1, 1, "A", 0, 0, "*l0" + FE + "1" + FE + "3" + T + "A" + LF + "100" + T},
        {1.5f, 1, "A", 0, 0, "*l0" + FE + "1" + FE + "3" + T + "A" + LF + "100" + T + "1500" + T},
        {-1, 1, "A", 0, 0, "*l2" + FE + "1" + FE + "3" + T + "A" + LF + "100" + T + "1000" + T},
        {1, 1, "12345678901234567890", 0, 0, "*l0" + FE + "1" + FE + "3" + T + "1234567890123456" + "100" + T},
        {1, 1, "AB\tC", 0, 0, "*l0" + FE + "1" + FE + "3" + T + "ABC" + LF + "100" + T},
        {1, 1, "A", 0.5, 0, "*l0" + FE + "1" + FE + "3" + T + "A" + LF + "100" + T + "101" + FE + "50" + T},
        {1, 1, "A", -0.5, 10, "*l0" + FE + "1" + FE + "3" + T + "A" + LF + "100" + T + "103" + FE + "50" + T},
        {1, 1, "A", 0, 10, "*l0" + FE + "1" + FE + "3" + T + "A" + LF + "100" + T + "102" + FE + "1000" + T},
        {1, 1, "A", 0, -12.5f, "*l0" + FE + "1" + FE + "3" + T + "A" + LF + "100" + T + "104" + FE + "1250" + T},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compass::comandoRiga(c.qta, eur(c.prezzo), 3, c.descr, eur(c.valore), c.sconto), c.command)
            << c.descr;
}

TEST(CompassProtocol, DescriptionIsItsFirstSixteenCharacters) {
    EXPECT_EQ(compass::preparaDescrizione("12345678901234567890", 16), "1234567890123456");  // no LF
    EXPECT_EQ(compass::preparaDescrizione("123456789012345", 16), "123456789012345\n");
    EXPECT_EQ(compass::preparaDescrizione("\xFE\n", 16), "\n");
    EXPECT_EQ(compass::preparaDescrizione("A\rB\x1B" "C\x7F", 16), "ABC\n");
}

struct CompassBench : Bench {
    explicit CompassBench(const std::string& section = "") : Bench(13, section) {}
    COMPASS& d() { return driver<COMPASS>(); }
};

TEST(Compass, AReceiptBooksItsPaymentsAtTheClose) {
    CompassBench b;
    b.clear();
    EXPECT_EQ(b.open(), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.reg.InviaRiga(2, eur(1.5), 3, "Acqua", Currency{}, 0), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "Pane", Currency{}, 0), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("ALTRO"), 300);
    EXPECT_EQ(b.pay(10, "C"), 0);
    EXPECT_EQ(b.pay(5, "C"), 0);
    EXPECT_EQ(b.pay(2, "TR", 3), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(b.sent(), (Texts{"*i1111" + LF, "*tRSSMRA80A01H501U" + LF,
                               "*l0" + FE + "1" + FE + "3" + T + "Acqua" + LF + "150" + T + "2000" + T,
                               "*l0" + FE + "1" + FE + "1" + T + "Pane" + LF + "100" + T,
                               "*e1500" + T + "0" + FE + "0" + T + "0" + T + "200" + T + "0" + T + "0" + T, "*q"}));
    // The next opening starts from nothing.
    b.clear();
    EXPECT_EQ(b.open(), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", Currency{}, 0), 0);
    EXPECT_EQ(b.sent()[1], "*t");
}

// A payment the close has no place for: the receipt cannot be paid as written, so it is
// cancelled and its session ended, as after a failed close.
TEST(Compass, APaymentWithoutAPlaceCancelsTheReceipt) {
    for (const auto& [tipo, numero] : {std::pair<std::string, std::int16_t>{"CM", 0}, {"", 7}}) {
        CompassBench b;
        b.clear();
        EXPECT_EQ(b.open(), 0);
        EXPECT_EQ(b.pay(10, "C"), 0);
        EXPECT_EQ(b.pay(1, tipo, numero), 300);
        EXPECT_EQ(b.sent(), (Texts{"*i1111" + LF, "*x", "*q"}));
    }
}

TEST(Compass, TaxCodeWithASeparatorIsRefused) {
    CompassBench b;
    for (const char* bad : {"AB\tC", "AB\nC", "AB\xFE"}) {
        EXPECT_EQ(b.reg.InviaCodiceFiscale(bad), 310);
        EXPECT_EQ(b.d().codiceFiscale(), "");
    }
}

// Whatever byte a text of the receipt carries, the register reads back exactly the text meant
// in its own field of the commands the operation means (a description without its control
// bytes and 0xFE, a tax code as it is), or nothing is sent with 310: the header of the receipt
// included.
TEST(Compass, EveryTextStaysInItsFieldOrNothingIsSent) {
    struct Tipo {
        const char* name;
        std::function<void(CompassBench&)> prepare;
        std::function<std::int32_t(CompassBench&, const std::string&)> run;
        std::function<std::optional<std::string>(const Texts&)> field;
        bool code;
    };
    const Currency z{};
    auto descrizione = [](const std::string& c) -> std::optional<std::string> {
        const auto r = grammar::rigaCompass(c);
        if (!r || r->reso || r->reparto != "1" || r->prezzo != "100" || !r->quantita.empty() || !r->codice.empty())
            return std::nullopt;
        return r->descrizione;
    };
    const Tipo tipi[] = {
        {"description",
         [z](CompassBench& b) {
             b.open();
             b.reg.InviaRiga(1, eur(1), 1, "X", z, 0);
         },
         [z](CompassBench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(1), 1, t, z, 0); },
         [descrizione](const Texts& sent) -> std::optional<std::string> {
             if (sent.size() != 1) return std::nullopt;
             return descrizione(sent[0]);
         },
         false},
        {"tax code in the header", [](CompassBench& b) { b.open(); },
         [z](CompassBench& b, const std::string& t) {
             if (std::int32_t r = b.reg.InviaCodiceFiscale(t)) return r;
             return b.reg.InviaRiga(1, eur(1), 1, "X", z, 0);
         },
         [descrizione](const Texts& sent) -> std::optional<std::string> {
             if (sent.size() != 2 || descrizione(sent[1]) != "X" || sent[0].substr(0, 2) != "*t" ||
                 sent[0].back() != '\n')
                 return std::nullopt;
             const std::string codice = sent[0].substr(2, sent[0].size() - 3);
             if (test::hasControlByte(codice) || codice.find('\xFE') != std::string::npos) return std::nullopt;
             return codice;
         },
         true},
    };
    const std::string bytes = std::string("\x00\x05\x09\x0A\x0D\x10\x1B\x7F\xFE", 9) + "\\P#0";
    CompassBench b;
    for (const Tipo& tipo : tipi) {
        for (char c : bytes) {
            const std::string text = std::string("AB") + c + "\\*w";
            SCOPED_TRACE(std::string(tipo.name) + " byte " + std::to_string(static_cast<unsigned char>(c)));
            tipo.prepare(b);
            b.clear();
            const bool separatore = test::isControlByte(c) || c == FE[0];
            const bool refused = tipo.code && separatore;
            EXPECT_EQ(tipo.run(b, text), refused ? 310 : 0);
            const Texts sent = b.sent();
            if (refused) {
                EXPECT_EQ(sent, Texts{});
                continue;
            }
            EXPECT_EQ(tipo.field(sent), std::optional<std::string>(separatore ? "AB\\*w" : text));
        }
    }
}

// A sale line's numbers reach their fields as the register reads them (the department in
// digits, the quantity and the adjustment as whole numbers), or nothing is sent with 310.
TEST(Compass, EveryNumberStaysInItsFieldOrNothingIsSent) {
    using Caso = test::NumeriRiga;
    const float inf = std::numeric_limits<float>::infinity();
    const Caso casi[] = {
        {1, 1.5, 1, 0, true},       {2.5f, 0.01, 99, 10, true},         {-1, 3, 3, -12.5f, true},
        {1000, 99999.99, 32767, 0, true}, {1, 1, 0, 0, true},
        {1, 1, -1, 0, false},       {inf, 1, 1, 0, false},              {std::nanf(""), 1, 1, 0, false},
        {3e30f, 1, 1, 0, false},    {1, 1, 1, std::nanf(""), false},    {1, 1, 1, -inf, false},
    };
    CompassBench b;
    ASSERT_EQ(b.open(), 0);
    ASSERT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", Currency{}, 0), 0);
    for (const Caso& k : casi) {
        SCOPED_TRACE(test::traccia(k));
        b.clear();
        EXPECT_EQ(b.reg.InviaRiga(k.qta, eur(k.prezzo), k.reparto, "2 PANE", Currency{}, k.sconto), k.ok ? 0 : 310);
        const Texts sent = b.sent();
        if (!k.ok) {
            EXPECT_EQ(sent, Texts{});
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const auto r = grammar::rigaCompass(sent[0]);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->reso, k.qta < 0);
        EXPECT_EQ(r->reparto, std::to_string(k.reparto));
        EXPECT_EQ(r->descrizione, "2 PANE");
        EXPECT_NEAR(std::stod(r->prezzo) / 100, k.prezzo, 0.005);
        if (k.qta == 1) {
            EXPECT_EQ(r->quantita, "");
        } else {
            EXPECT_NEAR(std::stod(r->quantita) / 1000, std::fabs(k.qta), 0.0005);
        }
        EXPECT_EQ(r->codice, k.sconto > 0 ? "102" : k.sconto < 0 ? "104" : "");
        if (k.sconto != 0) {
            EXPECT_NEAR(std::stod(r->valore) / 100, std::fabs(k.sconto), 0.005);
        }
    }
}

TEST(Compass, ErrorsOfTheRegister) {
    struct Case {
        const char* name;
        CompassAnswer answer;
        std::int32_t result;
        const char* message;
        std::int64_t waitMs = 0;  // to the result, when the reply never came
    };
    const Case cases[] = {
        {"error digit", CompassAnswer::of(Kind::Error), 1, "Ricevuto da ECR codice di errore 5"},
        {"bad header", CompassAnswer::of(Kind::BadHeader), 10, "Ricevuta stringa non corretta da ECR"},
        {"wrong echo", CompassAnswer::of(Kind::WrongEcho), 10, "Ricevuto risposta a comando fuori sequenza"},
        {"silence", CompassAnswer::of(Kind::Silence), 60, "", 15000},
        {"in pieces", CompassAnswer::bytes("\x1BP#Z*l0\x1B\\", 4), 0, ""},
        // A "\" inside a piece does not end the reply: the rest comes after it.
        {"backslash inside", CompassAnswer::bytes("\x1BP#Z*l5\\x\x1B\\", 2), 1, "Ricevuto da ECR codice di errore 5"},
        // Line noise beside the register's whole reply: the reply is judged.
        {"noise before", CompassAnswer::bytes(std::string("\xFF\x00", 2) + "\x1BP#Z*l0\x1B\\"), 0, ""},
        {"noise after", CompassAnswer::bytes("\x1BP#Z*l0\x1B\\" + std::string("\xFF\x00", 2)), 0, ""},
        {"noise around, in pieces",
         CompassAnswer::bytes(std::string("\xFF\x00\\", 3) + "\x1BP#Z*l5\x1B\\" + std::string("\xFF\x00", 2), 5), 1,
         "Ricevuto da ECR codice di errore 5"},
        // Noise alone is never the register's reply; ending with "\" as a reply ends, it is
        // judged as one without the header.
        {"noise ending in a backslash", CompassAnswer::bytes(std::string("\xFF\x00\\", 3)), 10,
         "Ricevuta stringa non corretta da ECR"},
        // Noise that never ends as a reply ends, with its "\", leaves the wait without one.
        // Its cancel waits first for the line to go quiet after the noise.
        {"noise without its backslash", CompassAnswer::bytes(std::string("\xFF\x00X", 3)), 60, "", 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompassBench b;
        EXPECT_EQ(b.open(), 0);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", Currency{}, 0), 0);
        b.clear();
        b.t.ctx.MsgRisultato.clear();
        b.sim.on("*l", c.answer);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", Currency{}, 0), c.result);
        EXPECT_EQ(b.t.ctx.MsgRisultato, c.message);
        const Texts s = b.sent();
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.back(), c.result == 0 ? s.front() : "*x");
        if (c.waitMs != 0) {
            EXPECT_EQ(b.t.clock.monotonic - start, c.waitMs);
        }
    }
}

TEST(Compass, ReportsAndClosure) {
    struct Case {
        const char* name;
        std::function<std::int32_t(CompassBench&)> run;
        std::string command;
    };
    const Case cases[] = {
        {"closure", [](CompassBench& b) { return b.reg.InviaChiusuraFiscale(); }, "#z0" + FE},
        {"VAT", [](CompassBench& b) { return b.reg.InviaGiornaleIVA(); }, "#z2" + FE},
        {"totals", [](CompassBench& b) { return b.reg.InviaRapportoTotali(); }, "#a1" + FE + "1" + FE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompassBench b;
        b.clear();
        EXPECT_EQ(c.run(b), 0);
        EXPECT_EQ(b.sent(), (Texts{"*i0000" + LF, c.command, "*q"}));
        b.clear();
        b.sim.on("*i", CompassAnswer::of(Kind::Error));
        EXPECT_EQ(c.run(b), 1);
        EXPECT_EQ(b.sent(), (Texts{"*i0000" + LF, "*q"}));
    }
}

TEST(Compass, SubtotalDrawerAndOthers) {
    CompassBench b;
    b.clear();
    EXPECT_EQ(b.reg.InviaSubtotale(Currency{}, 0), 0);
    EXPECT_EQ(b.reg.InviaSubtotale(eur(1), 0), 10);
    b.sim.on("*w", CompassAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.sent(), (Texts{"*u", "*u", "*w"}));
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 300);
    EXPECT_EQ(b.reg.InviaTesto("x"), 0);
    const OrdineTotali o = b.d().GetOrdineTotali();
    ASSERT_TRUE(o);
    EXPECT_EQ((*o)[3], "C");
}

TEST(Compass, ConnectionCheck) {
    CompassBench b;
    b.clear();
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
    b.sim.on("\x05", CompassAnswer::of(Kind::Silence));
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 60);
    EXPECT_EQ(b.sent(), (Texts{"\x05", "\x05"}));
    // Without tests: DLE until a check ends more than 10 s after creation, then nothing.
    b.clear();
    b.d().fNoTest = true;
    b.sim.on("\x10", CompassAnswer::of(Kind::Silence));
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 60);  // ends 15 s after creation
    EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), Texts{"\x10"});
}

// A line that echoes every byte we write (a half-duplex adapter): our frame comes back ahead of
// the register's reply and is never that reply, not even where any whole frame (the subtotal)
// or anything at all (the connection check) would do. A live register's reply is judged, a
// silent one fails with the time-out.
TEST(Compass, AnEchoOfWhatWeWroteIsNoAnswer) {
    struct Case {
        const char* name;
        std::string kind;
        std::function<std::int32_t(CompassBench&)> run;
    };
    const Case cases[] = {
        {"subtotal", "*u", [](CompassBench& b) { return b.reg.InviaSubtotale(Currency{}, 0); }},
        {"connection check", "\x05", [](CompassBench& b) { return b.d().VerificaRegistratoreConnesso(); }},
        {"sale", "*l", [](CompassBench& b) { return b.reg.InviaRiga(1, eur(1), 1, "X", Currency{}, 0); }},
    };
    for (const Case& c : cases) {
        for (const bool silent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silent register" : ", live register"));
            CompassBench b;
            if (c.kind == "*l") {
                EXPECT_EQ(b.open(), 0);
            }
            b.clear();
            b.sim.faults.arm(test::Fault::Echo);
            if (silent) b.sim.on(c.kind, CompassAnswer::of(Kind::Silence));
            const std::int64_t start = b.t.clock.monotonic;
            EXPECT_EQ(c.run(b), silent ? 60 : 0);
            if (silent) {
                EXPECT_GE(b.t.clock.monotonic - start, framed::CompassLink::kAttesaMs);
            }
        }
    }
}

// The reply to the connection check is never taken for the reply to the receipt that follows:
// dripped a byte at a time, it is read to its end; ending with its "\" only after the check
// has given up on it, with the register answering the opening a second late, the late "\" is
// waited out before the opening goes or, coming later still, passed over as no frame of its
// own. The receipt goes through, opened once and never cancelled.
TEST(Compass, TheConnectionChecksReplyIsNeverTakenForTheReceipts) {
    const std::string reply = "\x1BP#Z\x05" "0\x1B\\";
    struct Case {
        const char* name;
        CompassAnswer check;
        CompassAnswer opening;
    };
    const Case cases[] = {
        {"dripped", CompassAnswer::bytes(reply, static_cast<int>(reply.size())), CompassAnswer{}},
        {"its end 15.5 s late", CompassAnswer::bytes("\x1BP#Z\x05" "0\x1B").thenAt(15500, "\\"),
         CompassAnswer{}.after(1000)},
        {"its end 16.2 s late", CompassAnswer::bytes("\x1BP#Z\x05" "0\x1B").thenAt(16200, "\\"),
         CompassAnswer{}.after(1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompassBench b;
        b.sim.timeOn(b.t.clock);
        b.clear();
        b.sim.on("\x05", c.check);
        b.sim.on("*i", c.opening);
        EXPECT_EQ(b.d().VerificaRegistratoreConnesso(), 0);
        EXPECT_EQ(b.open(), 0);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "Pane", Currency{}, 0), 0);
        EXPECT_EQ(b.pay(1, "C"), 0);
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
        EXPECT_EQ(b.t.ctx.MsgRisultato, "");
        const Texts s = b.sent();
        ASSERT_EQ(s.size(), 6u);
        EXPECT_EQ(s[0], "\x05");
        EXPECT_EQ(s[1], "*i1111" + LF);
        EXPECT_EQ(s[5], "*q");
        EXPECT_EQ(std::count(s.begin(), s.end(), "*x"), 0);
    }
}

// An opening the register may have taken (its answer missing, cut, unreadable or another
// command's) may have left a receipt open there: the next receipt cancels it before it opens,
// and opens only once the register has answered the cancel. An opening the register refused
// opened nothing.
TEST(Compass, AnOpeningLeftInDoubtIsCancelledBeforeTheNextReceipt) {
    struct Case {
        const char* name;
        CompassAnswer opening;
        std::int32_t result;
        bool inDoubt;
    };
    const Case cases[] = {
        {"missing", CompassAnswer::of(Kind::Silence), 60, true},
        {"cut", CompassAnswer::bytes("\x1BP#Z*i"), 60, true},
        {"noise", CompassAnswer::of(Kind::BadHeader), 10, true},
        {"another command's", CompassAnswer::of(Kind::WrongEcho), 10, true},
        {"refused", CompassAnswer::of(Kind::Error), 1, false},
    };
    const Texts opening{"*i1111" + LF};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompassBench b;
        b.clear();
        b.sim.on("*i", c.opening);
        EXPECT_EQ(b.open(), c.result);
        EXPECT_EQ(b.sent(), opening);
        b.clear();
        EXPECT_EQ(b.open(), 0);
        EXPECT_EQ(b.sent(), c.inDoubt ? (Texts{"*x", "*i1111" + LF}) : opening);
        // Once that receipt is closed, nothing is left open.
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
        b.clear();
        EXPECT_EQ(b.open(), 0);
        EXPECT_EQ(b.sent(), opening);
    }
    // The cancel goes unanswered too: nothing goes on top until it is answered.
    CompassBench b;
    b.clear();
    b.sim.on("*i", CompassAnswer::of(Kind::Silence));
    b.sim.on("*x", CompassAnswer::of(Kind::Silence));
    EXPECT_EQ(b.open(), 60);
    EXPECT_EQ(b.open(), 60);
    EXPECT_EQ(b.sent(), (Texts{"*i1111" + LF, "*x"}));
    b.clear();
    EXPECT_EQ(b.open(), 0);
    EXPECT_EQ(b.sent(), (Texts{"*x", "*i1111" + LF}));
}


// A receipt that fails after the register confirmed its opening may be left open there: at its
// header (answered by nothing, late, by noise, by another command's answer, or cut short: no
// cancel follows), or at a line or the close whose cancel is lost on a dead line. The next
// receipt cancels it, and opens only once the register has answered the cancel; until then it
// is refused with nothing sent but the cancel. A failed receipt waits at most 15 s a command:
// at the close, the close, its cancel and "*q".
TEST(Compass, AReceiptThatFailsAfterItsOpeningIsCancelledBeforeTheNextOpens) {
    using Script = std::pair<std::string, CompassAnswer>;
    const std::string sale = "*l0" + FE + "1" + FE + "1" + T + "Pane" + LF + "100" + T;
    const std::string close = "*e100" + T + "0" + FE + "0" + T + "0" + T + "0" + T + "0" + T + "0" + T;
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        std::size_t failingLine;  // 1 the sale, 3 the close
        std::int32_t result;
        Texts sent;
        std::int64_t elapsedMs;  // from the failing line to its result
    };
    const Case cases[] = {
        {"header unanswered", {{"*t", CompassAnswer::of(Kind::Silence)}}, 1, 60, {"*i1111" + LF, "*t"}, 15000},
        {"header answered late", {{"*t", CompassAnswer{}.after(16000)}}, 1, 60, {"*i1111" + LF, "*t"}, 15000},
        {"header answered by noise", {{"*t", CompassAnswer::bytes("XYZ")}}, 1, 60, {"*i1111" + LF, "*t"}, 15000},
        {"header answered by another command's answer", {{"*t", CompassAnswer::bytes("\x1BP#Z*l0\x1B\\")}}, 1, 10,
         {"*i1111" + LF, "*t"}, 0},
        {"header answer cut", {{"*t", CompassAnswer::bytes("\x1BP#Z*t")}}, 1, 60, {"*i1111" + LF, "*t"}, 15000},
        {"sale unanswered, the line dead through its cancel",
         {{"*l", CompassAnswer::of(Kind::Silence)}, {"*x", CompassAnswer::of(Kind::Silence)}}, 1, 60,
         {"*i1111" + LF, "*t", sale, "*x"}, 30000},
        {"close unanswered, the line dead through its cancel",
         {{"*e", CompassAnswer::of(Kind::Silence)},
          {"*x", CompassAnswer::of(Kind::Silence)},
          {"*q", CompassAnswer::of(Kind::Silence)}},
         3, 60, {"*i1111" + LF, "*t", sale, close, "*x", "*q"}, 45000},
        {"close refused, its cancel unanswered",
         {{"*e", CompassAnswer::of(Kind::Error)}, {"*x", CompassAnswer::of(Kind::Silence)}}, 3, 1,
         {"*i1111" + LF, "*t", sale, close, "*x", "*q"}, 15000},
    };
    const std::function<std::int32_t(CompassBench&)> lines[] = {
        [](CompassBench& b) { return b.open(); },
        [](CompassBench& b) { return b.reg.InviaRiga(1, eur(1), 1, "Pane", Currency{}, 0); },
        [](CompassBench& b) { return b.pay(1, "C"); },
        [](CompassBench& b) { return b.reg.InviaChiusuraScontrino(0); },
    };
    // A receipt as the executor runs it without an operator: up to its first failed line.
    auto receipt = [&](CompassBench& b, std::size_t& failed, std::int64_t& elapsedMs) {
        failed = std::size(lines);
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            const std::int64_t start = b.t.clock.monotonic;
            if (const std::int32_t r = lines[i](b)) {
                failed = i;
                elapsedMs = b.t.clock.monotonic - start;
                return r;
            }
        }
        return 0;
    };
    for (const Case& c : cases) {
        for (bool cancelLostAgain : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cancelLostAgain ? ", the next cancel lost too" : ""));
            CompassBench b;
            b.sim.timeOn(b.t.clock);
            b.clear();
            for (const Script& s : c.scripts) b.sim.on(s.first, s.second);
            std::size_t failed = 0;
            std::int64_t elapsedMs = 0;
            EXPECT_EQ(receipt(b, failed, elapsedMs), c.result);
            EXPECT_EQ(failed, c.failingLine);
            EXPECT_EQ(elapsedMs, c.elapsedMs);
            EXPECT_EQ(b.sent(), c.sent);
            // The till's next receipt comes a while later; a late answer comes meanwhile.
            b.t.clock.advance(2.0);
            for (int i = 0; i < 3; ++i) b.t.pump.doEvents();
            if (cancelLostAgain) {
                b.clear();
                b.sim.on("*x", CompassAnswer::of(Kind::Silence));
                EXPECT_EQ(b.open(), 60);
                EXPECT_EQ(b.sent(), Texts{"*x"}) << "nothing opens on top of it";
            }
            b.clear();
            EXPECT_EQ(receipt(b, failed, elapsedMs), 0);
            EXPECT_EQ(b.sent(), (Texts{"*x", "*i1111" + LF, "*t", sale, close, "*q"}));
            b.clear();
            EXPECT_EQ(receipt(b, failed, elapsedMs), 0);
            EXPECT_EQ(b.sent(), (Texts{"*i1111" + LF, "*t", sale, close, "*q"}));
        }
    }
}

}  // namespace
}  // namespace q2
