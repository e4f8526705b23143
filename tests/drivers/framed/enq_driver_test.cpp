// Models 7 (ER400SMART) and 14 (FASY_EKO) through the facade against the ENQ register
// simulator on a pty and the fake clock: the command texts of every operation, the link's
// ways of ending an exchange, and the differences of the two registers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/framed/ER400SMART.h"
#include "drivers/framed/FASY_EKO.h"
#include "drivers/framed/framed_grammar.h"
#include "drivers/framed/sale_numbers.h"
#include "enq_bench.h"
#include "platform/cp1252.h"
#include "support/answer_fault.h"
#include "support/fault_outcome.h"

namespace q2 {
namespace {

namespace grammar = test::grammar;

using test::EnqAnswer;
using test::EnqBench;
using Texts = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }


TEST(EnqDriver, CreationReadsTheModelSection) {
    {
        EnqBench b(7, "EMULATE_CF=1\r\nCLEAN_CHARS_LEVEL=2.6\r\nDEBUG=1\r\n");
        EXPECT_TRUE(b.driver().emulazioneCF());
        EXPECT_EQ(b.driver().livelloPulizia(), 3);
        EXPECT_TRUE(b.t.ctx.CfgDebug);
        EXPECT_EQ(b.t.ctx.MaxTextLen, 15);
        EXPECT_NE(dynamic_cast<ER400SMART*>(b.reg.driver()), nullptr);
    }
    {
        EnqBench b(7);
        EXPECT_FALSE(b.driver().emulazioneCF());
        EXPECT_EQ(b.driver().livelloPulizia(), 9);
    }
    {
        EnqBench b(14, "SCONTI_DECIMALI=1\r\nFISC_CLOSE_DELAY=150\r\nDTR=1\r\n");
        EXPECT_TRUE(b.driver().formato.percentualiDecimali);
        EXPECT_EQ(b.driver().pausaChiusura(), 150);
        EXPECT_TRUE(b.comm.DTREnable());
        EXPECT_EQ(b.t.ctx.MaxTextLen, 15);
        EXPECT_NE(dynamic_cast<FASY_EKO*>(b.reg.driver()), nullptr);
    }
    {
        EnqBench b(14, "SCONTI_DECIMALI=2\r\n");
        EXPECT_FALSE(b.driver().formato.percentualiDecimali);
        EXPECT_FALSE(b.comm.DTREnable());
    }
}

TEST(EnqDriver, RtModeWarnsAtCreation) {
    for (int model : {7, 14}) {
        test::TestContext t;
        t.ctx.fModoRT = true;
        t.ui.expect(cp("ATTENZIONE: per il registratore di cassa selezionato NON è supportata la modalità RT "
                       "(Registratore Telematico)"),
                    1, "services.rt-not-supported");
        if (model == 7) ER400SMART d(t.ctx);
        else FASY_EKO d(t.ctx);
        EXPECT_TRUE(t.ui.allAnswered());
        EXPECT_TRUE(t.ctx.fModoRT);
    }
}

// One operation of a table: its result and the command texts it sends.
struct Op {
    const char* name;
    std::function<std::int32_t(EnqBench&)> run;
    std::int32_t result;
    Texts texts;
};
void expectOps(int model, const std::string& section, const std::vector<Op>& ops) {
    EnqBench b(model, section);
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        b.clear();
        EXPECT_EQ(op.run(b), op.result);
        EXPECT_EQ(b.sent(), op.texts);
        EXPECT_EQ(b.sim.badFrames(), 0);
    }
}

TEST(EnqDriver, Er400Operations) {
    const Currency z{};
    expectOps(7, "", {
        {"open", [](EnqBench& b) { return b.open(); }, 0, {"*SZi"}},
        {"sale", [z](EnqBench& b) { return b.reg.InviaRiga(2, eur(1.5), 3, "Acqua", z, 0); }, 0,
         {"*SC$ACQUA$C2.000A1.50@3B"}},
        {"sale cut to MaxTextLen",
         [z](EnqBench& b) { return b.reg.InviaRiga(1, eur(1), 1, "una descrizione lunga", z, 0); }, 0,
         {"*SC$UNA DESCRIZIONE$C1.000A1.00@1B"}},
        {"sale with both discounts", [](EnqBench& b) { return b.reg.InviaRiga(1, eur(1), 1, "x", eur(1), 10); }, 0,
         {"*SC$X$C1.000A1.00@1B10H"}},
        {"line surcharge by amount", [](EnqBench& b) { return b.reg.InviaRiga(1, eur(1), 1, "x", eur(-1), 0); },
         310, {}},
        {"subtotal", [](EnqBench& b) { return b.reg.InviaSubtotale(eur(2), -5); }, 0, {"*SQ2.00J5I"}},
        {"subtotal surcharge by amount", [](EnqBench& b) { return b.reg.InviaSubtotale(eur(-2), 0); }, 310, {}},
        {"cash", [](EnqBench& b) { return b.pay(12.5, "C"); }, 0, {"*S12.50K"}},
        {"rest in cash", [](EnqBench& b) { return b.pay(0, "C"); }, 0, {"*SK"}},
        {"meal ticket", [](EnqBench& b) { return b.pay(1, "TR", 0); }, 0, {"*S1.00J"}},
        {"tender 3", [](EnqBench& b) { return b.pay(1, "", 3); }, 0, {"*S1.00M"}},
        {"negative tender", [](EnqBench& b) { return b.pay(1, "", -3); }, 310, {}},
        {"tax code", [](EnqBench& b) { return b.reg.InviaCodiceFiscale(" rssmra80a01h501u "); }, 0,
         {"*So$RSSMRA80A01H501U$Q"}},
        {"text", [](EnqBench& b) { return b.reg.InviaTesto("grazie e arrivederci!"); }, 0, {"*T GRAZIE E ARRIVE~"}},
        {"close", [](EnqBench& b) { return b.reg.InviaChiusuraScontrino(0); }, 0, {}},
        {"NF open", [](EnqBench& b) { return b.reg.InviaAperturaScontrinoNF(0); }, 300, {}},
        {"display", [](EnqBench& b) { return b.reg.Display("a", "b", 0); }, 0, {}},
        {"closure", [](EnqBench& b) { return b.reg.InviaChiusuraFiscale(); }, 0, {"*SZk", "*SK"}},
        {"VAT report", [](EnqBench& b) { return b.reg.InviaGiornaleIVA(); }, 0, {"*SZj", "*S20Q"}},
        {"totals report", [](EnqBench& b) { return b.reg.InviaRapportoTotali(); }, 0, {"*SZj", "*S90Q"}},
        {"check", [](EnqBench& b) { return b.reg.VerificaRegistratoreConnesso(); }, 0, {}},
    });
}

TEST(EnqDriver, EkoOperations) {
    const Currency z{};
    expectOps(14, "SCONTI_DECIMALI=1\r\n", {
        {"open", [](EnqBench& b) { return b.open(); }, 0, {"*SKn"}},
        {"sale", [z](EnqBench& b) { return b.reg.InviaRiga(1, eur(1), 2, "descrizione molto lunga", z, 10); }, 0,
         {"*SC$DESCRIZIONE MOL$C1.000A1.00@2B10.00H"}},
        {"subtotal", [z](EnqBench& b) { return b.reg.InviaSubtotale(z, 10); }, 0, {"*SQ10.00H"}},
        {"NF open", [](EnqBench& b) { return b.reg.InviaAperturaScontrinoNF(0); }, 0, {"*SKm"}},
        {"NF close", [](EnqBench& b) { return b.reg.InviaChiusuraScontrinoNF(0); }, 0, {"*SKm"}},
        {"display", [](EnqBench& b) { return b.reg.Display("12345678901234567890", "x", 0); }, 0,
         {"*U 12345678901234"}},
        {"empty display", [](EnqBench& b) { return b.reg.Display("", "", 0); }, 0, {"*U               "}},
        {"text", [](EnqBench& b) { return b.reg.InviaTesto("grazie e arrivederci!"); }, 0, {"*T GRAZIE E ARRIVE"}},
        {"empty text", [](EnqBench& b) { return b.reg.InviaTesto(""); }, 0, {}},
    });
}

// Descriptions and tax codes stand between two "$": a "$" inside would let the rest of the
// text be read as the line's quantity, price and department, and a "~" ends a text line on
// both registers. Nothing goes out for them, nor for a control byte in a tax code, which must
// reach the register exactly; a printed text loses its control bytes and is printed.
TEST(EnqDriver, TextsThatWouldBreakTheirFieldAreRefusedBeforeSending) {
    const Currency z{};
    for (int model : {7, 14}) {
        SCOPED_TRACE(model);
        expectOps(model, "CLEAN_CHARS_LEVEL=0\r\n", {
            {"dollar in a description",
             [z](EnqBench& b) { return b.reg.InviaRiga(1, eur(1), 1, "X$C9,000A0,01@1B", z, 0); }, 310, {}},
            {"tab in a description",
             [z](EnqBench& b) { return b.reg.InviaRiga(1, eur(1), 1, std::string("A\tB\x04" "C"), z, 0); }, 0,
             {"*SC$ABC$C1.000A1.00@1B"}},
            {"control bytes in a text", [](EnqBench& b) { return b.reg.InviaTesto(std::string("A\x03\tB")); }, 0,
             {model == 7 ? "*T AB~" : "*T AB"}},
            {"end of text in a text", [](EnqBench& b) { return b.reg.InviaTesto("A~*SK"); }, 310, {}},
            {"control byte in a tax code",
             [](EnqBench& b) { return b.reg.InviaCodiceFiscale(std::string("RSS\x04" "MRA")); }, 310, {}},
            {"dollar elsewhere in a text", [](EnqBench& b) { return b.reg.InviaTesto("5$"); }, 0,
             {model == 7 ? "*T 5$~" : "*T 5$"}},
        });
    }
    expectOps(7, "", {{"dollar in a tax code", [](EnqBench& b) { return b.reg.InviaCodiceFiscale("RSS$Q*SK"); }, 310, {}}});
    // The code of model 14 is printed as a text line at the first payment: refused at once.
    expectOps(14, "", {{"end of text in a tax code", [](EnqBench& b) { return b.reg.InviaCodiceFiscale("RSS~*SK"); },
                        310, {}},
                       {"then the payment alone", [](EnqBench& b) { return b.pay(1, "C"); }, 0, {"*S1.00K"}},
                       {"tab on the display", [](EnqBench& b) { return b.reg.Display("A\tB", "", 0); }, 0,
                        {"*U AB            "}},
                       {"end of text on the display", [](EnqBench& b) { return b.reg.Display("A~B", "", 0); }, 310,
                        {}}});
}

TEST(EnqDriver, Er400TaxCodeBlockBeforeTheFirstPayment) {
    EnqBench b(7, "EMULATE_CF=1\r\nCLEAN_CHARS_LEVEL=1\r\n");
    b.clear();
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.sent(), Texts{});
    EXPECT_EQ(b.pay(5, "C"), 0);
    EXPECT_EQ(b.pay(0, "C"), 0);
    // The code is printed whole, however narrow the text lines.
    EXPECT_EQ(b.sent(), (Texts{"*T ***************~", "*T C.F. / P.IVA~", "*T RSSMRA80A01H501U~", "*T ***************~",
                               "*S5.00K", "*SK"}));
    // Blanks print nothing; a code left from a receipt that never paid is dropped at the next opening.
    b.clear();
    EXPECT_EQ(b.reg.InviaCodiceFiscale("   "), 0);
    EXPECT_EQ(b.pay(1, "C"), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("ABC"), 0);
    EXPECT_EQ(b.open(), 0);
    EXPECT_EQ(b.pay(1, "C"), 0);
    EXPECT_EQ(b.sent(), (Texts{"*S1.00K", "*SZi", "*S1.00K"}));
}

TEST(EnqDriver, EkoTaxCodeCentredAndDroppedAtDocumentBoundaries) {
    struct Case {
        std::string code, stored;
    };
    const Case cases[] = {{"12345678901", "  12345678901  "},
                          {"123456789012", "  123456789012 "},
                          {"1234567890123", " 1234567890123 "},
                          {"12345678901234", "12345678901234"},
                          {"", std::string(15, ' ')}};
    EnqBench b(14);
    for (const Case& c : cases) {
        EXPECT_EQ(b.reg.InviaCodiceFiscale(c.code), 0);
        EXPECT_EQ(b.driver().codiceFiscale(), c.stored);
    }
    b.clear();
    EXPECT_EQ(b.pay(2, "A"), 0);
    EXPECT_EQ(b.pay(0, "C"), 0);
    EXPECT_EQ(b.sent(), (Texts{"*T ***************", "*T    C.F. / P.IVA", "*T " + std::string(15, ' '),
                               "*T ***************", "*S2.00L", "*SK"}));
    for (auto drop : {+[](EnqBench& x) { return x.open(); },
                      +[](EnqBench& x) { return x.reg.InviaAperturaScontrinoNF(0); },
                      +[](EnqBench& x) { return x.reg.InviaChiusuraScontrinoNF(0); }}) {
        EXPECT_EQ(b.reg.InviaCodiceFiscale("X"), 0);
        EXPECT_EQ(drop(b), 0);
        EXPECT_EQ(b.driver().codiceFiscale(), "");
    }
}

// A tax code is printed whole whatever the width of the text lines (a codice fiscale has 16
// characters, the lines 15 by default); where no text line can print it, it is refused before
// anything is sent.
TEST(EnqDriver, TaxCodePrintedWholeOrRefused) {
    for (int model : {7, 14}) {
        SCOPED_TRACE(model);
        EnqBench b(model, "EMULATE_CF=1\r\n");
        b.clear();
        EXPECT_EQ(b.reg.InviaCodiceFiscale("rssmra80a01h501u"), 0);
        EXPECT_EQ(b.pay(1, "C"), 0);
        const Texts sent = b.sent();
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_EQ(sent[2], model == 7 ? "*T RSSMRA80A01H501U~" : "*T RSSMRA80A01H501U");
        b.t.ctx.MaxTextLen = 0;
        b.clear();
        EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 310);
        EXPECT_EQ(b.pay(1, "C"), 0);
        EXPECT_EQ(b.sent(), Texts{"*S1.00K"});
    }
}

TEST(EnqDriver, Er400ClearsTheStoredTaxCodeAtEachOpening) {
    EnqBench b(7, "EMULATE_CF=1\r\n");
    EXPECT_EQ(b.reg.InviaCodiceFiscale("ABC"), 0);
    EXPECT_EQ(b.open(), 0);
    EXPECT_EQ(b.driver().codiceFiscale(), "");
}

TEST(EnqDriver, MessagesInPiecesWithFillersAndTooShort) {
    for (int model : {7, 14}) {
        SCOPED_TRACE(model);
        EnqBench b(model);
        b.clear();
        b.sim.on(EnqAnswer{}.inPieces(5));
        b.sim.on(EnqAnswer{}.afterShortMessage());
        EXPECT_EQ(b.reg.InviaTesto("A"), 0);
        EXPECT_EQ(b.reg.InviaTesto("B"), 0);
        EXPECT_EQ(b.sent().size(), 2u);
        EXPECT_EQ(b.sim.badFrames(), 0);
    }
    // Fasy EKO drops the fillers; the Wincor register's positions shift with them.
    EnqBench eko(14);
    eko.clear();
    eko.sim.on(EnqAnswer{}.afterFillers("\x16\x16\x07"));
    EXPECT_EQ(eko.reg.InviaTesto("A"), 0);
    EXPECT_EQ(eko.sent(), Texts{"*T A"});
    EnqBench wn(7);
    wn.clear();
    wn.sim.on(EnqAnswer{}.afterFillers("\x16"));
    // NUM is not the register's number: the register does not take the frame, and its next
    // message says so in its status. The line fails at once, as a lost connection, and the
    // command is not sent again.
    EXPECT_EQ(wn.reg.InviaTesto("A"), 2);
    EXPECT_EQ(wn.driver().link().answer(), Answer::Refused);
    EXPECT_EQ(wn.sent(), Texts{});
    ASSERT_EQ(wn.sim.frames.size(), 2u);
    EXPECT_EQ(wn.sim.frames[0].raw[2], '\x25');  // the register's own second character
}

TEST(EnqDriver, SilenceGivesUpAfterMoreThanFifteenSecondsAndDropsTheCommand) {
    EnqBench b(7);
    b.clear();
    b.sim.muted = true;
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaTesto("PERSO"), 2);
    EXPECT_EQ(b.driver().link().answer(), Answer::Missing);
    EXPECT_EQ(b.t.clock.monotonic - start, 15001);
    // The ENQ left whole, the frame never: the line was never sent.
    EXPECT_TRUE(b.t.ctx.delivery.notSent());
    // A late message is answered with the empty frame, never with the abandoned command.
    b.sim.muted = false;
    b.sim.sendMessage();
    b.t.pump.doEvents();
    b.t.pump.doEvents();
    EXPECT_EQ(b.sent(), Texts{});
    EXPECT_EQ(b.sim.emptyFrames(), 1);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), Texts{});
    EXPECT_EQ(b.sim.emptyFrames(), 2);
}

// A line is sent once its frame has left, whatever the ENQs around it did.
TEST(EnqDriver, ALineIsSentWithItsFrame) {
    EnqBench b(14);
    b.clear();
    EXPECT_EQ(b.reg.InviaTesto("ARRIVATO"), 0);
    EXPECT_FALSE(b.t.ctx.delivery.notSent());
}

TEST(EnqDriver, IdleMessageIsAnsweredWithTheEmptyFrame) {
    EnqBench b(14);
    b.clear();
    b.sim.sendMessage();
    b.t.pump.doEvents();
    b.t.pump.doEvents();
    ASSERT_EQ(b.sim.frames.size(), 1u);
    EXPECT_TRUE(b.sim.frames[0].ok);
    EXPECT_EQ(b.sim.frames[0].text, "");
}

TEST(EnqDriver, TextTooLongToFrameRaisesBeforeSending) {
    EnqBench b(7);
    b.t.ctx.MaxTextLen = 250;
    b.clear();
    EXPECT_THROW(b.driver().InviaTesto(std::string(250, 'A')), RunError);
    EXPECT_EQ(b.sim.enqs, 0);
}

TEST(EnqDriver, ClosureWaitsForReadyStatus) {
    {
        EnqBench b(7);
        b.clear();
        // The status each command's answer carries is the one that counts: ZK sent, its answer,
        // K sent, its answer "B"; each ZI and its answer, "R" after the third.
        b.sim.statuses = "BBBBBBBB";
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
        EXPECT_EQ(b.sent(), (Texts{"*SZk", "*SK", "*SZi", "*SZi", "*SZi"}));
    }
    {
        EnqBench b(7);
        b.clear();
        b.sim.status = 'B';
        // Each message of a busy register takes a second.
        int polls = 0;
        b.t.pump.add([&] {
            if (++polls % 2 == 0) b.t.clock.advance(1);
        });
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 60);
        EXPECT_GT(b.sent().size(), 10u);
    }
    {
        EnqBench b(7);
        b.clear();
        b.sim.statuses = "B";
        b.sim.on(EnqAnswer{});
        b.sim.on(EnqAnswer::silence(), 100);
        EXPECT_EQ(b.reg.InviaRapportoTotali(), 2);
    }
}

TEST(EnqDriver, EkoClosurePausesAfterItsFirstTwoCommands) {
    EnqBench b(14, "FISC_CLOSE_DELAY=150\r\n");
    b.clear();
    const double before = b.t.clock.midnightSeconds;
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_GE(b.t.clock.midnightSeconds - before, 3.0);
    EXPECT_EQ(b.sent(), (Texts{"*SZk", "*SK"}));
}

TEST(EnqDriver, NoTestAndQueries) {
    EnqBench b(7);
    b.driver().fNoTest = true;
    b.clear();
    EXPECT_EQ(b.driver().VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sim.enqs, 0);
    EXPECT_EQ(b.driver().Query("mat"), "mat: ERR NOT_SUPPORTED");
    EXPECT_EQ(b.driver().Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
    EXPECT_EQ(b.driver().GetSerialNo(), "");
    const OrdineTotali o = b.driver().GetOrdineTotali();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->size(), 19u);
    EXPECT_EQ((*o)[3], "N");
}

namespace guard {

// One kind of text of the receipt: how an operation takes it, how the field is read back from
// what the register received (nothing when that is not the commands the operation means),
// whether it is a code that must arrive exactly, and the printable characters that would end
// its field.
struct Tipo {
    const char* name;
    int model;
    std::string section;
    std::function<std::int32_t(EnqBench&, const std::string&)> run;
    std::function<std::optional<std::string>(const Texts&)> field;
    bool code;
    std::string separators;
};

// The one command of `sent`, read with `leggi`.
template <class F>
std::function<std::optional<std::string>(const Texts&)> one(F leggi) {
    return [leggi](const Texts& sent) -> std::optional<std::string> {
        if (sent.size() != 1) return std::nullopt;
        return leggi(sent[0]);
    };
}

// The tax-code block: four text lines, the code the third, then the payment.
std::function<std::optional<std::string>(const Texts&)> block(bool chiusa, const std::string& stelle,
                                                              const std::string& titolo) {
    return [=](const Texts& sent) -> std::optional<std::string> {
        if (sent.size() != 5 || grammar::testoEnq(sent[0], chiusa) != stelle ||
            grammar::testoEnq(sent[1], chiusa) != titolo || grammar::testoEnq(sent[3], chiusa) != stelle ||
            sent[4] != "*S1.00K")
            return std::nullopt;
        return grammar::testoEnq(sent[2], chiusa);
    };
}

std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace guard

// Whatever byte a text of the receipt carries, the register reads back exactly the text meant,
// in its own field of the commands the operation means: a printed text without its control
// bytes, a code as it is; or nothing is sent, with 310.
TEST(EnqDriver, EveryTextStaysInItsFieldOrNothingIsSent) {
    const Currency z{};
    auto riga = guard::one([](const std::string& c) -> std::optional<std::string> {
        const auto r = grammar::rigaEnq(c);
        if (!r || r->quantita != "1.000" || r->prezzo != "1.00" || r->reparto != "1" || r->chiave) return std::nullopt;
        return r->descrizione;
    });
    const std::vector<guard::Tipo> tipi = {
        {"description", 7, "CLEAN_CHARS_LEVEL=0\r\n",
         [z](EnqBench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(1), 1, t, z, 0); }, riga, false, "$"},
        {"text", 7, "CLEAN_CHARS_LEVEL=0\r\n", [](EnqBench& b, const std::string& t) { return b.reg.InviaTesto(t); },
         guard::one([](const std::string& c) { return grammar::testoEnq(c, true); }), false, "~"},
        {"tax code", 7, "CLEAN_CHARS_LEVEL=0\r\n",
         [](EnqBench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); },
         guard::one([](const std::string& c) { return grammar::codiceFiscaleEnq(c); }), true, "$"},
        {"tax code printed", 7, "EMULATE_CF=1\r\nCLEAN_CHARS_LEVEL=0\r\n",
         [](EnqBench& b, const std::string& t) {
             if (std::int32_t r = b.reg.InviaCodiceFiscale(t)) return r;
             return b.pay(1, "C");
         },
         guard::block(true, std::string(15, '*'), "C.F. / P.IVA"), true, "~"},
        {"description", 14, "", [z](EnqBench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(1), 1, t, z, 0); },
         riga, false, "$"},
        {"text", 14, "", [](EnqBench& b, const std::string& t) { return b.reg.InviaTesto(t); },
         guard::one([](const std::string& c) { return grammar::testoEnq(c, false); }), false, "~"},
        {"display", 14, "", [](EnqBench& b, const std::string& t) { return b.reg.Display(t, "", 0); },
         guard::one([](const std::string& c) -> std::optional<std::string> {
             const auto d = grammar::displayEnq(c);
             if (!d) return std::nullopt;
             return guard::trimmed(*d);
         }),
         false, "~"},
        {"tax code printed", 14, "",
         [](EnqBench& b, const std::string& t) {
             if (std::int32_t r = b.reg.InviaCodiceFiscale(t)) return r;
             return b.pay(1, "C");
         },
         [](const Texts& sent) -> std::optional<std::string> {
             const auto c = guard::block(false, std::string(15, '*'), "   C.F. / P.IVA")(sent);
             if (!c) return std::nullopt;
             return guard::trimmed(*c);
         },
         true, "~"},
    };
    const std::string bytes = std::string("\x00\x03\x04\x05\x07\x09\x0A\x0D\x16\x1B\x7F", 11) + "$~*@AB0";
    for (const guard::Tipo& tipo : tipi) {
        EnqBench b(tipo.model, tipo.section);
        for (char c : bytes) {
            const std::string text = std::string("AB") + c + "*SK";
            SCOPED_TRACE(std::string(tipo.name) + " " + std::to_string(tipo.model) + " byte " +
                         std::to_string(static_cast<unsigned char>(c)));
            b.clear();
            const bool refused =
                (tipo.code && test::isControlByte(c)) || tipo.separators.find(c) != std::string::npos;
            EXPECT_EQ(tipo.run(b, text), refused ? 310 : 0);
            const Texts sent = b.sent();
            EXPECT_EQ(b.sim.badFrames(), 0);
            if (refused) {
                EXPECT_EQ(sent, Texts{});
                continue;
            }
            const std::string meant = test::isControlByte(c) ? "AB*SK" : text;
            EXPECT_EQ(tipo.field(sent), std::optional<std::string>(meant));
        }
    }
}

// A sale line's numbers reach their fields as the register reads them (the department in
// digits, the quantity and the price as numbers), or nothing is sent with 310.
TEST(EnqDriver, EveryNumberStaysInItsFieldOrNothingIsSent) {
    using Caso = test::NumeriRiga;
    const float inf = std::numeric_limits<float>::infinity();
    const Caso casi[] = {
        {1, 1.5, 1, 0, true},       {2.5f, 0.01, 99, 10, true},     {-1, 3, 3, -5, true},
        {0.001f, 999999.99, 32767, 0, true}, {1, -2, 1, 0, true},  {1, 1, 0, 0, true},
        {1, 1, -1, 0, false},       {1, 1, -32768, 0, false},       {inf, 1, 1, 0, false},
        {-inf, 1, 1, 0, false},     {std::nanf(""), 1, 1, 0, false}, {3e30f, 1, 1, 0, false},
        {1, 1, 1, inf, false},      {1, 1, 1, std::nanf(""), false}, {1, 1, 1, -3e30f, false},
    };
    for (int model : {7, 14}) {
        EnqBench b(model);
        for (const Caso& k : casi) {
            SCOPED_TRACE(std::to_string(model) + " " + test::traccia(k));
            b.clear();
            EXPECT_EQ(b.reg.InviaRiga(k.qta, eur(k.prezzo), k.reparto, "PANE 2", Currency{}, k.sconto), k.ok ? 0 : 310);
            const Texts sent = b.sent();
            if (!k.ok) {
                EXPECT_EQ(sent, Texts{});
                continue;
            }
            ASSERT_EQ(sent.size(), 1u);
            const auto r = grammar::rigaEnq(sent[0]);
            ASSERT_TRUE(r) << sent[0];
            EXPECT_EQ(r->descrizione, "PANE 2");
            EXPECT_EQ(r->reso, k.qta <= 0);
            EXPECT_NEAR(std::stod(r->quantita), std::fabs(k.qta), 0.0005);
            EXPECT_NEAR(std::stod(r->prezzo), k.prezzo, 0.005);
            EXPECT_EQ(r->reparto, std::to_string(k.reparto));
            EXPECT_EQ(r->chiave, k.sconto > 0 ? 'H' : k.sconto < 0 ? 'I' : '\0');
            if (k.sconto != 0) {
                EXPECT_EQ(std::stod(r->rettifica), std::fabs(k.sconto));
            }
        }
    }
}

}  // namespace
}  // namespace q2

namespace q2 {
namespace {

using test::Fault;

// The register's answer to one command of a receipt spoiled as a faulty cable, a busy register
// or a noisy line would: the line fails with the code and message of its fault, the command is
// never sent again, a closed line ends the wait at once, and (the line still there) the next
// receipt finds the link clean, with nothing of the spoiled exchange left on it. A message is
// any run of bytes up to EOT, so noise without one reads as a message cut short. An answer
// lost, late, or the register's message before in its place leaves the line quiet or holding
// a number met lately: the link asks again, with ENQ alone, and the register's next message
// answers the command. That message says that the register's message before (the answer lost
// on the line) got no frame: it is no "R", and the line fails at once as a lost connection,
// though the register took the command once (a false failure shows on the register's paper).
TEST(EnqDriver, EveryCommandWaitsForTheRegistersAnswerToIt) {
    struct Target {
        const char* name;
        const char* command;  // as the register receives it
        int failingStep;      // 1 the sale, 2 the payment, 3 the payment of the rest (the close)
    };
    const Target targets[] = {{"sale", "*SC$PANE$C1.000A6.00@1B", 1}, {"payment", "*S5.00K", 2}, {"close", "*SK", 3}};
    const Fault faults[] = {Fault::Missing, Fault::Late, Fault::Noise, Fault::Foreign,
                            Fault::Cut,     Fault::Closed, Fault::Flood};
    for (int model : {7, 14}) {
        for (const Target& target : targets) {
            for (Fault fault : faults) {
                SCOPED_TRACE(std::to_string(model) + " " + target.name + " " + test::faultName(fault));
                EnqBench b(model);
                const bool askedAgain = fault == Fault::Missing || fault == Fault::Late || fault == Fault::Foreign;
                const Answer expected = askedAgain           ? Answer::Refused
                                        : fault == Fault::Noise ? Answer::Cut
                                                                : test::answerTo(fault);
                // No complete message in time, or no "R" after the frame: 2, whatever the wait saw.
                const test::Outcome outcome =
                    test::outcomeOf(expected, {{Answer::Missing, 2}, {Answer::Late, 2}, {Answer::Cut, 2},
                                               {Answer::Refused, 2}});
                // Due only once the link's wait is over, on the bench's clock.
                const std::int64_t late = framed::EnqLink::kAttesaMs + 1000;
                b.sim.faults.setLate(std::chrono::milliseconds(late));
                b.sim.faults.setFloodLimit(1 << 20);
                ASSERT_EQ(b.open(), 0);
                b.clear();
                b.sim.faults.arm(fault, target.command);
                const std::int64_t start = b.t.clock.monotonic;
                int step = 0;
                std::int32_t r = 0;
                for (auto run : {+[](EnqBench& x) { return x.reg.InviaRiga(1, eur(6), 1, "pane", Currency{}, 0); },
                                 +[](EnqBench& x) { return x.pay(5, "C"); },
                                 +[](EnqBench& x) { return x.pay(0, "C"); }}) {
                    ++step;
                    r = run(b);
                    if (r != 0) break;
                }
                EXPECT_TRUE(b.sim.faults.fired());
                EXPECT_EQ(step, target.failingStep);
                EXPECT_EQ(r, outcome.code) << answerName(expected);
                EXPECT_EQ(b.driver().link().answer(), expected);
                EXPECT_EQ(test::receiptMessage(b.t.ctx, r), outcome.message);
                const Texts sent = b.sent();
                EXPECT_EQ(std::count(sent.begin(), sent.end(), target.command), 1) << "sent once, never again";
                if (fault == Fault::Closed || fault == Fault::Flood) {
                    EXPECT_LT(b.t.clock.monotonic - start, framed::EnqLink::kAttesaMs) << "a closed line waits no more";
                }
                if (fault == Fault::Closed) continue;
                // A late answer comes after the wait gave up; a flood stops. The next receipt
                // takes neither for its own.
                b.t.clock.advance(late / 1000.0);
                for (int i = 0; i < 3; ++i) b.t.pump.doEvents();
                EXPECT_FALSE(b.sim.faults.nextDue()) << "the late answer went out";
                b.sim.faults.disarm();
                b.clear();
                EXPECT_EQ(b.open(), 0);
                EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "olio", Currency{}, 0), 0);
                EXPECT_EQ(b.sent(), (Texts{model == 7 ? "*SZi" : "*SKn", "*SC$OLIO$C1.000A1.00@1B"}));
            }
        }
    }
}

// The register's last message sent twice: a copy repeats its number. It is no answer to any
// ENQ of ours and carries no frame: the command goes with the register's next message, under
// the number the register expects, and is confirmed only by the message after that. Taken as
// an answer, the copy sent a command under a number the register had left behind (and read
// the answer to the ENQ as the command's), or failed a command the register had taken. A copy
// may come at any ENQ of two receipts and the connection check between them, ahead of the
// register's message or right behind it, or unasked between receipts: every line is done, and
// the register took each command once, in order, none under a stale number.
TEST(EnqDriver, TheRegistersLastMessageSentTwiceIsNoAnswer) {
    struct Where {
        const char* name;
        std::function<EnqAnswer()> answer;
    };
    const Where wheres[] = {
        {"a copy of the last message ahead of the new one", [] { return EnqAnswer{}.afterCopyOfTheLast(); }},
        {"a copy right behind the new message", [] { return EnqAnswer{}.thenACopy(); }},
    };
    // Two ENQs an exchange: four exchanges a receipt, and the connection check between.
    const int kEnqs = 2 * 4 + 1 + 2 * 4;
    for (int model : {7, 14}) {
        const std::string opening = model == 7 ? "*SZi" : "*SKn";
        const Texts receipt = {opening, "*SC$PANE$C1.000A1.00@1B", "*S5.00K", "*SK"};
        auto run = [&](EnqBench& b, const std::function<void()>& between) {
            EXPECT_EQ(b.open(), 0);
            EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "pane", Currency{}, 0), 0);
            EXPECT_EQ(b.pay(5, "C"), 0);
            EXPECT_EQ(b.pay(0, "C"), 0);
            between();
            EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
            EXPECT_EQ(b.open(), 0);
            EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "pane", Currency{}, 0), 0);
            EXPECT_EQ(b.pay(5, "C"), 0);
            EXPECT_EQ(b.pay(0, "C"), 0);
            Texts both = receipt;
            both.insert(both.end(), receipt.begin(), receipt.end());
            EXPECT_EQ(b.sent(), both);
            EXPECT_EQ(b.sim.badCommands(), 0) << "a command under a number the register left behind";
        };
        for (const Where& where : wheres) {
            for (int enq = 1; enq <= kEnqs; ++enq) {
                SCOPED_TRACE(std::to_string(model) + ": " + where.name + " at ENQ " + std::to_string(enq));
                EnqBench b(model);
                b.clear();
                if (enq > 1) b.sim.on(EnqAnswer{}, enq - 1);
                b.sim.on(where.answer());
                run(b, [] {});
            }
        }
        // The copy comes after the close, and waits on the line for the connection check, or
        // is read between receipts.
        for (bool read : {false, true}) {
            SCOPED_TRACE(std::to_string(model) + ": a copy 0.3 s after the close" + (read ? ", read at once" : ""));
            EnqBench b(model);
            b.clear();
            run(b, [&] {
                b.t.clock.advance(0.3);
                b.sim.sendCopy();
                if (read) b.t.pump.doEvents();
            });
        }
    }
}

// An earlier message of the register ahead of its own, however late its own comes: a copy of
// its last message (of the line, or of a register busy printing), or an older message; or the
// answer to a command sent twice with the register's next message late. None of them carries
// a command or answers one: the command goes with the register's own message, never under a
// number the register has left, and its answer is the message right after it.
// At the opening, a sale, the close and the fiscal closure, at the ENQ that carries the
// command or the one that asks for its answer: every line is done, and the register took each
// command once, in order.
TEST(EnqDriver, AnEarlierMessageAheadOfTheRegistersOwnNeitherCarriesNorAnswersACommand) {
    struct Fault {
        std::string name;
        int offset;  // from the ENQ that carries the command
        std::vector<EnqAnswer> answers;
    };
    std::vector<Fault> faults;
    for (int ms : {500, 1050, 1500, 3000, 8000}) {
        faults.push_back({"a copy of the last message " + std::to_string(ms) + " ms ahead", 0,
                          {EnqAnswer{}.copyAheadBy(ms)}});
        faults.push_back({"an older message " + std::to_string(ms) + " ms ahead", 0, {EnqAnswer{}.olderAheadBy(ms)}});
    }
    for (int ms : {1500, 8000})
        faults.push_back({"a copy " + std::to_string(ms) + " ms ahead of the answer", 1,
                          {EnqAnswer{}.copyAheadBy(ms)}});
    faults.push_back({"the answer twice 50 ms apart, the next message 1.5 s late", 1,
                      {EnqAnswer{}.thenACopyAfter(50), EnqAnswer{}.after(1500)}});
    faults.push_back({"the answer twice 50 ms apart, the next message 8 s late", 1,
                      {EnqAnswer{}.thenACopyAfter(50), EnqAnswer{}.after(8000)}});
    struct Target {
        const char* name;
        int enq;  // the ENQ that carries the command: two ENQs an exchange
    };
    // The opening, the sale, the close (the payment of the rest), the closure's "*SZk" and "*SK".
    const Target targets[] = {{"opening", 1}, {"sale", 3}, {"close", 5}, {"fiscal closure", 7}, {"closure's *SK", 9}};
    for (int model : {7, 14}) {
        const std::string opening = model == 7 ? "*SZi" : "*SKn";
        const Texts expected = {opening, "*SC$PANE$C1.000A1.00@1B", "*SK", "*SZk", "*SK"};
        for (const Target& target : targets) {
            for (const Fault& fault : faults) {
                SCOPED_TRACE(std::to_string(model) + ": " + fault.name + " at the " + target.name);
                EnqBench b(model);
                // A receipt first, so that the register has messages to repeat.
                ASSERT_EQ(b.open(), 0);
                b.clear();
                const int enq = target.enq + fault.offset;
                if (enq > 1) b.sim.on(EnqAnswer{}, enq - 1);
                for (const EnqAnswer& a : fault.answers) b.sim.on(a);
                EXPECT_EQ(b.open(), 0);
                EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "pane", Currency{}, 0), 0);
                EXPECT_EQ(b.pay(0, "C"), 0);
                EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
                EXPECT_EQ(b.sent(), expected);
                EXPECT_EQ(b.sim.badCommands(), 0) << "a command under a number the register left behind";
            }
        }
    }
}

// A frame the line spoiled: the register does not take it, and its next message says so in its
// status. The line fails at once, as a lost connection; the command's frame went once and is
// never sent again (a resend booked the command twice where the status byte was itself the
// spoiled one), and the next line goes through.
TEST(EnqDriver, AFrameSpoiledOnTheLineFailsItsLineAndIsNotSentAgain) {
    for (int model : {7, 14}) {
        SCOPED_TRACE(model);
        EnqBench b(model);
        ASSERT_EQ(b.open(), 0);
        b.clear();
        b.sim.spoilFrames = 1;
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "pane", Currency{}, 0), 2);
        EXPECT_EQ(b.driver().link().answer(), Answer::Refused);
        EXPECT_NE(b.driver().link().motivo().find("'E'"), std::string::npos) << b.driver().link().motivo();
        EXPECT_EQ(b.sent(), Texts{});
        ASSERT_EQ(b.sim.frames.size(), 2u) << "the command's frame and the answer's empty frame";
        EXPECT_EQ(b.sim.frames[0].text, "*SC$PANE$C1.000A1.00@1B");
        b.clear();
        EXPECT_EQ(b.pay(0, "C"), 0);
        EXPECT_EQ(b.sent(), Texts{"*SK"});
    }
}

// The register's own message later than the whole wait, with or without a copy of its last one
// ahead of it: no message of the register's own came to carry the command, which is never
// sent; the messages that come after the wait carry nothing of it, and the lines after it go
// as before, each command taken once.
TEST(EnqDriver, AMessageLaterThanTheWaitLeavesNoCommandBehindNorTakenTwice) {
    for (int model : {7, 14}) {
        for (bool copy : {true, false}) {
            SCOPED_TRACE(std::to_string(model) + (copy ? ": a copy ahead" : ": nothing ahead"));
            EnqBench b(model);
            ASSERT_EQ(b.open(), 0);
            b.clear();
            b.sim.on(EnqAnswer{}, 2);
            b.sim.on(copy ? EnqAnswer{}.copyAheadBy(16000) : EnqAnswer{}.after(16000));
            EXPECT_EQ(b.open(), 0);
            // Nothing but the late message (and the copy, no answer): the sale is never sent, and
            // fails.
            EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "pane", Currency{}, 0), copy ? 10 : 2);
            EXPECT_TRUE(b.t.ctx.delivery.notSent());
            EXPECT_EQ(b.pay(0, "C"), 0);
            EXPECT_EQ(b.reg.InviaRiga(1, eur(2), 1, "olio", Currency{}, 0), 0);
            const std::string opening = model == 7 ? "*SZi" : "*SKn";
            EXPECT_EQ(b.sent(), (Texts{opening, "*SK", "*SC$OLIO$C1.000A2.00@1B"}));
            EXPECT_EQ(b.sim.badCommands(), 0) << "a command under a number the register left behind";
        }
    }
}

// A register switched off and on under the same port numbers its messages from the start
// again, and sends its first again at every ENQ until a frame answers it. That first may carry
// the number of the last message the link answered before: with no message behind it, it is
// the register's own and gets the frame. The register is met again with no operator, and the
// receipts after it print, with each command taken once. Taken for a copy, that message got no
// frame: the first receipt failed, and every later one with it.
TEST(EnqDriver, ARegisterSwitchedOffAndOnIsMetAgain) {
    struct Case {
        const char* name;
        bool sameNumber;  // its first message carries the number of the last one before
        bool announce;    // it sends its first message at once, unasked
        bool check;       // a connection check is the first exchange after it
        // Before it only two openings: the numbers it starts again from are all ones the link
        // met lately, each following the one the link framed last.
        bool shortRun = false;
    };
    const Case cases[] = {
        {"its first message numbered as the last before", true, false, false},
        {"numbered as the last before, sent unasked", true, true, false},
        {"numbered as the last before, then a connection check", true, false, true},
        {"numbered anew", false, false, false},
        {"numbered anew, sent unasked", false, true, false},
        {"numbered anew after two openings", false, false, false, true},
    };
    for (int model : {7, 14}) {
        const std::string opening = model == 7 ? "*SZi" : "*SKn";
        const Texts receipt = {opening, "*SC$PANE$C1.000A1.00@1B", "*S5.00K", "*SK"};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ": " + c.name);
            EnqBench b(model);
            auto print = [&] {
                b.clear();
                EXPECT_EQ(b.open(), 0);
                EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "pane", Currency{}, 0), 0);
                EXPECT_EQ(b.pay(5, "C"), 0);
                EXPECT_EQ(b.pay(0, "C"), 0);
                EXPECT_EQ(b.sent(), receipt);
                EXPECT_EQ(b.sim.badCommands(), 0) << "a command under a number the register left behind";
            };
            if (c.shortRun) {
                ASSERT_EQ(b.open(), 0);
                ASSERT_EQ(b.open(), 0);
            } else {
                print();
            }
            b.t.clock.advance(60);
            b.sim.restart(c.sameNumber, c.announce);
            // What the register sends unasked is read while the server is idle.
            for (int i = 0; i < 3; ++i) b.t.pump.doEvents();
            const std::int64_t start = b.t.clock.monotonic;
            if (c.check) {
                EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
            }
            print();
            // A message that repeats a number and comes alone is asked about at once: the first
            // receipt is done within two seconds.
            EXPECT_LE(b.t.clock.monotonic - start, 2000);
            print();
        }
    }
}

// However long a register's message runs without its end, the link keeps no more of it than
// the longest message and gives the exchange up at once.
TEST(EnqDriver, EndlessMessageIsCutAtTheLongestMessage) {
    EnqBench b(7);
    b.sim.faults.setFloodLimit(4 << 20);
    b.sim.faults.arm(Fault::Flood, "*T FLUT");
    b.clear();
    const std::int64_t start = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaTesto("flut"), 10);
    EXPECT_EQ(b.driver().link().answer(), Answer::TooLong);
    EXPECT_LT(b.t.clock.monotonic - start, framed::EnqLink::kAttesaMs);
    EXPECT_NE(b.driver().link().motivo().find("lunghezza massima"), std::string::npos);
}

}  // namespace
}  // namespace q2

namespace q2 {
namespace {

// A receipt's steps, then the fiscal closure, as the tables below run them one by one.
const std::function<std::int32_t(EnqBench&)> kReceiptSteps[] = {
    [](EnqBench& x) { return x.open(); },
    [](EnqBench& x) { return x.reg.InviaRiga(1, eur(1), 1, "pane", Currency{}, 0); },
    [](EnqBench& x) { return x.pay(0, "C"); },
    [](EnqBench& x) { return x.reg.InviaChiusuraFiscale(); },
};

// A receipt (its opening, a sale, the payment of the rest that closes it) and the fiscal
// closure, one step after the other; `before(i)` runs ahead of step i (0 the opening, 1 the
// sale, 2 the close, 3 the closure). Every step is done; the longest took this long on the
// bench's clock. On a register that answers every ENQ at once, the ENQ that carries the
// command of step i is 2i + 1, and the one that asks for its answer 2i + 2. Step `unconfirmed`
// instead ends unconfirmed: the register asked again for a frame to a message after the
// command's frame (10, only repeated messages).
std::int64_t receiptAndClosure(EnqBench& b, const std::function<void(int)>& before = {}, int unconfirmed = -1) {
    const auto& steps = kReceiptSteps;
    std::int64_t longest = 0;
    for (int i = 0; i < 4; ++i) {
        if (before) before(i);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(steps[i](b), i == unconfirmed ? 10 : 0) << "step " << i;
        if (i == unconfirmed) {
            EXPECT_EQ(b.driver().link().answer(), Answer::Foreign);
        }
        longest = std::max(longest, b.t.clock.monotonic - start);
    }
    return longest;
}

Texts receiptAndClosureTexts(int model) {
    return {model == 7 ? "*SZi" : "*SKn", "*SC$PANE$C1.000A1.00@1B", "*SK", "*SZk", "*SK"};
}

const char* const kSteps[] = {"opening", "sale", "close", "fiscal closure"};

// A register may number its messages otherwise than one up: skip a number, count by two, start
// at another number, start again lower well before 0x7E. The first message after the frame
// whose number the link has not met lately answers it, whatever the number: every line is done,
// each command taken once. Held to the number right after the one the frame went with, each
// such answer was no answer: the line failed after the whole wait, though the register took it.
TEST(EnqDriver, TheRegistersNextMessageAnswersTheFrameWhateverItsNumber) {
    struct Case {
        std::string name;
        std::function<void(EnqBench&)> set;
    };
    std::vector<Case> cases = {
        {"counting by two", [](EnqBench& b) { b.sim.numberStep = 2; }},
        {"counting by three from 0x40", [](EnqBench& b) { b.sim.numberStep = 3; b.sim.firstNumber = 0x40; }},
        {"starting at 0x7C", [](EnqBench& b) { b.sim.firstNumber = 0x7C; }},
    };
    // Ten messages in all: the count starts again within them.
    for (unsigned char last : {0x35, 0x36, 0x37, 0x38})
        cases.push_back({"starting again at 0x31 after " + std::to_string(last - 0x30) + " numbers",
                         [last](EnqBench& b) { b.sim.lastNumber = last; }});
    for (int step = 0; step < 4; ++step)
        cases.push_back({std::string("a number skipped at the answer to the ") + kSteps[step], [step](EnqBench& b) {
                             b.sim.on(EnqAnswer{}, 2 * step + 1);
                             b.sim.on(EnqAnswer{}.skippingNumbers(1));
                         }});
    for (int model : {7, 14}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ": " + c.name);
            EnqBench b(model);
            c.set(b);
            b.clear();
            EXPECT_LE(receiptAndClosure(b), 1000);
            EXPECT_EQ(b.sent(), receiptAndClosureTexts(model));
            EXPECT_EQ(b.sim.badFrames(), 0);
        }
    }
}

// A line is done only when the register's next message after its frame reads "R"; the
// closure's commands leave the status to the closure's loop. The answer's status byte spoiled to
// 'E' on the line, or a register whose 'E' means something else: the opening, the sale and the
// close fail at once as a lost connection (the register may have taken them: its paper shows
// it), the closure goes on, and no command is sent twice. Read as "not taken", the status sent
// the command again and the register booked it twice; ignored, it answered done a line the
// register had refused.
TEST(EnqDriver, NoStatusMakesTheLinkSendACommandTwice) {
    struct Case {
        std::string name;
        int step;
        std::function<void(EnqBench&)> set;
    };
    std::vector<Case> cases;
    for (int step = 0; step < 4; ++step) {
        cases.push_back({std::string("the status spoiled on the answer to the ") + kSteps[step], step,
                         [step](EnqBench& b) {
                             b.sim.on(EnqAnswer{}, 2 * step + 1);
                             b.sim.on(EnqAnswer{}.withStatusSpoiledTo('E'));
                         }});
        cases.push_back({std::string("the register's own 'E' on the answer to the ") + kSteps[step], step,
                         [step](EnqBench& b) { b.sim.statuses = std::string(2 * step + 1, 'R') + "E"; }});
    }
    const auto& steps = kReceiptSteps;
    for (int model : {7, 14}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ": " + c.name);
            EnqBench b(model);
            ASSERT_EQ(b.open(), 0);
            b.clear();
            c.set(b);
            for (int i = 0; i < 4; ++i) {
                const bool fails = i == c.step && i < 3;
                EXPECT_EQ(steps[i](b), fails ? 2 : 0) << kSteps[i];
                EXPECT_EQ(b.driver().link().answer(), fails ? Answer::Refused : Answer::Confirmed) << kSteps[i];
            }
            EXPECT_EQ(b.sent(), receiptAndClosureTexts(model));
        }
    }
}

// The ENQ that asks for the answer to a frame lost on the line, or the register's answer lost:
// the line stays quiet. An ENQ books nothing: the link asks again within the wait, and the
// register's next message answers the command, which it took once. After a lost ENQ that
// message reads "R" and the line is done; asking once, the link failed it after the whole wait.
// After a lost answer the message says that the register's message before got no frame: the
// line fails at once (the closure reads the status itself and goes on), never sent twice.
TEST(EnqDriver, ALostEnqOrAnswerAfterTheFrameIsAskedForAgain) {
    struct Case {
        std::string name;
        int failing;  // the step that fails (-1: none)
        std::function<void(EnqBench&, int model)> set;
    };
    std::vector<Case> cases;
    for (int step = 0; step < 4; ++step) {
        cases.push_back({std::string("the ENQ lost after the frame of the ") + kSteps[step], -1,
                         [step](EnqBench& b, int) {
                             b.sim.on(EnqAnswer{}, 2 * step + 1);
                             b.sim.on(EnqAnswer::lostEnq());
                         }});
        cases.push_back({std::string("two ENQs lost after the frame of the ") + kSteps[step], -1,
                         [step](EnqBench& b, int) {
                             b.sim.on(EnqAnswer{}, 2 * step + 1);
                             b.sim.on(EnqAnswer::lostEnq(), 2);
                         }});
        cases.push_back({std::string("the answer lost after the frame of the ") + kSteps[step], step < 3 ? step : -1,
                         [step](EnqBench& b, int model) {
                             // "*SK" is also the start of model 14's opening "*SKn".
                             const int nth = step == 2 && model == 14 ? 2 : 1;
                             b.sim.faults.arm(Fault::Missing, receiptAndClosureTexts(model)[step], nth);
                         }});
    }
    const auto& steps = kReceiptSteps;
    for (int model : {7, 14}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ": " + c.name);
            EnqBench b(model);
            ASSERT_EQ(b.open(), 0);
            b.clear();
            c.set(b, model);
            std::int64_t longest = 0;
            for (int i = 0; i < 4; ++i) {
                const std::int64_t start = b.t.clock.monotonic;
                EXPECT_EQ(steps[i](b), i == c.failing ? 2 : 0) << kSteps[i];
                longest = std::max(longest, b.t.clock.monotonic - start);
            }
            EXPECT_LT(longest, framed::EnqLink::kAttesaMs);
            if (c.name.find("answer lost") != std::string::npos) {
                EXPECT_TRUE(b.sim.faults.fired());
            }
            EXPECT_EQ(b.sent(), receiptAndClosureTexts(model));
            EXPECT_EQ(b.sim.badCommands(), 0);
        }
    }
}

// The line between server and register spoils what makes a frame reach the register: a noise
// byte (0x00, 0xFF, SOH) just ahead of the message that carries the command gives it a wrong
// number, a copy of a message five or three exchanges old (no number among the last four) there
// reads as the register's own, the register is switched off and on as the frame comes, or the
// frame is spoiled. The register does not take the command; its next message says so (not "R"),
// or it asks again for a frame to its first message: the line fails at once (2 or 10), the
// command is never sent again, and the lines after it go. Answered by the register's next
// message whatever its status, or by the one after the restart's empty frame, each of these
// lines was answered done.
TEST(EnqDriver, ALineTheRegisterDidNotTakeIsNeverAnsweredDone) {
    struct Case {
        std::string name;
        int step;  // 1 the sale, 2 the close, 3 the fiscal closure
        std::function<void(EnqBench&, int model)> set;
        std::int32_t code;
        Answer answer;
    };
    const std::string sale = "*SC$PANE$C1.000A1.00@1B";
    std::vector<Case> cases;
    for (char noise : {'\x00', '\xFF', '\x01'}) {
        const std::string hex = std::to_string(static_cast<unsigned char>(noise));
        cases.push_back({"byte " + hex + " ahead of the message that carries the sale", 1,
                         [noise](EnqBench& b, int model) {
                             b.sim.aheadAfter = receiptAndClosureTexts(model)[0];
                             b.sim.ahead = std::string(1, noise);
                         },
                         2, Answer::Refused});
        cases.push_back({"byte " + hex + " ahead of the message that carries the close", 2,
                         [noise, sale](EnqBench& b, int) {
                             b.sim.aheadAfter = sale;
                             b.sim.ahead = std::string(1, noise);
                         },
                         2, Answer::Refused});
    }
    for (int old : {10, 6})
        cases.push_back({"a copy of the message " + std::to_string(old) + " back ahead of the one that carries the close",
                         2,
                         [old, sale](EnqBench& b, int) {
                             b.sim.aheadAfter = sale;
                             b.sim.aheadOld = old;
                         },
                         2, Answer::Refused});
    cases.push_back({"restarted as the sale's frame comes", 1, [sale](EnqBench& b, int) { b.sim.restartAt = sale; }, 10,
                     Answer::Foreign});
    cases.push_back({"restarted as the close's frame comes", 2, [](EnqBench& b, int) { b.sim.restartAt = "*SK"; }, 10,
                     Answer::Foreign});
    cases.push_back({"restarted as the closure's *SZk comes", 3, [](EnqBench& b, int) { b.sim.restartAt = "*SZk"; },
                     10, Answer::Foreign});
    cases.push_back({"the sale's frame spoiled", 1, [sale](EnqBench& b, int) { b.sim.spoilAt = sale; }, 2,
                     Answer::Refused});
    cases.push_back({"the close's frame spoiled", 2, [](EnqBench& b, int) { b.sim.spoilAt = "*SK"; }, 2,
                     Answer::Refused});
    const auto& steps = kReceiptSteps;
    for (int model : {7, 14}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ": " + c.name);
            EnqBench b(model);
            // A receipt and a closure first: the register has messages enough to copy.
            (void)receiptAndClosure(b);
            b.clear();
            c.set(b, model);
            for (int i = 0; i < 4; ++i) {
                const std::int32_t r = steps[i](b);
                if (i == c.step) {
                    EXPECT_EQ(r, c.code) << kSteps[i];
                    EXPECT_EQ(b.driver().link().answer(), c.answer) << kSteps[i];
                } else {
                    EXPECT_EQ(r, 0) << kSteps[i];
                }
            }
            Texts expected = receiptAndClosureTexts(model);
            // The command the register did not take; a closure whose "*SZk" failed sends no "*SK".
            expected.erase(expected.begin() + c.step);
            if (c.step == 3) expected.pop_back();
            EXPECT_EQ(b.sent(), expected);
            EXPECT_EQ(b.sim.badCommands(), 1) << "the command's frame went once";
            EXPECT_LE(receiptAndClosure(b), 2000) << "the receipt after it";
        }
    }
}

// A register switched off and on inside a receipt, or inside the link's wait (as the ENQ that
// carries a command comes, as the one that asks for its answer comes, twice in a row): its
// first message repeats a number met lately (the last it sent before) or starts anew, and it
// sends that message again until a frame answers it. Before the command's frame, coming alone,
// it gets the empty frame and another ENQ at once, and the register's next message carries the
// command: the line is done. After the frame it gets ENQ alone; sent again, it gets the empty
// frame and the line fails at once, since no message after that frame can say whether the
// register took the command (a first message numbered anew, never met, answers the line as any
// other). Every line within two seconds, the receipt after it too, each command taken once,
// none under a number the register had left. Asked about only after the whole wait, each such
// line took 15 s; answered by the message after the empty frame, a command the register lost
// in its restart was answered done.
TEST(EnqDriver, ARegisterSwitchedOffAndOnInsideAReceiptOrAWaitIsMetWithinTwoSeconds) {
    struct Case {
        std::string name;
        std::function<void(EnqBench&, int step)> before;
        // The step that ends unconfirmed, after a receipt or after one opening only (-1: none).
        int unconfirmed = -1;
        int unconfirmedAfterOneOpening = -1;
    };
    std::vector<Case> cases;
    for (bool same : {true, false}) {
        const std::string numbered = same ? ", numbered as its last before" : ", numbered anew";
        for (int at = 1; at < 4; ++at)
            cases.push_back({std::string("restarted before the ") + kSteps[at] + numbered,
                             [same, at](EnqBench& b, int step) {
                                 if (step == at) b.sim.restart(same, false);
                             }});
        for (int at = 0; at < 4; ++at) {
            cases.push_back({std::string("restarted as the ENQ for the ") + kSteps[at] + " comes" + numbered,
                             [same, at](EnqBench& b, int step) {
                                 if (step != 0) return;
                                 if (at > 0) b.sim.on(EnqAnswer{}, 2 * at);
                                 b.sim.on(EnqAnswer{}.afterARestart(same));
                             }});
            // After the frame: its first message is met lately when it repeats the number the
            // frame went with, or when it is numbered anew at the opening after one opening
            // only (0x31 among the last four numbers).
            cases.push_back({std::string("restarted as the ENQ for the answer to the ") + kSteps[at] + numbered,
                             [same, at](EnqBench& b, int step) {
                                 if (step != 0) return;
                                 b.sim.on(EnqAnswer{}, 2 * at + 1);
                                 b.sim.on(EnqAnswer{}.afterARestart(same));
                             },
                             same ? at : -1, same || at == 0 ? at : -1});
            // The second restart comes after the frame its first message carried, and repeats it;
            // numbered as its last before, or anew at the opening or the sale after one opening,
            // its first message is met lately and carries nothing.
            cases.push_back({std::string("restarted twice in the wait for the ") + kSteps[at] + numbered,
                             [same, at](EnqBench& b, int step) {
                                 if (step != 0) return;
                                 if (at > 0) b.sim.on(EnqAnswer{}, 2 * at);
                                 b.sim.on(EnqAnswer{}.afterARestart(same), 2);
                             },
                             same ? -1 : at, same || at < 2 ? -1 : at});
        }
    }
    for (int model : {7, 14}) {
        for (const Case& c : cases) {
            for (bool shortRun : {false, true}) {
                SCOPED_TRACE(std::to_string(model) + ": " + c.name + (shortRun ? ", after one opening" : ""));
                EnqBench b(model);
                // Before it a receipt, or one opening only: then the numbers a register numbering
                // anew goes through are all ones the link met lately.
                if (shortRun) {
                    ASSERT_EQ(b.open(), 0);
                } else {
                    (void)receiptAndClosure(b);
                }
                b.clear();
                const int unconfirmed = shortRun ? c.unconfirmedAfterOneOpening : c.unconfirmed;
                EXPECT_LE(receiptAndClosure(b, [&](int step) { c.before(b, step); }, unconfirmed), 2000);
                EXPECT_LE(receiptAndClosure(b), 2000) << "the receipt after it";
                Texts twice = receiptAndClosureTexts(model);
                // A closure whose first command failed sends no "*SK".
                if (unconfirmed == 3) twice.pop_back();
                const Texts once = receiptAndClosureTexts(model);
                twice.insert(twice.end(), once.begin(), once.end());
                EXPECT_EQ(b.sent(), twice);
                EXPECT_EQ(b.sim.badCommands(), 0) << "a command under a number the register left behind";
            }
        }
    }
}

}  // namespace
}  // namespace q2
