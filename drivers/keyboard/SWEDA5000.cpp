#include "drivers/keyboard/SWEDA5000.h"

#include <algorithm>
#include <cmath>

#include "core/context.h"
#include "core/layout.h"
#include "core/services.h"

namespace q2 {

using keyboard::formattaImporto;
using keyboard::kSubtotaleRichiesto;
using keyboard::messaggio;

namespace {

// Far beyond any percentage, and within the whole numbers the digits are written from.
constexpr float kPercentualeMassima = 1e15f;

// "#0.0####" with the decimal comma: 10 -> "10,0", 2.5 -> "2,5".
std::string percentuale(float valore) {
    std::string t = layout::singleText(std::fabs(valore));
    if (t.find(',') == std::string::npos) t += ",0";
    return t;
}

}  // namespace

SWEDA5000::SWEDA5000(Context& ctx) : SwedaDriver(ctx, keyboard::kProfiloSWEDA5000) {}

std::int32_t SWEDA5000::InviaConferma() { return codice::Fatto; }

std::int32_t SWEDA5000::InviaRapportoTotali() { return link_.InviaNumero(std::string_view("0"), "T1"); }

std::int32_t SWEDA5000::InviaTotale(Currency& Importo, const std::string& RegType, std::int16_t& TotNum) {
    // The amount is typed as the digits of its cents: a minus sign has no place there.
    if (Importo < Currency{}) return codice::ValoriNonValidi;
    if (!codiceFiscale_.empty()) {
        if (fcMode_ == 1 && !subtotale_) {
            const std::int32_t r = InviaSubtotale(Currency{}, 0.0f);
            if (r != codice::Fatto) return r;
        }
        const std::int32_t r = inviaCodice(codiceFiscale_);
        if (r != codice::Fatto) return r;
    }
    const std::string cifre = Importo == Currency{} ? std::string() : formattaImporto(Importo);
    const std::string pagamento = messaggio('X', cifre + keyboard::tastoPagamento(RegType, TotNum));
    const std::int32_t r = link_.InviaEAttendi(pagamento);
    if (r != kSubtotaleRichiesto) return r;
    InviaSubtotale(Currency{}, 0.0f);
    return link_.InviaEAttendi(pagamento);
}

std::int32_t SWEDA5000::InviaTesto(const std::string& Testo) {
    if (Testo.empty() || ctx_.MaxTextLen <= 0) return codice::Fatto;
    const std::string testo = *keyboard::typedText(Testo, keyboard::ControlBytes::Drop);
    return link_.InviaEAttendi(messaggio('X', "SE" + layout::left(testo, static_cast<std::size_t>(ctx_.MaxTextLen))));
}

std::int32_t SWEDA5000::InviaSubtotale(Currency ScontoValore, float Sconto) {
    // A percentage is typed as its whole digits: one beyond any count of them is not typed.
    if (!(std::fabs(Sconto) < kPercentualeMassima)) return codice::ValoriNonValidi;
    std::int32_t r = link_.InviaEAttendi(messaggio('X', "ST"));
    if (r != codice::Fatto) return r;
    subtotale_ = true;
    // A discount or surcharge the register did not take fails the subtotal: the receipt
    // must not go on as if it had been given.
    if (Sconto == 0) {
        if (ScontoValore == Currency{}) return codice::Fatto;
        if (ScontoValore > Currency{} && (r = link_.InviaMeno()) != codice::Fatto) return r;
        return link_.InviaNumero(formattaImporto(ScontoValore < Currency{} ? -ScontoValore : ScontoValore), "GE");
    }
    // The register takes whole percentages: the whole number not above Sconto.
    const std::string testo = std::to_string(static_cast<long long>(std::fabs(std::floor(Sconto))));
    if (Sconto > 0 && (r = link_.InviaMeno()) != codice::Fatto) return r;
    if ((r = link_.InviaNumero(testo, "% ")) != codice::Fatto) return r;
    return link_.InviaEAttendi(messaggio('X', "ST"));
}

std::int32_t SWEDA5000::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                  Currency ScontoValore, float Sconto) {
    // Checked before the first key goes: a line the register took in part would stay.
    if (!keyboard::tastoReparto(Reparto) || Prezzo < Currency{} || !std::isfinite(Qta) || !std::isfinite(Sconto))
        return codice::ValoriNonValidi;
    const Currency quantita = ArrotondaDecimali(Currency::fromDouble(std::fabs(static_cast<double>(Qta))), 3);
    // A quantity that three decimals turn into 0 is no quantity.
    if (quantita == Currency{}) return codice::ValoriNonValidi;
    std::string descrizione;
    if (!Descrizione.empty() && ctx_.MaxTextLen > 0)
        descrizione = " " + layout::left(*keyboard::typedText(Descrizione, keyboard::ControlBytes::Drop),
                                         static_cast<std::size_t>(ctx_.MaxTextLen));

    std::int32_t r = codice::Fatto;
    if (Qta < 0 && (r = link_.InviaMeno()) != codice::Fatto) return r;
    if (Qta != 1) {
        std::string testo = layout::storeAmountText(quantita);
        std::replace(testo.begin(), testo.end(), ',', '.');
        if ((r = link_.InviaNumero(testo, "* ")) != codice::Fatto) return r;
    }
    r = link_.InviaEAttendi(messaggio('X', *keyboard::tastiVendita(Prezzo, Reparto, descrizione)));
    if (r != codice::Fatto) return r;

    Currency importo = ScontoValore;
    if (Sconto != 0)
        importo = ArrotondaDecimali(Currency::fromDouble(Prezzo.toDouble() * Qta * Sconto / 100.0), 2);
    if (importo != Currency{}) {
        if (importo > Currency{} && (r = link_.InviaMeno()) != codice::Fatto) return r;
        r = link_.InviaNumero(formattaImporto(importo < Currency{} ? -importo : importo), "GE");
        if (r != codice::Fatto) return r;
    }
    if (Sconto > 0) r = InviaTesto("(sconto " + percentuale(Sconto) + "%)");
    if (Sconto < 0) r = InviaTesto("(magg. " + percentuale(Sconto) + "%)");
    subtotale_ = false;
    return r;
}

std::int32_t SWEDA5000::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    if (!keyboard::typedText(CodiceFiscale, keyboard::ControlBytes::Refuse)) return codice::ValoriNonValidi;
    codiceFiscale_ = CodiceFiscale;
    return codice::Fatto;
}

}  // namespace q2
