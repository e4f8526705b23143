/*
 * Turns each register operation into a string of key codes and sends it through the link, which
 * answers with a result code. Sale lines and subtotals get their discount keys from one helper,
 * which is asked before the first key is sent. Printed text and the tax code go under the print
 * command, not as keys. The port must be set before anything is sent, and opening a receipt must
 * come before its first sale line, because it sets the flag that a return on the first line
 * depends on.
 */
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

constexpr char kQuantitySeparator = '\x0D';
constexpr char kSubtotal = '\x1D';
constexpr char kReturn = '\x1F';
constexpr char kPercentDiscount = '\x21';
constexpr char kPercentSurcharge = '\x22';
constexpr char kAmountDiscount = '\x23';
constexpr char kDrawer = '\x25';

constexpr std::string_view kClosure = "\x03\x0E\x1D\x1A\x1A\x01\x0E";
constexpr std::string_view kVatReport = "\x02\x0E\x1D\x1D\x1D\x1D\x1D\x1A\x01\x0E";
constexpr std::string_view kTotalsReport = "\x02\x0E\x1D\x1D\x1A\x01\x0E";
// A zero sale on department 1: the register takes a return only once a receipt is open.
constexpr std::string_view kReturnOpening{"\x00\x4B", 2};

// The keys of an amount's plain text form (never in exponent notation).
std::string amountKeys(Currency amount) { return CodificaNumero(layout::storeAmountText(amount)); }

}  // namespace

// An exception raised by the RT warning is swallowed, so the driver is created even when the
// operator could not be told.
SFERA::SFERA(Context& ctx) : BASE(ctx), link_(ctx) {
    try {
        AvvisoRTNonSupportato(ctx_);
    } catch (const std::exception&) {
    }
}

const DriverCaps& SFERA::caps() const { return capsOf(8); }

// The link sends every command here and takes the port through its own call, so base and link must
// be given the same one together.
void SFERA::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

std::int32_t SFERA::sendKeys(const std::string& data, std::int16_t wait) {
    return link_.InviaComando(kKeysCommand, data, wait);
}

std::int32_t SFERA::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t SFERA::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}

OrdineTotali SFERA::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6",  "7",  "8",  "9"};
}

std::int32_t SFERA::InviaChiusuraFiscale() { return sendKeys(std::string(kClosure), 1); }

std::int32_t SFERA::InviaGiornaleIVA() { return sendKeys(std::string(kVatReport)); }

std::int32_t SFERA::InviaRapportoTotali() { return sendKeys(std::string(kTotalsReport), 2); }

std::int32_t SFERA::InviaAperturaCassetto() { return sendKeys(std::string(1, kDrawer)); }

// An amount of zero or less is left out, and the payment key then goes alone.
std::int32_t SFERA::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    std::string data;
    if (Importo > Currency{}) data = amountKeys(Importo);
    data += paymentKey(TotType, TotNum);
    return sendKeys(data);
}

// A percentage strictly between -100 and 100 wins over an amount: with Sconto 10 and ScontoValore
// 5 only the 10 percent is typed. The sign picks the key and is not typed itself, so -5 becomes
// the keys of 5 and the surcharge key.
SFERA::Adjustment SFERA::adjustment(Currency ScontoValore, float Sconto, bool rounded, std::int32_t surchargeResult) {
    if (Sconto > -100 && Sconto < 100 && Sconto != 0) {
        const float percent = std::fabs(Sconto);
        // A line's percentage is rounded first, so 3.337 is typed as 3.34; a subtotal's keeps its
        // decimals. Text that numberKeys cannot turn into keys refuses the whole operation.
        const std::optional<std::string> typed =
            numberKeys(rounded ? layout::storeAmountText(ArrotondaDecimali(Currency::fromDouble(percent), 2))
                               : layout::singleText(percent));
        if (!typed) return {{}, codice::ValoriNonValidi};
        return {*typed + (Sconto > 0 ? kPercentDiscount : kPercentSurcharge), codice::Fatto};
    }
    // The register takes an amount to the cent.
    if (ScontoValore > Currency{})
        return {amountKeys(ArrotondaDecimali(ScontoValore, 2)) + kAmountDiscount, codice::Fatto};
    // The caller chooses what a surcharge by amount means: InviaRiga passes ValoriNonValidi and
    // sends nothing, InviaSubtotale passes Protocollo and still types the subtotal.
    if (ScontoValore < Currency{}) return {{}, surchargeResult};
    // A percentage of 100 or more cannot be typed, and no amount stands in for it.
    if (Sconto != 0) return {{}, codice::ValoriNonValidi};
    // No discount at all is a success with empty keys, which callers test before sending.
    return {};
}

// Sends up to four messages in order: the opening for a return on the first line, the sale itself,
// the discount or surcharge, and the description as a text line. The first failure ends the
// sequence, and what was already sent is not taken back.
std::int32_t SFERA::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                              Currency ScontoValore, float Sconto) {
    link_.log("Comando: InviaRiga Q=" + layout::singleText(Qta) + "; Prezzo=" + layout::storeAmountText(Prezzo) +
              "; Rep=" + std::to_string(Reparto) + "; Descr=" + Descrizione +
              "; Sc.val.=" + layout::storeAmountText(ScontoValore) + "; Sc.=" + layout::singleText(Sconto));

    // Everything is checked before the first key goes: a surcharge by amount has no key on a
    // sale line, and a line the register took would stay on the receipt (and go again on a retry).
    // The number keys have no sign: a negative price would be typed as a positive one, and
    // a quantity that four decimals turn into 0 is no quantity.
    const Currency quantity = ArrotondaDecimali(Currency::fromDouble(std::fabs(Qta)), 4);
    if (!hasDepartmentKey(Reparto) || Prezzo < Currency{} || quantity == Currency{}) return codice::ValoriNonValidi;
    const Adjustment r = adjustment(ScontoValore, Sconto, true, codice::ValoriNonValidi);
    if (r.result != codice::Fatto) return r.result;
    const bool hasDescription = !Descrizione.empty() && ctx_.MaxTextLen > 0;
    // The frame is built only to learn whether the description can be sent, then dropped;
    // InviaTesto sends the text at the end.
    if (hasDescription && !buildFrame(kPrintCommand, textLineData(Descrizione, ctx_.MaxTextLen)))
        return codice::ValoriNonValidi;
    std::string line;
    // The quantity is typed without its sign, so -2 becomes the return key followed by the keys of
    // 2.
    if (Qta < 0) line += kReturn;
    line += amountKeys(quantity);
    line += kQuantitySeparator;
    line += amountKeys(ArrotondaDecimali(Prezzo, 2));
    line += departmentKey(Reparto);

    if (Qta < 0 && fPrimaRiga_) {
        const std::int32_t result = sendKeys(std::string(kReturnOpening));
        if (result != codice::Fatto) return result;
    }
    std::int32_t result = sendKeys(line);
    if (result != codice::Fatto) return result;
    // Cleared only once the sale line was accepted: after a refused first line, a return still
    // gets its opening.
    fPrimaRiga_ = false;

    // The sale line is already on the receipt here, so a failure concerns only its discount or
    // description. The description is skipped when the discount was refused.
    if (!r.keys.empty()) result = sendKeys(r.keys);
    if (result == codice::Fatto && hasDescription) return InviaTesto(Descrizione);
    return result;
}

// Invalid values stop before any key is sent. A surcharge by amount does not: the subtotal key
// goes first and Protocollo is returned afterwards, so that result means the subtotal was typed
// without its surcharge.
std::int32_t SFERA::InviaSubtotale(Currency ScontoValore, float Sconto) {
    const Adjustment r = adjustment(ScontoValore, Sconto, false, codice::Protocollo);
    if (r.result == codice::ValoriNonValidi) return r.result;
    const std::int32_t result = sendKeys(std::string(1, kSubtotal));
    if (result != codice::Fatto) return result;
    if (r.result != codice::Fatto || r.keys.empty()) return r.result;
    return sendKeys(r.keys);
}

// Sends nothing and leaves the receipt number untouched; it only marks the next sale line as the
// first.
std::int32_t SFERA::InviaAperturaScontrino(std::int32_t&) {
    fPrimaRiga_ = true;
    return codice::Fatto;
}

std::int32_t SFERA::InviaAperturaScontrinoNF(std::int32_t) { return codice::NonSupportato; }

std::int32_t SFERA::InviaChiusuraScontrinoNF(std::int32_t) { return codice::NonSupportato; }

std::int32_t SFERA::InviaTesto(const std::string& Testo) {
    link_.log("Comando: Invia Testo (" + Testo + ")");
    if (Testo.empty() || ctx_.MaxTextLen <= 0) return codice::Fatto;
    return link_.InviaComando(kPrintCommand, textLineData(Testo, ctx_.MaxTextLen), 0);
}

std::int32_t SFERA::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // All lines are composed before the first is sent, so a code that cannot be printed leaves
    // nothing on the receipt.
    const auto lines = taxCodeLines(CodiceFiscale);
    if (!lines) return codice::ValoriNonValidi;
    for (const std::string& line : *lines) {
        const std::int32_t result = link_.InviaComando(kPrintCommand, line, 0);
        if (result != codice::Fatto) return result;
    }
    return codice::Fatto;
}

std::string SFERA::GetSerialNo() {
    // The command's result says only whether it worked; the number itself is then fetched from the
    // link. Failure gives an empty string.
    if (link_.InviaComando(kSerialCommand, "", 0) != codice::Fatto) return "";
    return link_.serialNumber();
}

std::string SFERA::Query(const std::string& Comando) { return queryWithSerialNumber(Comando); }

}  // namespace q2
