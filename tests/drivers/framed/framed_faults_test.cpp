// The links of models 5, 12, 13 and 23 against their simulators with the shared fault switch:
// the register's answer to a sale, a payment or the close is missing, late, noise, another
// command's answer, cut, cut by a pulled line, or endless. Each ends as a failure of that line
// with the one code and message of its fault (in the family's own codes), unless the register
// confirmed it: never sent twice, a pulled line answered at once, an endless answer given up
// at once, and (the line still there) the next receipt finds nothing of the spoiled exchange
// on the line. A late answer falls due on the bench's clock, after the link's longest wait.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "drivers/framed/COMPASS.h"
#include "drivers/framed/DATAPROCESS.h"
#include "drivers/framed/FASY.h"
#include "drivers/framed/MACCHI_S750.h"
#include "drivers/framed/compass_register_sim.h"
#include "drivers/framed/enq_bench.h"
#include "drivers/framed/dataprocess_register_sim.h"
#include "drivers/framed/fasy_register_sim.h"
#include "drivers/framed/framed_bench.h"
#include "drivers/framed/macchi_register_sim.h"
#include "support/answer_fault.h"
#include "support/fault_outcome.h"

namespace q2 {
namespace {

using test::Fault;
using Texts = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }

const Fault kFaults[] = {Fault::Missing, Fault::Late, Fault::Noise, Fault::Foreign,
                         Fault::Cut,     Fault::Closed, Fault::Flood};

// One line of a receipt as the executor calls it.
template <class Bench>
struct Step {
    const char* name;
    std::function<std::int32_t(Bench&)> run;
};

// A family's receipt and which of its lines answers each spoiled command.
template <class Bench>
struct Family {
    std::vector<Step<Bench>> opening;  // done before the fault is armed
    std::vector<Step<Bench>> lines;    // the sale, the payment, the close
    struct Target {
        const char* name;
        std::string match;  // the command as the simulator names it
        std::size_t line;   // index in `lines` of the line that must fail
    };
    std::vector<Target> targets;
    // Where the protocol cannot tell the fault: a one-byte acknowledgement of another command
    // is the same byte (confirmed); noise without an end mark may be the start of an answer.
    std::map<Fault, Answer> exceptions;
    // The answers the family's registers give codes of their own.
    test::FamilyCodes codes;
};

template <class Bench>
void runTable(const std::function<std::unique_ptr<Bench>()>& make, const Family<Bench>& family,
              std::int64_t longestWaitMs) {
    for (const auto& target : family.targets) {
        for (Fault fault : kFaults) {
            SCOPED_TRACE(std::string(target.name) + " " + test::faultName(fault));
            const auto exception = family.exceptions.find(fault);
            const Answer expected = exception != family.exceptions.end() ? exception->second : test::answerTo(fault);
            const test::Outcome outcome = test::outcomeOf(expected, family.codes);
            std::unique_ptr<Bench> bp = make();
            Bench& b = *bp;
            // Due only once the link's longest wait is over: late whatever the machine's load.
            b.sim.faults.setLate(std::chrono::milliseconds(longestWaitMs + 1000));
            b.sim.faults.setFloodLimit(1 << 20);
            for (const auto& step : family.opening) ASSERT_EQ(step.run(b), 0) << step.name;
            b.clear();
            b.sim.faults.arm(fault, target.match);
            const std::int64_t start = b.t.clock.monotonic;
            std::size_t failed = family.lines.size();
            std::int32_t r = 0;
            for (std::size_t i = 0; i < family.lines.size(); ++i) {
                r = family.lines[i].run(b);
                if (r != 0) {
                    failed = i;
                    break;
                }
            }
            EXPECT_TRUE(b.sim.faults.fired());
            EXPECT_EQ(failed, outcome.code == 0 ? family.lines.size() : target.line);
            EXPECT_EQ(r, outcome.code) << answerName(expected);
            EXPECT_EQ(test::receiptMessage(b.t.ctx, r), outcome.message);
            const Texts sent = b.sent();
            EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                    [&](const std::string& s) { return s.find(target.match) != std::string::npos; }),
                      1)
                << "sent once, never again";
            if (fault == Fault::Closed || fault == Fault::Flood) {
                EXPECT_LT(b.t.clock.monotonic - start, longestWaitMs) << "a pulled line or a flood waits no more";
            }
            if (fault == Fault::Closed) continue;
            // The late answer comes now, after the link gave up; the flood stops. The next
            // receipt takes neither for its own.
            b.t.clock.advance((longestWaitMs + 1000) / 1000.0);
            for (int i = 0; i < 3; ++i) b.t.pump.doEvents();
            EXPECT_FALSE(b.sim.faults.nextDue()) << "the late answer went out";
            b.sim.faults.disarm();
            b.clear();
            for (const auto& step : family.opening) EXPECT_EQ(step.run(b), 0) << "again: " << step.name;
            EXPECT_EQ(family.lines[0].run(b), 0) << "again: the sale";
        }
    }
}

// The register's own answers (paper out, a refusal), as quilmera2-sim gives them by hand, at
// each of the family's targets: the line fails there with the family's code, its command sent
// once, and the driver's own text (where it writes one) in MsgRisultato.
struct OwnAnswer {
    Fault fault;
    std::int32_t code;
    std::string text;  // MsgRisultato after the line ("" when the driver writes none)
};

template <class Bench>
void runOwnAnswers(const std::function<std::unique_ptr<Bench>()>& make, const Family<Bench>& family,
                   const std::vector<OwnAnswer>& answers) {
    for (const auto& target : family.targets) {
        for (const OwnAnswer& own : answers) {
            SCOPED_TRACE(std::string(target.name) + " " + test::faultName(own.fault));
            std::unique_ptr<Bench> bp = make();
            Bench& b = *bp;
            for (const auto& step : family.opening) ASSERT_EQ(step.run(b), 0) << step.name;
            b.clear();
            b.t.ctx.MsgRisultato.clear();
            b.sim.faults.arm(own.fault, target.match);
            std::size_t failed = family.lines.size();
            std::int32_t r = 0;
            for (std::size_t i = 0; i < family.lines.size() && r == 0; ++i) {
                r = family.lines[i].run(b);
                if (r != 0) failed = i;
            }
            EXPECT_TRUE(b.sim.faults.fired());
            EXPECT_EQ(failed, target.line);
            EXPECT_EQ(r, own.code);
            EXPECT_EQ(b.t.ctx.MsgRisultato, own.text);
            EXPECT_EQ(test::receiptMessage(b.t.ctx, r), test::outcomeOf(Answer::Refused, own.code).message);
            const Texts sent = b.sent();
            EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                    [&](const std::string& s) { return s.find(target.match) != std::string::npos; }),
                      1)
                << "sent once, never again";
        }
    }
}

struct CompassBench : test::FramedBench<test::CompassRegisterSim> {
    CompassBench() : FramedBench(13, "") {}
};

TEST(FramedFaults, Compass) {
    Family<CompassBench> f;
    f.opening = {{"open", [](CompassBench& b) { return b.open(); }}};
    f.lines = {{"sale", [](CompassBench& b) { return b.reg.InviaRiga(1, eur(2), 1, "Pane", Currency{}, 0); }},
               {"payment", [](CompassBench& b) { return b.pay(2, "C"); }},
               {"close", [](CompassBench& b) { return b.reg.InviaChiusuraScontrino(0); }}};
    // The payments go out with the close.
    f.targets = {{"sale", "*l0", 0}, {"close", "*e", 2}};
    // Noise is a reply only once a piece of it ends with "\", as a reply does.
    f.exceptions = {{Fault::Noise, Answer::Missing}};
    runTable<CompassBench>([] { return std::make_unique<CompassBench>(); }, f, 15000);
    runOwnAnswers<CompassBench>([] { return std::make_unique<CompassBench>(); }, f,
                                {{Fault::Refuse, 1, "Ricevuto da ECR codice di errore 5"}});
}

struct DpBench : test::FramedBench<test::DataprocessRegisterSim> {
    DpBench() : FramedBench(5, "") {}
};

// Model 5's receipt. The check first: the opening sends nothing, and the answer before the
// sale's is the one a foreign answer repeats.
Family<DpBench> dataprocessReceipt() {
    Family<DpBench> f;
    f.opening = {{"check", [](DpBench& b) { return b.reg.VerificaRegistratoreConnesso(); }},
                 {"open", [](DpBench& b) { return b.open(); }}};
    f.lines = {{"sale", [](DpBench& b) { return b.reg.InviaRiga(1, eur(2), 1, "Pane", Currency{}, 0); }},
               {"payment", [](DpBench& b) { return b.pay(1, "C"); }},
               {"close", [](DpBench& b) { return b.reg.InviaChiusuraScontrino(0); }}};
    f.targets = {{"sale", "1004", 0}, {"payment", "1036", 1}, {"close", "1056", 2}};
    return f;
}

TEST(FramedFaults, Dataprocess) {
    Family<DpBench> f = dataprocessReceipt();
    // Bytes that are no reply are dropped and the wait goes on to its end.
    f.codes = {{Answer::Unreadable, 60}};
    runTable<DpBench>([] { return std::make_unique<DpBench>(); }, f, 10000);
    // The register's error text ("Fine carta scontrino", "Tasto o comando errato") goes to the
    // trace only.
    runOwnAnswers<DpBench>([] { return std::make_unique<DpBench>(); }, f,
                           {{Fault::PaperOut, 1, ""}, {Fault::Refuse, 1, ""}});
}

struct FasyBench : test::FramedBench<test::FasyRegisterSim> {
    FasyBench() : FramedBench(12, "\r\n[FASY]\r\nDEBUG=N\r\n") {}
};

Family<FasyBench> fasyReceipt() {
    Family<FasyBench> f;
    f.opening = {{"open", [](FasyBench& b) { return b.open(); }}};
    f.lines = {{"sale", [](FasyBench& b) { return b.reg.InviaRiga(1, eur(2), 1, "Pane", Currency{}, 0); }},
               {"payment", [](FasyBench& b) { return b.pay(1, "C"); }},
               {"close", [](FasyBench& b) { return b.pay(0, "C"); }}};
    f.targets = {{"sale", "$Pane$", 0}, {"payment", "%S1,00@1C", 1}, {"close", "%S1C", 2}};
    return f;
}

TEST(FramedFaults, Fasy) {
    Family<FasyBench> f = fasyReceipt();
    f.exceptions = {{Fault::Foreign, Answer::Confirmed}};
    // An error of the port while exchanging.
    f.codes = {{Answer::LineLost, 40}};
    runTable<FasyBench>([] { return std::make_unique<FasyBench>(); }, f, 5000);
    runOwnAnswers<FasyBench>([] { return std::make_unique<FasyBench>(); }, f, {{Fault::Refuse, 10, ""}});
}

struct MacchiBench : test::FramedBench<test::MacchiRegisterSim> {
    MacchiBench() : FramedBench(23, "EOT_DELAY=1\r\n") {}
};

Family<MacchiBench> macchiReceipt() {
    Family<MacchiBench> f;
    f.opening = {{"open", [](MacchiBench& b) { return b.open(); }}};
    f.lines = {{"sale", [](MacchiBench& b) { return b.reg.InviaRiga(1, eur(2), 1, "Pane", Currency{}, 0); }},
               {"payment", [](MacchiBench& b) { return b.pay(1, "C"); }},
               {"close", [](MacchiBench& b) { return b.pay(0, "C"); }}};
    f.targets = {{"sale", "R01Pane", 0}, {"payment", "T0000000100", 1}, {"close", "T0000000000", 2}};
    return f;
}

TEST(FramedFaults, Macchi) {
    Family<MacchiBench> f = macchiReceipt();
    // Noise in place of the answer is skipped: nothing came.
    f.exceptions = {{Fault::Foreign, Answer::Confirmed}, {Fault::Noise, Answer::Missing}};
    // Any failure of the port.
    f.codes = {{Answer::LineLost, 1}};
    runTable<MacchiBench>([] { return std::make_unique<MacchiBench>(); }, f, 1000);
    runOwnAnswers<MacchiBench>([] { return std::make_unique<MacchiBench>(); }, f, {{Fault::Refuse, 40, ""}});
}

// A line that echoes every byte we write (a half-duplex adapter), from the first command on:
// our frame comes back ahead of the register's answer, and our ACKs after its messages. What
// we wrote is never the answer: a receipt goes through with each command sent once, and a
// sale the register refuses, or never answers, fails as on a clean line. Taken as the answer,
// the frame's echo read as a good reply naming the command (5), a message of the register
// (12) or a data frame (23): the line done while the register took nothing.
struct EchoedSale {
    std::function<void()> script;  // the register's answer to the next sale
    std::int32_t code;
};

template <class Bench>
void runEchoed(const Family<Bench>& family, const std::function<std::vector<EchoedSale>(Bench&)>& sales) {
    Bench b;
    b.sim.faults.arm(Fault::Echo);
    const auto sentOnce = [&b](const std::string& match) {
        const Texts sent = b.sent();
        return std::count_if(sent.begin(), sent.end(),
                             [&](const std::string& s) { return s.find(match) != std::string::npos; });
    };
    for (const auto& step : family.opening) ASSERT_EQ(step.run(b), 0) << step.name;
    EXPECT_TRUE(b.sim.faults.fired());
    b.clear();
    for (const auto& line : family.lines) EXPECT_EQ(line.run(b), 0) << line.name;
    for (const auto& target : family.targets) EXPECT_EQ(sentOnce(target.match), 1) << target.name;
    for (const EchoedSale& sale : sales(b)) {
        SCOPED_TRACE(sale.code);
        b.clear();
        for (const auto& step : family.opening) ASSERT_EQ(step.run(b), 0) << step.name;
        b.clear();
        sale.script();
        EXPECT_EQ(family.lines[0].run(b), sale.code);
        EXPECT_EQ(sentOnce(family.targets[0].match), 1);
    }
}

TEST(FramedFaults, AnEchoOfWhatWeWroteIsNoAnswer) {
    using test::DataprocessAnswer;
    using test::FasyAnswer;
    {
        SCOPED_TRACE(5);
        runEchoed<DpBench>(dataprocessReceipt(), [](DpBench& b) {
            return std::vector<EchoedSale>{
                {[&b] { b.sim.on("1004", DataprocessAnswer::error("08")); }, 1},
                {[&b] { b.sim.on("1004", DataprocessAnswer::of(DataprocessAnswer::Kind::Silence)); }, 60},
                {[&b] { b.sim.on("1004", DataprocessAnswer::of(DataprocessAnswer::Kind::AckOnly)); }, 60},
            };
        });
    }
    {
        SCOPED_TRACE(12);
        runEchoed<FasyBench>(fasyReceipt(), [](FasyBench& b) {
            return std::vector<EchoedSale>{
                {[&b] { b.sim.on("", FasyAnswer::of(FasyAnswer::Kind::Can)); }, 10},
                {[&b] { b.sim.on("", FasyAnswer::of(FasyAnswer::Kind::Silence)); }, 60},
            };
        });
    }
    {
        SCOPED_TRACE(23);
        runEchoed<MacchiBench>(macchiReceipt(), [](MacchiBench& b) {
            return std::vector<EchoedSale>{
                {[&b] { b.sim.on("R", "\x15"); }, 40},
                {[&b] { b.sim.on("R", ""); }, 60},
            };
        });
    }
}

// Model 23: noise beside the register's whole answer, before it or after it, is skipped and the
// answer judged: the sale the register took is done, sent once.
TEST(FramedFaults, MacchiNoiseBesideAWholeAnswerIsSkipped) {
    const std::string noise("\xFF\x00", 2);
    const std::string ack(1, '\x06');
    for (const std::string& noisy : {noise + ack, ack + noise, noise + ack + noise}) {
        SCOPED_TRACE(::testing::PrintToString(noisy));
        MacchiBench b;
        ASSERT_EQ(b.open(), 0);
        b.clear();
        b.sim.faults.setNoise(noisy);
        b.sim.faults.arm(Fault::Noise, "R01Pane");
        EXPECT_EQ(b.reg.InviaRiga(1, eur(2), 1, "Pane", Currency{}, 0), 0);
        EXPECT_TRUE(b.sim.faults.fired());
        EXPECT_EQ(b.pay(0, "C"), 0);
        const Texts sent = b.sent();
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                [](const std::string& s) { return s.find("R01Pane") != std::string::npos; }),
                  1);
    }
}

// The port closed under a receipt, at its first sale: each family answers as its registers'
// links do. Models 7, 14 and 13 let the control's error reach the receipt; model 5 cannot write
// the frame, tells the window, and ends its wait with 60 after TIMEOUT; model 12 answers 40 and
// model 23 1, as for any error of the port.
template <class Bench>
void closedUnderASale(Bench& b, std::optional<std::int32_t> code, std::int64_t waitedMs = 0) {
    ASSERT_EQ(b.open(), 0);
    b.clear();
    b.comm.setPortOpen(false);
    const std::int64_t start = b.t.clock.monotonic;
    if (code) {
        EXPECT_EQ(b.reg.InviaRiga(1, eur(2), 1, "Pane", Currency{}, 0), *code);
    } else {
        try {
            (void)b.reg.InviaRiga(1, eur(2), 1, "Pane", Currency{}, 0);
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), commerr::PortNotOpen);
        }
    }
    EXPECT_EQ(b.t.clock.monotonic - start, waitedMs);
    b.comm.setPortOpen(true);
    EXPECT_EQ(b.sent(), Texts{}) << "nothing reached the register";
}

TEST(FramedFaults, APortClosedUnderAReceipt) {
    for (int model : {7, 14}) {
        SCOPED_TRACE(model);
        test::EnqBench b(model);
        closedUnderASale(b, std::nullopt);
    }
    {
        SCOPED_TRACE(13);
        CompassBench b;
        closedUnderASale(b, std::nullopt);
    }
    {
        SCOPED_TRACE(5);
        DpBench b;
        closedUnderASale(b, 60, 10000);
    }
    {
        SCOPED_TRACE(12);
        FasyBench b;
        closedUnderASale(b, 40);
        EXPECT_FALSE(b.driver<FASY>().link().DescrizioneErrore().empty());
    }
    {
        SCOPED_TRACE(23);
        MacchiBench b;
        closedUnderASale(b, 1);
    }
}

}  // namespace
}  // namespace q2
