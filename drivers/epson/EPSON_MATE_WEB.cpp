/*
 * Drives a fiscal printer over HTTP: a receipt is gathered as XML in ComandiDocumento and posted
 * in one request at its close. Opening methods check their input and start the text with
 * nuovoDocumento(), line, text and payment methods append to it, and the close adds the ending and
 * calls inviaDocumento(). A failed post leaves the document marked complete, so a repeated close
 * sends the same text; a command sent through invia() or a new document drops it. Reports and
 * queries go out at once. TotaleDocumento follows the amount due, while fResoAnnullo and
 * fDocumentoFiscale select the form of lines and payments.
 */
#include "drivers/epson/EPSON_MATE_WEB.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "core/context.h"
#include "core/fields.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/receipt_preview.h"
#include "core/services.h"
#include "core/state_files.h"
#include "drivers/epson/epson_records.h"
#include "drivers/epson/protocol.h"
#include "drivers/epson/web_protocol.h"
#include "facade/model_table.h"
#include "platform/cp1252.h"

namespace q2 {

using namespace epsonweb;

namespace {

constexpr std::int32_t kModello = 30;
// The driver names its section with a leading blank; the INI reader ignores it.
const char* const kSezione = " 30";
const char* const kMatricolaIgnota = epson::kMatricolaNonLetta;

// Results of the methods below: kSequenzaErrata when there is no document to act on,
// kValoriNonValidi for input that fails a check, kNonAmmessa or kNonSupportato for what is refused
// outside RT mode or has no equivalent on the printer.
constexpr std::int32_t kSequenzaErrata = codice::Sequenza;
constexpr std::int32_t kNonAmmessa = codice::NonAmmessa;
constexpr std::int32_t kNonSupportato = codice::NonSupportato;
constexpr std::int32_t kValoriNonValidi = codice::ValoriNonValidi;
constexpr std::int32_t kAnnulloProprio = codice::AnnulloProprio;

std::string replaced(std::string text, char from, const char* to) {
    std::string out;
    for (char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

// Callers pass differences such as MaxTextLen - 10. Without the test a negative count would become
// a huge size_t and return the whole text.
std::string left(const std::string& text, int count) {
    return count <= 0 ? std::string() : text.substr(0, static_cast<std::size_t>(count));
}

// Multiplies in double and converts back to Currency; callers that need whole cents round the
// result with ArrotondaDecimali().
Currency times(Currency amount, float factor) {
    return Currency::fromDouble(amount.toDouble() * static_cast<double>(factor));
}

// A number as the printer's labels show it: a blank before a value that is not negative,
// a point before the decimals, no trailing zeros.
std::string signedNumber(double value, int significant) {
    char buf[64];
    // Seven significant digits for a float and fifteen for an amount keep binary rounding noise
    // out of the text: 12.3f gives " 12.3".
    std::snprintf(buf, sizeof buf, "%.*G", significant, value);
    std::string text = buf;
    return value >= 0 ? " " + text : text;
}
std::string signedNumber(float value) { return signedNumber(static_cast<double>(value), 7); }
std::string signedNumber(Currency value) { return signedNumber(value.toDouble(), 15); }

// An amount rounded to whole units, halves away from zero.
long long wholeUnits(Currency amount) {
    // raw counts ten-thousandths, so 5000 is one half. 2.5 is raw 25000 and gives 3; -2.5 gives
    // -3, because the sign is put back after rounding.
    const long long magnitude = (std::llabs(amount.raw) + 5000) / 10000;
    return amount.raw < 0 ? -magnitude : magnitude;
}

std::string fourDigits(long long n) { return layout::formatNumber(n, "0000"); }

std::string trace(bool on) { return on ? "true" : "false"; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Creation and identity

EPSON_MATE_WEB::EPSON_MATE_WEB(Context& ctx) : BASE(ctx), http_(ctx) {
    const std::string ini = ctx_.iniPath();
    auto number = [&](const char* key, const char* deflt) {
        return leadingNumber(LeggiIni(key, deflt, ini, kSezione));
    };

    // Every setting is in place before the first request, the printer-side time-out included.
    LeggiDebug(ctx_, kSezione);
    fDisplayOn = LeggiIni("DISPLAYON", "1", ini, kSezione) == "1";
    LivelloPulizia = toInt16(number("CLEAN_CHARS_LEVEL", "3"));
    LunghezzaTesto = toInt16(number("ECRTEXTLEN", "32"));
    http_.TimeoutSecondi = toInt16(number("TIMEOUT", "10"));
    fUsa1060_1061 = number("USE_1060_1061", "0") == 1;
    const double timeoutStampante = std::trunc(number("PRINTERTIMEOUT", "10000"));
    // A time-out that truncates to zero or less falls back to 10000; 2500.7 becomes "2500".
    http_.TimeoutStampante = timeoutStampante > 0 ? fixedText(timeoutStampante, 0) : "10000";
    fNoErrChiusura = number("NOERRONFISCLOSE", "0") == 1;
    fCreditoAsCM = number("CREDITO_AS_CM", "0") == 1;

    http_.Pronto();
    MatricolaStampante = kMatricolaIgnota;
    TipoMatricola.clear();
    // IsRT() asks for the state and then, through GetSerialNo(), for the serial number. If the
    // number cannot be read the driver is still created, and assicuraMatricola() tries again
    // later.
    ctx_.fModoRT = IsRT();
}

const DriverCaps& EPSON_MATE_WEB::caps() const { return capsOf(kModello); }

// The route for commands that stand alone. A complete document is dropped first, so a failed close
// cannot be retried once such a command has been sent; a document still being filled is left
// untouched.
std::int32_t EPSON_MATE_WEB::invia(const std::string& xml, const std::string& codiciAccettati) {
    lasciaDocumentoCompleto();
    const std::int32_t risultato = http_.InviaRichiestaHttp(xml, codiciAccettati);
    http_.Pronto();
    return risultato;
}

std::int32_t EPSON_MATE_WEB::VerificaRegistratoreConnesso() {
    // With fNoTest set the printer counts as connected and no request is made.
    if (fNoTest) return 0;
    return invia(std::string(kConnectionCheck));
}

// In responseData the third character is the type letter and the next two are the state, where 1
// means not RT: "00M01" gives false and no letter, "00M02" gives true and the letter M.
// TipoMatricola must be set before GetSerialNo() is called, because the serial number is put
// together with it.
bool EPSON_MATE_WEB::IsRT() {
    std::optional<std::string> dati;
    if (http_.InviaRichiestaHttp(std::string(kRtStateRequest)) == 0 && http_.fRispostaOk()) {
        ScriviDebug(ctx_, "IsRT pkt: \r\n" + http_.CorpoRisposta(), ctx_.log());
        dati = http_.Elemento("responseData");
    }
    // Without the state and the type letter there is nothing to tell RT mode by.
    if (!dati || dati->size() < 5) {
        TipoMatricola.clear();
        http_.Pronto();
        GetSerialNo();
        return false;
    }
    bool rt = true;
    if (leadingNumber(dati->substr(3, 2)) == 1) {
        TipoMatricola.clear();
        rt = false;
    } else {
        TipoMatricola = dati->substr(2, 1);
    }
    http_.Pronto();
    GetSerialNo();
    return rt;
}

// Stores and returns the serial number, or stores kMatricolaIgnota and returns an empty string
// when the reading fails. A std::exception ends here, so the constructor and the opening methods
// carry on without a number.
std::string EPSON_MATE_WEB::GetSerialNo() {
    try {
        const std::int32_t risultato = http_.InviaRichiestaHttp(std::string(kSerialRequest));
        ScriviDebug(ctx_, std::string(http_.fRispostaOk() ? "True" : "False") + "\r\n" + http_.CorpoRisposta(),
                    ctx_.log());
        std::optional<std::string> dati;
        if (risultato == 0 && http_.fRispostaOk()) dati = http_.Elemento("responseData");
        http_.Pronto();
        // An answer without the number is a failed reading, asked again before the next document.
        if (!dati || dati->size() <= 2) {
            MatricolaStampante = kMatricolaIgnota;
            return "";
        }
        // The first two characters are not part of the number; the size test above guarantees at
        // least one character after them.
        const std::string r = dati->substr(2);
        auto mid = [&](std::size_t from, std::size_t count) { return from < r.size() ? r.substr(from, count) : ""; };
        // With a type letter the parts are rearranged: "1234567890" and M give "90" + "M" + "78" +
        // "123456", that is "90M78123456". For a short answer mid() gives empty or shorter parts
        // instead of letting substr() throw.
        if (!TipoMatricola.empty() && r != kMatricolaIgnota)
            MatricolaStampante = mid(8, 2) + TipoMatricola + mid(6, 2) + mid(0, 6);
        else
            MatricolaStampante = r;
        return MatricolaStampante;
    } catch (const std::exception&) {
        MatricolaStampante = kMatricolaIgnota;
        return "";
    }
}

// Makes no request when the number is known. Otherwise it pauses after the new attempt whether or
// not that worked, and reports no failure, so callers must cope with a number that is still
// kMatricolaIgnota.
void EPSON_MATE_WEB::assicuraMatricola() {
    if (MatricolaStampante != kMatricolaIgnota) return;
    GetSerialNo();
    Attendi(ctx_, 10, false);
}

// ---------------------------------------------------------------------------------------
// The document

void EPSON_MATE_WEB::nuovoDocumento(std::string xml) {
    // Replaces the text held so far, sent or not, and opens the new one to additions.
    ComandiDocumento = std::move(xml);
    fDocumentoCompleto = false;
}

// Drops a finished document kept for a retry and leaves an unfinished one alone. This keeps new
// lines from landing behind a closing element.
void EPSON_MATE_WEB::lasciaDocumentoCompleto() {
    if (!fDocumentoCompleto) return;
    ComandiDocumento.clear();
    fDocumentoCompleto = false;
}

// More than a test: a complete document waiting for a retry is dropped here and counts as no
// document.
bool EPSON_MATE_WEB::documentoInCorso() {
    lasciaDocumentoCompleto();
    return !ComandiDocumento.empty();
}

// The flag goes up before the request, so a failed post leaves the finished text in place for the
// close to be called again. fDocumentoAperto falls on failure too, and from then on Display()
// sends straight to the printer.
std::int32_t EPSON_MATE_WEB::inviaDocumento() {
    fDocumentoCompleto = true;
    const std::int32_t risultato = http_.InviaRichiestaHttp(ComandiDocumento);
    // A posted document is never posted again, whatever comes next.
    if (risultato == 0) lasciaDocumentoCompleto();
    fDocumentoAperto = false;
    return risultato;
}

std::int32_t EPSON_MATE_WEB::InviaAperturaScontrino(std::int32_t& NumeroScontrino) {
    std::string nessuna;
    return InviaAperturaScontrinoLotteria(NumeroScontrino, nessuna);
}

// Starts a fiscal receipt in memory; the receipt number argument is not filled in. The lottery
// code is checked before any state changes, so a refused one leaves the current document as it
// was. An accepted code waits in LotteriaPendente until InviaTotale() writes it.
std::int32_t EPSON_MATE_WEB::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    if (!epson::lotteriaAmmessa(CodiceLotteria)) return kValoriNonValidi;
    fResoAnnullo = false;
    assicuraMatricola();
    LotteriaPendente = CodiceLotteria;
    fDocumentoAperto = fDocumentoFiscale = fNessunPagamento = true;
    TotaleDocumento = {};
    nuovoDocumento(std::string(kFiscalReceiptBegin));
    return 0;
}

// Cleans the description and picks one of three forms: refund line, fiscal sale or plain text. A
// refund line uses neither discount and leaves TotaleDocumento alone, because the close ends such
// a document with a fixed payment and does not look at the total.
std::int32_t EPSON_MATE_WEB::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                       Currency ScontoValore, float Sconto) {
    // A line with no document to carry it would go into the next one, or none.
    if (!documentoInCorso()) return kSequenzaErrata;
    // The ampersand is replaced before PulisciTesto() and the double quote after it; both have a
    // meaning of their own in XML.
    std::string descrizione = replaced(Descrizione, '&', "e");
    descrizione = replaced(PulisciTesto(descrizione, LivelloPulizia, false), '"', " ");

    if (fDocumentoFiscale && fResoAnnullo) {
        const auto riga = refundLine(Reparto, Prezzo, Qta, descrizione);
        if (!riga) return kValoriNonValidi;
        UltimoReparto = Reparto;
        ImportoUltimaRiga = times(Prezzo, Qta);
        ComandiDocumento += *riga;
        return 0;
    }
    if (fDocumentoFiscale)
        return rigaVendita(Qta, Prezzo, Reparto, fitted(descrizione, LunghezzaTesto), ScontoValore, Sconto);

    UltimoReparto = Reparto;
    ImportoUltimaRiga = times(Prezzo, Qta);
    // A blank description is replaced by the department, for example "Reparto 3".
    const std::string riga1 =
        trim(descrizione).empty() ? "Reparto " + std::to_string(Reparto) : left(descrizione, ctx_.MaxTextLen);
    return rigaNonFiscale(Qta, Prezzo, riga1, ScontoValore, Sconto);
}

// Works out the sale record and its adjustment first and appends them once both are valid, so a
// refused line leaves the document, the total and the last line's data unchanged.
std::int32_t EPSON_MATE_WEB::rigaVendita(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& campo,
                                         Currency ScontoValore, float Sconto) {
    const std::optional<std::string> riga = saleLine(campo, Qta, Prezzo, Reparto);
    if (!riga) return kValoriNonValidi;
    // A return line (negative quantity) takes its amount off the total.
    const Currency importo = ArrotondaDecimali(times(Prezzo, Qta), 2);

    // At most one adjustment: a percentage first, else an amount. `valore` is what it takes
    // off the line (a surcharge takes off a negative value).
    std::string riga2 = campo;
    std::optional<std::string> rettifica;
    Currency valore;
    if (Sconto != 0) {
        // C, the adjustment in cents with two decimals; a percentage that gives no amount at
        // all gives no adjustment record either.
        const double centesimi = Prezzo.toDouble() * static_cast<double>(Qta) * static_cast<double>(Sconto);
        // Price 10, quantity 2 and 5 percent give 100 cents: the 100 of the cents cancels the 100
        // of the percentage. NaN, infinity and sizes from 1e14 up are refused before the
        // conversion, since a 64-bit count of ten-thousandths ends near 9.2e14.
        if (!std::isfinite(centesimi) || std::fabs(centesimi) >= 1e14) return kValoriNonValidi;
        const Currency c = ArrotondaDecimali(Currency::fromDouble(centesimi), 2);
        const bool maggiorazione = Sconto < 0;
        riga2 = fitted(maggiorazione ? "Magg. " + signedNumber(-Sconto) + "%" : "Sconto " + signedNumber(Sconto) + "%",
                       LunghezzaTesto);
        rettifica = lineAdjustment(riga2, wholeUnits(maggiorazione ? -c : c), maggiorazione);
        // c counts cents with two decimals, so raw is a multiple of 100 and the division is exact:
        // 100.00 cents is raw 1000000, which becomes raw 10000, or 1.00.
        valore = Currency::fromRaw(c.raw / 100);
        if (!rettifica) return kValoriNonValidi;
    } else if (ScontoValore != Currency{}) {
        // A negative amount is a surcharge: the record gets its magnitude and a flag, while valore
        // keeps the sign.
        const bool maggiorazione = ScontoValore < Currency{};
        const Currency misura = maggiorazione ? -ScontoValore : ScontoValore;
        riga2 = fitted((maggiorazione ? "Magg." : "Sconto") + signedNumber(misura), LunghezzaTesto);
        rettifica = lineAdjustment(riga2, centsOf(misura), maggiorazione);
        valore = ScontoValore;
        if (!rettifica) return kValoriNonValidi;
    }

    // The line is accepted from here on. The department and amount are kept for
    // rettificaUltimaRiga() and InviaRigaOmaggio(), which refer back to the last line.
    UltimoReparto = Reparto;
    ImportoUltimaRiga = times(Prezzo, Qta);
    ComandiDocumento += *riga;
    if (rettifica) ComandiDocumento += *rettifica;

    // The display shows a return's amount as a sale's, without its sign.
    Display(left(campo + std::string(20, ' '), ctx_.MaxTextLen - 10) +
                layout::storeAmountText(importo < Currency{} ? -importo : importo),
            riga2, 3);

    // With price 10, quantity 2 and 5 percent, 20.00 - 1.00 adds 19.00 to the total, and the last
    // line amount becomes 19.00 too. A surcharge has a negative valore and raises both.
    TotaleDocumento += importo - valore;
    ImportoUltimaRiga -= valore;
    return 0;
}

// Writes the line as plain text: a quantity line when needed, the amount line and up to two
// adjustment lines. Unlike rigaVendita(), it applies a percentage and an amount together.
std::int32_t EPSON_MATE_WEB::rigaNonFiscale(float Qta, Currency Prezzo, const std::string& riga1, Currency ScontoValore,
                                            float Sconto) {
    const Currency importo = ArrotondaDecimali(times(Prezzo, Qta), 2);
    const int larghezza = LunghezzaTesto;
    // The label gets the width the figure leaves: of 32 characters " 5.00" takes 5, and the label
    // has 27.
    auto rigaImporto = [&](const std::string& etichetta, const std::string& cifra, int spazio) {
        return fitted(etichetta, spazio - static_cast<int>(cifra.size())) + cifra;
    };

    // One piece needs no quantity line. Whole quantities print without decimals and others with
    // three, as in "n. 2 X 3.50" and "n. 0.750 X 3.50".
    if (Qta != 1.0f) {
        const bool intera = std::trunc(Qta) == Qta;
        const std::string qta = intera ? layout::formatNumber(static_cast<long long>(Qta), "#0")
                                       : layout::formatNumber(Currency::fromDouble(Qta), "#0.000");
        ComandiDocumento += printNormal("n. " + qta + " X " + layout::formatNumber(Prezzo, "#0.00"));
    }
    TotaleDocumento += importo;
    ComandiDocumento += printNormal(rigaImporto(riga1, " " + layout::formatNumber(importo, "#0.00"), larghezza));

    struct Rettifica {
        bool applies;
        std::string etichetta;
        Currency d;
    };
    // The percentage is taken from the full line amount and keeps the sign of Sconto; negated
    // below, it lowers the total for a discount and raises it for a surcharge. For 20.00 with 10
    // percent and an amount of 1.00, the lines take off 2.00 and 1.00, so the total grows by
    // 17.00.
    const Currency percentuale =
        ArrotondaDecimali(Currency::fromDouble(importo.toDouble() * static_cast<double>(Sconto) / 100.0), 2);
    const Rettifica rettifiche[] = {
        {Sconto > 0, "Sconto " + layout::singleText(Sconto) + "% ", -percentuale},
        {ScontoValore > Currency{}, "Sconto ", -ScontoValore},
        {Sconto < 0, "Magg. " + layout::singleText(-Sconto) + "% ", -percentuale},
        {ScontoValore < Currency{}, "Magg. ", -ScontoValore},
    };
    for (const Rettifica& r : rettifiche) {
        if (!r.applies) continue;
        ComandiDocumento += printNormal(rigaImporto(r.etichetta, layout::formatNumber(r.d, "#0.00"), larghezza - 1));
        TotaleDocumento += r.d;
    }
    return 0;
}

// Outside a fiscal document this prints the running total between two blank lines and ignores both
// adjustments. In a fiscal one a percentage takes precedence over an amount, and a surcharge by
// amount is refused as unsupported.
std::int32_t EPSON_MATE_WEB::InviaSubtotale(Currency ScontoValore, float Sconto) {
    if (!documentoInCorso()) return kSequenzaErrata;
    if (!fDocumentoFiscale) {
        std::string totale = layout::formatNumber(TotaleDocumento, "#,##0.00");
        // Right-aligns the figure in 11 characters: "12.50" gets six blanks in front.
        if (totale.size() < 11) totale.insert(0, 11 - totale.size(), ' ');
        for (const std::string& testo : {std::string(" "), "Subtotale" + totale, std::string(" ")})
            if (const std::int32_t r = InviaTesto(testo); r != 0) return r;
        return 0;
    }
    // Both limits are excluded: 99.5 passes, 100 and -100 do not.
    if (Sconto >= 100 || Sconto <= -100) return kValoriNonValidi;
    std::optional<std::string> elemento;
    if (Sconto > 0)
        elemento = subtotalPercentage(Sconto, false);
    else if (Sconto < 0)
        elemento = subtotalPercentage(-Sconto, true);
    else if (ScontoValore > Currency{})
        elemento = subtotalDiscount(ScontoValore);
    else if (ScontoValore < Currency{})
        return kNonSupportato;
    else
        elemento = std::string(kSubtotalPlain);
    if (!elemento) return kValoriNonValidi;
    ComandiDocumento += *elemento;
    return 0;
}

// A fiscal text is cleaned and fitted to LunghezzaTesto. A non-fiscal one keeps its length, but
// its ampersands become "e" and its angle brackets are removed after cleaning.
std::int32_t EPSON_MATE_WEB::InviaTesto(const std::string& Testo) {
    // Text with no document to carry it would never be printed. The receipt a void of another
    // printer's document prepares carries it like its sale lines.
    if (!documentoInCorso()) return kSequenzaErrata;
    std::string testo = Testo;
    if (fDocumentoFiscale) {
        ComandiDocumento += fiscalText(fitted(PulisciTesto(testo, LivelloPulizia, false), LunghezzaTesto));
        return 0;
    }
    testo = replaced(testo, '&', "e");
    std::string pulito;
    for (char c : PulisciTesto(testo, LivelloPulizia, false))
        if (c != '<' && c != '>') pulito += c;
    ComandiDocumento += printNormal(pulito);
    return 0;
}

// A control byte is refused instead of cleaned away, since a code that lost a character would be
// another code. USE_1060_1061 selects a record of its own; otherwise the code goes in as text,
// where the label takes 15 characters and a 16-character code still fits the default width of 32.
std::int32_t EPSON_MATE_WEB::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    if (hasControlByte(CodiceFiscale)) return kValoriNonValidi;
    if (fUsa1060_1061) {
        if (!documentoInCorso()) return kSequenzaErrata;
        ComandiDocumento += customerCode(CodiceFiscale);
        return 0;
    }
    return InviaTesto("C.F. / P. IVA: " + CodiceFiscale);
}

// ---------------------------------------------------------------------------------------
// Payments and close

OrdineTotali EPSON_MATE_WEB::GetOrdineTotali() {
    // Every receipt file begins by asking this: a document kept for a retried close
    // belongs to the receipt before, whose close is over.
    lasciaDocumentoCompleto();
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6",  "7",  "8",  "9"};
}

// Adds one payment to the document. The type letters and the number together select the tender,
// and a refused payment leaves the document, the total and the pending lottery code unchanged.
std::int32_t EPSON_MATE_WEB::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    // After a failed close the document is complete, payments included: a retried close
    // line sends its payments again, and they are already there.
    if (fDocumentoCompleto) return 0;
    // This must stay behind the test above: documentoInCorso() drops a complete document, and the
    // retried close would have nothing left to post.
    if (!documentoInCorso()) return kSequenzaErrata;
    if (!fDocumentoFiscale) return pagamentoNonFiscale(Importo, TotType, TotNum);

    // The lottery code goes before the first payment of every fiscal document.
    auto lotteria = [this] {
        // Clearing the pending code keeps later payments of the same receipt from writing it
        // again.
        if (LotteriaPendente.empty()) return;
        ComandiDocumento += lotteryCode(LotteriaPendente);
        LotteriaPendente.clear();
    };
    // A return or void document gets its one fixed payment at the close.
    if (fResoAnnullo) {
        // No payment is written here, but the lottery code still has to be, because the close does
        // not add it.
        lotteria();
        return 0;
    }

    enum class Modo {
        Nessuno,
        Contante,
        Assegni,
        Carta,
        TicketNumerato,
        NonRiscosso,
        Merce,
        Servizi,
        Fattura,
        Ssn,
        Ticket
    };
    const std::string& t = TotType;
    const std::int16_t n = TotNum;
    // For TR the number counts tickets and does not name a tender, so the tests on n leave it out.
    const bool tr = t == "TR";
    Modo modo = Modo::Nessuno;
    // The order of these tests matters, because the number is checked ahead of the later letters:
    // "CM" with number 3 is a card payment, and "A" with number 1 is cash. With number 0 the
    // letters alone decide.
    if (t == "C" || (!tr && (n == 1 || n > 5)))
        modo = Modo::Contante;
    else if (t == "A" || (!tr && n == 2))
        modo = Modo::Assegni;
    else if (t == "R" || t == "B" || (!tr && (n == 3 || n == 5)))
        modo = Modo::Carta;
    else if (!tr && n == 4)
        modo = Modo::TicketNumerato;
    else if (t == "N")
        modo = Modo::NonRiscosso;
    else if (t == "CM")
        modo = Modo::Merce;
    else if (t == "CS")
        modo = Modo::Servizi;
    else if (t == "CF")
        modo = Modo::Fattura;
    else if (t == "SN")
        modo = Modo::Ssn;
    else if (tr)
        modo = Modo::Ticket;
    // A payment the printer has no tender for must not vanish from the receipt unnoticed.
    if (modo == Modo::Nessuno) return kNonSupportato;

    // A zero amount asks for the whole amount due, which the caller gets back through Importo once
    // the payment is accepted.
    const Currency importo = Importo == Currency{} ? TotaleDocumento : Importo;
    const std::string cifra = decimalAmount(importo);
    std::optional<std::string> elemento;
    switch (modo) {
        case Modo::Contante: elemento = printRecTotal("01", "Contante", cifra, "0", "0", "2"); break;
        case Modo::Assegni: elemento = printRecTotal("01", "Assegni", cifra, "1", "0", "2"); break;
        case Modo::Carta: elemento = printRecTotal("01", "Pagam.Elettron.", cifra, "2", "1", "2"); break;
        case Modo::TicketNumerato: elemento = printRecTotal("01", "Ticket rest.", cifra, "3", "0", "1"); break;
        case Modo::NonRiscosso:
            // CREDITO_AS_CM selects one of two encodings for a credit payment; the label and the
            // amount are the same in both.
            elemento = fCreditoAsCM ? printRecTotal("01", "Non riscosso", cifra, "5", "01", "1")
                                    : printRecTotal("01", "Non riscosso", cifra, "2", "0", "1");
            break;
        case Modo::Merce: elemento = notCollected("NON RISCOSSO MERCE", importo, "5011"); break;
        case Modo::Servizi: elemento = notCollected("NON RISCOSSO SERVIZI", importo, "5021"); break;
        case Modo::Fattura: elemento = printRecTotal("01", "Non risc. segue fatt.", cifra, "5", "04", "1"); break;
        case Modo::Ssn: elemento = printRecTotal("01", "Non riscosso SSN", cifra, "5", "05", "1"); break;
        case Modo::Ticket:
            // Without a count the tickets go in as one sum. With a count the record holds the
            // value of one ticket and their number: 20.00 with 4 gives 5.00 each.
            if (n == 0) {
                elemento = printRecTotal("01", "Ticket restaurant", cifra, "3", "00", "1");
            } else if (const auto numero = digits(n, 2)) {
                const Currency ciascuno = Currency::fromDouble(importo.toDouble() / n);
                elemento = printRecTotal("01", "Ticket restaurant", decimalAmount(ciascuno), "4", *numero, "1");
            }
            break;
        case Modo::Nessuno: break;
    }
    // This comes before lotteria(), which would otherwise use up the pending code on a payment
    // that is refused.
    if (!elemento) return kValoriNonValidi;

    lotteria();
    if (Importo == Currency{})
        Importo = importo;
    else
        TotaleDocumento -= Importo;
    ComandiDocumento += *elemento;
    // Cash leaves the flag set, so it means that no other tender has been accepted here. The close
    // relies on it when it settles a small rest.
    if (modo != Modo::Contante) fNessunPagamento = false;
    return 0;
}

// Notes the payment by name, without an amount. The total goes to the preview and not into
// ComandiDocumento, and fTotaleNFStampato limits it to the first payment of the document.
std::int32_t EPSON_MATE_WEB::pagamentoNonFiscale(Currency& Importo, const std::string& TotType, std::int16_t TotNum) {
    if (!fTotaleNFStampato) {
        ReceiptPreview& anteprima = frmScontrinoDemo(ctx_);
        anteprima.StampaRiga(layout::paddedLine("TOTALE", layout::formatNumber(TotaleDocumento, "#,##0.00"), 32),
                             false);
        anteprima.StampaRiga("", false);
        fTotaleNFStampato = true;
    }
    // Paying more than is due stops at zero: 12.00 due and 20.00 paid leave 0. An amount of zero
    // or less settles the whole rest.
    if (Importo > Currency{}) {
        TotaleDocumento -= Importo;
        if (TotaleDocumento < Currency{}) TotaleDocumento = {};
    } else {
        TotaleDocumento = {};
    }

    // The default also names an unlisted type with number 0. With another number, or for TR, the
    // name is built from type and number, as in "TOTALE TR 4".
    std::string nome = "CONTANTE";
    if (TotType == "A")
        nome = "ASSEGNI";
    else if (TotType == "R")
        nome = "CARTE.CRED.";
    else if (TotType == "B")
        nome = "BANCOMAT";
    else if (TotType == "N")
        nome = "CREDITO";
    else if (TotType != "C" && (TotType == "TR" || TotNum != 0))
        nome = "TOTALE " + TotType + " " + std::to_string(TotNum);
    ComandiDocumento += printNormal(nome);
    return 0;
}

// Completes the document on the first call and posts it. After a failed post the finished text
// goes out again as it stands, so the ending and the rest payment are not added twice.
std::int32_t EPSON_MATE_WEB::InviaChiusuraScontrino(std::int32_t) {
    if (!fDocumentoCompleto) {
        // No document open: there is nothing to post, least of all the last one again.
        if (ComandiDocumento.empty()) return kSequenzaErrata;
        // A return or void gets its fixed payment and skips the check of the rest. For a sale,
        // 10.30 due and 10.00 paid in cash leave 0.30, which gets a cash record; raw 5000 is 0.50,
        // and a rest of exactly that gets none.
        if (fResoAnnullo) {
            ComandiDocumento += kRefundZeroCash;
            fResoAnnullo = false;
        } else if (TotaleDocumento > Currency{} && TotaleDocumento < Currency::fromRaw(5000) && fNessunPagamento) {
            // The rest below 50 cents, when nothing but cash was paid, is taken as cash.
            ComandiDocumento += printRecTotal("1", "Contante", decimalAmount(TotaleDocumento), "0", "1", "1");
        }
        ComandiDocumento += kFiscalReceiptEnd;
    }
    const std::int32_t risultato = inviaDocumento();
    if (risultato == 0 && ctx_.cfg.CfgWrStatoRT != 0) {
        const std::int32_t chiusura = wholeNumber(http_.LeggiElemento("zRepNumber", "0"));
        const std::int32_t scontrino = wholeNumber(http_.LeggiElemento("fiscalReceiptNumber", "0"));
        // Closure 12 and receipt 34 are written as "00120034"; a number the answer lacks is
        // written as 0000.
        ScriviLastSco(ctx_, fourDigits(chiusura) + fourDigits(scontrino), MatricolaStampante);
    }
    http_.Pronto();
    return risultato;
}

// ---------------------------------------------------------------------------------------
// Voids, returns and RT adjustments

std::int32_t EPSON_MATE_WEB::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                              Currency Importo, const std::string& LocMatricola) {
    return AnnullaDocumentoLotteria(DataSco, NumSco, NumChiusura, Importo, LocMatricola, "");
}

// Posts the void at once, unlike AnnullaDocumentoSpeciale(), whose document waits for the close.
// The amount argument is not used. If the request fails, its error is returned before
// nuovoDocumento() runs, so the current document stays in place.
std::int32_t EPSON_MATE_WEB::AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                      std::int16_t NumChiusura, Currency,
                                                      const std::string& LocMatricola,
                                                      const std::string& CodiceLotteria) {
    if (!ctx_.fModoRT) return kNonSupportato;
    if (!digits(NumChiusura, 4) || !digits(NumSco, 4)) return kValoriNonValidi;
    if (hasControlByte(LocMatricola) || !epson::lotteriaAmmessa(CodiceLotteria)) return kValoriNonValidi;
    assicuraMatricola();
    LotteriaPendente = CodiceLotteria;

    const std::string matricola = LocMatricola.empty() ? MatricolaStampante : LocMatricola;
    // The result of voidRequest() is used without a test, so the digits() checks above must stay
    // ahead of it.
    const std::int32_t risultato = http_.InviaRichiestaHttp(*voidRequest(NumChiusura, NumSco, DataSco, matricola));
    if (risultato != 0) return risultato;

    const std::int32_t n = wholeNumber(http_.LeggiElemento("responseData", "1"));
    ScriviDebug(ctx_, std::to_string(n) + " / " + LocMatricola, ctx_.log());
    // An empty LocMatricola counts as this printer's own document whatever n is, while a matching
    // serial number also needs n above 50. An answer without responseData reads as 1 and so fails
    // that second test.
    const bool proprio = LocMatricola.empty() || (LocMatricola == MatricolaStampante && n > 50);

    std::int32_t esito = 0;
    if (proprio) {
        esito = kAnnulloProprio;
        ScriviDebug(ctx_, "Stato flag=" + trace(ctx_.cfg.CfgWrStatoRTOnVoid), ctx_.log());
        if (ctx_.cfg.CfgWrStatoRTOnVoid) {
            ScriviDebug(ctx_, "Parse zNumber...", ctx_.log());
            http_.Pronto();
            std::int32_t z = 0;
            if (http_.InviaRichiestaHttp(std::string(kClosureNumberRequest)) == 0) {
                const std::string dati = http_.LeggiElemento("responseData", "");
                // The last four characters hold the number, and a value above zero is raised by
                // one: "0012" is recorded as 0013.
                if (dati.size() >= 4) z = wholeNumber(dati.substr(dati.size() - 4));
                if (z > 0) ++z;
            } else {
                ScriviDebug(ctx_, "Comando 2052 non supportato", ctx_.log());
            }
            ScriviDebug(ctx_, "Parse NumSco...", ctx_.log());
            http_.Pronto();
            std::int32_t r = 0;
            if (http_.InviaRichiestaHttp(std::string(kReceiptNumberRequest)) == 0) {
                const std::string dati = http_.LeggiElemento("responseData", "0");
                // Skips two characters and reads up to four: "000034" gives 34. An answer of two
                // characters or fewer gives 0.
                r = dati.size() > 2 ? wholeNumber(dati.substr(2, 4)) : 0;
            } else {
                ScriviDebug(ctx_, "Comando 1070 non supportato", ctx_.log());
            }
            // Written even when a reading failed, with 0000 in place of that number.
            ScriviLastSco(ctx_, fourDigits(z) + fourDigits(r), MatricolaStampante);
        }
    }
    // The void is complete in itself; what follows goes into a new, empty fiscal receipt,
    // never into the state the previous document left behind.
    nuovoDocumento(std::string(kFiscalReceiptBegin));
    fDocumentoFiscale = true;
    TotaleDocumento = {};
    http_.Pronto();
    return esito;
}

// Prepares the void in memory; InviaChiusuraScontrino() posts it. The input is checked before the
// state changes, and fResoAnnullo then makes InviaRiga() write refund lines and the close add the
// fixed payment.
std::int32_t EPSON_MATE_WEB::AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                      const std::string& CodiceLotteria) {
    if (!ctx_.fModoRT) return kNonAmmessa;
    const auto documento = specialVoidDocument(DataSco, Valore);
    if (!documento || hasControlByte(Valore) || !epson::lotteriaAmmessa(CodiceLotteria)) return kValoriNonValidi;
    assicuraMatricola();
    LotteriaPendente = CodiceLotteria;
    nuovoDocumento(*documento);
    // The void is a document of its own: its refund lines and texts go into it.
    fResoAnnullo = fDocumentoAperto = fDocumentoFiscale = true;
    return 0;
}

std::int32_t EPSON_MATE_WEB::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                      std::int16_t NumChiusura, const std::string& LocMatricola) {
    return InviaAperturaPraticaResoLotteria(DataSco, NumSco, NumChiusura, LocMatricola, "");
}

// Opens a return in memory: InviaRiga() then writes refund lines, InviaTotale() adds no payment
// record, and the close supplies the fixed one.
std::int32_t EPSON_MATE_WEB::InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                              std::int16_t NumChiusura, const std::string& LocMatricola,
                                                              const std::string& CodiceLotteria) {
    if (hasControlByte(LocMatricola) || !epson::lotteriaAmmessa(CodiceLotteria)) return kValoriNonValidi;
    fResoAnnullo = true;
    LotteriaPendente = CodiceLotteria;
    if (!ctx_.fModoRT) return kNonSupportato;
    if (!digits(NumChiusura, 4) || !digits(NumSco, 4)) return kValoriNonValidi;
    assicuraMatricola();
    fDocumentoAperto = fDocumentoFiscale = true;
    TotaleDocumento = {};
    // A given serial number wins, then the printer's own. If that is still unknown an empty text
    // is passed, so the kMatricolaIgnota marker stays out of the document.
    const std::string matricola = !LocMatricola.empty()                    ? LocMatricola
                                  : MatricolaStampante != kMatricolaIgnota ? MatricolaStampante
                                                                           : std::string();
    // refundDocument() is used without a test and relies on the digits() checks above, as
    // voidRequest() does.
    nuovoDocumento(*refundDocument(NumChiusura, NumSco, DataSco, matricola));
    return 0;
}

// The serial number argument is not used. The closure and receipt numbers are left to
// specialRefundDocument(), and an empty result is refused before the current document is replaced.
std::int32_t EPSON_MATE_WEB::InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, std::int32_t chiusura,
                                                              std::int32_t scontrino, const std::string&,
                                                              const std::string& CodiceLotteria) {
    if (!epson::lotteriaAmmessa(CodiceLotteria)) return kValoriNonValidi;
    fResoAnnullo = true;
    LotteriaPendente = CodiceLotteria;
    if (!ctx_.fModoRT) return kNonAmmessa;
    auto documento = specialRefundDocument(chiusura, scontrino, DataSco);
    if (!documento) return kValoriNonValidi;
    nuovoDocumento(std::move(*documento));
    fDocumentoAperto = fDocumentoFiscale = true;
    return 0;
}

// Appends an adjustment tied to the last line through UltimoReparto. The total is not touched
// here; BuonoMonouso() lowers it itself once the result is 0.
std::int32_t EPSON_MATE_WEB::rettificaUltimaRiga(Currency Importo, const char* tipo) {
    if (!ctx_.fModoRT) return kNonAmmessa;
    if (!documentoInCorso()) return kSequenzaErrata;
    const auto elemento = lastLineAdjustment(Importo, tipo, UltimoReparto);
    if (!elemento) return kValoriNonValidi;
    ComandiDocumento += *elemento;
    return 0;
}

std::int32_t EPSON_MATE_WEB::BuonoMonouso(Currency Importo) {
    const std::int32_t risultato = rettificaUltimaRiga(Importo, "02");
    if (risultato == 0) TotaleDocumento -= Importo;
    return risultato;
}

std::int32_t EPSON_MATE_WEB::StornoAcconto(Currency Importo) { return rettificaUltimaRiga(Importo, "00"); }

// For a sale line the amount is already net of its discount or surcharge: a line of 20.00 with
// 1.00 off is given away as 19.00.
std::int32_t EPSON_MATE_WEB::InviaRigaOmaggio() { return rettificaUltimaRiga(ImportoUltimaRiga, "01"); }

// Enters the voucher as a payment and takes it off the total. fNessunPagamento stays as it was, so
// a rest below 0.50 can still be closed as cash: 10.30 due with a voucher of 10.00 leaves 0.30.
std::int32_t EPSON_MATE_WEB::ScontoPagare(Currency Importo) {
    if (!ctx_.fModoRT) return kNonAmmessa;
    if (!documentoInCorso()) return kSequenzaErrata;
    ComandiDocumento += printRecTotal("1", "Buono multiuso", decimalAmount(Importo), "6", "01", "2");
    TotaleDocumento -= Importo;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Non-fiscal documents, reports and periphery

std::int32_t EPSON_MATE_WEB::InviaAperturaScontrinoNF(std::int32_t) {
    // Both flags must be cleared, or lines, texts and payments would still take the fiscal or
    // refund form of an earlier document.
    fResoAnnullo = fDocumentoFiscale = false;
    fDocumentoAperto = true;
    TotaleDocumento = {};
    fTotaleNFStampato = false;
    nuovoDocumento(std::string(kNonFiscalBegin));
    return 0;
}

// Follows the retry rule of the fiscal close: the ending is added once, and a failed document is
// posted again unchanged. No receipt number is recorded.
std::int32_t EPSON_MATE_WEB::InviaChiusuraScontrinoNF(std::int32_t) {
    if (!fDocumentoCompleto) {
        if (ComandiDocumento.empty()) return kSequenzaErrata;
        ComandiDocumento += kNonFiscalEnd;
    }
    const std::int32_t risultato = inviaDocumento();
    http_.Pronto();
    return risultato;
}

// With NOERRONFISCLOSE=1 the code FP_NO_ANSWER is passed as accepted; otherwise the list of
// accepted codes is empty.
std::int32_t EPSON_MATE_WEB::InviaChiusuraFiscale() {
    return invia(std::string(kFiscalClosure), fNoErrChiusura ? "FP_NO_ANSWER" : "");
}

std::int32_t EPSON_MATE_WEB::InviaGiornaleIVA() { return invia(std::string(kVatReport)); }

std::int32_t EPSON_MATE_WEB::InviaRapportoTotali() { return invia(std::string(kTotalsReport)); }

// The date and number arguments are not used, so the request is the same for any document.
std::int32_t EPSON_MATE_WEB::RistampaScontrino(const DateTime&, std::int16_t) { return invia(std::string(kReprint)); }

// Fits both texts to 20 characters and joins them in one element. Outside a document it goes
// through invia(), which also drops a document kept for a retried close.
std::int32_t EPSON_MATE_WEB::Display(const std::string& M1, const std::string& M2, std::int16_t) {
    if (!fDisplayOn) return 0;
    auto riga = [](const std::string& testo) { return fitted(replaced(testo, '&', "e"), 20); };
    const std::string elemento = displayText(riga(M1) + riga(M2));
    // Inside a document the text is shown when the document is printed.
    if (fDocumentoAperto) {
        ComandiDocumento += elemento;
        return 0;
    }
    return invia(printerCommand(elemento));
}

std::int32_t EPSON_MATE_WEB::ClearDisplay() {
    if (!fDisplayOn) return 0;
    return invia(fDocumentoAperto ? std::string(kClearDisplay) : printerCommand(kClearDisplay));
}

// The request goes out at once even while a document is open, and the text gathered so far stays
// in ComandiDocumento.
std::int32_t EPSON_MATE_WEB::InviaAperturaCassetto() {
    return invia(fDocumentoAperto ? std::string(kOpenDrawer) : printerCommand(kOpenDrawer));
}

// Adds a barcode to the open document. A QR code is written before the INI is read, since it takes
// neither the position nor the height.
std::int32_t EPSON_MATE_WEB::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth,
                                            bool BarcodeInChiaro, const std::string& Barcode) {
    if (!documentoInCorso()) return kSequenzaErrata;
    if (hasControlByte(Barcode)) return kValoriNonValidi;
    if (BarcodeType == "QR") {
        ComandiDocumento += qrCode(Barcode);
        return 0;
    }
    struct Tipo {
        const char* nome;
        const char* codeType;
        const char* prefisso;
    };
    // Maps the caller's type name to the printer's codeType and to a prefix for the data; in this
    // table CODE128 alone has one.
    static const Tipo kTipi[] = {
        {"EAN13", "EAN13", ""}, {"EAN8", "EAN8", ""},         {"UPCA", "UPC-A", ""},
        {"UPCE", "UPC-E", ""},  {"CODE128", "CODE128", "{C"}, {"CODE39", "69", ""},
    };
    // The printer has no interleaved 2 of 5: sent as CODE128 it would print other bars.
    if (BarcodeType == "CODE25") return kNonSupportato;
    Tipo tipo{"", "", ""};
    for (const Tipo& t : kTipi)
        if (BarcodeType == t.nome) tipo = t;

    const std::string ini = ctx_.iniPath();
    const std::int32_t posizione = toInt32(leadingNumber(LeggiIni("BARCODELEFT", "10", ini, kSezione)));
    const std::int16_t minima = toInt16(leadingNumber(LeggiIni("BARCODEHEIGHT", "0", ini, kSezione)));
    // The INI height is a minimum: 60 there and 40 requested give 60, while the default of 0
    // leaves a positive request as it is.
    const std::int16_t altezza = minima > BarcodeHeigth ? minima : BarcodeHeigth;
    ComandiDocumento += barcode(std::to_string(posizione), altezza, BarcodeInChiaro, tipo.codeType,
                                std::string(tipo.prefisso) + Barcode);
    return 0;
}

}  // namespace q2
