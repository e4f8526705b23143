#include "drivers/keyboard/SFERA.h"

#include <cmath>
#include <exception>

#include "core/context.h"
#include "core/layout.h"
#include "core/services.h"
#include "facade/model_table.h"

namespace q2 {

using namespace keyboard::sfera;

namespace {

constexpr char kSeparatoreQuantita = '\x0D';
constexpr char kSubtotale = '\x1D';
constexpr char kReso = '\x1F';
constexpr char kScontoPercentuale = '\x21';
constexpr char kMaggiorazionePercentuale = '\x22';
constexpr char kScontoImporto = '\x23';
constexpr char kCassetto = '\x25';

constexpr std::string_view kChiusuraFiscale = "\x03\x0E\x1D\x1A\x1A\x01\x0E";
constexpr std::string_view kGiornaleIVA = "\x02\x0E\x1D\x1D\x1D\x1D\x1D\x1A\x01\x0E";
constexpr std::string_view kRapportoTotali = "\x02\x0E\x1D\x1D\x1A\x01\x0E";
// A zero sale on department 1: the register takes a return only once a receipt is open.
constexpr std::string_view kAperturaPerReso{"\x00\x4B", 2};

// The keys of an amount's plain text form (never in exponent notation).
std::string tastiImporto(Currency importo) { return CodificaNumero(layout::storeAmountText(importo)); }

}  // namespace

SFERA::SFERA(Context& ctx) : BASE(ctx), link_(ctx) {
    try {
        AvvisoRTNonSupportato(ctx_);
    } catch (const std::exception&) {
    }
}

const DriverCaps& SFERA::caps() const { return capsOf(8); }

void SFERA::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

std::int32_t SFERA::tasti(const std::string& dati, std::int16_t attesa) {
    return link_.InviaComando(kTasti, dati, attesa);
}

std::int32_t SFERA::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t SFERA::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}

OrdineTotali SFERA::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::int32_t SFERA::InviaChiusuraFiscale() { return tasti(std::string(kChiusuraFiscale), 1); }

std::int32_t SFERA::InviaGiornaleIVA() { return tasti(std::string(kGiornaleIVA)); }

std::int32_t SFERA::InviaRapportoTotali() { return tasti(std::string(kRapportoTotali), 2); }

std::int32_t SFERA::InviaAperturaCassetto() { return tasti(std::string(1, kCassetto)); }

std::int32_t SFERA::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    std::string dati;
    if (Importo > Currency{}) dati = tastiImporto(Importo);
    dati += tastoPagamento(TotType, TotNum);
    return tasti(dati);
}

SFERA::Rettifica SFERA::rettifica(Currency ScontoValore, float Sconto, const std::string& percentuale,
                                  std::int32_t esitoMaggiorazione) {
    if (Sconto > -100 && Sconto < 100 && Sconto != 0) {
        const std::optional<std::string> t = tastiNumero(percentuale);
        if (!t) return {{}, codice::ValoriNonValidi};
        return {*t + (Sconto > 0 ? kScontoPercentuale : kMaggiorazionePercentuale), codice::Fatto};
    }
    if (ScontoValore > Currency{}) return {tastiImporto(ScontoValore) + kScontoImporto, codice::Fatto};
    if (ScontoValore < Currency{}) return {{}, esitoMaggiorazione};
    // A percentage of 100 or more cannot be typed, and no amount stands in for it.
    if (Sconto != 0) return {{}, codice::ValoriNonValidi};
    return {};
}

std::int32_t SFERA::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                              Currency ScontoValore, float Sconto) {
    link_.scrivi("Comando: InviaRiga Q=" + layout::singleText(Qta) + "; Prezzo=" + layout::storeAmountText(Prezzo) +
                 "; Rep=" + std::to_string(Reparto) + "; Descr=" + Descrizione +
                 "; Sc.val.=" + layout::storeAmountText(ScontoValore) + "; Sc.=" + layout::singleText(Sconto));

    // Everything is checked before the first key goes: a surcharge by amount has no key on a
    // sale line, and a line the register took would stay on the receipt (and go again on a retry).
    const Rettifica r = rettifica(
        ScontoValore, Sconto,
        layout::storeAmountText(ArrotondaDecimali(Currency::fromDouble(std::fabs(Sconto)), 2)),
        codice::ValoriNonValidi);
    if (r.esito != codice::Fatto) return r.esito;
    const bool descrizione = !Descrizione.empty() && ctx_.MaxTextLen > 0;
    if (descrizione && !componiFrame(kStampa, datiTesto(Descrizione, ctx_.MaxTextLen))) return codice::ValoriNonValidi;
    std::string riga;
    if (Qta < 0) riga += kReso;
    riga += tastiImporto(ArrotondaDecimali(Currency::fromDouble(std::fabs(Qta)), 4));
    riga += kSeparatoreQuantita;
    riga += tastiImporto(ArrotondaDecimali(Prezzo, 2));
    riga += tastoReparto(Reparto);

    if (Qta < 0 && fPrimaRiga_) {
        const std::int32_t esito = tasti(std::string(kAperturaPerReso));
        if (esito != codice::Fatto) return esito;
    }
    std::int32_t esito = tasti(riga);
    if (esito != codice::Fatto) return esito;
    fPrimaRiga_ = false;

    if (!r.tasti.empty()) esito = tasti(r.tasti);
    if (esito == codice::Fatto && descrizione) return InviaTesto(Descrizione);
    return esito;
}

std::int32_t SFERA::InviaSubtotale(Currency ScontoValore, float Sconto) {
    const Rettifica r = rettifica(ScontoValore, Sconto, layout::singleText(std::fabs(Sconto)), codice::Protocollo);
    if (r.esito == codice::ValoriNonValidi) return r.esito;
    const std::int32_t esito = tasti(std::string(1, kSubtotale));
    if (esito != codice::Fatto) return esito;
    if (r.esito != codice::Fatto || r.tasti.empty()) return r.esito;
    return tasti(r.tasti);
}

std::int32_t SFERA::InviaAperturaScontrino(std::int32_t&) {
    fPrimaRiga_ = true;
    return codice::Fatto;
}

std::int32_t SFERA::InviaAperturaScontrinoNF(std::int32_t) { return codice::NonSupportato; }

std::int32_t SFERA::InviaChiusuraScontrinoNF(std::int32_t) { return codice::NonSupportato; }

std::int32_t SFERA::InviaTesto(const std::string& Testo) {
    link_.scrivi("Comando: Invia Testo (" + Testo + ")");
    if (Testo.empty() || ctx_.MaxTextLen <= 0) return codice::Fatto;
    return link_.InviaComando(kStampa, datiTesto(Testo, ctx_.MaxTextLen), 0);
}

std::int32_t SFERA::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    for (const std::string& riga : datiCodiceFiscale(CodiceFiscale)) {
        const std::int32_t esito = link_.InviaComando(kStampa, riga, 0);
        if (esito != codice::Fatto) return esito;
    }
    return codice::Fatto;
}

std::string SFERA::GetSerialNo() {
    if (link_.InviaComando(kMatricola, "", 0) != codice::Fatto) return "";
    return link_.matricola();
}

std::string SFERA::Query(const std::string& Comando) {
    if (Comando == "MAT") {
        const std::string matricola = GetSerialNo();
        if (!matricola.empty()) return matricola;
    }
    return BASE::Query(Comando);
}

}  // namespace q2
