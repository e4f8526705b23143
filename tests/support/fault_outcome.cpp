#include "support/fault_outcome.h"

#include "core/context.h"
#include "core/result_codes.h"

namespace q2::test {

Answer answerTo(Fault fault) {
    switch (fault) {
        case Fault::None: return Answer::Confirmed;
        case Fault::Missing: return Answer::Missing;
        case Fault::Late: return Answer::Late;
        case Fault::Noise: return Answer::Unreadable;
        case Fault::Foreign: return Answer::Foreign;
        case Fault::Cut: return Answer::Cut;
        case Fault::Closed: return Answer::LineLost;
        case Fault::Flood: return Answer::TooLong;
    }
    return Answer::Confirmed;
}

Outcome outcomeOf(Answer answer) {
    switch (answer) {
        case Answer::Confirmed: return {0, ""};
        case Answer::Missing:
        case Answer::Late:
        case Answer::Cut: return {60, "TIMEOUT: verificare connessione"};
        case Answer::Unreadable:
        case Answer::Foreign:
        case Answer::TooLong: return {10, "ERRORE DI PROTOCOLLO!"};
        case Answer::LineLost: return {2, "ERRORE DI CONNESSIONE!"};
        case Answer::Refused: break;
    }
    return {1, "ERRORE GENERICO!"};
}

std::string receiptMessage(Context& ctx, std::int32_t code) {
    const bool silent = ctx.cfg.CfgSilent;
    ctx.cfg.CfgSilent = true;
    ctx.MsgRisultato.clear();
    (void)ValutaRiga(ctx, code, true);
    ctx.cfg.CfgSilent = silent;
    return ctx.MsgRisultato;
}

}  // namespace q2::test
