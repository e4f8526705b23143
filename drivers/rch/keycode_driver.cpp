/*
 * Turns driver calls into strings of register keys and types them over the link, taking the codes
 * from the profile's key table so that both models share this code. Two pieces of state pass
 * between calls: fSubtotaleDaInviare, raised by a row and settled by the payment, and
 * CodiceFiscaleCliente, held until InviaTotale prints it ahead of the payment keys. Opening a
 * receipt sends nothing here and clears both, so the tax code must be given after the opening.
 * Voids, returns and non-fiscal receipts are refused without touching the line.
 */
#include "drivers/rch/keycode_driver.h"

#include "core/context.h"
#include "core/services.h"
#include "facade/model_table.h"

namespace q2::rch::keycode {

namespace {

// Sixteen characters wide, the same as the two headings InviaTotale prints inside this frame.
const std::string kAsterischi(16, '*');
// A tax code is longer than a VAT number.
constexpr std::size_t kLunghezzaPartitaIVA = 14;

}  // namespace

const KeycodeProfile kProfiloG2000{.modello = 4, .tasti = &kTastiG2000, .link = {}};
const KeycodeProfile kProfiloMizar{
    .modello = 18, .tasti = &kTastiMizar, .link = {.traccia = true, .esitoOccupato = codice::Occupato}};

KeycodeDriver::KeycodeDriver(Context& ctx, const KeycodeProfile& profilo)
    : BASE(ctx), link_(ctx, profilo.link), profilo_(profilo), tasti_(*profilo.tasti) {
    // These registers have no RT mode.
    AvvisoRTNonSupportato(ctx);
}

// Detaches the link from the serial control, which setCommObj handed it as a plain pointer.
KeycodeDriver::~KeycodeDriver() { link_.setPort(nullptr); }

const DriverCaps& KeycodeDriver::caps() const { return capsOf(profilo_.modello); }

void KeycodeDriver::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    // The link keeps a port of its own, so a change that reached only BASE would leave it on the
    // old one.
    link_.setPort(vData);
}

void KeycodeDriver::tracciaEsito(const std::string& etichetta, std::int32_t r) const {
    traccia(etichetta + std::to_string(r));
}

std::int32_t KeycodeDriver::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t KeycodeDriver::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t,
                                                     const std::string&) {
    return codice::NonSupportato;
}

OrdineTotali KeycodeDriver::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::int32_t KeycodeDriver::PaperEndResume() {
    traccia("Com-PaperEndResume");
    return codice::Fatto;
}

std::int32_t KeycodeDriver::ClearDisplay() {
    traccia("Com-Cls");
    // Answers Fatto without typing anything, so a caller that clears the display carries on as
    // normal.
    return codice::Fatto;
}

std::int32_t KeycodeDriver::InviaChiusuraFiscale() {
    traccia("Com-FiscClose");
    // This table string is sent as it stands, like those of the two reports below, while the
    // drawer and text calls put "u" in front themselves. A new table entry has to suit the way its
    // caller sends it.
    return inviaTasti(tasti_.chiusuraFiscale);
}

std::int32_t KeycodeDriver::InviaGiornaleIVA() {
    traccia("Com-AliIva");
    return inviaTasti(tasti_.giornaleIVA);
}

std::int32_t KeycodeDriver::InviaRapportoTotali() {
    traccia("Com-tottot");
    return inviaTasti(tasti_.rapportoTotali);
}

std::int32_t KeycodeDriver::InviaAperturaCassetto() {
    traccia("Com-opencash");
    return inviaTasti("u" + std::string(tasti_.cassetto));
}

std::int32_t KeycodeDriver::InviaTesto(const std::string& Testo) {
    traccia("Com-sendtext");
    return inviaTasti("u" + TestoToTasti(Testo, tasti_));
}

std::int32_t KeycodeDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // Typed in part, it would print as another code.
    if (!TestoTuttoTipizzabile(CodiceFiscale)) return codice::ValoriNonValidi;
    // Nothing is typed yet. A later code replaces this one, and a refused code leaves the stored
    // one in place.
    CodiceFiscaleCliente = CodiceFiscale;
    return codice::Fatto;
}

std::int32_t KeycodeDriver::InviaAperturaScontrino(std::int32_t&) {
    // Nothing of a receipt that ended half way reaches this one.
    CodiceFiscaleCliente.clear();
    fSubtotaleDaInviare = false;
    return codice::Fatto;
}

std::int32_t KeycodeDriver::InviaAperturaScontrinoNF(std::int32_t) {
    traccia("Com-openScoNF: err");
    return codice::NonSupportato;
}

std::int32_t KeycodeDriver::InviaChiusuraScontrinoNF(std::int32_t) {
    traccia("Com-closescoNF: err");
    return codice::NonSupportato;
}

std::int32_t KeycodeDriver::VerificaRegistratoreConnesso() { return link_.VerificaRegistratoreConnesso(fNoTest); }

// Gives the keys of one discount or surcharge. No value means the percentage cannot be typed,
// while an empty text means there is nothing to adjust, so callers must tell the two apart. A
// percentage wins over an amount: with Sconto 10 and ScontoValore 2.00 only the 10 is typed.
// Positive values are discounts and negative ones surcharges; a negative amount is negated because
// the key already carries the direction.
std::optional<std::string> KeycodeDriver::rettifica(Currency ScontoValore, float Sconto, std::string_view tastoSconto,
                                                    std::string_view tastoMaggiorazione) const {
    if (Sconto > 0 || Sconto < 0) {
        const std::optional<std::string> percento = PercentualeToTasti(Sconto, tasti_);
        if (!percento) return std::nullopt;
        return *percento + std::string(Sconto > 0 ? tasti_.scontoPercentuale : tasti_.maggiorazionePercentuale);
    }
    if (ScontoValore > Currency{}) return importo(ScontoValore) + std::string(tastoSconto);
    if (ScontoValore < Currency{}) return importo(-ScontoValore) + std::string(tastoMaggiorazione);
    return std::string();
}

std::int32_t KeycodeDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                      Currency ScontoValore, float Sconto) {
    traccia("Com-sendrow");
    fSubtotaleDaInviare = true;

    // Every field is checked before anything goes: a line the register cannot take is
    // refused whole, not half typed.
    const std::optional<std::string> reparto = TastoReparto(Reparto);
    std::optional<std::string> record;
    // Only a sale has a record. For a negative quantity it stays empty on purpose, which is why
    // the check below asks for it only when Qta >= 0.
    if (Qta >= 0) record = RecordVendita(Descrizione, Prezzo, Reparto);
    const std::optional<std::string> quantita = QuantitaToTasti(Qta, tasti_);
    const std::optional<std::string> rettificaRiga =
        rettifica(ScontoValore, Sconto, tasti_.scontoRiga, tasti_.maggiorazioneRiga);
    if (!reparto || (Qta >= 0 && !record) || !quantita || !rettificaRiga) return codice::ValoriNonValidi;

    std::string testo = "u";
    std::int32_t r = codice::Fatto;
    // A sale takes up to three sends: quantity, record, adjustment. Quantity 3 with a 10% discount
    // uses all of them; quantity 1 without a discount sends the record alone, and quantity 0 also
    // skips the quantity keys.
    if (Qta >= 0) {
        if (Qta > 0 && Qta != 1) {
            r = inviaTasti("u" + *quantita + std::string(tasti_.dopoQuantita));
            if (r != codice::Fatto) {
                tracciaEsito("Com-result1", r);
                return r;
            }
        }
        r = SendCom(kFunzioneRecord, *record);
        // A discount keyed after a record the register did not take would fall on the
        // line before it.
        if (r != codice::Fatto) {
            tracciaEsito("Com-result2", r);
            return r;
        }
    } else {
        // The test on MaxTextLen also guards the cast: a negative limit would become a huge
        // unsigned length and let the whole description through.
        if (!Descrizione.empty() && ctx_.MaxTextLen > 0)
            testo += TestoToTasti(std::string_view(Descrizione).substr(0, static_cast<std::size_t>(ctx_.MaxTextLen)),
                                  tasti_);
        // A negative line has no record: description, quantity, price and department are keyed in
        // this order, and the adjustment joins the same string, so the line goes out in one send.
        testo += *quantita + std::string(tasti_.dopoQuantita) + importo(Prezzo) +
                 std::string(tasti_.dopoPrezzoNegativo) + *reparto;
    }

    testo += *rettificaRiga;
    // A text of just "u" holds no keys, as after a sale without adjustment; r then keeps the
    // result of the record.
    if (testo.size() > 1) r = inviaTasti(testo);
    tracciaEsito("Com-result3", r);
    return r;
}

std::int32_t KeycodeDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    traccia("Com-SubTotal");
    const std::optional<std::string> rettificaSubtotale =
        rettifica(ScontoValore, Sconto, tasti_.scontoSubtotale, tasti_.maggiorazioneSubtotale);
    // Returns before the flag changes, so rows already sent still get their subtotal at payment.
    if (!rettificaSubtotale) return codice::ValoriNonValidi;
    fSubtotaleDaInviare = false;
    // After a discount or surcharge the payment wants a plain subtotal of its own.
    if (!rettificaSubtotale->empty()) fSubtotaleDaInviare = true;
    const std::int32_t r = inviaTasti("u" + std::string(tasti_.subtotale) + *rettificaSubtotale);
    tracciaEsito("Com-result", r);
    return r;
}

// Works in a fixed order: pending subtotal, tax code block, payment keys. A failure at one step
// returns its code and the payment is not typed.
std::int32_t KeycodeDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    traccia("Com-Total");
    std::int32_t r = codice::Fatto;
    if (fSubtotaleDaInviare) {
        r = InviaSubtotale(Currency{}, 0);
        fSubtotaleDaInviare = false;
        // A failed subtotal keeps its own code; the tax code stays for the retry.
        if (r != codice::Fatto) {
            tracciaEsito("Com-result", r);
            return r;
        }
    }
    if (!CodiceFiscaleCliente.empty()) {
        // A 16-character code is headed as a tax code and an 11-character one as a VAT number; a
        // length of exactly 14 still counts as VAT.
        const std::string intestazione =
            CodiceFiscaleCliente.size() > kLunghezzaPartitaIVA ? "* Cod. fiscale *" : "* Partita IVA  *";
        for (const std::string& riga : {kAsterischi, intestazione, CodiceFiscaleCliente, kAsterischi}) {
            r = InviaTesto(riga);
            if (r != codice::Fatto) break;
        }
        CodiceFiscaleCliente.clear();
    }
    if (r != codice::Fatto) {
        tracciaEsito("Com-result", r);
        return r;
    }
    std::string testo = "u";
    // A zero amount is left out, so the payment key is typed alone.
    if (Importo != Currency{}) testo += importo(Importo);
    testo += TastoPagamento(TotType, TotNum);
    r = inviaTasti(testo);
    tracciaEsito("Com-result", r);
    return r;
}

}  // namespace q2::rch::keycode
