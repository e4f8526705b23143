/*
 * Judges a register's reply by the flags in risposta and polls the register until it is ready. A
 * busy reply first costs a pause, then paper is looked at, then an error, and the outcome says
 * whether the command is done or needs another try. The ready test reads the same flags after its
 * poll "a/", so it relies on SendComando having refreshed them.
 */
#include "drivers/micrelec/link.h"

#include <utility>

#include "core/context.h"
#include "core/ini.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/operator_ui.h"

namespace q2::micrelec {

Link::Link(Context& ctx, std::function<bool()> senzaOperatore, ImpostazioniLink imp)
    : impostazioni(imp), ctx_(ctx), senzaOperatore_(std::move(senzaOperatore)) {}

std::int64_t Link::now() const { return ctx_.clock.monotonicMs(); }

bool Link::AttendiPronto() {
    if (impostazioni.DisableBusyTest) return false;
    const std::int64_t inizio = now();
    bool occupato = false;
    // The limit is read again on each round because secondiPronto may change under way. With a
    // limit of 5 and a start at 1000 ms, the loop ends at the first check after 6000 ms, and the
    // flags of the last poll decide the answer.
    for (;;) {
        // Time is up once more than the limit has passed.
        if (now() > inizio + static_cast<std::int64_t>(secondiPronto()) * 1000) break;
        SendComando("a/", 9);
        occupato = risposta.fCarta || risposta.fErrore || risposta.fOccupato;
        if (!occupato) break;
    }
    return occupato;
}

Link::Esito Link::giudica(std::int32_t& result) {
    if (risposta.fOccupato) {
        Attendi(ctx_, 100);
        risposta.fOccupato = false;
    }
    if (risposta.fCarta) {
        if (!senzaOperatore_()) {
            MessageBoxRequest box;
            box.id = "micrelec.verificare-carta";
            box.text = "Verificare carta";
            box.caption.clear();
            ctx_.ui.messageBox(box);
            result = 0;
            return Esito::Fine;
        }
        result = codice::Carta;
        // A reply that reports paper and no error was taken: sending it again would print
        // the line twice.
        if (!risposta.fErrore) return Esito::Fine;
        return Esito::ProssimoTentativo;
    }
    // This branch leaves `result` untouched, so the caller's value stands if no further try
    // follows.
    if (risposta.fErrore) {
        trace("In ERROR");
        Attendi(ctx_, impostazioni.DelayOnBusy);
        return Esito::ProssimoTentativo;
    }
    result = 0;
    return Esito::Fine;
}

void Link::traceStato() {
    trace("Error: " + std::to_string(risposta.codiceErrore));
    trace("DeviceStatus: " + std::to_string(risposta.StatoDispositivo));
    trace("FiscalStatus: " + std::to_string(risposta.StatoFiscale));
    trace(std::string("Busy?: ") + (risposta.fOccupato ? "1" : "0"));
    trace(std::string("Fiscal?: ") + (risposta.fDocFiscale ? "1" : "0"));
}

void Link::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void Link::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

}  // namespace q2::micrelec
