/*
 * Turns receipt operations into key messages, sends them over the serial link and returns the code
 * the link makes of the register's answer. A constant profile supplies the lock positions, report
 * keys and set of INI settings, which the constructor reads before the first message. Two things
 * pass between calls: the held tax code, stored by InviaCodiceFiscale and sent by InviaTotale, and
 * the subtotal flag, raised by InviaSubtotale and lowered by InviaRiga. setCommObj must supply a
 * port before anything is sent, because the link throws without one.
 */
#include "drivers/keyboard/sweda_driver.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "core/context.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/services.h"
#include "facade/model_table.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/serial_control.h"

namespace q2::keyboard {

using Chiavi = SwedaProfilo::Chiavi;
const SwedaProfilo kProfiloSWEDA{"SWEDA", 2, "2", &kTraitsSWEDA, 'R', "0", "0021T1", "001T1", Chiavi::Sweda, true};
const SwedaProfilo kProfiloSWEDA_MASTER{"SWEDA_MASTER", 24, "24", &kTraitsSWEDA_MASTER, 'X', "1", "0021T1", "001T1",
                                        Chiavi::Master, false};
const SwedaProfilo kProfiloSWEDA5000{"SWEDA5000", 11, "11", &kTraitsSWEDA5000, 'X', "0", "Z021T1", "X01T1",
                                     Chiavi::Essenziali, true};
const SwedaProfilo kProfiloSweda204{"Sweda204", 21, "21", &kTraitsSweda204, 'X', "0", "Z0T1", "Z1T1", Chiavi::Sweda204,
                                    true};

// The profile is kept by reference, so it must outlive the driver, as the constants above do. The
// creation time is the start of the ten seconds that VerificaRegistratoreConnesso counts.
SwedaDriver::SwedaDriver(Context& ctx, const SwedaProfilo& profilo)
    : BASE(ctx), link_(ctx, *profilo.traits), profilo_(profilo), creazioneMs_(ctx.clock.monotonicMs()) {
    // This group returns early: the link keeps its initial delays, and texts get cleaning level 0
    // with no upper-casing.
    if (profilo_.chiavi == Chiavi::Essenziali) {
        // The comparison is with the exact text, so "01" is off here, while the other groups take
        // a leading number other than 0 as on.
        geMode_ = leggi("GE_MODE", "0") == "1";
        LeggiDebug(ctx_, profilo_.sezione);
        // An FC_MODE beyond the 16-bit range is ignored, as the other Sweda classes do.
        leggiNumero("FC_MODE", "0", fcMode_);
        testoForma2_ = true;
        try {
            AvvisoRTNonSupportato(ctx_);
        } catch (const std::exception&) {
        }
        return;
    }
    // The two INTER delays are in hundredths of a second, EOT_DELAY in whole seconds: 30 lets a
    // wait last 30,000 ms, unless the link's traits fix the timeout.
    leggiNumero("INTER_PKT_DELAY", "0", link_.INTER_PKT_DELAY);
    leggiNumero("INTER_MSG_DELAY", "0", link_.INTER_MSG_DELAY);
    leggiNumero("EOT_DELAY", "30", link_.EOT_DELAY);
    LeggiDebug(ctx_, profilo_.sezione);
    // A leading number other than 0 switches the setting on, so "2" counts as on. When the number
    // cannot be read, the member keeps its initial value, not the default passed here.
    auto acceso = [this](const char* chiave, const char* predefinito, bool& valore) {
        try {
            valore = leadingNumber(leggi(chiave, predefinito)) != 0;
        } catch (const RunError&) {
        }
    };
    acceso("TO_UPPER", "0", toUpper_);
    leggiNumero("CLEAN_CHARS_LEVEL", "0", cleanCharsLevel_);
    acceso("GE_MODE", profilo_.geModeDefault, geMode_);
    // Sweda204 leaves fcMode_ at 0, which makes InviaCodiceFiscale send the code at once instead
    // of holding it.
    if (profilo_.chiavi != Chiavi::Sweda204) leggiNumero("FC_MODE", "0", fcMode_);
    try {
        if (profilo_.chiavi == Chiavi::Sweda) {
            disableDualSbtl_ = leadingNumber(leggi("DISABLE_DUAL_SBTL", "0")) == 1;
        } else if (profilo_.chiavi == Chiavi::Master) {
            acceso("MODO_SCONTO", "1", modoSconto_);
            // Only 2 selects the "SE" form. With the key missing the value is 1, so this class
            // sends the text followed by "AC", while the other classes keep the member's initial
            // "SE" form.
            testoForma2_ = leadingNumber(leggi("FREETEXTMODE", "1")) == 2;
            acceso("SPACE2UNDERCORE", "0", space2Undercore_);
        }
    } catch (const RunError&) {
    }
    // The notice is optional: an exception from it must not stop the driver from being built.
    try {
        AvvisoRTNonSupportato(ctx_);
    } catch (const std::exception&) {
    }
}

// An exception leaving a destructor would end the program, so a failed close is swallowed. The
// link is destroyed after this body and takes its handler off the port, so the port object must
// still exist then.
SwedaDriver::~SwedaDriver() {
    try {
        if (comm_ && comm_->PortOpen()) comm_->setPortOpen(false);
    } catch (const std::exception&) {
    }
}

const DriverCaps& SwedaDriver::caps() const { return capsOf(profilo_.modello); }

// The link needs the port as well as the base class: it removes its receive handler from the old
// port and installs it on the new one. Passing null only detaches.
void SwedaDriver::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

std::int32_t SwedaDriver::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t SwedaDriver::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}

// The template conPortaAperta reaches the port through these two functions, so the header does not
// need SerialControl's members.
bool SwedaDriver::portaAperta(SerialControl& port) { return port.PortOpen(); }
void SwedaDriver::apriPorta(SerialControl& port, bool apri) { port.setPortOpen(apri); }

std::string SwedaDriver::leggi(const char* chiave, const char* predefinito) const {
    return LeggiIni(chiave, predefinito, ctx_.iniPath(), profilo_.sezione);
}

void SwedaDriver::leggiNumero(const char* chiave, const char* predefinito, std::int16_t& valore) const {
    // A value beyond the 16-bit range leaves the setting as it was.
    try {
        valore = toInt16(leadingNumber(leggi(chiave, predefinito)));
    } catch (const RunError&) {
    }
}

// Works on a copy, leaving the caller's text as it was. Control bytes are dropped because a CR
// inside a description would end the key message early.
std::string SwedaDriver::pulito(const std::string& testo) const {
    std::string t = testo;
    return *typedText(PulisciTesto(t, cleanCharsLevel_, toUpper_), ControlBytes::Drop);
}


// Goes in the link's own position `modo`, not in the profile's sale position.
std::int32_t SwedaDriver::InviaConferma() { return link_.InviaTasti("T1"); }

OrdineTotali SwedaDriver::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::int32_t SwedaDriver::InviaChiusuraFiscale() {
    return conPortaAperta([this] {
        link_.traccia("Invio chiusura fiscale");
        // For SWEDA this gives "K0021T1" and a CR, for Sweda204 "KZ0T1" and a CR.
        const std::string chiusura = "K" + std::string(profilo_.chiusura) + CR;
        link_.tracciaMessaggio(chiusura);
        // A closure the register refused or never answered reports why.
        std::int32_t r = link_.InviaEAttendi(chiusura, true);
        // A date request means the closure has not run yet. The date is typed and the same closure
        // sent again, still reading the lines that the register may add.
        if (r == kRichiestaData) r = chiusuraDopoLaData(chiusura, 'X', true);
        pausa();
        return r;
    });
}

// Two exchanges, each with its own wait: first the date with "ST", then the closure. A second date
// request is returned to the caller as it is, so this cannot loop.
std::int32_t SwedaDriver::chiusuraDopoLaData(const std::string& chiusura, char posizione, bool letturaChiusura) {
    pausa();
    const std::string data = messaggio(posizione, dataRichiesta(ctx_.clock.now()) + "ST");
    link_.tracciaMessaggio(data, false);
    // The register closes on the closure sent again after the date, not before.
    ctx_.delivery.expect(chiusura.size());
    std::int32_t r;
    {
        // The guard covers the date exchange alone. Its block ends before the closure is repeated,
        // so that the closure is what counts as the message delivered.
        Handshake h(ctx_.delivery);
        r = link_.InviaEAttendi(data, letturaChiusura);
    }
    link_.traccia("Ripeto richiesta chiusura...");
    // If the date was not accepted, the closure is not repeated and the caller gets the date's
    // result.
    if (r != codice::Fatto) return r;
    pausa();
    return link_.InviaEAttendi(chiusura, letturaChiusura);
}

std::int32_t SwedaDriver::InviaGiornaleIVA() {
    link_.traccia("Giornale IVa");
    return conPortaAperta([this] {
        const std::int32_t r = link_.InviaEAttendi("K" + std::string(profilo_.giornale) + CR);
        pausa();
        return r;
    });
}

// Types a zero with the "T1" key. Unlike the closure and the VAT report, it does not open the port
// itself.
std::int32_t SwedaDriver::InviaRapportoTotali() {
    link_.traccia("Rapporto totali");
    const std::int32_t r = link_.InviaNumero(0.0f, "T1", 0);
    pausa();
    return r;
}

// InviaTotale passes codiceFiscale_ itself as the argument, so the clear below empties the
// parameter too. The message must be complete before that.
std::int32_t SwedaDriver::inviaCodice(const std::string& codiceFiscale) {
    const std::string m = messaggio('X', std::string(geMode_ ? "CF" : "FC") + codiceFiscale);
    if (profilo_.chiavi == Chiavi::Essenziali) {
        // The class's only traces, each with its date and time.
        if (geMode_) link_.tracciaConData("GE_MODE");
        link_.tracciaConData("Codice fiscale: " + m.substr(0, m.size() - 1));
    } else {
        if (geMode_) link_.traccia("GE_MODE");
        link_.traccia("Codice fiscale:");
        link_.tracciaMessaggio(m);
    }
    link_.Invia(m);
    // Cleared between sending and waiting: a code that the register refuses or leaves unanswered
    // is not held for another try. If sending throws, it stays held.
    codiceFiscale_.clear();
    return link_.AttendiRisposta();
}

// The held tax code goes first, then the payment. If the register answers that it wants a
// subtotal, one is sent and the payment repeated.
std::int32_t SwedaDriver::InviaTotale(Currency& Importo, const std::string& RegType, std::int16_t& TotNum) {
    // The amount is typed as the digits of its cents: a minus sign has no place there.
    if (Importo < Currency{}) return codice::ValoriNonValidi;
    if (!codiceFiscale_.empty() && fcMode_ == 1) {
        // With subtotaleSeManca, a subtotal already sent after the last sale line is enough.
        // SWEDA_MASTER has it false and sends a new one each time.
        if (!subtotale_ || !profilo_.subtotaleSeManca) {
            const std::int32_t r = InviaSubtotale(Currency{}, 0.0f);
            if (r != codice::Fatto) return r;
            pausa();
        }
        const std::int32_t r = inviaCodice(codiceFiscale_);
        if (r != codice::Fatto) return r;
        pausa();
    }
    // A zero amount is typed with no digits, leaving the payment key alone in the message.
    const std::string cifre = Importo == Currency{} ? std::string() : formattaImporto(Importo);
    const std::string pagamento = messaggio('X', cifre + tastoPagamento(RegType, TotNum));
    link_.traccia("Invio totale");
    link_.tracciaMessaggio(pagamento);
    std::int32_t r = link_.InviaEAttendi(pagamento);
    pausa();
    if (r != kSubtotaleRichiesto) return r;
    // The register wants a subtotal before this payment.
    InviaSubtotale(Currency{}, 0.0f);
    link_.traccia("          Ripeto invio totale");
    // The payment is repeated once, with the same keys. Whatever answer comes now is final, even
    // another request for a subtotal.
    r = link_.InviaEAttendi(pagamento);
    pausa();
    return r;
}

// A discount takes the minus key before its number, a surcharge none.
std::int32_t SwedaDriver::meno(bool sconto) { return sconto ? link_.InviaMeno() : codice::Fatto; }

// Positive values are discounts and negative ones surcharges. When both are given, the amount wins
// and the percentage is ignored, the reverse of InviaRiga. With modoSconto_ the amount skips the
// first check because it is typed from whole cents.
std::int32_t SwedaDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    // The amount or percentage must be typable before the subtotal key goes.
    if (ScontoValore != Currency{} ? !modoSconto_ && !numeroDigitabile(testoNumero(static_cast<float>(
                                                         std::fabs(ScontoValore.toDouble()))))
                                   : Sconto != 0 && !numeroDigitabile(testoNumero(std::fabs(Sconto))))
        return codice::ValoriNonValidi;
    link_.traccia("Invio subtotale");
    std::int32_t r = link_.InviaEAttendi(messaggio(profilo_.posizioneVendita, "ST"));
    if (r != codice::Fatto) return r;
    // Set once the register accepts the subtotal key, so it stays true even if the discount that
    // follows is refused.
    subtotale_ = true;
    pausa();
    // A discount or surcharge the register did not take fails the subtotal: the receipt must
    // not go on as if it had been given.
    if (ScontoValore != Currency{}) {
        // A discount of 2.00 sends the minus and then the amount with "GE"; -2.00 sends the amount
        // alone. If the minus is refused, the number is not typed, since it would count as a
        // surcharge.
        if ((r = meno(ScontoValore > Currency{})) != codice::Fatto) return r;
        // In cents the amount is typed as whole cents, counted on the amount itself: 1.15 is
        // 115, not the 114 that 100 times its nearest double would floor to.
        if (modoSconto_) return link_.InviaNumero(std::to_string(centesimiInteri(ScontoValore)), "GE");
        return link_.InviaNumero(static_cast<float>(std::fabs(ScontoValore.toDouble())), "GE", 2);
    }
    if (Sconto == 0) return codice::Fatto;
    if ((r = meno(Sconto > 0)) != codice::Fatto) return r;
    if ((r = link_.InviaNumero(std::fabs(Sconto), "% ", 2)) != codice::Fatto) return r;
    pausa();
    // Only a percentage is followed by a second subtotal; an amount has already returned above.
    // The second one goes in position 'X', whatever the profile's sale position.
    if (disableDualSbtl_) return codice::Fatto;
    link_.traccia("Invio subtotale");
    r = link_.InviaEAttendi(messaggio('X', "ST"));
    pausa();
    return r;
}

std::int32_t SwedaDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                    Currency ScontoValore, float Sconto) {
    // Every number of the line is checked before its first key goes: a line the register
    // took in part would stay on the receipt.
    if (!tastoReparto(Reparto) || Prezzo < Currency{}) return codice::ValoriNonValidi;
    // The quantity is typed to three decimals: one that they would turn into 0 is no quantity.
    if (Qta != 1 && (!numeroDigitabile(testoNumero(std::fabs(Qta))) || std::fabs(Qta) < 0.0005f))
        return codice::ValoriNonValidi;
    // The percentage wins over the amount, in the same order as the sending below, so the number
    // checked is the one typed.
    const float rettifica = Sconto != 0 ? Sconto : static_cast<float>(ScontoValore.toDouble());
    if (rettifica != 0 && !numeroDigitabile(testoNumero(std::fabs(rettifica)))) return codice::ValoriNonValidi;

    // A negative MaxTextLen is raised to 0 and gives an empty description; cast directly to an
    // unsigned size, it would become a huge width.
    std::string descrizione =
        layout::left(pulito(Descrizione), static_cast<std::size_t>(std::max<int>(ctx_.MaxTextLen, 0)));
    descrizione = PulisciTesto(descrizione, 0, false);

    std::int32_t r = codice::Fatto;
    // A return types the minus and then the quantity without its sign. Quantity 1 is left out, but
    // -1 is not: it sends the minus and then 1 with "* ".
    if (Qta < 0 && (r = link_.InviaMeno()) != codice::Fatto) return r;
    if (Qta != 1 && (r = link_.InviaNumero(std::fabs(Qta), "* ", 3)) != codice::Fatto) return r;

    // The result is dereferenced without a test, so the department and price checks at the top
    // must stay ahead of it.
    const std::string vendita = messaggio(profilo_.posizioneVendita, *tastiVendita(Prezzo, Reparto, descrizione));
    link_.traccia("Invio riga vendita...");
    link_.tracciaMessaggio(vendita);
    if ((r = link_.InviaEAttendi(vendita)) != codice::Fatto) return r;
    pausa();

    if (Sconto != 0) {
        if ((r = meno(Sconto > 0)) != codice::Fatto) return r;
        r = link_.InviaNumero(std::fabs(Sconto), "% ", 2);
        pausa();
    } else if (ScontoValore != Currency{}) {
        if ((r = meno(ScontoValore > Currency{})) != codice::Fatto) return r;
        r = link_.InviaNumero(static_cast<float>(std::fabs(ScontoValore.toDouble())), "GE", 2);
        pausa();
    }
    // The new line makes an earlier subtotal out of date, so InviaTotale will send another before
    // a held tax code. This happens even if the discount's number was refused, because the sale
    // itself went through.
    subtotale_ = false;
    return r;
}

// Opening a receipt types only the clear key. The held tax code is dropped first, so that one left
// from an abandoned receipt cannot reach this one.
std::int32_t SwedaDriver::InviaAperturaScontrino(std::int32_t&) {
    codiceFiscale_.clear();
    const std::int32_t r = link_.InviaClear();
    pausa();
    return r;
}

std::int32_t SwedaDriver::InviaAperturaScontrinoNF(std::int32_t) { return codice::NonSupportato; }
std::int32_t SwedaDriver::InviaChiusuraScontrinoNF(std::int32_t) { return codice::NonSupportato; }

std::int32_t SwedaDriver::InviaAperturaCassetto() {
    link_.traccia("Apertura cassetto");
    // The register's answer to the drawer key is not awaited; the next message drops it.
    link_.Invia(messaggio('X', "AC"));
    pausa();
    return codice::Fatto;
}

// A code with a control byte is refused, not cleaned, since without that byte it would be a
// different code. The test comes before the code is held, so it covers both paths.
std::int32_t SwedaDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    if (!typedText(CodiceFiscale, ControlBytes::Refuse)) return codice::ValoriNonValidi;
    if (fcMode_ == 1) {
        // Success here means only that the code is held; a refusal by the register appears later,
        // from InviaTotale. A second call replaces the first code, and an empty one leaves nothing
        // to send.
        codiceFiscale_ = CodiceFiscale;
        if (profilo_.chiavi == Chiavi::Master) pausa();
        return codice::Fatto;
    }
    const std::int32_t r = inviaCodice(CodiceFiscale);
    pausa();
    // SWEDA_MASTER waits twice after sending: with INTER_MSG_DELAY at 20 the two pauses come to
    // 0.4 seconds.
    if (profilo_.chiavi == Chiavi::Master) pausa();
    return r;
}

// An empty text or a width of 0 or less counts as done with nothing sent.
std::int32_t SwedaDriver::InviaTesto(const std::string& Testo) {
    if (Testo.empty() || ctx_.MaxTextLen <= 0) return codice::Fatto;
    link_.traccia("Invio testo libero");
    std::string testo = layout::left(pulito(Testo), static_cast<std::size_t>(ctx_.MaxTextLen));
    // Done before the shape test below, which must judge the text exactly as it will be typed.
    if (space2Undercore_) std::replace(testo.begin(), testo.end(), ' ', '_');
    // Without "SE" the register tells the text from keys only by its shape: a text it could
    // read as keys (a sale, a tax code, the drawer) is not sent.
    if (!testoForma2_ && testoLetteComeTasti(testo)) return codice::ValoriNonValidi;
    // "CIAO" becomes "SECIAO" in one form and "CIAOAC" in the other. These two letters are added
    // after the cut, so they do not count towards MaxTextLen.
    const std::string m = messaggio('X', testoForma2_ ? "SE" + testo : testo + "AC");
    link_.dump(m, false);
    const std::int32_t r = link_.InviaEAttendi(m);
    pausa();
    return r;
}

// Without fNoTest each call sends a clear. With it, clears go on until one finishes more than ten
// seconds after construction: a check ending at 4 seconds is followed by another, one ending at 12
// is the last, whatever its result, and later calls return success without sending.
std::int32_t SwedaDriver::VerificaRegistratoreConnesso() {
    if (!fNoTest) return link_.InviaClear();
    if (verificaFatta_) return codice::Fatto;
    const std::int32_t r = link_.InviaClear();
    if (ctx_.clock.monotonicMs() - creazioneMs_ > 10'000) verificaFatta_ = true;
    return r;
}

std::int32_t SwedaDriver::ClearDisplay() { return link_.InviaClear(); }

}  // namespace q2::keyboard
