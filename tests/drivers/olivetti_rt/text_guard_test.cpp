// Receipt text holding a control byte, in every kind of text the Olivetti GES/RT drivers send,
// on the serial link (models 16, 35, 43) and over TCP (36, 44): the register receives exactly
// the frames the operation means, each well formed with the text inside its own field, or
// nothing at all and the operation answers 310. Besides, the traces of the exchange: "rx STX"
// as the reply's STX arrives, and the RT 1.5 register's verdict on a refused return check.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fields.h"
#include "olivetti_bench.h"
#include "text_guard_cases.h"

namespace q2 {
namespace {

using test::carrying;
using test::controlBytes;
using test::eur;
using test::OlivettiAnswer;
using test::OlivettiBench;
using Frames = std::vector<std::string>;

const DateTime kMarch5{2024, 3, 5, 14, 30, 0};

struct TextKind {
    const char* name;
    std::vector<int> models;
    // Puts the driver where the text is taken (a receipt open, a non-fiscal document...).
    std::function<void(OlivettiBench&)> prepare;
    std::function<std::int32_t(OlivettiBench&, const std::string&)> send;
    // What the register receives for the text as given (a printed text with its control
    // bytes blanked, a shown one without them); empty: the operation refuses the text with
    // 310 and sends nothing.
    std::function<Frames(OlivettiBench&, const std::string&)> intended;
};

// A sale line of one piece at 2.50 in department 1, as the register receives it.
std::string saleOf(const std::string& description) { return "1021|1||1||1|" + description + "|2.50|1|||||"; }
std::string textOf(const std::string& line) { return "112|" + line + "|0|1|3"; }

std::int32_t openReceipt(OlivettiBench& b, std::string lotteria) {
    std::int32_t n = 0;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}

const std::vector<int> kAll{16, 35, 36, 43, 44};
const std::vector<int> kRt{35, 36, 43, 44};
const std::vector<int> kRt15{43, 44};

std::vector<TextKind> textKinds() {
    const auto openFiscal = [](OlivettiBench& b) { ASSERT_EQ(openReceipt(b, ""), 0); };
    return {
        {"sale description", kAll, openFiscal,
         [](OlivettiBench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(2.5), 1, t, eur(0), 0); },
         [](OlivettiBench&, const std::string& t) { return Frames{saleOf(controlBytesBlanked(t))}; }},
        {"sale line of a non-fiscal document", kRt,
         [](OlivettiBench& b) {
             b.t.ctx.fScontrinoNF = true;
             ASSERT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
         },
         [](OlivettiBench& b, const std::string& t) { return b.reg.InviaRiga(2, eur(1), 1, t, eur(0), 10); },
         [](OlivettiBench& b, const std::string& t) {
             std::string riga = "   2 x " + controlBytesBlanked(t);
             riga.resize(static_cast<std::size_t>(b.t.ctx.MaxTextLen) - 9, ' ');
             return Frames{textOf(riga + "     1,00"), textOf("     - SCONTO 0.20")};
         }},
        {"free text line", kAll, openFiscal, [](OlivettiBench& b, const std::string& t) { return b.reg.InviaTesto(t); },
         [](OlivettiBench&, const std::string& t) { return Frames{textOf(controlBytesBlanked(t))}; }},
        {"fiscal code", kAll, openFiscal,
         [](OlivettiBench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); }, {}},
        {"lottery code", kRt15, {}, [](OlivettiBench& b, const std::string& t) { return openReceipt(b, t); }, {}},
        {"barcode", kRt, openFiscal,
         [](OlivettiBench& b, const std::string& t) { return b.reg.InviaBarcodeEx("EAN13", 80, true, t); }, {}},
        {"serial number of a return", kRt, {},
         [](OlivettiBench& b, const std::string& t) { return b.reg.InviaAperturaPraticaReso(kMarch5, 7, 1, t, ""); },
         {}},
        {"display line", kAll, {},
         [](OlivettiBench& b, const std::string& t) { return b.reg.Display(t, "Cassa 2", 3); },
         [](OlivettiBench&, const std::string& t) {
             const std::string shown = withoutControlBytes(t);
             return Frames{"312|1|" + shown, "312|2|Cassa 2", "212|1|" + shown, "212|2|Cassa 2"};
         }},
    };
}

// A printed text (description, free line) prints with a blank for each control byte, a TAB
// from a till's product list included; a shown one (display) leaves them out; a code that
// must reach the register exactly (tax code, lottery code, barcode, serial number) is refused.
TEST(OlivettiTextGuard, AControlByteInAnyTextNeverReachesTheRegister) {
    for (const TextKind& kind : textKinds()) {
        for (int model : kind.models) {
            OlivettiBench b(model);
            for (char c : controlBytes()) {
                SCOPED_TRACE(test::byteName(std::string(kind.name) + " on model " + std::to_string(model), c));
                b.t.ctx.fScontrinoNF = false;
                if (kind.prepare) kind.prepare(b);
                b.clear();
                const Currency total = b.driver().TotaleScontrino();
                const std::int32_t r = kind.send(b, carrying(c));
                b.t.pump.doEvents();
                if (!kind.intended) {
                    EXPECT_EQ(r, codice::ValoriNonValidi);
                    EXPECT_TRUE(b.sim.frames.empty());
                    // Nothing of the refused line is booked, nor kept for later.
                    EXPECT_EQ(b.driver().TotaleScontrino().raw, total.raw);
                    EXPECT_EQ(b.driver().CodiceFiscalePendente(), "");
                    EXPECT_EQ(b.driver().CodiceLotteriaPendente(), "");
                } else {
                    EXPECT_EQ(r, codice::Fatto);
                    EXPECT_EQ(b.sent(), kind.intended(b, carrying(c)));
                }
                test::onlyWholeFrames(b.sim);
            }
        }
    }
}

TEST(OlivettiTextGuard, PrintableTextGoesAsItStands) {
    // Every byte from the blank up, but DEL, is the register's to print.
    std::string all;
    for (int c = 0x20; c <= 0xFF; ++c)
        if (c != 0x7F) all += static_cast<char>(c);
    for (int model : {35, 36}) {
        SCOPED_TRACE(model);
        OlivettiBench b(model);
        b.t.ctx.MaxTextLen = 223;
        EXPECT_EQ(b.reg.InviaTesto(all.substr(0, 223)), 0);
        EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
        EXPECT_EQ(b.sent(), (Frames{"112|" + all.substr(0, 223) + "|0|1|3", "1032|RSSMRA80A01H501U"}));
    }
}

// ---------------------------------------------------------------------------------------
// Traces

std::string traceAfter(OlivettiBench& b, const std::string& before) { return b.t.logText().substr(before.size()); }
// Where the trace line that reads `text` (after its time stamp) is, from `from` on.
std::size_t findLine(const std::string& trace, const std::string& text, std::size_t from = 0) {
    return trace.find("- " + text + "\r\n", from);
}

TEST(OlivettiTextGuard, TracesTheStxAsItArrives) {
    struct Case {
        int model;
        OlivettiAnswer answer;
        // Trace lines in this order in the exchange's trace.
        std::vector<std::string> order;
    };
    const Case cases[] = {
        // The reply in two writes: "rx STX" comes with the first, before the second arrives.
        {35, OlivettiAnswer::status("0").as(OlivettiAnswer::Kind::ReplyWithoutAck).inPieces(2),
         {"rx STX", "rx", "Esamino i dati ricevuti..:"}},
        {36, OlivettiAnswer::status("0").as(OlivettiAnswer::Kind::ReplyWithoutAck).inPieces(2),
         {"rx STX", "rx", "Esamino i dati ricevuti..:"}},
        // ACK and a whole reply together: the reply is taken at once.
        {35, OlivettiAnswer::status("0"), {"ACK find", "Send ACK", "Esamino i dati ricevuti..:"}},
        {44, OlivettiAnswer::status("0"), {"ACK find", "Send ACK", "Esamino i dati ricevuti..:"}},
        // ACK, then the reply in a later write.
        {43, OlivettiAnswer::status("0").as(OlivettiAnswer::Kind::AckThenReply),
         {"ACK find", "rx STX", "Esamino i dati ricevuti..:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        OlivettiBench b(c.model, "DEBUG=1\r\n");
        b.sim.on("1033", c.answer);
        const std::string before = b.t.logText();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        const std::string trace = traceAfter(b, before);
        std::size_t at = trace.find("... inviato");
        ASSERT_NE(at, std::string::npos) << trace;
        for (const std::string& line : c.order) {
            const std::size_t next = findLine(trace, line, at);
            ASSERT_NE(next, std::string::npos) << line << " in\n" << trace;
            at = next + 1;
        }
        // One "rx STX" at most for the one reply.
        const std::size_t first = findLine(trace, "rx STX");
        EXPECT_TRUE(first == std::string::npos || findLine(trace, "rx STX", first + 1) == std::string::npos) << trace;
    }
}

TEST(OlivettiTextGuard, TracesTheVerdictOfARefusedReturnCheck) {
    struct Case {
        int model;
        OlivettiAnswer check;
        std::int32_t result;
        std::string trace;  // "" for none
    };
    const Case cases[] = {
        // The register refuses the check with an error status and its reason in Campo2.
        {43, OlivettiAnswer::reply({"5", "DOC NON TROVATO"}), 80,
         "Errore annullamento: comando 5369 restituisce DOC NON TROVATO"},
        {44, OlivettiAnswer::reply({"5", "DOC NON TROVATO"}), 80,
         "Errore annullamento: comando 5369 restituisce DOC NON TROVATO"},
        // A check accepted with a refusal in Campo2, on every RT class.
        {43, OlivettiAnswer::reply({"0", "3"}), 80, "Errore annullamento: comando 5369 restituisce 3"},
        {35, OlivettiAnswer::reply({"0", "3"}), 80, "Errore annullamento: comando 1069 restituisce 3"},
        // The pre-RT 1.5 classes keep their failed check to the exchange's own trace.
        {35, OlivettiAnswer::reply({"5", "DOC NON TROVATO"}), 80, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        OlivettiBench b(c.model, "DEBUG=1\r\n");
        b.sim.on(c.model >= 43 ? "5369/4" : "1069/4", c.check);
        const std::string before = b.t.logText();
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kMarch5, 7, 1, "", ""), c.result);
        const std::string trace = traceAfter(b, before);
        if (c.trace.empty()) EXPECT_EQ(trace.find("Errore annullamento"), std::string::npos) << trace;
        else EXPECT_NE(findLine(trace, c.trace), std::string::npos) << trace;
        EXPECT_EQ(b.sent().size(), 1u);
    }
}

}  // namespace
}  // namespace q2
