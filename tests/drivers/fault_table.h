// The fault table of the registers whose receipts the executor runs line by line (Olivetti
// GES/RT, ELA, RCH): a receipt through the real link with the answer to one of its lines
// spoiled each way the fault switch knows. The receipt fails with the one code and message of
// its fault, the spoiled command went out once and nothing after it that changes the fiscal
// record; once the late answer has fallen due, the next receipt gets its own answers.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/executor.h"
#include "platform/types.h"
#include "support/fault_outcome.h"
#include "support/test_context.h"

namespace q2::test {

// A fault the family's protocol cannot tell, with what it makes of it: nullopt when the
// spoiled answer is taken as the register's own (the line is done).
struct FaultException {
    Fault fault;
    std::optional<FaultOutcome> outcome;
};

// Where a fault strikes: the command whose answer it spoils.
struct FaultPoint {
    std::string name;
    std::string match;  // what the fault switch matches
    int nth = 1;        // the how manieth matching command
    std::string sent;   // the spoiled command as the bench records it, or its start ("" as match)
    std::vector<std::string> later;  // starts of later commands that change the fiscal record
    // The receipt's line that failed, as MSG names it after the message ("'T,2.50,CONTANTE'",
    // "'-'" for the close).
    std::string named;
    // Everything the register takes in the receipt up to the spoiled command, when the table
    // knows it ({} leaves it to `sent` and `later`).
    std::vector<std::string> whole = {};
    // Faults this point's protocol cannot tell, beyond the table's (see FaultException).
    std::vector<FaultException> exceptions = {};
};

template <class Bench>
struct FaultTable {
    std::function<std::unique_ptr<Bench>()> make;      // a fresh bench, nobody at the till
    std::function<AnswerFault&(Bench&)> faults;        // its simulator's fault switch
    std::string receipt;                               // the receipt the faults spoil
    std::string next;                                  // a receipt that runs well after a failed one
    std::vector<FaultPoint> points;
    std::vector<FaultException> exceptions;
    std::vector<Fault> faultsToRun = std::vector<Fault>(std::begin(kEveryFault), std::end(kEveryFault));

    static int startingWith(const std::vector<std::string>& sent, const std::string& prefix) {
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }

    static bool runReceipt(Bench& b, const std::string& text) {
        b.t.writeReceipt(text);
        b.t.openReceipt();
        const bool done = EseguiScontrino(b.t.ctx);
        b.t.ctx.scontrino.release();
        return done;
    }

    std::optional<FaultOutcome> expected(const FaultPoint& point, Fault fault) const {
        for (const std::vector<FaultException>* list : {&point.exceptions, &exceptions})
            for (const FaultException& e : *list)
                if (e.fault == fault) return e.outcome;
        if (answerTo(fault) == Answer::Confirmed) return std::nullopt;
        return expectedOutcome(fault);
    }

    void run() const {
        for (const FaultPoint& point : points) {
            for (Fault fault : faultsToRun) {
                SCOPED_TRACE(point.name + ", " + faultName(fault));
                std::unique_ptr<Bench> b = make();
                AnswerFault& f = faults(*b);
                f.useClock(b->t.clock);
                f.setLate(std::chrono::milliseconds(kLateMs));
                f.setFloodLimit(1u << 20);
                f.arm(fault, point.match, point.nth);

                const bool done = runReceipt(*b, receipt);
                EXPECT_TRUE(f.fired());
                const std::optional<FaultOutcome> outcome = expected(point, fault);
                if (!outcome) {
                    EXPECT_TRUE(done) << b->t.ctx.MsgRisultato;
                } else {
                    EXPECT_FALSE(done);
                    EXPECT_EQ(b->t.ctx.MsgRisultato, outcome->message + (point.named.empty() ? "" : " " + point.named))
                        << "expected " << answerName(outcome->answer) << " (" << outcome->code << ")";
                }
                const std::vector<std::string> sent = b->sent();
                // Never sent again: the register may have carried it out.
                EXPECT_EQ(startingWith(sent, point.sent.empty() ? point.match : point.sent), 1)
                    << ::testing::PrintToString(sent);
                if (outcome) {
                    for (const std::string& l : point.later) {
                        EXPECT_EQ(startingWith(sent, l), 0) << l;
                    }
                    if (!point.whole.empty()) {
                        EXPECT_EQ(sent, point.whole);
                    }
                }

                // A hung-up line stays gone, and a flood may outlast the receipt; after every
                // other fault the late answer falls due and is dropped, and the next receipt is
                // answered as its own.
                if (next.empty() || fault == Fault::Closed || fault == Fault::Flood) continue;
                b->t.clock.advance(2.0 * kLateMs / 1000.0);
                b->t.pump.doEvents();
                b->clear();
                EXPECT_TRUE(runReceipt(*b, next)) << "the next receipt: " << b->t.ctx.MsgRisultato;
            }
        }
    }
};

}  // namespace q2::test
