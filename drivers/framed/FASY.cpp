#include "drivers/framed/FASY.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/services.h"
#include "drivers/framed/fasy_protocol.h"
#include "facade/model_table.h"
#include "platform/cp1252.h"

namespace q2 {

namespace fasy = framed::fasy;

namespace {

// The platform's default conversion of a number to text, as the log lines show values.
std::string testo(double v) { return layout::doubleText(v); }

}  // namespace

FASY::FASY(Context& ctx) : BASE(ctx), link_(ctx) {
    auto leggi = [&](const char* chiave, const char* predefinito) {
        return LeggiIni(chiave, predefinito, ctx_.iniPath(), "FASY");
    };
    lastDisplay_ = upper(trim(leggi("LASTDISPLAY", "N"))) == "Y";
    if (upper(trim(leggi("DEBUG", "N"))) == "Y") link_.apriLog();
    link_.RitardoComando = toInt16(roundHalfEven(leadingNumber(leggi("DEBUG", "1"))));
    AvvisoRTNonSupportato(ctx_);
}

const DriverCaps& FASY::caps() const { return capsOf(12); }

void FASY::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

std::int32_t FASY::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t FASY::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}

OrdineTotali FASY::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::int32_t FASY::InviaChiusuraFiscale() {
    link_.log("Chiusura fiscale");
    link_.fTentativoUnico = true;
    const std::int32_t r = link_.InviaComando("*2;+3;#S102;+1;*3");
    Attendi(ctx_, kAttesaChiusuraCentesimi);
    link_.fTentativoUnico = false;
    return r;
}

std::int32_t FASY::InviaGiornaleIVA() {
    link_.log("Giornale IVA");
    return link_.InviaComando("*2;+2;#S53:48:101;+1;*3;");
}

std::int32_t FASY::InviaRapportoTotali() {
    link_.log("rapporto totali");
    return link_.InviaComando("*2;+2;#S50:48:101;+1;*3;");
}

std::int32_t FASY::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    link_.log("Totale '" + TotType + "' / '" + std::to_string(TotNum) + "' => " + testo(Importo.toDouble()));
    return link_.InviaComando(fasy::comandoTotale(Importo, TotType, TotNum));
}

std::int32_t FASY::InviaSubtotale(Currency ScontoValore, float Sconto) {
    link_.log("Subtotale (sc.val " + testo(ScontoValore.toDouble()) + " / sc. % " + testo(Sconto) + ")");
    if (!fasy::percentualeValida(Sconto)) return codice::ValoriNonValidi;
    const std::optional<std::string> comando = fasy::comandoSubtotale(ScontoValore, Sconto);
    if (!comando) return codice::Protocollo;
    return link_.InviaComando(*comando);
}

std::int32_t FASY::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                             Currency ScontoValore, float Sconto) {
    link_.log("Riga: qta" + testo(Qta) + ",Prezzo" + testo(Prezzo.toDouble()) + ",Reparto" + std::to_string(Reparto) +
              ",Descr.'" + Descrizione + "', Sc. v." + testo(ScontoValore.toDouble()) + "/sc. % " + testo(Sconto));
    const std::optional<std::string> comando =
        fasy::comandoRiga(Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto, ctx_.MaxTextLen);
    if (!comando) return codice::ValoriNonValidi;
    return link_.InviaComando(*comando);
}

std::int32_t FASY::InviaAperturaScontrino(std::int32_t&) {
    link_.log("Apertura scontrino");
    return link_.InviaComando("%S!");
}

std::int32_t FASY::InviaChiusuraScontrino(std::int32_t) {
    link_.log("Chiusura scontrino");
    Attendi(ctx_, kAttesaScontrinoCentesimi);
    if (!lastDisplay_) return codice::Fatto;
    link_.log("  richiede ultimo subtotale");
    std::int32_t r = link_.InviaComando("%S%");
    if (r == codice::Fatto) {
        if (const std::optional<double> valore = fasy::ultimoSubtotale(link_.MessaggioRicevuto))
            r = link_.InviaComando("*2;(" + trim(testo(*valore)) + ";*3;");
    }
    link_.MessaggioRicevuto.clear();
    return r;
}

std::int32_t FASY::InviaAperturaScontrinoNF(std::int32_t) { return link_.InviaComando("%S("); }
std::int32_t FASY::InviaChiusuraScontrinoNF(std::int32_t) { return link_.InviaComando("%S("); }

std::int32_t FASY::InviaAperturaCassetto() {
    link_.log("Apertura cassetto");
    return link_.InviaComando("%S&");
}

std::int32_t FASY::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    link_.log("C.Fisc./P.IVA " + CodiceFiscale);
    const std::optional<std::string> comando = fasy::comandoCodiceFiscale(CodiceFiscale);
    if (!comando) return codice::ValoriNonValidi;
    return link_.InviaComando(*comando);
}

std::int32_t FASY::InviaTesto(const std::string& Testo) {
    link_.log("Invio testo '" + Testo + "'");
    const std::string testo = fasy::testoStampato(Testo);
    if (testo.empty() || ctx_.MaxTextLen <= 0) return codice::Fatto;
    const std::optional<std::string> comando =
        fasy::comandoTesto(layout::left(testo, static_cast<std::size_t>(ctx_.MaxTextLen)));
    if (!comando) return codice::ValoriNonValidi;
    return link_.InviaComando(*comando);
}

std::int32_t FASY::VerificaRegistratoreConnesso() {
    link_.log("Verifica connessione");
    if (fNoTest || lastDisplay_) return codice::Fatto;
    if (std::int32_t r = link_.InviaComando("*2;+1;")) return r;
    return link_.InviaComando("%S#");
}

std::int32_t FASY::ClearDisplay() {
    link_.log("Clear Display");
    if (std::int32_t r = link_.InviaComando("*2;+1;")) return r;
    return link_.InviaComando("%S#");
}

}  // namespace q2
