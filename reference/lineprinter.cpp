/*
 * Prints receipts and reports on the default printer, 21 columns wide, one page job at a time.
 * apri loads the counters and starts a page, InviaTotale lowers mTotale by each payment and
 * gathers any excess in mResto, and InviaChiusuraScontrino settles both, ends the print job and
 * saves the counters. Opening must come first, since it clears the change and prepares font and
 * page. Reports follow the same pattern with their own page and their own endDoc.
 */
#include "reference/lineprinter.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/receipt_preview.h"
#include "core/state_files.h"
#include "facade/model_table.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/operator_ui.h"
#include "reference/printer_device.h"

namespace q2 {

namespace {
constexpr int kLarghezza = 21;
constexpr double kLarghezzaLogoMm = 60.0;
const std::string kRiga(21, '-');

std::string numero4(long long n) { return layout::formatNumber(n, "0000"); }
}  // namespace

LINEPRINTER::LINEPRINTER(Context& ctx) : ReferenceRegister(ctx) {
    mMatricola = LeggiIni("MATRICOLADEMO", "25IAT123456", ctx.iniPath(), "999");
}

const DriverCaps& LINEPRINTER::caps() const { return capsOf(999); }

PrinterDevice& LINEPRINTER::printer() { return defaultPrinter(ctx_); }

void LINEPRINTER::printLine(const std::string& text, bool) { StampaLinea(text); }

void LINEPRINTER::StampaLinea(const std::string& Testo) {
    PrinterDevice& p = printer();
    p.print(" " + Testo, false);
    // The position is moved by hand: down by the height of an "A", so that empty lines take the
    // same space as full ones, and back to the left edge.
    p.setCurrentY(p.currentY() + p.textHeight("A"));
    p.setCurrentX(0);
}

void LINEPRINTER::NuovaPagina(bool ConLogo) {
    PrinterDevice& p = printer();
    p.setFont("Courier New", 12);
    p.print("", false);
    if (ConLogo) {
        // The preview window serves only to hold the picture while it is painted.
        ReceiptPreview& window = frmScontrinoDemo(ctx_);
        window.Show();
        const std::string path = files::join(ctx_.programDir, "logo.bmp");
        bool loaded = false;
        try {
            window.picLogo = LoadPicture(path);
            loaded = true;
        } catch (const RunError& e) {
            // The documents print without the logo; saying so once is enough.
            if (!logoMancanteSegnalato_ && ctx_.cfg.CfgLog && ctx_.log())
                ctx_.log()->WriteLine("Stampa senza logo: " + path + " non leggibile (" + e.description() + ")");
            logoMancanteSegnalato_ = true;
        }
        // Comes before painting, because the logo's width and height below are in millimetres.
        p.setScaleMillimetres();
        if (loaded) {
            const Bitmap& logo = window.picLogo;
            // Keeps the proportions at a fixed width of 60 mm: a bitmap of 600 by 200 comes out 20
            // mm high. Text then starts at that height, below the logo.
            const double altezza = kLarghezzaLogoMm * logo.height / logo.width;
            p.paintPicture(logo, 0, 0, kLarghezzaLogoMm, altezza);
            p.setCurrentY(altezza);
        }
        // Unloaded last, since logo refers to the picture inside the window.
        window.Unload();
    }
    p.print("", true);
}

void LINEPRINTER::apri(std::int32_t NumeroScontrino) {
    clearDocument();
    loadCounters(true);
    // A positive number from the caller replaces the stored one; zero or less keeps it.
    if (NumeroScontrino > 0) c_.mNumeroScontrino = NumeroScontrino;
    mResto = Currency{};
    NuovaPagina(true);
}

std::int32_t LINEPRINTER::InviaAperturaScontrino(std::int32_t& NumeroScontrino) {
    apri(NumeroScontrino);
    return 0;
}

std::int32_t LINEPRINTER::InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) {
    return InviaAperturaScontrino(NumeroScontrino);
}

std::int32_t LINEPRINTER::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                    Currency ScontoValore, float Sconto) {
    saleLine(Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto, kLarghezza);
    return 0;
}

std::int32_t LINEPRINTER::InviaSubtotale(Currency ScontoValore, float Sconto) {
    subtotal(ScontoValore, Sconto, kLarghezza, kLarghezza);
    return 0;
}

std::int32_t LINEPRINTER::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (!mTotaleStampato) {
        StampaLinea(layout::paddedLine("TOTALE", layout::formatNumber(mTotale, "#,##0.00"), kLarghezza));
        StampaLinea("");
        mTotaleStampato = true;
    }
    // An amount of 0 or less pays the rest; more than the rest leaves change.
    const Currency P = Importo > Currency{} ? Importo : mTotale;
    // P was fixed from mTotale before the lines below change it. Unlike in DEMO, mTotale here is
    // what remains to be paid.
    const Payment t = paymentFor(TotType, TotNum, P);
    if (Importo > Currency{}) {
        // Paying 20.00 against 15.50 takes mTotale to -4.50: mResto grows by 4.50 and mTotale
        // returns to zero. A further payment then goes wholly into change.
        mTotale -= Importo;
        if (mTotale < Currency{}) {
            mResto += -mTotale;
            mTotale = Currency{};
        }
    } else {
        mTotale = Currency{};
    }
    *t.total += P;
    StampaLinea(layout::paddedLine(t.label, layout::formatNumber(P, "#,###0.00"), kLarghezza));
    return 0;
}

std::int32_t LINEPRINTER::InviaChiusuraScontrino(std::int32_t NumeroScontrino) {
    if (NumeroScontrino <= 0)
        c_.mNumeroScontrino += 1;
    else
        c_.mNumeroScontrino = NumeroScontrino;
    // Whatever is still open is paid in cash: the zero amount makes InviaTotale take the whole
    // rest. The call also prints TOTALE if no tender came before.
    if (mTotale > Currency{}) {
        Currency resto{};
        std::int16_t nessunNumero = 0;
        InviaTotale(resto, "C", nessunNumero);
    }
    if (mResto > Currency{}) {
        StampaLinea(layout::paddedLine("RESTO", layout::formatNumber(mResto, "#,##0.00"), kLarghezza));
        // Tenders were booked in full, so the change is taken back out of cash.
        c_.tender[CONTANTE] -= mResto;
    }
    StampaLinea("");
    const std::string oggi = layout::dateWithSlashes(ctx_.clock.now());
    if (ctx_.fModoRT) {
        // This register has no closures of its own: its documents all belong to closure 1.
        StampaLinea(oggi + "  " + "0001-" + numero4(c_.mNumeroScontrino));
        // Closure and receipt number are joined as eight digits: receipt 12 gives 00010012.
        if (ctx_.cfg.CfgWrStatoRT > 0) ScriviLastSco(ctx_, "0001" + numero4(c_.mNumeroScontrino), mMatricola);
    } else {
        StampaLinea(layout::paddedLine(oggi, "#" + layout::formatNumber(c_.mNumeroScontrino, "#0"), kLarghezza));
    }
    // The job ends before the counters are stored, so an exception from the printer leaves the
    // stored counters as they were.
    printer().endDoc();
    saveCounters(false, false);
    return 0;
}

// The caller's number is dropped; passing 0 makes the counter advance by one.
std::int32_t LINEPRINTER::InviaChiusuraScontrinoNF(std::int32_t) { return InviaChiusuraScontrino(0); }

void LINEPRINTER::inizioReport(const char* title) {
    // The page is started here but not ended: each report has to call endDoc after its last line.
    loadCounters(true);
    NuovaPagina(true);
    StampaLinea(layout::centredTitle(title, kLarghezza));
    StampaLinea("");
}

std::int32_t LINEPRINTER::InviaChiusuraFiscale() {
    inizioReport("CHIUSURA FISCALE");
    StampaLinea(kRiga);
    // Must run before resetPeriod, while the department amounts are still there.
    const Currency sum = departmentLines(kLarghezza);
    StampaLinea(kRiga);
    StampaLinea(layout::paddedLine("TOTALE ", layout::formatNumber(sum, "#,###0.00"), kLarghezza));
    resetPeriod();
    StampaLinea(kRiga);
    // Shortened to fit: the full wording used by DEMO is 22 characters without its indent, one
    // more than the line holds.
    StampaLinea(" Effettuati Azzeram.");
    StampaLinea(kRiga);
    printer().endDoc();
    return 0;
}

std::int32_t LINEPRINTER::InviaGiornaleIVA() {
    inizioReport("GIORNALE IVA");
    StampaLinea(kRiga);
    const Currency sum = departmentLines(kLarghezza);
    StampaLinea(kRiga);
    StampaLinea(layout::paddedLine("TOTALE ", layout::formatNumber(sum, "#,###0.00"), kLarghezza));
    printer().endDoc();
    return 0;
}

std::int32_t LINEPRINTER::InviaRapportoTotali() {
    inizioReport("RAPPORTO TOTALI");
    StampaLinea(kRiga);
    const Currency sum = tenderLines(kLarghezza);
    StampaLinea(kRiga);
    StampaLinea(layout::paddedLine("TOTALE ", layout::formatNumber(sum, "#,###0.00"), kLarghezza));
    printer().endDoc();
    return 0;
}

std::int32_t LINEPRINTER::InviaTesto(const std::string& Testo) {
    // The limit of 21 matches kLarghezza; the cut comes before the trim.
    StampaLinea(trim(layout::left(Testo, 21)));
    return 0;
}

std::int32_t LINEPRINTER::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    StampaLinea("C.F. " + trim(layout::left(CodiceFiscale, 16)));
    return 0;
}

std::int32_t LINEPRINTER::Display(const std::string& M1, const std::string& M2, std::int16_t D) {
    MessageBoxRequest request;
    request.id = "lineprinter.display";
    request.text = displayText(M1, M2, D);
    ctx_.ui.messageBox(request);
    return 0;
}

std::int32_t LINEPRINTER::ClearDisplay() {
    PrinterDevice& p = printer();
    p.print("", false);
    // With paper for a display, clearing means moving on to a new page.
    p.newPage();
    return 0;
}

OrdineTotali LINEPRINTER::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::string LINEPRINTER::Query(const std::string& Comando) {
    if (Comando == "MAT") return mMatricola;
    // Answers from the stored counter and not from c_, so no document needs to have been opened
    // first. The number is not padded: 7 gives "NUM: 7", where DEMO gives 0007.
    if (Comando == "LASTSCO")
        return "NUM: " + layout::formatNumber(readWhole("NUMEROSCONTRINO", "0"), "#0") + "\r\nTOT: ERR NOT_SUPPORTED";
    return Comando + ": ERR NOT_SUPPORTED";
}

}  // namespace q2
