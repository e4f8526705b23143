/*
 * Turns what became of an exchange into a result code or a short English word. resultCode() and
 * notSent() both go through AnswerCodes::operator(), so a family changes its codes by changing its
 * table, not the switch.
 */
#include "core/answer.h"

#include "core/context.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2 {

std::int32_t AnswerCodes::operator()(Answer answer, std::int32_t refusedCode) const {
    switch (answer) {
    case Answer::Confirmed: return codice::Fatto;
    // Passed on as given: a refusedCode of 0 would read as confirmed.
    case Answer::Refused: return refusedCode;
    case Answer::Missing: return missing;
    case Answer::Late: return late;
    case Answer::Cut: return cut;
    case Answer::Unreadable: return unreadable;
    case Answer::Foreign: return foreign;
    case Answer::TooLong: return tooLong;
    case Answer::LineLost: return lineLost;
    case Answer::NotSent: return notSent;
    }
    // Reached only by a value outside the enumeration, which then counts as unreadable.
    return unreadable;
}

std::int32_t resultCode(Answer answer, std::int32_t refusedCode) {
    return AnswerCodes{}(answer, refusedCode);
}

std::int32_t notSent(Context& ctx, const AnswerCodes& codes) {
    // Recorded before the table is asked, so the record does not depend on the family's code.
    ctx.delivery.failed();
    return codes(Answer::NotSent);
}

bool lineLost(const RunError& error) { return commerr::lineLost(error.number()); }

const char* answerName(Answer answer) {
    switch (answer) {
    case Answer::Confirmed: return "confirmed";
    case Answer::Refused: return "refused";
    case Answer::Missing: return "missing";
    case Answer::Late: return "late";
    case Answer::Cut: return "cut";
    case Answer::Unreadable: return "unreadable";
    case Answer::Foreign: return "foreign";
    case Answer::TooLong: return "too long";
    case Answer::LineLost: return "line lost";
    case Answer::NotSent: return "not sent";
    }
    return "?";
}

}  // namespace q2
