/*
 * Drives the register by numbered commands while keeping its own running total and per-department
 * amounts for the open receipt. Opening a receipt clears those amounts and loads the VAT rates
 * from the department book. Lines, subtotals and payments then change them, and a successful close
 * adds the department amounts to the book. The fiscal closure empties the book, and the VAT report
 * prints from it. Most commands go through richiesta, which sends and then waits for the reply.
 * Amounts are generally booked before the register answers, so a failed command can leave them
 * changed until the next receipt opens.
 */
#include "drivers/olivetti_ela/OLIVETTIELA16.h"

#include <cmath>
#include <utility>

#include "core/context.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/services.h"
#include "facade/model_table.h"

namespace q2 {

namespace {

using ela16::Campi;

constexpr std::int32_t kFatto = codice::Fatto;
constexpr std::size_t kDescrizione = 15;

// The running total is kept in whole cents, while a line's department amount may keep finer
// decimals.
Currency aCentesimo(Currency importo) { return ArrotondaDecimali(importo, 2); }
Currency valuta(double importo) { return Currency::fromDouble(importo); }

// A line's or the subtotal's adjustment, by the first case that applies.
enum class Rettifica { Nessuna, ScontoPercentuale, MaggiorazionePercentuale, Sconto, Maggiorazione };
// A percentage in range wins over a value. One outside it, such as 150 or -100, is ignored and the
// sign of ScontoValore decides: positive is a discount, negative a surcharge. Both 0 means no
// adjustment.
Rettifica rettificaDi(Currency ScontoValore, float Sconto) {
    if (Sconto > 0 && Sconto <= 100) return Rettifica::ScontoPercentuale;
    if (Sconto > -100 && Sconto < 0) return Rettifica::MaggiorazionePercentuale;
    if (ScontoValore.raw > 0) return Rettifica::Sconto;
    if (ScontoValore.raw < 0) return Rettifica::Maggiorazione;
    return Rettifica::Nessuna;
}

}  // namespace

// A switch is on only when its key reads as exactly 1; any other number leaves it off.
OLIVETTIELA16::OLIVETTIELA16(Context& ctx) : BASE(ctx), link_(ctx), book_(ctx.settings) {
    const auto numero = [&](const char* chiave) { return leadingNumber(LeggiIni(chiave, "0", ctx_.iniPath(), " 9")); };
    openDrawer_ = numero("OPENDRAWER") == 1.0;
    openExtended_ = numero("OPENEXTENDED") == 1.0;
    footerRow_ = toInt16(numero("FOOTERROW"));
    cutterOn_ = numero("CUTTERON") == 1.0;
    modoReso_ = toInt16(numero("MODORESO"));
    // InviaRiga knows only these two modes, so any other number falls back to 0, where a negative
    // quantity goes out as an ordinary line.
    if (modoReso_ != 0 && modoReso_ != 1) modoReso_ = 0;
}

const DriverCaps& OLIVETTIELA16::caps() const { return capsOf(9); }

// The link holds its own port setting, so it has to be given the port along with the base class.
void OLIVETTIELA16::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

// When sending fails, that code is returned at once, because there is no reply to wait for.
std::int32_t OLIVETTIELA16::richiesta(std::string_view comando, const Campi& campi) {
    if (const std::int32_t r = link_.InviaComando(comando, campi); r != kFatto) return r;
    return link_.AttendiRisposta();
}

// Only a timeout counts as a failure here; any other status of the last reply is turned into
// kFatto, so an error already reported does not stop the caller a second time.
std::int32_t OLIVETTIELA16::attesaSenzaRichiesta() {
    // The status of that reply was the earlier operation's to report.
    return link_.AttendiRisposta() == codice::Timeout ? codice::Timeout : kFatto;
}

// ---------------------------------------------------------------------------------------
// Connection and receipt

std::int32_t OLIVETTIELA16::VerificaRegistratoreConnesso() {
    if (fNoTest) return kFatto;
    return richiesta("1300");
}

// The totals are cleared before the command goes out, so they are empty even if the opening fails.
// The rates are copied here and serve each line of this receipt.
std::int32_t OLIVETTIELA16::InviaAperturaScontrino(std::int32_t&) {
    totaleScontrino_ = {};
    totaliReparto_ = {};
    aliquoteIva_ = book_.aliquote();
    return richiesta("1322", openExtended_ ? Campi{"1", "2"} : Campi{});
}

// Checks everything first, then books the line, sends it and finally sends its adjustment. With
// modoReso_ 1, a quantity of -2 at 5.00 goes out as command "1326" with the amount 10.00, but is
// booked as -10.00. With modoReso_ 0 it goes out as "1325" with -10.00.
std::int32_t OLIVETTIELA16::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                      Currency ScontoValore, float Sconto) {
    // Departments count from 1 and the arrays from 0. A number outside the range throws before any
    // amount has changed.
    if (Reparto < 1 || Reparto > static_cast<std::int16_t>(ela16::kReparti))
        throw RunError(errnum::SubscriptOutOfRange, "Subscript out of range");
    const std::size_t d = static_cast<std::size_t>(Reparto - 1);
    // A quantity or percentage its field cannot hold refuses the line before it is booked.
    const std::optional<std::string> quantitaPrezzo = ela16::quantitaPrezzo(Qta, Prezzo);
    const Rettifica caso = rettificaDi(ScontoValore, Sconto);
    const bool percentuale = caso == Rettifica::ScontoPercentuale || caso == Rettifica::MaggiorazionePercentuale;
    // This check also lets rettificaRiga dereference the percentage field without testing it
    // again.
    if (!quantitaPrezzo || (percentuale && !ela16::percentuale(Sconto))) return codice::ValoriNonValidi;
    const double riga = Prezzo.toDouble() * static_cast<double>(Qta);
    const bool reso = Qta < 0 && modoReso_ == 1;
    // The description is cut to its width after its control bytes have become blanks.
    const Campi campi{ela16::importo(valuta(reso ? std::fabs(riga) : riga)),
                      layout::left(ela16::testoStampato(Descrizione), kDescrizione),
                      ela16::importo(valuta(aliquoteIva_[d])), *quantitaPrezzo, "0"};
    const char* const comando = reso ? "1326" : "1325";
    // A line the frame cannot carry is refused before it is booked.
    if (!ela16::frame(comando, campi)) return codice::ValoriNonValidi;

    // The total takes the line rounded to cents, the department takes it without that rounding.
    // Both are changed before sending, so a line the register refuses stays booked.
    totaleScontrino_ += aCentesimo(valuta(riga));
    totaliReparto_[d] += valuta(riga);
    // Without an accepted line there is nothing to adjust, so the discount or surcharge is neither
    // booked nor sent.
    if (const std::int32_t r = richiesta(comando, campi); r != kFatto) return r;
    return rettificaRiga(d, riga, ScontoValore, Sconto);
}

// Books the adjustment on the total and on department d, then sends it. On a line of 20.00, a
// Sconto of 10 takes off 2.00 with "1327", and a Sconto of -10 adds 2.00 with "1328". The caller
// must have checked that the percentage fits its field.
std::int32_t OLIVETTIELA16::rettificaRiga(std::size_t d, double riga, Currency ScontoValore, float Sconto) {
    switch (rettificaDi(ScontoValore, Sconto)) {
        case Rettifica::ScontoPercentuale: {
            const Currency a = valuta(riga * Sconto / 100);
            totaleScontrino_ -= aCentesimo(a);
            totaliReparto_[d] -= a;
            return richiesta("1327", {ela16::importo(a), *ela16::percentuale(Sconto)});
        }
        case Rettifica::MaggiorazionePercentuale: {
            const Currency a = valuta(-(riga * Sconto / 100));
            totaleScontrino_ += aCentesimo(a);
            totaliReparto_[d] += a;
            return richiesta("1328", {ela16::importo(a), *ela16::percentuale(Sconto)});
        }
        case Rettifica::Sconto: {
            // A value is rounded before it is booked, so here total and department move by the
            // same amount.
            const Currency v = aCentesimo(ScontoValore);
            totaleScontrino_ -= v;
            totaliReparto_[d] -= v;
            return richiesta("1327", {ela16::importo(v)});
        }
        case Rettifica::Maggiorazione: {
            // A surcharge arrives as a negative value: -1.50 becomes 1.50, which is added.
            const Currency v = aCentesimo(-ScontoValore);
            totaleScontrino_ += v;
            totaliReparto_[d] += v;
            return richiesta("1328", {ela16::valoreBreve(v)});
        }
        case Rettifica::Nessuna: break;
    }
    return kFatto;
}

std::int32_t OLIVETTIELA16::InviaSubtotale(Currency ScontoValore, float Sconto) {
    const Rettifica caso = rettificaDi(ScontoValore, Sconto);
    const bool percentuale = caso == Rettifica::ScontoPercentuale || caso == Rettifica::MaggiorazionePercentuale;
    // Refused before "1332" goes out, so no subtotal is requested for an adjustment that could not
    // follow. It also covers the unchecked dereference in rettificaSubtotale.
    if (percentuale && !ela16::percentuale(Sconto)) return codice::ValoriNonValidi;
    if (const std::int32_t r = richiesta("1332"); r != kFatto) return r;
    return rettificaSubtotale(ScontoValore, Sconto);
}

// Spreads the change over the departments in proportion to their amounts, then sends it. With
// 30.00 and 10.00 in two departments and a total of 40.00, the shares are 0.75 and 0.25, so a
// discount of 4.00 takes off 3.00 and 1.00 and leaves 36.00.
std::int32_t OLIVETTIELA16::rettificaSubtotale(Currency ScontoValore, float Sconto) {
    const Rettifica caso = rettificaDi(ScontoValore, Sconto);
    if (caso == Rettifica::Nessuna) return kFatto;
    // Each department takes its share of the change; with nothing left to pay there are no
    // shares, and no discount may go out.
    if (totaleScontrino_.raw == 0) throw RunError(errnum::DivisionByZero, "Division by zero");
    // The shares are fixed here, before ripartisci changes the amounts they are computed from.
    std::array<float, ela16::kReparti> quota{};
    for (std::size_t d = 0; d < ela16::kReparti; ++d)
        quota[d] = static_cast<float>(totaliReparto_[d].toDouble() / totaleScontrino_.toDouble());
    // Takes a signed change, negative for a discount. Each department's part is rounded to cents
    // by itself, while the total takes the change whole.
    const auto ripartisci = [&](Currency variazione) {
        for (std::size_t d = 0; d < ela16::kReparti; ++d)
            totaliReparto_[d] += aCentesimo(valuta(variazione.toDouble() * quota[d]));
        totaleScontrino_ += variazione;
    };

    switch (caso) {
        case Rettifica::ScontoPercentuale: {
            const Currency sconto = aCentesimo(valuta(totaleScontrino_.toDouble() * Sconto / 100));
            ripartisci(-sconto);
            return richiesta("1327", {ela16::importo(sconto), *ela16::percentuale(Sconto)});
        }
        case Rettifica::MaggiorazionePercentuale: {
            // Sconto is negative in this case, so the leading minus makes the surcharge positive:
            // a total of 40.00 at -10 gives 4.00.
            const Currency maggiorazione = aCentesimo(valuta(-totaleScontrino_.toDouble() * Sconto / 100));
            ripartisci(maggiorazione);
            return richiesta("1328", {ela16::importo(maggiorazione), *ela16::percentuale(Sconto)});
        }
        case Rettifica::Sconto:
            ripartisci(-ScontoValore);
            return richiesta("1327", {ela16::importo(ScontoValore)});
        case Rettifica::Maggiorazione:
            // The same call as for a discount works here because ScontoValore is negative, so its
            // negation raises the amounts.
            ripartisci(-ScontoValore);
            return richiesta("1328", {ela16::importo(-ScontoValore)});
        case Rettifica::Nessuna: break;
    }
    return kFatto;
}

// Sends and waits in two steps instead of through richiesta, so that the payment is booked in
// between. Only a request that could not be framed leaves the total alone; after any other outcome
// the payment counts. The total thus becomes the rest to pay: 20.00 less a payment of 5.00 leaves
// 15.00, and an amount of 0 settles it all.
std::int32_t OLIVETTIELA16::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    const Campi campi{ela16::importo(Importo), ela16::descrizionePagamento(TotType, TotNum)};
    std::int32_t r = link_.InviaComando("1329", campi);
    if (r == codice::ValoriNonValidi) return r;
    if (Importo.raw != 0) totaleScontrino_ -= Importo;
    else totaleScontrino_ = {};
    if (r == kFatto) r = link_.AttendiRisposta();
    return r;
}

std::int32_t OLIVETTIELA16::InviaChiusuraScontrino(std::int32_t) {
    // A rest still to pay is settled by "1329" without fields. Otherwise no payment is sent, and
    // only a timeout in the wait stops the close.
    const std::int32_t resto = totaleScontrino_.raw > 0 ? richiesta("1329") : attesaSenzaRichiesta();
    if (resto != kFatto) return resto;
    if (const std::int32_t r = richiesta("1323"); r != kFatto) return r;
    // Added only after the register has accepted the close, so a failed close leaves the book
    // unchanged.
    book_.aggiungi(totaliReparto_);
    // From here on the receipt is closed and booked, so the results of the footer, cutter and
    // drawer commands are ignored. A footerRow_ of 0 or less prints no blank lines.
    for (std::int16_t i = 0; i < footerRow_; ++i) InviaTesto("");
    if (cutterOn_) link_.InviaComando("115");
    if (openDrawer_) richiesta("912", {"1", "1"});
    return kFatto;
}

// ---------------------------------------------------------------------------------------
// Texts and drawer

std::int32_t OLIVETTIELA16::InviaTesto(const std::string& Testo) {
    return richiesta("112", {ela16::testoStampato(Testo), "0", "1", "3"});
}

// Prints a label, the code and a blank line, stopping at the first failure. The length picks the
// label: 16 characters give "C.F. Cliente", 11 give "P.IVA Cliente".
std::int32_t OLIVETTIELA16::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // A code the frame cannot carry is refused before the label is printed.
    if (!ela16::frame("112", {CodiceFiscale})) return codice::ValoriNonValidi;
    if (const std::int32_t r = InviaTesto(CodiceFiscale.size() > 14 ? "C.F. Cliente" : "P.IVA Cliente"); r != kFatto)
        return r;
    // The code is printed only when the register says so.
    if (const std::int32_t r = richiesta("112", {CodiceFiscale}); r != kFatto) return r;
    return InviaTesto(" ");
}

// Sends nothing when OPENDRAWER is off, and reports success even if the drawer command fails.
std::int32_t OLIVETTIELA16::InviaAperturaCassetto() {
    if (openDrawer_) richiesta("912", {"1", "1"});
    return kFatto;
}

// ---------------------------------------------------------------------------------------
// Closure and reports

std::int32_t OLIVETTIELA16::InviaRapportoTotali() { return richiesta("1333"); }

// The report must succeed before the closure is sent, and the book is cleared only after both, so
// a failure at either step keeps its amounts.
std::int32_t OLIVETTIELA16::InviaChiusuraFiscale() {
    if (const std::int32_t r = richiesta("1333"); r != kFatto) return r;
    if (const std::int32_t r = richiesta("1334"); r != kFatto) return r;
    book_.azzera();
    return kFatto;
}

// Loads the book into the same members that the open receipt uses, so it belongs between receipts:
// a close afterwards would add these loaded amounts to the book. The next opening resets them.
std::int32_t OLIVETTIELA16::InviaGiornaleIVA() {
    totaliReparto_ = book_.totali();
    aliquoteIva_ = book_.aliquote();
    std::vector<std::string> righe = {" Giornale Reparti", "  ed aliquote IVA", " ", "  (NON FISCALE)", " "};
    for (std::size_t d = 0; d < ela16::kReparti; ++d) {
        righe.push_back("Reparto " + std::to_string(d + 1));
        righe.push_back(ela16::rigaAliquota(aliquoteIva_[d], totaliReparto_[d]));
        righe.push_back(" ");
    }
    // The first line that fails ends the report with its code.
    for (const std::string& riga : righe)
        if (const std::int32_t r = InviaTesto(riga); r != kFatto) return r;
    if (const std::int32_t r = attesaSenzaRichiesta(); r != kFatto) return r;
    righe = {" ---------------- "};
    righe.insert(righe.end(), 9, " ");
    for (const std::string& riga : righe)
        if (const std::int32_t r = InviaTesto(riga); r != kFatto) return r;
    return kFatto;
}

// The same order as OLIVETTIELA20 gives, with credit ("N") ahead of cash ("C").
OrdineTotali OLIVETTIELA16::GetOrdineTotali() {
    return std::vector<std::string>{"A",  "B",  "R",  "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1",  "2",  "3",  "4", "5", "6",  "7",  "8",  "9"};
}

// Answers with fixed texts and sends nothing to the register. "LASTSCO" gets two lines, one for
// the number and one for the total.
std::string OLIVETTIELA16::Query(const std::string& Comando) {
    if (Comando == "MAT") return "MAT: ERR ERR NOT_SUPPORTED";
    if (Comando == "LASTSCO") return "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED";
    return Comando + ": ERR NOT_SUPPORTED";
}

std::string OLIVETTIELA16::GetSerialNo() { return {}; }

// ---------------------------------------------------------------------------------------
// Accepted and ignored, or not supported

std::int32_t OLIVETTIELA16::Display(const std::string&, const std::string&, std::int16_t) { return kFatto; }
// These report success without sending anything, so a caller that checks results can carry on.
std::int32_t OLIVETTIELA16::InviaVarCourtesy(const std::string&) { return kFatto; }
std::int32_t OLIVETTIELA16::InviaCourtesy(const std::vector<std::string>&) { return kFatto; }
std::int32_t OLIVETTIELA16::InviaIntestazione(const std::vector<std::string>&) { return kFatto; }
std::int32_t OLIVETTIELA16::InviaConferma() { return kFatto; }
std::int32_t OLIVETTIELA16::PaperEndResume() { return kFatto; }
std::int32_t OLIVETTIELA16::ClearDisplay() { return kFatto; }

// From here on the functions return NonSupportato, which lets a caller tell them from the ignored
// ones above.
std::int32_t OLIVETTIELA16::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency,
                                             const std::string&) {
    return codice::NonSupportato;
}
std::int32_t OLIVETTIELA16::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t,
                                                     const std::string&) {
    return codice::NonSupportato;
}
std::int32_t OLIVETTIELA16::InviaAperturaScontrinoNF(std::int32_t) { return codice::NonSupportato; }
std::int32_t OLIVETTIELA16::InviaChiusuraScontrinoNF(std::int32_t) { return codice::NonSupportato; }
std::int32_t OLIVETTIELA16::ImpostaReparti(const std::vector<std::string>&) { return codice::NonSupportato; }
std::int32_t OLIVETTIELA16::StampaDGFE(std::int32_t, const DateTime&, const DateTime&, std::int32_t, std::int32_t) {
    return codice::NonSupportato;
}
std::int32_t OLIVETTIELA16::RistampaScontrino(const DateTime&, std::int16_t) { return codice::NonSupportato; }
std::int32_t OLIVETTIELA16::InviaBarcodeEx(const std::string&, std::int16_t, bool, const std::string&) {
    return codice::NonSupportato;
}

}  // namespace q2
