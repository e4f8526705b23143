#include "drivers/framed/COMPASS.h"

#include "core/context.h"
#include "core/services.h"
#include "facade/model_table.h"
#include "platform/clock.h"

namespace q2 {

namespace compass = framed::compass;
using Risposta = framed::CompassLink::Risposta;

COMPASS::COMPASS(Context& ctx) : BASE(ctx), link_(ctx), creazioneMs_(ctx.clock.monotonicMs()) {
    AvvisoRTNonSupportato(ctx_);
}

const DriverCaps& COMPASS::caps() const { return capsOf(13); }

void COMPASS::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

std::int32_t COMPASS::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t COMPASS::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}

OrdineTotali COMPASS::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::int32_t COMPASS::rapporto(const std::string& comando) {
    std::int32_t r = link_.InviaComando(std::string("*i0000") + compass::LF);
    if (r == codice::Fatto) r = link_.InviaComando(comando);
    (void)link_.InviaComando("*q");
    return r;
}

std::int32_t COMPASS::InviaChiusuraFiscale() { return rapporto(std::string("#z0") + compass::SEP); }
std::int32_t COMPASS::InviaGiornaleIVA() { return rapporto(std::string("#z2") + compass::SEP); }
std::int32_t COMPASS::InviaRapportoTotali() {
    return rapporto(std::string("#a1") + compass::SEP + "1" + compass::SEP);
}

std::int32_t COMPASS::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    // A tender the close cannot carry must not vanish from the receipt's payments. The receipt
    // cannot be paid as written and its close will not come: it is cancelled, as after a
    // failed close.
    Currency* tipo = compass::perTipo(pagamenti_, TotType);
    Currency* numero = compass::perNumero(pagamenti_, TotNum);
    if (!tipo && !numero) {
        (void)annulla();
        (void)link_.InviaComando("*q");
        return codice::NonSupportato;
    }
    if (tipo) *tipo = *tipo + Importo;
    if (numero) *numero = *numero + Importo;
    return codice::Fatto;
}

std::int32_t COMPASS::InviaSubtotale(Currency ScontoValore, float Sconto) {
    const std::int32_t r = link_.InviaComando("*u", Risposta::Completa);
    if (ScontoValore != Currency{} || Sconto != 0) return codice::Protocollo;
    return r;
}

std::int32_t COMPASS::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                Currency ScontoValore, float Sconto) {
    // The line is built first: a refused description sends nothing, not even the header.
    const std::optional<std::string> riga =
        compass::comandoRiga(Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto);
    if (!riga) return codice::ValoriNonValidi;
    if (!intestazioneInviata_) {
        const std::optional<std::string> intestazione = compass::comandoIntestazione(codiceFiscale_);
        if (!intestazione) return codice::ValoriNonValidi;
        // A header gone wrong is not followed by a cancel: the receipt stays open on the
        // register until the next opening cancels it.
        if (std::int32_t r = link_.InviaComando(*intestazione)) return r;
        intestazioneInviata_ = true;
    }
    const std::int32_t r = link_.InviaComando(*riga);
    if (r != codice::Fatto) (void)annulla();
    return r;
}

std::int32_t COMPASS::InviaAperturaScontrino(std::int32_t&) {
    intestazioneInviata_ = false;
    codiceFiscale_.clear();
    pagamenti_ = {};
    // No receipt goes on top of one the register may still hold open.
    if (aperto_) {
        if (const std::int32_t r = annulla()) return r;
    }
    // From the moment the opening leaves, the register may hold the receipt open, whatever
    // becomes of its answer; only its refusal says nothing opened.
    aperto_ = true;
    const std::int32_t r = link_.InviaComando(std::string("*i1111") + compass::LF);
    if (link_.answer() == Answer::Refused) aperto_ = false;
    return r;
}

std::int32_t COMPASS::annulla() {
    const std::int32_t r = link_.InviaComando("*x");
    // The register answered: whatever it held is cancelled, or nothing was open.
    if (link_.answer() == Answer::Confirmed || link_.answer() == Answer::Refused) {
        aperto_ = false;
        return codice::Fatto;
    }
    return r;
}

std::int32_t COMPASS::InviaChiusuraScontrino(std::int32_t) {
    const std::int32_t r = link_.InviaComando(compass::comandoChiusura(pagamenti_));
    if (r == codice::Fatto) aperto_ = false;
    else (void)annulla();
    (void)link_.InviaComando("*q");
    return r;
}

std::int32_t COMPASS::InviaAperturaScontrinoNF(std::int32_t) { return codice::NonSupportato; }
std::int32_t COMPASS::InviaChiusuraScontrinoNF(std::int32_t) { return codice::NonSupportato; }

std::int32_t COMPASS::InviaAperturaCassetto() {
    (void)link_.InviaComando("*w");
    return codice::Fatto;
}

std::int32_t COMPASS::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // The header has gone out: the register would never print this code.
    if (intestazioneInviata_) return codice::NonSupportato;
    // A separator inside the code would end the header's field early.
    if (!compass::campoValido(CodiceFiscale)) return codice::ValoriNonValidi;
    codiceFiscale_ = CodiceFiscale;
    return codice::Fatto;
}

std::int32_t COMPASS::VerificaRegistratoreConnesso() {
    if (!fNoTest) return link_.InviaComando(std::string(1, compass::ENQ), Risposta::Qualsiasi);
    if (riscaldato_) return codice::Fatto;
    const std::int32_t r = link_.InviaComando(std::string(1, compass::DLE), Risposta::Qualsiasi);
    if (ctx_.clock.monotonicMs() - creazioneMs_ > kRiscaldamentoMs) riscaldato_ = true;
    return r;
}

}  // namespace q2
