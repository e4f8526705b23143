#include "support/fault_outcome.h"

#include "core/context.h"
#include "core/result_codes.h"

namespace q2::test {

Answer answerTo(Fault fault) {
    switch (fault) {
        case Fault::None:
        // Our own command handed back by the line, where it can be told, leaves the answer as it was.
        case Fault::Echo:
        case Fault::GarbledEcho:
        // An answer come late belongs to the command before; the command's own follows.
        case Fault::Stale: return Answer::Confirmed;
        case Fault::Missing: return Answer::Missing;
        case Fault::Late: return Answer::Late;
        case Fault::Noise: return Answer::Unreadable;
        case Fault::Foreign: return Answer::Foreign;
        case Fault::Cut: return Answer::Cut;
        case Fault::Closed: return Answer::LineLost;
        case Fault::Flood: return Answer::TooLong;
        // The register answered, whole: a link that can tell its answer from the bytes beside
        // it takes it.
        case Fault::NoiseBeside: return Answer::Confirmed;
        // The register's own answer, whole, saying no: the code is the family's (its table).
        case Fault::PaperOut:
        case Fault::Refuse: return Answer::Refused;
    }
    return Answer::Confirmed;
}

FaultOutcome outcomeOf(Answer answer) {
    switch (answer) {
        case Answer::Confirmed: return {answer, 0, ""};
        case Answer::Missing:
        case Answer::Late:
        case Answer::Cut: return {answer, 60, "TIMEOUT: verificare connessione"};
        case Answer::Unreadable:
        case Answer::Foreign:
        case Answer::TooLong: return {answer, 10, "ERRORE DI PROTOCOLLO!"};
        case Answer::LineLost:
        case Answer::NotSent: return {answer, 2, "ERRORE DI CONNESSIONE!"};
        case Answer::Refused: break;
    }
    return {answer, 1, "ERRORE GENERICO!"};
}

FaultOutcome outcomeOf(Answer answer, std::int32_t code) {
    switch (code) {
        case 0: return {answer, 0, ""};
        case 1: return {answer, code, "ERRORE GENERICO!"};
        case 2: return {answer, code, "ERRORE DI CONNESSIONE!"};
        case 10: return {answer, code, "ERRORE DI PROTOCOLLO!"};
        case 20: return {answer, code, "ERRORE DI SEQUENZA COMANDI!"};
        case 30: return {answer, code, "Verificare carta scontrino"};
        case 40: return {answer, code, "ERRORE HARDWARE!"};
        case 60: return {answer, code, "TIMEOUT: verificare connessione"};
        default: break;
    }
    return {answer, code, "(no message written out for this code)"};
}

FaultOutcome outcomeOf(Answer answer, const FamilyCodes& codes) {
    const auto own = codes.find(answer);
    return own == codes.end() ? outcomeOf(answer) : outcomeOf(answer, own->second);
}

FaultOutcome atPayment(FaultOutcome outcome) {
    if (outcome.code == 60) outcome.message = "; ricevuto messaggio non gestito  60: CONTATTARE ASSISTENZA";
    return outcome;
}

std::string receiptMessage(Context& ctx, std::int32_t code) {
    const bool silent = ctx.cfg.CfgSilent;
    const std::string before = ctx.MsgRisultato;
    ctx.cfg.CfgSilent = true;
    ctx.MsgRisultato.clear();
    (void)ValutaRiga(ctx, code, true, "");
    const std::string message = ctx.MsgRisultato;
    ctx.cfg.CfgSilent = silent;
    ctx.MsgRisultato = before;
    return message;
}

}  // namespace q2::test
