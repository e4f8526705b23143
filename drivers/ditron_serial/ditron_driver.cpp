/*
 * Turns sales, payments, reports and texts into strings of key codes behind an "A" and passes them
 * to the link, whose result code becomes the operation's own. The profile given at construction
 * picks the link and the variants of each sequence. A receipt has to run in order, because totale_
 * is shared: InviaAperturaScontrino clears it, InviaRiga and InviaSubtotale move it, and
 * InviaTotale reads it for a cheque without an amount. Values that cannot be keyed are turned down
 * before anything is sent, by a result code or by an Overflow error.
 */
#include "drivers/ditron_serial/ditron_driver.h"

#include <cmath>

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "facade/model_table.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::ditron {

namespace {

// Makes the key a string so that + joins keys; two unsigned chars added together would give an
// int.
std::string chiave(unsigned char k) { return std::string(1, static_cast<char>(k)); }

// A key code or a length byte that does not fit one byte cannot be keyed at all.
[[noreturn]] void nonDigitabile(const char* cosa) {
    throw RunError(errnum::Overflow, std::string("Overflow: ") + cosa + " non digitabile");
}

// Brings a computed product back to cents: 3 x 0.333 = 0.999 counts as 1.00.
Currency importo(double v) { return ArrotondaDecimali(Currency::fromDouble(v), 2); }

// A negative width counts as 0; cast directly to size_t it would become a huge count and keep the
// whole text.
std::string tagliato(const std::string& testo, std::int16_t larghezza) {
    return testo.substr(0, static_cast<std::size_t>(std::max<std::int16_t>(larghezza, 0)));
}

}  // namespace

std::int16_t numeroIni(const std::string& chiave, const char* predefinito, const std::string& iniPath,
                       const std::string& sezione) {
    return toInt16(leadingNumber(LeggiIni(chiave, predefinito, iniPath, sezione)));
}

// The parameter is moved from in the initializer list, so the body has to read profilo_. The kind
// of link is fixed here for the driver's whole life.
DitronDriver::DitronDriver(Context& ctx, Profilo profilo) : BASE(ctx), profilo_(std::move(profilo)) {
    if (profilo_.ricezione == Profilo::Ricezione::Evento)
        link_ = std::make_unique<EventLink>(ctx, profilo_.opzioni);
    else
        link_ = std::make_unique<PolledLink>(ctx);
    AvvisoRTNonSupportato(ctx);
}

// Lets go of the port while the link still exists: an EventLink has put a handler holding its own
// pointer on the port, and setPort takes it off.
DitronDriver::~DitronDriver() { link_->setPort(nullptr); }

const DriverCaps& DitronDriver::caps() const { return capsOf(profilo_.modello); }

void DitronDriver::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    // The link follows every change of port, a null one included, whether or not the profile
    // traces it.
    link_->setPort(vData);
    if (!profilo_.tracciaCommObj) return;
    ScriviDebug(ctx_, "Setting seriale:", ctx_.log());
    if (!vData) {
        ScriviDebug(ctx_, "CommObj=Nothing", ctx_.log());
        return;
    }
    ScriviDebug(ctx_, "Port:" + signedText(vData->CommPort()), ctx_.log());
    ScriviDebug(ctx_, "Setting:" + vData->Settings(), ctx_.log());
}

void DitronDriver::mvarCommObj_OnComm() {
    // A PolledLink fails the cast, so the event does nothing there: its bytes are read by the
    // command that waits for them.
    if (auto* l = dynamic_cast<EventLink*>(link_.get())) l->mvarCommObj_OnComm();
}

// Blocks until the link has a result code for the payload. After a time-out the command pause is
// skipped unless pausaSempre asks for it.
std::int32_t DitronDriver::richiesta(const std::string& payload, bool pausaSempre) {
    const std::int32_t r = link_->richiesta(payload);
    if (pausaSempre || r != codice::Timeout) Attendi(ctx_, profilo_.RitardoComando);
    return r;
}

// The result is dropped on purpose of the callers' return value: they report the code of the
// command that came before.
void DitronDriver::InviaFineSequenza() { richiesta("A" + chiave(tasto::FineSequenza), true); }

// ---------------------------------------------------------------------------------------
// Sale line, subtotal, payment

std::int32_t DitronDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                     const std::string& Descrizione, Currency ScontoValore, float Sconto) {
    // Below 1 the department key would be another key (the subtotal, the drawer, ...); the
    // keyboard has no minus key for a price.
    if (Reparto < 1 || Prezzo < Currency{}) return codice::ValoriNonValidi;
    // Checked before the department is added to PrimoReparto: the cast to one byte further down
    // would wrap into another key.
    if (Reparto > kRepartoMassimo) nonDigitabile("reparto");

    const bool eco = profilo_.pulisceTesti;
    std::string D = Descrizione;
    // Cleaned first and cut afterwards, so that MaxTextLen limits the text as it will be printed.
    if (eco) D = tagliato(PulisciTesto(D, profilo_.LivelloPulizia, profilo_.fMaiuscolo), ctx_.MaxTextLen);
    const bool redMode = profilo_.fRedMode;
    // The percentage rules of the classes that have no description programming.
    const bool regoleRed = redMode || !eco;

    std::string descrizione;  // the programmed description (red mode)
    // Both branches settle the text before any key goes out. Without red mode it is printed after
    // the sale, so a text too long to be keyed has to fail here, with nothing sold yet.
    if (redMode)
        descrizione = "A" + chiave(1) + chiave(tasto::Programma) + *campoStringa(D, Controlli::Togli) +
                      chiave(tasto::Conferma);
    else if (tagliato(D, ctx_.MaxTextLen).size() > 253)
        nonDigitabile("testo troppo lungo");  // the line under the sale could not be keyed

    std::string prefisso, quantita, prezzo;
    const bool intera = std::trunc(Qta) == Qta;
    // Red mode leaves out a quantity of 1, the other profiles key it. A quantity of 0 drops both
    // quantity and price, leaving the department key and any adjustments.
    if (!(redMode && Qta == 1.0f) && Qta != 0.0f) {
        const std::string cifre = formatta(Qta, intera ? Formato::Intero : Formato::Quantita);
        // A quantity below the field's thousandths would be keyed as a quantity of 0.
        if (cifre.find_first_not_of("0.") == std::string::npos) return codice::ValoriNonValidi;
        quantita = DigitaNumero(cifre) + chiave(tasto::Per);
        if (Qta < 0) prefisso = chiave(tasto::QuantitaNegativa);
    }
    if (Qta != 0.0f) prezzo = tasti(Prezzo.toDouble(), Formato::Importo);

    std::string percento;
    // A percentage outside the range is left out and the line is still sold. With regoleRed 100 is
    // keyed as a discount and -150 as a surcharge; without it neither is.
    const bool sconto = regoleRed ? (Sconto > 0 && Sconto <= 100) : (Sconto > 0 && Sconto < 100);
    const bool maggiorazione = regoleRed ? Sconto < 0 : (Sconto < 0 && Sconto > -100);
    if (sconto) percento = tasti(Sconto, Formato::Importo) + chiave(tasto::ScontoPercento);
    if (maggiorazione) {
        const std::string cifre = tasti(Sconto, Formato::InteroOpzionale);
        if (cifre.empty()) return codice::ValoriNonValidi;  // a bare percent key
        percento = cifre + chiave(tasto::MaggiorazionePercento);
    }
    std::string valore;
    if (ScontoValore > Currency{}) valore = tasti(ScontoValore.toDouble(), Formato::Importo) + chiave(tasto::ScontoValore);
    if (ScontoValore < Currency{})
        valore = tasti(ScontoValore.toDouble(), Formato::Importo) + chiave(tasto::MaggiorazioneValore);

    // Follows the receipt: 2 at 2.50 less 10% adds 5.00 and takes off 0.50, so 4.50. Surcharges
    // are negative, so subtracting them raises the total.
    const double lordo = Prezzo.toDouble() * Qta;
    totale_ += importo(lordo);
    if (!percento.empty()) totale_ -= importo(lordo * Sconto / 100.0);
    if (!valore.empty()) totale_ -= ArrotondaDecimali(ScontoValore, 2);

    // The description must be in the register before the sale that prints it; if it is refused,
    // the sale is not sent.
    if (redMode) {
        const std::int32_t r = richiesta(descrizione);
        if (r != codice::Fatto) return r;
    }
    // The department key ends the item, and the adjustments come after it. 2 at 1.50 in department
    // 3 less 10% goes out as quantity, Per, price, key PrimoReparto + 3, percentage,
    // ScontoPercento.
    const std::int32_t r = richiesta("A" + prefisso + quantita + prezzo +
                                     chiave(static_cast<unsigned char>(tasto::PrimoReparto + Reparto)) + percento +
                                     valore);
    // The description is printed under a line the register took, never under a refused one.
    if (r == codice::Fatto && !redMode) InviaTesto(D);
    // The result of the text line is dropped: the code tells whether the sale was taken.
    return r;
}

std::int32_t DitronDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    std::string percento;
    // Here 100 itself is excluded in both directions for every profile. A percentage out of range
    // is not keyed, and the subtotal still goes out.
    if ((Sconto > 0 && Sconto < 100) || (Sconto < 0 && Sconto > -100)) {
        const std::string cifre = tasti(Sconto, Formato::InteroOpzionale);
        if (cifre.empty()) return codice::ValoriNonValidi;  // a bare percent key
        percento = cifre + chiave(Sconto > 0 ? tasto::ScontoPercento : tasto::MaggiorazionePercento);
    }
    // The percentage applies before the value: 20.00 less 10% is 18.00, less 1.00 is 17.00. The
    // other order would give 17.10, so it has to match the keys sent below.
    if (!percento.empty()) totale_ -= importo(totale_.toDouble() * Sconto / 100.0);
    std::string valore;
    if (ScontoValore > Currency{}) {
        valore = tasti(ScontoValore.toDouble(), Formato::Importo) + chiave(tasto::ScontoValore);
        totale_ -= ScontoValore;
    } else if (ScontoValore < Currency{}) {
        valore = tasti(ScontoValore.toDouble(), Formato::Importo) + chiave(tasto::MaggiorazioneValore);
        totale_ -= ArrotondaDecimali(ScontoValore, 2);
    }
    return richiesta("A" + chiave(tasto::Subtotale) + percento + valore);
}

// A positive TotNum wins over TotType; numbers and types without a case of their own fall back to
// Pagamento1. Importo is a reference, so the amount filled in for a cheque reaches the caller too.
std::int32_t DitronDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    unsigned char t = tasto::Pagamento1;
    if (TotNum > 0) {
        switch (TotNum) {
            case 2: t = tasto::Pagamento2; break;
            case 3: t = tasto::Pagamento3; break;
            case 4: t = tasto::Pagamento4; break;
            case 5: t = tasto::Pagamento6; break;
            default: t = tasto::Pagamento1; break;
        }
    } else if (TotType == "A") {
        t = tasto::Pagamento3;
    } else if (TotType == "R" || TotType == "B") {
        t = tasto::Pagamento6;
    } else if (TotType == "N") {
        t = tasto::Pagamento2;
    }
    // A cheque given without an amount pays what the receipt has come to.
    if (t == tasto::Pagamento3 && Importo == Currency{}) Importo = totale_;
    // Zero or a negative amount gives no digits, and the payment key goes out alone.
    const std::string cifre = Importo > Currency{} ? tasti(Importo.toDouble(), Formato::Importo) : std::string();
    return richiesta("A" + cifre + chiave(t));
}

// Sends nothing. Without the reset a cheque given without an amount would also pay the receipts
// before this one.
std::int32_t DitronDriver::InviaAperturaScontrino(std::int32_t&) {
    totale_ = Currency{};
    return codice::Fatto;
}

bool DitronDriver::PagamentoChiudeScontrino() const { return true; }

// Nothing is left to send, since the payment has already closed the receipt.
std::int32_t DitronDriver::InviaChiusuraScontrino(std::int32_t) { return codice::Fatto; }

// ---------------------------------------------------------------------------------------
// Closure and reports

std::int32_t DitronDriver::InviaChiusuraFiscale() {
    const std::optional<std::string> sequenza = profilo_.chiusura(profilo_.LivelloZReport);
    // A level without a sequence is a configuration the register cannot be driven with.
    if (!sequenza) return codice::ValoriNonValidi;
    const std::int32_t r = richiesta("A" + *sequenza);
    if (r != codice::Fatto) return r;
    // InviaTotale takes references, hence the variables. Amount 0, type "C" and number 0 come out
    // as a bare Pagamento1 key.
    Currency zero{};
    std::int16_t numero = 0;
    const std::int32_t contante = InviaTotale(zero, "C", numero);
    // Sent even when the payment key failed; the caller still gets the payment's code.
    InviaFineSequenza();
    // Comes on top of the pause InviaFineSequenza has already made, so the wait here is twice
    // RitardoComando.
    Attendi(ctx_, profilo_.RitardoComando);
    return contante;
}

std::int32_t DitronDriver::InviaGiornaleIVA() {
    const std::optional<std::string> sequenza = profilo_.giornale(profilo_.LivelloXReport);
    if (!sequenza) return codice::ValoriNonValidi;
    if (sequenza->empty()) return codice::Fatto;
    const std::int32_t r = richiesta("A" + *sequenza);
    // Goes out after a refused journal as well, unlike the closure, which returns at once when its
    // sequence fails.
    InviaFineSequenza();
    Attendi(ctx_, profilo_.RitardoComando);
    return r;
}

std::int32_t DitronDriver::InviaRapportoTotali() {
    // The key sequence is the same for every profile and level.
    const std::int32_t r = richiesta("A" + chiave(tasto::Rapporto) + chiave(tasto::Subtotale) +
                                     chiave(tasto::Subtotale) + chiave(tasto::Subtotale) + chiave(tasto::Pagamento1));
    InviaFineSequenza();
    Attendi(ctx_, profilo_.RitardoComando);
    return r;
}

// ---------------------------------------------------------------------------------------
// Texts, drawer, connection, identity

std::int32_t DitronDriver::InviaTesto(const std::string& Testo) {
    // The copy is a non-const variable, so the call picks the other overload; passing Testo itself
    // would call this one again without end.
    std::string t = Testo;
    return InviaTesto(t);
}

std::int32_t DitronDriver::InviaTesto(std::string& Testo) {
    // A text width of 0 or less turns text lines off; the caller still gets Fatto, as if the line
    // had been printed.
    const bool salta = ctx_.MaxTextLen <= 0 || (Testo.empty() && !profilo_.testoVuotoInviato);
    if (salta) {
        if (profilo_.RitardoComando > 0) Attendi(ctx_, profilo_.RitardoComando);
        return codice::Fatto;
    }
    if (profilo_.pulisceTesti) Testo = PulisciTesto(Testo, profilo_.LivelloPulizia, profilo_.fMaiuscolo);
    Testo = tagliato(Testo, ctx_.MaxTextLen);
    // The length 2 is given because the second byte is a NUL, where a view made from the pointer
    // alone would stop.
    const std::string payload =
        "A" + *campoStringa(Testo, Controlli::Togli, std::string_view("\x03\0", 2)) + chiave(tasto::StampaTesto);
    return richiesta(payload, true);
}

std::int32_t DitronDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // Texts drop what cannot be keyed, but a tax code with characters missing would be a different
    // code: it is refused whole and nothing is sent.
    const std::optional<std::string> campo = campoStringa(CodiceFiscale, Controlli::Rifiuta);
    if (!campo) return codice::ValoriNonValidi;
    return richiesta("A" + chiave(2) + chiave(tasto::Programma) + *campo + chiave(tasto::Conferma));
}

std::int32_t DitronDriver::InviaAperturaCassetto() { return richiesta("A" + chiave(tasto::Cassetto)); }

std::int32_t DitronDriver::VerificaRegistratoreConnesso() {
    // With the test switched off, Fatto says nothing about the line: no request was made.
    if (fNoTest) return codice::Fatto;
    return richiesta(profilo_.verifica);
}

// The link stores the number when the "T" reply arrives, and it is read from there afterwards. A
// time-out or a RunError ends in an empty string, so callers have to take empty as "not known".
std::string DitronDriver::GetSerialNo() {
    if (!profilo_.chiedeMatricola) return {};
    try {
        const std::int32_t r = richiesta("T", true);
        return r == codice::Timeout ? std::string() : link_->MatricolaRicevuta();
    } catch (const RunError& e) {
        if (clsLogFile* log = ctx_.log()) log->WriteLine("Errore " + e.description() + " richiedendo la matricola");
    }
    return {};
}

std::string DitronDriver::Query(const std::string& Comando) {
    // Failures are reported in the answer's text, not by a code or an exception; an empty serial
    // number counts as one.
    if (Comando == "MAT") {
        const std::string m = profilo_.chiedeMatricola ? GetSerialNo() : std::string();
        return m.empty() ? "MAT: ERR ERR NOT_SUPPORTED" : m;
    }
    if (Comando == "LASTSCO") return "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED";
    return Comando + ": ERR NOT_SUPPORTED";
}

// InviaTotale tells only A, B, R and N apart by type; the other names end on Pagamento1 unless
// TotNum picks a key.
OrdineTotali DitronDriver::GetOrdineTotali() {
    return std::vector<std::string>{"A",  "B",  "R",  "C",  "N", "CM", "CS", "CF", "SN", "TR",
                                    "1",  "2",  "3",  "4",  "5", "6",  "7",  "8",  "9"};
}

// ---------------------------------------------------------------------------------------
// What these registers do not do

std::int32_t DitronDriver::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency,
                                            const std::string&) {
    // Answered without using the link, so nothing reaches the register; the other refusals below
    // work the same way.
    return codice::NonSupportato;
}
std::int32_t DitronDriver::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t,
                                                    const std::string&) {
    return codice::NonSupportato;
}
std::int32_t DitronDriver::InviaAperturaScontrinoNF(std::int32_t) { return codice::NonSupportato; }
std::int32_t DitronDriver::InviaChiusuraScontrinoNF(std::int32_t) { return codice::NonSupportato; }

}  // namespace q2::ditron
