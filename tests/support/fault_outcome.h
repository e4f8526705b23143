// What a receipt line ends with when the register's answer to it met one of the fault
// switch's faults: what became of the answer, the result code the driver gives, and the
// message the receipt then carries. The fault tables of every family check against it.
#pragma once

#include <cstdint>
#include <string>

#include "core/answer.h"
#include "support/answer_fault.h"

namespace q2 {
struct Context;
}

namespace q2::test {

// What a link whose protocol can tell makes of the fault: a missing or late answer is
// missing, noise unreadable, another command's answer foreign, a cut answer cut, a closed
// line lost, a flood too long. A family whose protocol cannot tell names its exceptions.
Answer answerTo(Fault fault);

struct Outcome {
    std::int32_t code;
    std::string message;  // as the receipt carries it (Windows-1252); empty when confirmed
};
// The result code of `answer` and the message the receipt carries for it, written out here
// rather than taken from the code that judges them.
Outcome outcomeOf(Answer answer);

// The message the executor gives a fiscal line that ended with `code` (silent mode: no box).
std::string receiptMessage(Context& ctx, std::int32_t code);

}  // namespace q2::test
