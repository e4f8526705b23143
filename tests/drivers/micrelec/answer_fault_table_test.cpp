// Every Micrelec link (serial 26 and 50, network 45, 47 and 49) against its register with
// the answer to a sale, a payment or the closing payment spoiled: missing, late, noise,
// another command's answer, cut, the connection closed or the line hung up, an endless
// answer. Each fails its line once, with the command sent once; and the next receipt gets the
// answers to its own commands. Noise gives 1, as these links answer bytes that are no answer,
// except on model 47, which reads a reply by its fields: noise alone is the time-out there.
// A whole answer with noise beside it is taken on the serial links, whose replies are framed;
// the network replies are bare text, in which noise cannot be told from the reply.
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "micrelec_bench.h"
#include "support/answer_fault.h"
#include "support/fault_outcome.h"
#include "support/nobody_at_server.h"

namespace q2 {
namespace {

using test::Fault;
using test::MicrelecBench;

// Where the fault strikes, by the command it spoils.
enum class Punto { Vendita, Pagamento, Chiusura };
const char* nome(Punto p) {
    switch (p) {
        case Punto::Vendita: return "vendita";
        case Punto::Pagamento: return "pagamento";
        case Punto::Chiusura: return "chiusura";
    }
    return "?";
}
const char* comando(Punto p) {
    switch (p) {
        case Punto::Vendita: return "3/S/";
        case Punto::Pagamento: return "5/6/";
        case Punto::Chiusura: return "5/1/";
    }
    return "?";
}

// No status poll before the lines: the answer to the command before (the foreign answer) is
// then one without data, as the line's own.
std::string sectionFor(int model) {
    std::string s = "DISABLE_BUSY_TEST=1\r\n";
    if (model == 47) s += "DISABLE_RX_CKSUM=1\r\n";
    return s;
}

std::int32_t open(MicrelecBench& b) {
    std::int32_t n = 0;
    std::string lotteria;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}
std::int32_t sale(MicrelecBench& b) { return b.reg.InviaRiga(1, test::eur(10), 1, "PANE", {}, 0); }
std::int32_t pay(MicrelecBench& b, double amount, const std::string& type) {
    Currency a = test::eur(amount);
    std::int16_t n = 0;
    return b.reg.InviaTotale(a, type, n);
}
std::int32_t close(MicrelecBench& b) {
    const std::int32_t r = b.reg.InviaChiusuraScontrino(0);
    b.t.pump.doEvents();
    return r;
}

int count(const std::vector<std::string>& sent, const std::string& prefix) {
    int n = 0;
    for (const std::string& c : sent)
        if (c.rfind(prefix, 0) == 0) ++n;
    return n;
}

// The receipt with the fault armed: the result of the line the fault struck, and whether
// the receipt as a whole could be reported done (every line and the close answered 0).
struct Esito {
    std::int32_t riga = 0;
    bool fatto = true;
};

Esito receipt(MicrelecBench& b, Punto punto) {
    Esito e;
    auto passo = [&](Punto p, std::int32_t r) {
        if (p == punto) e.riga = r;
        if (r != 0) e.fatto = false;
        return r == 0;
    };
    if (open(b) != 0) return {-1, false};
    if (!passo(Punto::Vendita, sale(b))) return e;
    // A payment that failed ends the receipt, as the executor does without an operator: no
    // further payment and no close.
    if (!passo(Punto::Pagamento, pay(b, 4, "A"))) return e;
    if (!passo(Punto::Chiusura, pay(b, 0, "C"))) return e;
    if (close(b) != 0) e.fatto = false;
    return e;
}

const Punto kPunti[] = {Punto::Vendita, Punto::Pagamento, Punto::Chiusura};

class MicrelecAnswerFaults : public ::testing::TestWithParam<std::tuple<int, Punto>> {};

INSTANTIATE_TEST_SUITE_P(Models, MicrelecAnswerFaults,
                         ::testing::Combine(::testing::Values(26, 45, 47, 49, 50), ::testing::ValuesIn(kPunti)),
                         [](const auto& info) {
                             return "model" + std::to_string(std::get<0>(info.param)) + "_" +
                                    nome(std::get<1>(info.param));
                         });

TEST_P(MicrelecAnswerFaults, ASpoiledAnswerFailsItsLineAndNothingIsSentTwice) {
    const auto [model, punto] = GetParam();
    {
        std::vector<Fault> faults(std::begin(test::kEveryFault), std::end(test::kEveryFault));
        faults.push_back(Fault::NoiseBeside);
        for (Fault fault : faults) {
            SCOPED_TRACE(test::faultName(fault));
            // The department table is not loaded: the sale goes out with the rate 0.
            MicrelecBench b(model, sectionFor(model));
            b.sim->faults.useClock(b.t.clock);
            b.sim->faults.setLate(std::chrono::milliseconds(test::kLateMs));
            b.sim->faults.setFloodLimit(8 << 10);
            b.sim->faults.arm(fault, comando(punto));
            b.clear();

            const Esito e = receipt(b, punto);
            EXPECT_TRUE(b.sim->faults.fired());
            const std::vector<std::string> sent = b.sent();
            EXPECT_EQ(count(sent, comando(punto)), 1) << ::testing::PrintToString(sent);
            // A reply names nothing of its command: a reply without data to the command before
            // is this one's own, and the line is done. A reply with data is told: the sale
            // follows the opening's question, and on model 26 the lines before the payment
            // and the close are answered with data (a question's foreign answer without data
            // is told too, below).
            const bool told = punto == Punto::Vendita || model == 26;
            const bool framed = test::isSerialModel(model);
            if ((fault == Fault::Foreign && !told) || (fault == Fault::NoiseBeside && framed)) {
                EXPECT_EQ(e.riga, 0);
                EXPECT_TRUE(e.fatto);
                continue;
            }
            // Model 47 reads a reply by its fields: noise alone, fewer than the reply has
            // within the wait, is the time-out.
            const bool noise = fault == Fault::Noise || fault == Fault::NoiseBeside;
            const test::FaultOutcome expected =
                fault == Fault::Noise && model == 47 ? test::FaultOutcome{Answer::Cut, 60, "TIMEOUT: verificare connessione"}
                : noise                              ? test::FaultOutcome{Answer::Unreadable, 1, "ERRORE GENERICO!"}
                                                     : test::expectedOutcome(fault);
            EXPECT_EQ(e.riga, expected.code) << "expected " << answerName(expected.answer);
            EXPECT_EQ(test::clientMessage(b.t.ctx, e.riga), expected.message);
            EXPECT_FALSE(e.fatto);
            // Nothing after a failed payment: neither the closing payment nor the state questions.
            if (punto != Punto::Chiusura) {
                EXPECT_EQ(count(sent, "5/1/"), 0);
            }
            EXPECT_EQ(count(sent, "9/") + count(sent, "X/"), 0);

            // A hung-up line stays gone; everywhere else the next receipt is answered as its own.
            if (fault == Fault::Closed && test::isSerialModel(model)) continue;
            b.t.clock.advance(2.0 * test::kLateMs / 1000.0);  // the late answer falls due
            b.t.pump.doEvents();
            b.clear();
            EXPECT_EQ(open(b), 0);
            EXPECT_EQ(sale(b), 0);
            EXPECT_EQ(pay(b, 0, "C"), 0);
            EXPECT_EQ(close(b), 0);
            const std::vector<std::string> next = b.sent();
            EXPECT_EQ(count(next, "3/S/"), 1) << ::testing::PrintToString(next);
            EXPECT_EQ(count(next, "5/1/"), 1);
        }
    }
}

// Who is at the server.
enum class Chi {
    Silenzio,    // silent mode
    Operatore,   // someone who answers the boxes
    Nessuno,     // the headless server without a terminal, silent mode off
};
const char* nome(Chi c) {
    switch (c) {
        case Chi::Silenzio: return "silent mode";
        case Chi::Operatore: return "an operator";
        case Chi::Nessuno: return "no terminal";
    }
    return "?";
}

// The register's own answers, as quilmera2-sim gives them by hand. Paper out (device status
// 04): with nobody at the till (silent mode, or headless without a terminal, where nobody
// would answer the box) the line fails with 30 and is not sent again; with an operator the
// box "Verificare carta" tells him and the line counts as done. The refusal (error code 01):
// the line is tried again after the pause, and the register, answering that try, is done
// with it.
TEST_P(MicrelecAnswerFaults, PaperOutAndARefusalAsTheRegisterGivesThem) {
    const auto [model, punto] = GetParam();
    struct Case {
        Fault fault;
        Chi chi;
        std::int32_t riga;
        int sends;  // of the struck command
    } cases[] = {
        {Fault::PaperOut, Chi::Silenzio, 30, 1},
        {Fault::PaperOut, Chi::Operatore, 0, 1},
        {Fault::PaperOut, Chi::Nessuno, 30, 1},
        {Fault::Refuse, Chi::Silenzio, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(test::faultName(c.fault)) + ", " + nome(c.chi));
        MicrelecBench b(model, sectionFor(model));
        b.driver().f_silent = c.chi == Chi::Silenzio;
        if (c.chi == Chi::Operatore) b.t.ui.expect("Verificare carta");
        if (c.chi == Chi::Nessuno) test::leaveTheServer(b.t.ui);
        b.sim->faults.arm(c.fault, comando(punto));
        b.clear();
        const Esito e = receipt(b, punto);
        EXPECT_TRUE(b.sim->faults.fired());
        EXPECT_EQ(e.riga, c.riga);
        EXPECT_EQ(e.fatto, c.riga == 0);
        if (c.riga == 30) {
            EXPECT_EQ(test::clientMessage(b.t.ctx, e.riga), "Verificare carta scontrino");
        }
        const std::vector<std::string> sent = b.sent();
        EXPECT_EQ(count(sent, comando(punto)), c.sends) << ::testing::PrintToString(sent);
        if (c.riga != 0 && punto != Punto::Chiusura) {
            EXPECT_EQ(count(sent, "5/1/"), 0);
        }
        // Nobody is shown a box that nobody would answer.
        if (c.chi == Chi::Nessuno) {
            EXPECT_TRUE(b.t.ui.shown.empty()) << b.t.ui.shown.front().text;
        }
    }
}

class MicrelecForeignAnswer : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Models, MicrelecForeignAnswer, ::testing::Values(26, 45, 47, 49, 50),
                         [](const auto& info) { return "model" + std::to_string(info.param); });

// A question that returns data, answered by the reply without data of the command before:
// the answer to another command, caught although it carries no data.
TEST_P(MicrelecForeignAnswer, AQuestionAnsweredWithoutDataGotAnotherCommandsReply) {
    const int model = GetParam();
    MicrelecBench b(model, sectionFor(model));
    b.clear();
    ASSERT_EQ(b.link().SendComando("7/1/1/TESTO/", 4), 0);
    b.sim->faults.arm(Fault::Foreign, "9/");
    const std::int32_t r = b.link().SendComando("9/", 12);
    EXPECT_TRUE(b.sim->faults.fired());
    EXPECT_EQ(r, test::outcomeOf(Answer::Foreign).code);
    EXPECT_EQ(count(b.sim->commands(), "9/"), 1);
}

class MicrelecLostConnection : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Models, MicrelecLostConnection, ::testing::Values(26, 45, 47, 49, 50),
                         [](const auto& info) { return "model" + std::to_string(info.param); });

// The register goes away in the middle of its answer: the wait ends at once (well inside
// every link's time-out and receive window) with the connection error.
TEST_P(MicrelecLostConnection, AClosedConnectionEndsTheWaitAtOnce) {
    const int model = GetParam();
    MicrelecBench b(model, sectionFor(model));
    b.clear();
    b.sim->faults.arm(Fault::Closed, "7/1/1/");
    const std::int64_t start = b.t.clock.monotonicMs();
    EXPECT_EQ(b.link().SendComando("7/1/1/TESTO/", 4), codice::Connessione);
    EXPECT_LT(b.t.clock.monotonicMs() - start, 300);
    EXPECT_EQ(b.sim->commands().size(), 1u);
}

}  // namespace
}  // namespace q2
