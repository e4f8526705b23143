// What every family's fault table expects of a line whose answer a fault spoiled: what the
// link makes of it, the result code that gives, and the message the client then reads in
// MSG. One row per fault, the same for every family; a family whose protocol cannot tell a
// fault apart names its exception where it runs its table.
#pragma once

#include <cstdint>
#include <string>

#include "core/answer.h"
#include "core/context.h"
#include "core/result_codes.h"
#include "support/answer_fault.h"

namespace q2::test {

struct FaultOutcome {
    Answer answer;
    std::int32_t code;    // resultCode(answer)
    std::string message;  // the executor's message for the code (MSG)
};

// The executor's message for a line that failed with `code`.
inline std::string messageOf(std::int32_t code) {
    switch (code) {
        case 2: return "ERRORE DI CONNESSIONE!";
        case 10: return "ERRORE DI PROTOCOLLO!";
        case 60: return "TIMEOUT: verificare connessione";
        default: return "code " + std::to_string(code);
    }
}

inline FaultOutcome outcomeOf(Answer answer) {
    const std::int32_t code = resultCode(answer);
    return {answer, code, messageOf(code)};
}

// A late answer is, while the link waits, a missing one: by the time it comes the line has
// failed and the next command's wait drops it.
inline Answer answerTo(Fault fault) {
    switch (fault) {
        case Fault::None: return Answer::Confirmed;
        case Fault::Missing: return Answer::Missing;
        case Fault::Late: return Answer::Missing;
        case Fault::Noise: return Answer::Unreadable;
        case Fault::Foreign: return Answer::Foreign;
        case Fault::Cut: return Answer::Cut;
        case Fault::Closed: return Answer::LineLost;
        case Fault::Flood: return Answer::TooLong;
    }
    return Answer::Unreadable;
}

inline FaultOutcome expectedOutcome(Fault fault) { return outcomeOf(answerTo(fault)); }

// What the client reads in MSG when a line of its receipt fails with `code`, nobody at the
// till: the executor's own judgement of the code, for tables that call a driver directly.
inline std::string clientMessage(Context& ctx, std::int32_t code) {
    const bool silent = ctx.cfg.CfgSilent;
    const std::string before = ctx.MsgRisultato;
    ctx.cfg.CfgSilent = true;
    ValutaRiga(ctx, code, true);
    const std::string message = ctx.MsgRisultato;
    ctx.cfg.CfgSilent = silent;
    ctx.MsgRisultato = before;
    return message;
}

inline constexpr Fault kEveryFault[] = {Fault::Missing, Fault::Late,   Fault::Noise, Fault::Foreign,
                                        Fault::Cut,     Fault::Closed, Fault::Flood};

// How long a late answer comes after its command on the bench's clock: past every link's
// wait for one answer (the longest, RCH's, is 20 s), so the line has failed before it comes.
inline constexpr std::int64_t kLateMs = 60'000;

}  // namespace q2::test
