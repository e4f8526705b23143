#include "core/result_codes.h"

#include <span>

#include "core/context.h"
#include "core/numbers.h"
#include "core/quilmera_api.h"
#include "platform/cp1252.h"
#include "platform/operator_ui.h"

namespace q2 {
namespace {

void scriviLog(const Context& ctx, const std::string& riga) {
    if (ctx.cfg.CfgLog && ctx.LogFile) ctx.LogFile->WriteLine(riga);
}

// How a code reaches the operator.
enum class Avviso {
    Informa,         // OK box; the outcome is fixed
    Chiedi,          // Abort fails, Retry repeats, Ignore as the table says
    ChiediOccupato,  // the register is busy: Abort fails, Retry and Ignore both repeat
};

// Which configuration switch lets a code pass without any box.
enum class Salto {
    Mai,
    ErroreGenerico,  // AUTOIGNORE_ERR_GENERIC: nothing is shown and the message stays as it was
    AutoIgnore,      // AUTOIGNORE: nothing is shown, the message is still set
};

struct Regola {
    std::int32_t codice;
    const char* messaggio;  // UTF-8; goes to MsgRisultato
    const char* testoBox;   // UTF-8; nullptr: the message itself
    Avviso avviso;
    Esito esito;  // outcome of an inform box
    Salto salto = Salto::Mai;
};

struct Tabella {
    std::span<const Regola> regole;
    Regola nonGestito;  // every code not in the rows; its message is built by MessaggioNonGestito
    Esito ignora;       // what the operator's Ignore means here: next line, or leave the payments
};

const char* const kGenerico = "ERRORE GENERICO!";
const char* const kSconosciuto = "ERRORE SCONOSCIUTO!";
const char* const kChiusura = "Per poter eseguire il comando è necessario prima eseguire una chusura fiscale";

const Regola kRegoleRiga[] = {
    {codice::ErroreGenerico, kGenerico, nullptr, Avviso::Informa, Esito::Fallisci, Salto::ErroreGenerico},
    {codice::Connessione, "ERRORE DI CONNESSIONE!", nullptr, Avviso::Chiedi, Esito::Prosegui},
    {codice::Sintassi, "ERRORE DI SINTASSI!", nullptr, Avviso::Informa, Esito::Prosegui},
    {codice::Protocollo, "ERRORE DI PROTOCOLLO!", nullptr, Avviso::Chiedi, Esito::Prosegui},
    {codice::Sequenza, "ERRORE DI SEQUENZA COMANDI!", nullptr, Avviso::Informa, Esito::Prosegui},
    {codice::Carta, "Verificare carta scontrino", nullptr, Avviso::Chiedi, Esito::Prosegui},
    {codice::Hardware, "ERRORE HARDWARE!", nullptr, Avviso::Informa, Esito::Prosegui},
    {codice::Timeout, "TIMEOUT: verificare connessione", "ERRORE DI TIMEOUT!", Avviso::Chiedi, Esito::Prosegui, Salto::AutoIgnore},
    {codice::ChiusuraNecessaria, kChiusura, nullptr, Avviso::Chiedi, Esito::Prosegui},
    {codice::NonAmmessa, "Funzione non ammessa", nullptr, Avviso::Informa, Esito::Fallisci},
    {codice::Occupato, "REGISTRATORE DI CASSA OCCUPATO", nullptr, Avviso::ChiediOccupato, Esito::Ripeti},
    {codice::NonSupportato, "Funzione non supportata", nullptr, Avviso::Informa, Esito::Prosegui},
    {codice::ValoriNonValidi, "Valori non validi", nullptr, Avviso::Chiedi, Esito::Prosegui},
};

// After a payment a time-out and a closure needed are unknown codes, and a busy register is
// asked about as for a line. An inform box never passes a payment over: it fails the receipt
// at once, with no Retry that would send again a payment the register may hold (the outcomes
// below are what they would be for a line that may be passed over). The operator's Ignore,
// and AUTOIGNORE, leave the loop and the close is sent.
const Regola kRegolePagamento[] = {
    {codice::ErroreGenerico, kGenerico, nullptr, Avviso::Informa, Esito::Fallisci, Salto::ErroreGenerico},
    {codice::Connessione, "ERRORE DI CONNESSIONE!", nullptr, Avviso::Chiedi, Esito::Esci},
    {codice::Sintassi, "ERRORE DI SINTASSI!", nullptr, Avviso::Informa, Esito::Esci},
    {codice::Protocollo, "ERRORE DI PROTOCOLLO!", nullptr, Avviso::Informa, Esito::Esci},
    {codice::Sequenza, "ERRORE DI SEQUENZA COMANDI!", nullptr, Avviso::Informa, Esito::Esci},
    {codice::Carta, "Verificare carta scontrino", nullptr, Avviso::Chiedi, Esito::Esci},
    {codice::Hardware, "ERRORE HARDWARE!", nullptr, Avviso::Informa, Esito::Esci},
    {codice::NonAmmessa, "Funzione non ammessa", nullptr, Avviso::Informa, Esito::Esci},
    {codice::Occupato, "REGISTRATORE DI CASSA OCCUPATO", nullptr, Avviso::ChiediOccupato, Esito::Ripeti},
    {codice::NonSupportato, "Funzione non supportata", nullptr, Avviso::Informa, Esito::Esci},
    {codice::ValoriNonValidi, "Valori non validi", nullptr, Avviso::Informa, Esito::Esci},
};

const Tabella kTabellaRiga{kRegoleRiga, {0, nullptr, kSconosciuto, Avviso::Informa, Esito::Fallisci, Salto::Mai},
                           Esito::Prosegui};
const Tabella kTabellaPagamento{kRegolePagamento,
                                {0, nullptr, kSconosciuto, Avviso::Informa, Esito::Fallisci, Salto::AutoIgnore},
                                Esito::Esci};

// Whether the installer set the switch that covers the code.
bool attivo(const Context& ctx, Salto salto) {
    switch (salto) {
        case Salto::ErroreGenerico: return ctx.cfg.CfgAutoIgnoreErrGeneric;
        case Salto::AutoIgnore: return ctx.cfg.CfgAutoIgnore;
        case Salto::Mai: break;
    }
    return false;
}

Esito valuta(Context& ctx, const Tabella& tabella, std::int32_t codice, bool fiscale, const std::string& righe) {
    const Regola* regola = &tabella.nonGestito;
    for (const Regola& r : tabella.regole)
        if (r.codice == codice) regola = &r;
    const auto messaggio = [&] {
        return regola->messaggio ? cp(regola->messaggio) : MessaggioNonGestito(ctx.MsgRisultato, codice);
    };

    // The installer set the switch on purpose (start-up warns of it): every code it covers
    // passes without a word, on any line, except where the line surely never reached the
    // register: passing that over would answer as done what was never printed.
    if (attivo(ctx, regola->salto) && !ctx.delivery.notSent()) {
        if (regola->salto == Salto::AutoIgnore) ctx.MsgRisultato = messaggio();
        return Esito::Saltata;
    }
    ctx.MsgRisultato = messaggio();

    const std::string testo = cp(regola->testoBox ? regola->testoBox : regola->messaggio);
    Esito esito = regola->esito;
    if (regola->avviso == Avviso::Informa) {
        MostraErrore(ctx, nullptr, testo, false);
        // With nobody at the server (silent mode, or a front end nobody is at) nobody reads
        // the box, and a fiscal line that was not done cannot be passed over: the receipt
        // fails either way.
        if (ctx.senzaOperatore() || fiscale) esito = Esito::Fallisci;
    } else {
        const int risposta = MostraErrore(ctx, nullptr, testo, true);
        // A busy register is never ignored: Ignore would only send the same operation again.
        if (risposta == IDABORT) esito = Esito::Fallisci;
        else if (risposta == IDRETRY || regola->avviso == Avviso::ChiediOccupato) esito = Esito::Ripeti;
        else esito = tabella.ignora;
    }
    // The client reads the code's message alone; the log says which line failed.
    if (esito == Esito::Fallisci) AnnotaRiga(ctx, "Riga non eseguita", righe);
    return esito;
}

}  // namespace

void AnnotaRiga(Context& ctx, const std::string& esito, const std::string& righe) {
    scriviLog(ctx, esito + righe + ": " + ctx.MsgRisultato);
}

int MostraErrore(Context& ctx, const RunError* ErrObj, const std::string& Testo, bool Chiedi) {
    const std::string testo = ErrObj ? "ERRORE " + ErrObj->description() + Testo : Testo;
    scriviLog(ctx, testo);

    // Nobody is at the till: the error is only logged, and the caller keeps the failed
    // receipt once its result is written. Nothing that needs an answer goes on.
    if (ctx.cfg.CfgSilent) {
        if (!Chiedi) return IDIGNORE;
        scriviLog(ctx, cp("Modalità silenziosa: operazione interrotta"));
        return IDABORT;
    }

    MessageBoxRequest box;
    box.text = testo;
    box.systemModal = true;
    if (!Chiedi) {
        box.id = "error.inform";
        box.buttons = Buttons::Ok;
        ctx.ui.messageBox(box);
        return IDIGNORE;
    }

    box.id = "error.ask";
    box.icon = Icon::Question;
    box.buttons = (ctx.reg == nullptr || ctx.reg->CanRetry()) ? Buttons::AbortRetryIgnore : Buttons::Ok;
    int risposta = ctx.ui.messageBox(box);
    if (risposta != IDRETRY && risposta != IDIGNORE) risposta = IDABORT;  // OK, or a box closed otherwise
    // A box nobody answered (a front end nobody is at, or whose input ended while it was
    // open) goes as in silent mode: nothing that needs an answer goes on.
    if (!ctx.ui.operatorPresent()) risposta = IDABORT;
    switch (risposta) {
        case IDRETRY: scriviLog(ctx, "L'utente riprova"); break;
        case IDIGNORE: scriviLog(ctx, "L'utente ignora l'errore e prosegue con l'operazione"); break;
        default: scriviLog(ctx, "L'utente abortisce l'operazione"); break;
    }
    return risposta;
}

Esito ValutaRiga(Context& ctx, std::int32_t codice, bool fiscale, const std::string& righe) {
    if (codice == codice::Fatto) {
        ctx.MsgRisultato.clear();
        return Esito::Prosegui;
    }
    return valuta(ctx, kTabellaRiga, codice, fiscale, righe);
}

Esito ValutaPagamento(Context& ctx, std::int32_t codice, const std::string& righe) {
    if (codice == codice::Fatto) return Esito::Prosegui;
    return valuta(ctx, kTabellaPagamento, codice, true, righe);
}

std::optional<std::string> RifiutoPagamento(std::int32_t codice) {
    if (codice != codice::NonAmmessa && codice != codice::NonSupportato && codice != codice::ValoriNonValidi)
        return std::nullopt;
    for (const Regola& r : kRegolePagamento)
        if (r.codice == codice) return cp(r.messaggio);
    return std::nullopt;
}

std::string MessaggioVerificaFallita(std::int32_t codice) {
    for (const Regola& r : kRegoleRiga)
        if (r.codice == codice) return cp(r.messaggio);
    return cp("ERRORE DI CONNESSIONE!");
}

std::string MessaggioNonGestito(const std::string& precedente, std::int32_t codice) {
    return precedente + "; ricevuto messaggio non gestito " + signedText(codice) + ": CONTATTARE ASSISTENZA";
}

}  // namespace q2
