#include "drivers/framed/MACCHI_S750.h"

#include <cmath>

#include "core/context.h"
#include "core/fields.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/services.h"
#include "drivers/framed/framed_fields.h"
#include "drivers/framed/macchi_protocol.h"
#include "facade/model_table.h"

namespace q2 {

namespace macchi = framed::macchi;

namespace {

std::string semplice(double v) { return layout::doubleText(v); }

// Nothing when the product is no amount (not finite, or beyond the currency's range).
std::optional<Currency> perQuantita(Currency prezzo, double fattore) {
    return framed::comeImporto(prezzo.toDouble() * fattore);
}

// "S" and the amount of a discount; nothing when the amount does not fit its field.
std::optional<std::string> comandoSconto(std::optional<Currency> importo) {
    if (!importo) return std::nullopt;
    const std::optional<std::string> valore = macchi::centesimi(*importo);
    if (!valore) return std::nullopt;
    return "S" + *valore;
}

}  // namespace

MACCHI_S750::MACCHI_S750(Context& ctx) : BASE(ctx), link_(ctx) {
    auto leggi = [&](const char* chiave, const char* predefinito) {
        return LeggiIni(chiave, predefinito, ctx_.iniPath(), "23");
    };
    std::int16_t eot = 0, sblocco = 0, tipo = 0;
    // A value that is not a 16-bit number ends the reading: the rest keep 0 and get the limits.
    try {
        eot = toInt16(leadingNumber(leggi("EOT_DELAY", "10")));
        sblocco = toInt16(leadingNumber(leggi("SBLOCCO_DELAY", "60")));
        tipo = toInt16(leadingNumber(leggi("TIPO_CHIUSURA", "0")));
        printDettaglio_ = leggi("PRINT_DETTAGLIO", "0") == "1";
    } catch (const RunError&) {
    }
    link_.eotDelay = eot <= 0 ? 1 : eot;
    link_.sbloccoDelay = sblocco <= 30 ? 30 : sblocco;
    tipoChiusura_ = tipo < 0 || tipo > 2 ? 0 : tipo;
    AvvisoRTNonSupportato(ctx_);
}

const DriverCaps& MACCHI_S750::caps() const { return capsOf(23); }

void MACCHI_S750::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

std::int32_t MACCHI_S750::InviaSblocco() {
    if (!sbloccoRichiesto_) return codice::Fatto;
    const std::int32_t r = link_.InviaComando("F");
    sbloccoRichiesto_ = r != codice::Fatto;
    return r;
}

std::int32_t MACCHI_S750::LeggiMatricola() {
    if (std::int32_t r = InviaSblocco()) return r;
    if (std::int32_t r = link_.InviaComando("G", true)) return r;
    const std::string& testo = link_.testoRisposta();
    Matricola = testo.size() > 6 ? testo.substr(6, 6) : std::string();
    return codice::Fatto;
}

std::int32_t MACCHI_S750::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency,
                                           const std::string&) {
    return codice::NonSupportato;
}
std::int32_t MACCHI_S750::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}
std::int32_t MACCHI_S750::InviaVarCourtesy(const std::string&) { return codice::NonSupportato; }
std::int32_t MACCHI_S750::InviaCourtesy(const std::vector<std::string>&) { return codice::NonSupportato; }
std::int32_t MACCHI_S750::InviaIntestazione(const std::vector<std::string>&) { return codice::NonSupportato; }
std::int32_t MACCHI_S750::InviaGiornaleIVA() { return codice::NonSupportato; }
std::int32_t MACCHI_S750::InviaRapportoTotali() { return codice::NonSupportato; }

OrdineTotali MACCHI_S750::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::int32_t MACCHI_S750::InviaChiusuraFiscale() {
    if (std::int32_t r = InviaSblocco()) return r;
    // Without an answer the closure cannot be taken as done.
    return link_.InviaComando("C" + std::to_string(tipoChiusura_) + "00000");
}

std::int32_t MACCHI_S750::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (TotNum < 0 || TotNum > 2) return codice::ValoriNonValidi;
    const std::string tipo = TotType == "N" || TotNum == 2 ? "T01" : "T00";
    const std::optional<std::string> importo = macchi::centesimi(Importo);
    if (!importo) return codice::ValoriNonValidi;
    return link_.InviaComando(tipo + *importo);
}

std::int32_t MACCHI_S750::InviaSubtotale(Currency ScontoValore, float Sconto) {
    if (!(Sconto >= -99 && Sconto <= 99)) return codice::ValoriNonValidi;
    // The discount's amount is checked before the subtotal goes out: nothing of the line is sent.
    const std::optional<std::string> sconto = comandoSconto(ScontoValore);
    if (ScontoValore > Currency{} && !sconto) return codice::ValoriNonValidi;
    std::int32_t r = codice::Fatto;
    if (Sconto == 0) {
        r = link_.InviaComando("s01");
        if (r) return r;
    }
    if (ScontoValore > Currency{}) return link_.InviaComando(*sconto);
    if (ScontoValore < Currency{}) return codice::ValoriNonValidi;
    if (Sconto > 0) return link_.InviaComando("I01" + macchi::dueCifre(Sconto));
    if (Sconto < 0) return link_.InviaComando("I11" + macchi::dueCifre(Sconto));
    return r;
}

std::int32_t MACCHI_S750::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                    Currency ScontoValore, float Sconto) {
    if (!(Sconto >= -99 && Sconto <= 99)) return codice::ValoriNonValidi;
    // A surcharge by amount has no command on this register: refused before the line goes out.
    if (Qta >= 0 && ScontoValore < Currency{}) return codice::ValoriNonValidi;
    const std::string prezzo = semplice(Prezzo.toDouble());
    const std::string quantita = semplice(Qta);
    const std::optional<Currency> importo = perQuantita(Qta < 0 ? -Prezzo : Prezzo, static_cast<double>(Qta));
    if (!importo) return codice::ValoriNonValidi;
    if (Qta < 0) {
        // Built before the detail line: a value that does not fit sends nothing of the line.
        const std::optional<std::string> reso = macchi::comandoReso(Reparto, *importo);
        if (!reso) return codice::ValoriNonValidi;
        if (printDettaglio_) {
            if (std::int32_t r = InviaTesto("Reso " + macchi::campoStampato(Descrizione, 10) + quantita + " x " + prezzo))
                return r;
        }
        return link_.InviaComando(*reso);
    }
    // Built before the detail line: a value that does not fit sends nothing of the line, and
    // neither does a discount whose amount does not fit.
    const std::optional<std::string> vendita = macchi::comandoVendita(Reparto, Descrizione, *importo);
    if (!vendita) return codice::ValoriNonValidi;
    const bool scontoDecimale = Sconto > 0 && Sconto != std::trunc(Sconto);
    std::optional<std::string> sconto;
    if (ScontoValore > Currency{}) sconto = comandoSconto(ScontoValore);
    else if (scontoDecimale) sconto = comandoSconto(perQuantita(Prezzo, static_cast<double>(Qta) * Sconto / 100.0));
    if ((ScontoValore > Currency{} || scontoDecimale) && !sconto) return codice::ValoriNonValidi;
    if (printDettaglio_ && Qta != 1.0f) {
        if (std::int32_t r = InviaTesto(quantita + " x " + prezzo)) return r;
    }
    if (std::int32_t r = link_.InviaComando(*vendita)) return r;
    if (ScontoValore > Currency{}) return link_.InviaComando(*sconto);
    if (scontoDecimale) {
        if (std::int32_t r = InviaTesto("Sconto " + semplice(Sconto) + "%")) return r;
        return link_.InviaComando(*sconto);
    }
    if (Sconto > 0) return link_.InviaComando("I00" + macchi::dueCifre(Sconto));
    if (Sconto < 0) return link_.InviaComando("I10" + macchi::dueCifre(Sconto));
    return codice::Fatto;
}

std::int32_t MACCHI_S750::InviaAperturaScontrino(std::int32_t&) {
    nonFiscaleAperto_ = false;
    return InviaSblocco();
}

std::int32_t MACCHI_S750::InviaAperturaScontrinoNF(std::int32_t) {
    if (std::int32_t r = InviaSblocco()) return r;
    const std::int32_t r = link_.InviaComando("p01" + std::string(24, ' ') + "0");
    if (r == codice::Fatto) nonFiscaleAperto_ = true;
    return r;
}

std::int32_t MACCHI_S750::InviaChiusuraScontrinoNF(std::int32_t) {
    const std::int32_t r = link_.InviaComando("p03" + std::string(24, ' ') + "0");
    if (r == codice::Fatto) nonFiscaleAperto_ = false;
    return r;
}

std::int32_t MACCHI_S750::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    const std::optional<std::string> comando = macchi::comandoCodiceFiscale(CodiceFiscale);
    if (!comando) return codice::ValoriNonValidi;
    if (std::int32_t r = InviaSblocco()) return r;
    const std::int32_t r = link_.InviaComando(*comando);
    return r == codice::Hardware ? codice::ErroreGenerico : r;
}

std::int32_t MACCHI_S750::InviaTesto(const std::string& Testo) {
    const std::optional<std::string> comando = macchi::comandoTesto(nonFiscaleAperto_, Testo);
    if (!comando) return codice::ValoriNonValidi;
    if (std::int32_t r = InviaSblocco()) return r;
    return link_.InviaComando(*comando);
}

std::int32_t MACCHI_S750::VerificaRegistratoreConnesso() { return LeggiMatricola(); }

std::string MACCHI_S750::GetSerialNo() { return LeggiMatricola() == codice::Fatto ? Matricola : std::string(); }

std::string MACCHI_S750::Query(const std::string& Comando) { return queryWithSerialNumber(Comando); }

}  // namespace q2
