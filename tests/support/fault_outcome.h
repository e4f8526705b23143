// What every family's fault table expects of a line whose answer a fault spoiled: what the
// link makes of it, the result code that gives, and the message the client then reads in
// MSG. One row per fault, the same for every family; a family whose protocol cannot tell a
// fault apart names its exception where it runs its table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/answer.h"
#include "support/answer_fault.h"

namespace q2 {
struct Context;
}

namespace q2::test {

struct FaultOutcome {
    Answer answer;
    std::int32_t code;    // resultCode(answer)
    std::string message;  // as the receipt carries it (Windows-1252); empty when confirmed
};
using Outcome = FaultOutcome;

// What a link whose protocol can tell makes of the fault: a missing answer is missing, a late
// one late (by the time it comes the line has failed), noise unreadable, another command's
// answer foreign, a cut answer cut, a closed line lost, a flood too long; a whole answer with
// noise beside it is confirmed (the register did answer).
Answer answerTo(Fault fault);

// The result code of `answer` and the message the receipt carries for it, written out here
// rather than taken from the code that judges them.
FaultOutcome outcomeOf(Answer answer);

inline FaultOutcome expectedOutcome(Fault fault) { return outcomeOf(answerTo(fault)); }

// The same answer on a family whose registers give it a code of their own (a wait that ends
// on noise as a time-out, a line lost as a generic error): `code` with the message a line
// gets for it.
FaultOutcome outcomeOf(Answer answer, std::int32_t code);

// A family whose registers give some answers codes of their own: those codes, written out
// where the family's table runs (the shared code for every answer not listed).
using FamilyCodes = std::map<Answer, std::int32_t>;
// The outcome of `answer` on such a family, with the message its code carries.
FaultOutcome outcomeOf(Answer answer, const FamilyCodes& codes);

// The same outcome at a payment, where a time-out is a code the payments do not know.
FaultOutcome atPayment(FaultOutcome outcome);

// The message the executor gives a fiscal line that ended with `code`, nobody at the till
// (silent mode: no box), for tables that call a driver directly. Leaves the context's message
// as it was.
std::string receiptMessage(Context& ctx, std::int32_t code);
inline std::string clientMessage(Context& ctx, std::int32_t code) { return receiptMessage(ctx, code); }

inline constexpr Fault kEveryFault[] = {Fault::Missing, Fault::Late,   Fault::Noise, Fault::Foreign,
                                        Fault::Cut,     Fault::Closed, Fault::Flood};

// How long a late answer comes after its command on the bench's clock: past every link's
// wait for one answer (the longest, RCH's, is 20 s), so the line has failed before it comes.
inline constexpr std::int64_t kLateMs = 60'000;

}  // namespace q2::test
