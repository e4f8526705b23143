/*
 * Simulates a fiscal register on screen: documents are drawn line by line in the preview window,
 * while message boxes stand in for the operator display, the drawer and refusals. Opening a
 * document goes through apriDocumento, which loads the counters and clears the payments, so it has
 * to precede item lines and tenders. InviaTotale prints the total once and books tenders in
 * mPagamenti; InviaChiusuraScontrino then settles the difference, numbers the document and saves
 * the counters. Refunds share that close, steered by flags in the context. Reports reload the
 * counters and print from them, and the fiscal closure also resets them.
 */
#include "reference/demo.h"

#include <cstdlib>

#include "core/config.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/receipt_preview.h"
#include "core/services.h"
#include "core/state_files.h"
#include "facade/model_table.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/operator_ui.h"
#include "platform/settings_store.h"

namespace q2 {

namespace {

constexpr int kLarghezza = 30;
// Width given to subtotal() ahead of the full receipt width; the rest of the receipt uses 30
// columns.
constexpr int kLarghezzaSubtotale = 21;
constexpr const char* kCrLf = "\r\n";
constexpr const char* kNonFiscale = "  ------ NON FISCALE ------";
const std::string kRiga30(30, '-');
const std::string kRiga21(21, '-');

std::string joinLines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines) text += (text.empty() ? "" : kCrLf) + std::string(l);
    return text;
}

void box(Context& ctx, const char* id, const std::string& text) {
    MessageBoxRequest request;
    request.id = id;
    request.text = text;
    ctx.ui.messageBox(request);
}

// Pads with zeros to four digits, so 12 becomes 0012. Closure and receipt numbers are joined
// without a separator for ScriviLastSco, and the padding keeps the two apart.
std::string numero4(long long n) { return layout::formatNumber(n, "0000"); }

}  // namespace

// Settings are read once, here, so a change to the ini file takes effect only with a new object.
// fModoRT goes into the shared context and not into a field: LINEPRINTER reads the same flag
// without setting it.
DEMO::DEMO(Context& ctx) : ReferenceRegister(ctx) {
    const std::string ini = ctx.iniPath();
    mMatricola = LeggiIni("MATRICOLADEMO", "25IAT123456", ini, "0");
    ctx.fModoRT = LeggiModoRT(ini);
    box(ctx, "demo.mode",
        ctx.fModoRT ? joinLines({"Registratore DEMO abilitato in modo RT.",
                                 "Per disattivare il modo RT (Registratore telematico)",
                                 "e tornare in modo MF (Misuratore fiscale)",
                                 "inserire nella sezione [CONFIG] di QUILMERA2.INI", "IN_RT_MODE=0"})
                    : joinLines({"Registratore DEMO abilitato in modo MF.",
                                 "Per attivare il modo RT (Registratore telematico)",
                                 "e disattivare il modo MF (Misuratore fiscale)",
                                 "inserire nella sezione [CONFIG] di QUILMERA2.INI", "IN_RT_MODE=1"}));
    // Both switches are on by default, and only the exact text "1" keeps them on; a value such as
    // "yes" turns them off.
    mArrotondamento = LeggiIni("ARROTONDAMENTO", "1", ini, "0") == "1";
    mMostraDisplay = LeggiIni("SHOWDISPLAY", "1", ini, "0") == "1";
    // The receipt number that rifiutato() turns away on purpose, so that a failed void or refund
    // can be tried out.
    mScontrinoErrore = toInt16(leadingNumber(LeggiIni("SIMULATE_ERR_ON_VOID_REFUND", "99", ini, "0")));
}

const DriverCaps& DEMO::caps() const { return capsOf(0); }

ReceiptPreview& DEMO::preview() { return frmScontrinoDemo(ctx_); }

void DEMO::printLine(const std::string& text, bool bold) { preview().StampaRiga(text, bold); }

// K selects the header: 0 for sales and non-fiscal documents, 1 for refunds, 2 for voids. Reports
// pass 3 to StampaIntestazione themselves and do not come through here. mScontoPagare is cleared
// separately because azzeraPagamenti leaves it alone.
void DEMO::apriDocumento(std::int32_t K) {
    clearDocument();
    mScontoPagare = Currency{};
    loadCounters(true);
    c_.mNumeroChiusura = toInt16(readWhole("NUMEROCHIUSURA", "1"));
    try {
        preview().Show();
        preview().StampaIntestazione(K);
    } catch (const std::exception&) {
        // A window that cannot draw the header must not stop the document.
    }
    // Kept outside the try, so that payments and total start from zero even when the window has
    // failed.
    azzeraPagamenti();
}

void DEMO::azzeraPagamenti() {
    mPagamenti.fill(Currency{});
    mTotale = Currency{};
}

// Adds up named and numbered tenders alike. The sum is what was handed over, so it may exceed
// mTotale; the close turns the excess into change.
Currency DEMO::pagato() const {
    Currency sum{};
    for (Currency p : mPagamenti) sum += p;
    return sum;
}

Currency DEMO::ArrotondaImporto(Currency Importo) {
    // The amount in whole cents, halves to the even cent; the remainder keeps the sign.
    long long cents = Importo.raw / 100;
    const long long rest = Importo.raw % 100;
    // Raw 150 gives 1 cent and a rest of 50; 1 is odd, so it becomes 2. Raw 250 is already at an
    // even 2 and stays there.
    if (std::llabs(rest) > 50 || (std::llabs(rest) == 50 && cents % 2 != 0)) cents += rest > 0 ? 1 : -1;
    // A cent is 100 raw units, so five cents are 500. 10.02 gives C = 2 and loses 200 raw, ending
    // at 10.00; 10.03 gives C = 3 and gains 500 - 300, ending at 10.05. A negative amount gives a
    // negative or zero C, matches neither branch and comes back unchanged.
    const long long C = cents % 5;
    if (C == 1 || C == 2) return Importo - Currency::fromRaw(C * 100);
    if (C == 3 || C == 4) return Importo + Currency::fromRaw(500) - Currency::fromRaw(C * 100);
    return Importo;
}

// --- sale receipt

std::int32_t DEMO::InviaAperturaScontrino(std::int32_t& NumeroScontrino) {
    std::string nessuno;
    return InviaAperturaScontrinoLotteria(NumeroScontrino, nessuno);
}

// The caller's receipt number is neither used nor written back: numbering rests on the counters
// and moves on at the close. The lottery code waits in mLotteria until then. The plain opening
// passes an empty code, which also removes one left by an earlier document.
std::int32_t DEMO::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    mLotteria = CodiceLotteria;
    apriDocumento(0);
    return 0;
}

std::int32_t DEMO::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                             Currency ScontoValore, float Sconto) {
    saleLine(Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto, kLarghezza);
    return 0;
}

// Cancels the line just sold: its amount is printed negated, then taken off both the document and
// its department, so that the reports agree with the receipt. An article at 3.50 prints -3.50 here
// and nets to nothing. mUltimaRiga keeps its value, so call this once, straight after the line.
std::int32_t DEMO::InviaRigaOmaggio() {
    printLine(layout::paddedLine("OMAGGIO", layout::formatNumber(-mUltimaRiga, "#0.00"), kLarghezza));
    printLine("");
    mTotale -= mUltimaRiga;
    mImportiReparto[mUltimoReparto] -= mUltimaRiga;
    return 0;
}

std::int32_t DEMO::InviaSubtotale(Currency ScontoValore, float Sconto) {
    subtotal(ScontoValore, Sconto, kLarghezzaSubtotale, kLarghezza);
    return 0;
}

// The voucher goes in with its sign turned, as a reduction of the document and not as a tender:
// mPagamenti is untouched and pagato() does not count it. StornoAcconto works the same way.
std::int32_t DEMO::BuonoMonouso(Currency Importo) {
    adjustDocument("BUONO MONOUSO", -Importo, kLarghezza);
    return 0;
}

std::int32_t DEMO::StornoAcconto(Currency Importo) {
    adjustDocument("STORNO ACCONTO", -Importo, kLarghezza);
    return 0;
}

// Only collects the amount, and several calls add up. It must come before the first InviaTotale,
// which prints and deducts the sum; once mTotaleStampato is set, that step is skipped.
std::int32_t DEMO::ScontoPagare(Currency Importo) {
    mScontoPagare += Importo;
    return 0;
}

std::int32_t DEMO::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    // During a refund or void no tender is booked or printed; the close clears the flags and then
    // asks for the total itself.
    if (ctx_.fResoInCorso || ctx_.fAnnulloEseguito) return 0;
    if (!mTotaleStampato) {
        printLine(layout::paddedLine("TOTALE", layout::formatNumber(mTotale, "#,##0.00"), kLarghezza));
        printLine("");
        mTotaleStampato = true;
        if (mScontoPagare != Currency{}) {
            printLine(layout::paddedLine("SCONTO A PAGARE", layout::formatNumber(mScontoPagare, "#0.00"), kLarghezza));
            mTotale -= mScontoPagare;
        }
    }
    // A payment without amount pays what is left with the tender it names; cash is left to
    // the close, which reckons the rest (and its rounding) in cash anyway.
    Currency importo = Importo;
    // With 45.00 due and 20.00 already paid, a non-cash tender of 0 becomes 25.00. The caller's
    // Importo is not changed.
    if (importo == Currency{} && TotType != "C" && mTotale > pagato()) importo = mTotale - pagato();
    // Each payment is booked twice: in the total that paymentFor picks, and in this document's
    // slot, from which pagato() works out what is still owed.
    const Payment p = paymentFor(TotType, TotNum, importo);
    *p.total += importo;
    mPagamenti[static_cast<std::size_t>(p.slot)] += importo;
    printLine(layout::paddedLine(p.label, layout::formatNumber(importo, "#,###0.00"), kLarghezza));
    return 0;
}

std::int32_t DEMO::InviaChiusuraScontrino(std::int32_t) {
    // The number is taken at the close, so a document opened and then abandoned does not use one
    // up. The number passed by the caller is ignored.
    c_.mNumeroScontrino += 1;
    std::int16_t nessunNumero = 0;
    if (ctx_.fResoInCorso || ctx_.fAnnulloEseguito) {
        // The flags must fall before the call below, because InviaTotale returns at once while
        // either is set. Cash with amount zero stays zero there, so the total and a 0.00 cash line
        // are printed without booking money.
        ctx_.fResoInCorso = false;
        ctx_.fAnnulloEseguito = false;
        Currency zero{};
        InviaTotale(zero, "C", nessunNumero);
    } else {
        const Currency paid = pagato();
        const Currency cash = mPagamenti[CONTANTE];
        const Currency other = paid - cash;
        if (mTotale > paid && mArrotondamento) {
            // Only the part left for cash is rounded; other tenders count to the cent. A total of
            // 10.03 with 5.00 paid by another tender leaves 5.03, so 5.05 is due in cash.
            const Currency due = ArrotondaImporto(mTotale - other);
            Currency rest = due - cash;
            // If 10.00 in cash was already given for 10.02, due is 10.00 and rest is zero: the
            // receipt is settled without another cash line.
            if (rest > Currency{}) {
                InviaTotale(rest, "C", nessunNumero);
                // Taken after the cash is booked, so that pagato() includes it. It carries a sign:
                // 10.03 settled with 10.05 prints -0.02, 10.02 settled with 10.00 prints 0.02.
                const Currency d = mTotale - pagato();
                if (d != Currency{})
                    printLine(layout::paddedLine("Arrotondamento", layout::formatNumber(d, "#,##0.00"), kLarghezza));
            }
        } else if (mTotale > paid) {
            Currency rest = mTotale - paid;
            InviaTotale(rest, "C", nessunNumero);
        } else {
            Currency change = paid - mTotale;
            if (change > Currency{}) {
                if (mArrotondamento) change = ArrotondaImporto(change);
                printLine(layout::paddedLine("RESTO", layout::formatNumber(change, "#,##0.00"), kLarghezza));
                // The tender was booked in full, so the change has to leave the cash total: 20.00
                // in cash for 15.50 gives back 4.50 and leaves 15.50. Change on other tenders
                // comes out of cash too.
                c_.tender[CONTANTE] -= change;
            }
        }
    }
    printLine("");

    // Read again from the store, where InviaChiusuraFiscale leaves the number that follows the
    // last closure.
    c_.mNumeroChiusura = toInt16(readWhole("NUMEROCHIUSURA", "1"));
    const std::string oggi = layout::dateWithSlashes(ctx_.clock.now());
    if (ctx_.fModoRT) {
        if (!mLotteria.empty()) printLine("Codice lott.: " + mLotteria + kCrLf + kCrLf);
        // A ten-character date takes 11 blanks; with the nine characters of 0008-0012 the line
        // fills its 30 columns.
        printLine(oggi + layout::blanks(21 - static_cast<int>(oggi.size())) + numero4(c_.mNumeroChiusura) + "-" +
                  numero4(c_.mNumeroScontrino));
    } else {
        printLine(layout::paddedLine(oggi, "#" + layout::formatNumber(c_.mNumeroScontrino, "#0"), kLarghezza));
    }
    // Must follow the new number and the change taken from cash, or the store would miss them.
    saveCounters(true, true);
    printLine("RT " + mMatricola);
    if (ctx_.fModoRT && ctx_.cfg.CfgWrStatoRT > 0)
        ScriviLastSco(ctx_, numero4(c_.mNumeroChiusura) + numero4(c_.mNumeroScontrino), mMatricola);
    return 0;
}

OrdineTotali DEMO::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "C", "CM", "CS", "CF", "SN", "TR", "N",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

// --- non-fiscal document

std::int32_t DEMO::InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) {
    std::string nessuno;
    // A non-fiscal document is an ordinary one without lottery code, framed by two banners. Its
    // close runs the normal close, so it uses up a receipt number as well.
    const std::int32_t result = InviaAperturaScontrinoLotteria(NumeroScontrino, nessuno);
    printLine(kNonFiscale, true);
    azzeraPagamenti();
    return result;
}

std::int32_t DEMO::InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) {
    printLine(kNonFiscale, true);
    return InviaChiusuraScontrino(NumeroScontrino);
}

// --- void and refund documents

bool DEMO::rifiutato(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura, const char* what) {
    // Refuses a date in the future, the number set aside for the simulation, and a closure below
    // 1. Only the simulated case explains itself in the message.
    if (!(DataSco > ctx_.clock.now() || NumSco == mScontrinoErrore || NumChiusura < 1)) return false;
    std::string text = std::string("Display operatore:") + kCrLf + what + kCrLf + "OPERAZIONE ANNULLATA" + kCrLf;
    if (NumSco == mScontrinoErrore)
        text += "(Simulazione: lo scontrino n. " + std::to_string(mScontrinoErrore) +
                " crea questa situazione, provare con un altro numero di scontrino)";
    box(ctx_, "demo.refused", text);
    return true;
}

std::int32_t DEMO::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                    Currency Importo, const std::string& LocMatricola) {
    return AnnullaDocumentoLotteria(DataSco, NumSco, NumChiusura, Importo, LocMatricola, "");
}

std::int32_t DEMO::AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                            Currency, const std::string& LocMatricola,
                                            const std::string& CodiceLotteria) {
    // Both refusals come before apriDocumento, so a rejected void leaves the current document and
    // the counters as they were.
    if (!ctx_.fModoRT) return codice::NonSupportato;
    if (rifiutato(DataSco, NumSco, NumChiusura, "SCONTRINO NON TROVATO O GIA' ANNULLATO")) return codice::ErroreGenerico;
    // An empty serial number counts as this register's own. Only then is a sample receipt listed
    // and a number used up; for another register just the reference is printed and the number
    // stays.
    const bool propria = LocMatricola.empty() || LocMatricola == mMatricola;
    try {
        mLotteria = CodiceLotteria;
        apriDocumento(2);
        printLine("     DOCUMENTO COMMERCIALE    ");
        printLine("    emesso per ANNULLAMENTO   ");
        printLine("   Documento di riferimento:  ");
        printLine(" N. " + numero4(NumChiusura) + "-" + numero4(NumSco) + " del " + layout::dateWithDashes(DataSco));
        if (!propria) {
            printLine("     SU RT " + LocMatricola + layout::blanks(10) + kCrLf);
            printLine(cp("Descrizione     IVA   Prezzo (€)"));
        } else {
            for (const char* riga : {"Descrizione     IVA   Prezzo (€)", "Prodotto “A”    22        150,00",
                                     "Prodotto “B”     4         50,00", "SUBTOTALE                 200,00",
                                     "Totale COMPLESSIVO        200,00", "DI CUI IVA                 35,00",
                                     "      16-12-2016 12:54          "})
                printLine(cp(riga));
            // Raised here because this path does not go through InviaChiusuraScontrino; it has to
            // happen before the number is printed and the counters are saved.
            c_.mNumeroScontrino += 1;
            printLine("   DOCUMENTO N. " + numero4(NumChiusura) + "-" + numero4(c_.mNumeroScontrino));
            printLine("       RT " + mMatricola + layout::blanks(11) + kCrLf);
            printLine("");
            printLine("--------------------------------");
            printLine("N.B. Documento simulato: Video  ");
            printLine("    non ha memoria fiscale");
        }
        saveCounters(true, true);
        if (propria && ctx_.cfg.CfgWrStatoRTOnVoid && ctx_.fModoRT && ctx_.cfg.CfgWrStatoRT > 0)
            ScriviLastSco(ctx_, numero4(NumChiusura) + numero4(c_.mNumeroScontrino), mMatricola);
    } catch (const std::exception&) {
        // The register has voided the document: what went wrong on screen does not undo it.
    }
    return 0;
}

std::int32_t DEMO::AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string&,
                                            const std::string& CodiceLotteria) {
    // With only a date to refer to, there is no number for rifiutato() to check. The receipt
    // number does not move here; InviaChiusuraScontrino advances it.
    mLotteria = CodiceLotteria;
    apriDocumento(2);
    printLine("     DOCUMENTO COMMERCIALE    ");
    printLine("    emesso per ANNULLAMENTO   ");
    printLine("     riferimento generico a");
    printLine(" documento emesso il " + layout::dateWithDashes(DataSco));
    printLine("");
    return 0;
}

std::int32_t DEMO::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                            const std::string& LocMatricola) {
    return InviaAperturaPraticaResoLotteria(DataSco, NumSco, NumChiusura, LocMatricola, "");
}

std::int32_t DEMO::InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                    std::int16_t NumChiusura, const std::string& LocMatricola,
                                                    const std::string& CodiceLotteria) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    if (rifiutato(DataSco, NumSco, NumChiusura, "SCONTRINO NON TROVATO")) return codice::ErroreGenerico;
    try {
        mLotteria = CodiceLotteria;
        // Only the head is printed here. The receipt number is taken later, when
        // InviaChiusuraScontrino runs.
        apriDocumento(1);
        printLine("    DOCUMENTO COMMERCIALE");
        printLine("    emesso per RESO MERCE");
        printLine("  Documento di riferimento:  ");
        printLine(" N. " + numero4(NumChiusura) + "-" + numero4(NumSco) + " del " + layout::dateWithDashes(DataSco));
        if (!LocMatricola.empty()) printLine("   " + LocMatricola);
        printLine("");
        printLine("");
    } catch (const std::exception&) {
        // The refund is open on the register: a failure on screen does not undo it.
    }
    return 0;
}

std::int32_t DEMO::InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string&,
                                                    const std::string& CodiceLotteria) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    try {
        mLotteria = CodiceLotteria;
        apriDocumento(1);
        printLine("    DOCUMENTO COMMERCIALE");
        printLine("    emesso per RESO MERCE");
        printLine("    riferimento generico a");
        printLine(" documento emesso il " + layout::dateWithDashes(DataSco));
        printLine("");
        printLine("");
    } catch (const std::exception&) {
        // As above: the refund is open.
    }
    return 0;
}

// --- other members

std::int32_t DEMO::InviaTesto(const std::string& Testo) {
    // Cut first and trimmed afterwards, so leading blanks count towards the 30 characters.
    printLine(trim(layout::left(Testo, 30)));
    return 0;
}

std::int32_t DEMO::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    printLine("C.F. " + trim(layout::left(CodiceFiscale, 16)));
    return 0;
}

std::int32_t DEMO::Display(const std::string& M1, const std::string& M2, std::int16_t D) {
    if (mMostraDisplay) box(ctx_, "demo.display", displayText(M1, M2, D));
    return 0;
}

std::int32_t DEMO::InviaAperturaCassetto() {
    box(ctx_, "demo.drawer", "Cassetto aperto");
    return 0;
}

std::int32_t DEMO::ClearDisplay() {
    // The preview window plays the display, so clearing hides it; the next apriDocumento shows it
    // again.
    preview().Hide();
    return 0;
}

std::int32_t DEMO::InviaIntestazione(const std::vector<std::string>& Righe) {
    // Keys count from 1: Righe[0] is stored as Riga1.
    for (std::size_t i = 0; i < Righe.size(); ++i)
        ctx_.settings.saveSetting(kExecutableApp, "Intestazione", "Riga" + std::to_string(i + 1), Righe[i]);
    return 0;
}

std::string DEMO::Query(const std::string& Comando) {
    if (Comando == "MAT") return mMatricola;
    if (Comando == "LASTSCO") return "NUM: " + numero4(c_.mNumeroScontrino) + kCrLf + "TOT: ERR NOT_SUPPORTED";
    return Comando + ": ERR NOT_SUPPORTED";
}

// --- reports

void DEMO::intestazioneReport(const char* title) {
    // Does not pass through apriDocumento, so a report leaves the document's payments and total
    // alone.
    preview().StampaIntestazione(3);
    printLine(layout::centredTitle(title, kLarghezza));
    printLine("");
}

std::int32_t DEMO::InviaChiusuraFiscale() {
    loadCounters(false);
    c_.mNumeroChiusura =
        toInt16(leadingNumber(ctx_.settings.getSetting(kExecutableApp, "DEMO", "NUMEROCHIUSURA", "1")));
    intestazioneReport("CHIUSURA FISCALE");
    printLine(kRiga30);
    // Prints the department rows and returns their sum. It has to run before resetPeriod, which
    // clears the period being reported.
    const Currency sum = departmentLines(kLarghezza);
    printLine(kRiga30);
    printLine(layout::paddedLine("TOTALE ", layout::formatNumber(sum, "#,###0.00"), kLarghezza));
    resetPeriod();
    printLine(kRiga30);
    printLine("    Effettuati Azzeramenti");
    printLine(kRiga30);
    c_.mNumeroScontrino = 0;
    for (Tender t : {CONTANTE, ASSEGNI, CARTECREDITO, BANCOMAT, CREDITO}) c_.tender[t] = Currency{};
    // The report belongs to the closure being ended; the store then gets the next one. After
    // closure 7 it holds 8, and later receipts print 0008.
    c_.mNumeroChiusura = toInt16(c_.mNumeroChiusura + 1.0);
    writeWhole("NUMEROCHIUSURA", c_.mNumeroChiusura);
    return 0;
}

std::int32_t DEMO::InviaGiornaleIVA() {
    loadCounters(false);
    intestazioneReport("GIORNALE IVA");
    printLine(kRiga30);
    // The same department rows as the fiscal closure, but with no reset, so the report can be
    // repeated within a period.
    const Currency sum = departmentLines(kLarghezza);
    printLine(kRiga30);
    printLine(layout::paddedLine("TOTALE ", layout::formatNumber(sum, "#,###0.00"), kLarghezza));
    return 0;
}

std::int32_t DEMO::InviaRapportoTotali() {
    loadCounters(false);
    intestazioneReport("RAPPORTO TOTALI");
    printLine(kRiga21);
    const Currency sum = tenderLines(kLarghezza);
    printLine(kRiga21);
    printLine(layout::paddedLine("TOTALE ", layout::formatNumber(sum, "#,###0.00"), kLarghezza));
    return 0;
}

}  // namespace q2
