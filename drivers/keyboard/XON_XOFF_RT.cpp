/*
 * Composes each operation as a line of register commands and types it with OutSarema, on top of
 * the shared Sarema driver. The constructor reads the settings that later choose between command
 * variants. Several operations depend on the RT mode flag in the context, which IsRT refreshes
 * from the settings. Opening a receipt clears the customer and lottery codes; a lottery code goes
 * out right after the opening, a customer code only at payment and only when there is no lottery
 * code. Texts from the caller are checked before they are typed between quotes.
 */
#include "drivers/keyboard/XON_XOFF_RT.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/state_files.h"
#include "platform/operator_ui.h"

namespace q2 {

using namespace keyboard::sarema;

XON_XOFF_RT::XON_XOFF_RT(Context& ctx) : SaremaDriver(ctx, keyboard::kProfiloXON_XOFF_RT) {
    readSaremaDelay();
    readPause();
    LeggiDebug(ctx_, profilo_.sezione);
    readClosureWait();
    ctx_.MaxTextLen = iniShort("MAXTEXTLEN", "20", 20);
    hideQuantityOne_ = iniFlag("HIDEQTY1", "0");
    // A tender number of 0, as NONPAGATO has here, is one tenderOf rejects, so InviaTotale uses
    // its built-in command for that payment instead.
    LeggiTotalizzatori(ctx_, 33, "CONTANTE:1|ASSEGNI:2|CARTE:3|BANCOMAT:3|NONPAGATO:0");
    notPaidKeepsAmount_ = iniWhole("NOTPAIDALLOWVALUE", "0", 0) != 0;
    tenderNoLimit_ = iniFlag("TENDERNOLIMIT", "0");
    use39F_ = iniFlag("USE_39F", "1");
    cleanCharsLevel_ = iniShort("CLEAN_CHARS_LEVEL", "0", 0);
    multiTicket_ = iniFlag("MULTI_TICKET", "1");
    use12M_ = iniFlag("USE_12M", "0");
    barcodeType_ = iniText("BARCODE_TYPE", "CUSTOM");
    matricolaRT_ = iniText("MATRICOLART", "-----------");
}

// More than a query: it reads the setting again and stores it in the context, where the void,
// return, gift and sale checks look.
bool XON_XOFF_RT::IsRT() {
    ctx_.fModoRT = iniFlag("IN_RT_MODE", "0");
    return ctx_.fModoRT;
}

std::int32_t XON_XOFF_RT::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                           Currency Importo, const std::string& LocMatricola) {
    return AnnullaDocumentoLotteria(DataSco, NumSco, NumChiusura, Importo, LocMatricola, "");
}

// The document is identified by its date, numbers, serial number and lottery code; the amount is
// ignored. Both texts and the composed reference are checked first, so a refusal types nothing.
std::int32_t XON_XOFF_RT::AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                   std::int16_t NumChiusura, Currency, const std::string& LocMatricola,
                                                   const std::string& CodiceLotteria) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    if (!typableAsIs(LocMatricola) || !typableAsIs(CodiceLotteria)) return codice::ValoriNonValidi;
    const auto line = ComponiRiferimento("105M", DataSco, NumSco, NumChiusura, LocMatricola, CodiceLotteria);
    if (!line) return codice::ValoriNonValidi;
    return OutSarema(*line);
}

std::int32_t XON_XOFF_RT::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                   std::int16_t NumChiusura, const std::string& LocMatricola) {
    return InviaAperturaPraticaResoLotteria(DataSco, NumSco, NumChiusura, LocMatricola, "");
}

std::int32_t XON_XOFF_RT::InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                           std::int16_t NumChiusura, const std::string& LocMatricola,
                                                           const std::string& CodiceLotteria) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    if (!typableAsIs(LocMatricola) || !typableAsIs(CodiceLotteria)) return codice::ValoriNonValidi;
    // Composed before the operator is asked, so nobody confirms a return that could not be typed
    // anyway.
    const auto line = ComponiRiferimento("104M", DataSco, NumSco, NumChiusura, LocMatricola, CodiceLotteria);
    if (!line) return codice::ValoriNonValidi;
    // The register never says whether it takes the return: the operator decides, before
    // anything is typed, so that a refused return leaves the register untouched.
    MessageBoxRequest box;
    box.id = "xon_xoff_rt.reso-consentito";
    box.text = "Reso consentito?";
    box.buttons = Buttons::YesNo;
    box.icon = Icon::Question;
    if (ctx_.ui.messageBox(box) != IDYES) return codice::NonAmmessa;
    return OutSarema(*line);
}

// Goes out whatever the RT flag says, unlike AnnullaDocumentoLotteria; the last parameter is
// ignored.
std::int32_t XON_XOFF_RT::AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                   const std::string&) {
    if (!typableAsIs(Valore)) return codice::ValoriNonValidi;
    return OutSarema(ComponiRiferimentoSpeciale("107M", DataSco, Valore));
}

std::int32_t XON_XOFF_RT::InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                           const std::string&) {
    if (!typableAsIs(Valore)) return codice::ValoriNonValidi;
    return OutSarema(ComponiRiferimentoSpeciale("106M", DataSco, Valore));
}

std::int32_t XON_XOFF_RT::InviaRigaOmaggio() {
    if (!ctx_.fModoRT) return codice::NonAmmessa;
    return OutSarema("17M");
}

std::int32_t XON_XOFF_RT::ScontoPagare(Currency Importo) { return OutSarema(centsText(Importo) + "H53T"); }

std::int32_t XON_XOFF_RT::StornoAcconto(Currency Importo) { return OutSarema(centsText(Importo) + "H16M"); }

std::int32_t XON_XOFF_RT::InviaAperturaScontrino(std::int32_t& NumeroScontrino) {
    std::string none;
    // An empty lottery code keeps the customer code possible at payment.
    return InviaAperturaScontrinoLotteria(NumeroScontrino, none);
}

std::int32_t XON_XOFF_RT::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    if (!typableAsIs(CodiceLotteria)) return codice::ValoriNonValidi;
    // Both codes are dropped before the opening, so none left from an earlier receipt reaches this
    // one. A customer code must therefore be given after this call.
    customerCode_.clear();
    lotteryCode_.clear();
    const std::int32_t r = OutSarema("K");
    if (r != codice::Fatto || CodiceLotteria.empty()) return r;
    // Kept before it is typed: from here on InviaTotale leaves the customer code out, whether or
    // not the register takes the lottery code.
    lotteryCode_ = CodiceLotteria;
    const std::string dialetto = iniText("DIALETTO", "0");
    // Matches neither variant, so a setting that leadingNumber rejects ends in NonSupportato. The
    // receipt has already been opened by then, and the caller must not read that result as nothing
    // having been sent.
    double variant = -1;
    try {
        variant = leadingNumber(dialetto);
    } catch (const RunError&) {
    }
    if (variant == 0) return OutSarema(quoted(CodiceLotteria) + "@38F");
    if (variant == 1) return OutSarema(quoted(CodiceLotteria) + "@37F");
    // The register has no lottery command but these two: the code is not on the receipt.
    if (clsLogFile* log = ctx_.log())
        log->WriteLine("XON_XOFF_RT: DIALETTO " + dialetto + " non previsto, codice lotteria non inviato");
    return codice::NonSupportato;
}

std::int32_t XON_XOFF_RT::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                    Currency ScontoValore, float Sconto) {
    // Only RT mode refuses a negative quantity here; otherwise the shared driver deals with it.
    if (Qta < 0 && ctx_.fModoRT) return codice::NonAmmessa;
    return SaremaDriver::InviaRiga(Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto);
}

// An empty result means the number is not usable and the caller picks its own command. Numbers 1
// to 9 are accepted, larger ones only with TENDERNOLIMIT: 12 gives "12T" with it and nothing
// without it.
std::string XON_XOFF_RT::tenderOf(std::int16_t number) const {
    const bool valid = number >= 1 && (number <= 9 || tenderNoLimit_);
    return valid ? std::to_string(number) + "T" : std::string();
}

// Types the pending customer code first, then finds the tender command for the payment type, then
// sends one payment line or one per group of tickets. Importo is also an output: it can come back
// as zero or as the value of a single ticket.
std::int32_t XON_XOFF_RT::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (lotteryCode_.empty() && !customerCode_.empty()) {
        // The customer's code is part of the receipt: a code that did not go fails the payment.
        if (use39F_) {
            const std::int32_t r = OutSarema(quoted(customerCode_) + "@39F");
            customerCode_.clear();
            if (r != codice::Fatto) return r;
        } else if (const std::int32_t r = typeCustomerBlock(); r != codice::Fatto) {
            return r;
        }
    }

    const TenderNumbers& tot = ctx_.tot;
    // The configured number wins and the literal is the fallback: a cheque number of 0 gives "2T",
    // a number of 4 gives "4T".
    const auto mapped = [this](std::int16_t number, const char* otherwise) {
        const std::string t = tenderOf(number);
        return t.empty() ? std::string(otherwise) : t;
    };
    // A type outside this list takes its command from TotNum: 4 gives "4T", while 0 or 12 gives
    // "10T".
    std::string tender;
    if (TotType == "C") tender = mapped(tot.TotContante, "1T");
    else if (TotType == "A") tender = mapped(tot.TotAssegni, "2T");
    else if (TotType == "R") tender = mapped(tot.TotCarte, "3T");
    else if (TotType == "B") tender = mapped(tot.TotBancomat, "3T");
    else if (TotType == "N") {
        // Clears the caller's own variable too, so after an unpaid total it reads zero unless
        // NOTPAIDALLOWVALUE is set.
        if (!notPaidKeepsAmount_) Importo = Currency{};
        tender = mapped(tot.TotNonPagato, use12M_ ? "12M" : "7T");
    } else if (TotType == "CM") tender = "7T";
    else if (TotType == "CF") tender = "51T";
    else if (TotType == "CS") tender = "50T";
    else if (TotType == "SN") tender = "52T";
    else if (TotType == "TR") tender = "5T";
    else tender = TotNum >= 1 && TotNum <= 9 ? std::to_string(TotNum) + "T" : "10T";

    // One ticket, or a count of zero or less, is paid as a single line like the other types.
    if (TotType != "TR" || TotNum <= 1) return OutSarema(paymentLine(Importo, 1, tender));

    if (!multiTicket_) return codice::NonAmmessa;
    // Tickets of one value where the amount divides evenly; else the last one carries the
    // rest, so that what is typed adds up to the amount.
    const std::vector<std::string> lines = ticketLines(Importo, TotNum, tender);
    if (lines.empty()) return codice::ValoriNonValidi;
    // The caller gets the value of one ticket: 30.00 over 4 tickets comes back as 7.50. This has
    // to follow ticketLines, which needs the full amount.
    Importo = Currency::fromDouble(Importo.toDouble() / TotNum);
    // The first refused line stops the payment, with the lines before it already sent.
    for (const std::string& line : lines)
        if (const std::int32_t r = OutSarema(line); r != codice::Fatto) return r;
    return codice::Fatto;
}

std::int32_t XON_XOFF_RT::InviaChiusuraScontrino(std::int32_t) {
    // The register's numbers are never read: the line says only that a receipt was closed.
    ScriviLastSco(ctx_, "00000000", matricolaRT_);
    return codice::Fatto;
}

// Both texts are checked before either is typed, so one bad text leaves the display as it was. The
// results of typing are ignored: a display that fails does not fail the operation.
std::int32_t XON_XOFF_RT::Display(const std::string& M1, const std::string& M2, std::int16_t) {
    if (!typableAsIs(M1) || !typableAsIs(M2)) return codice::ValoriNonValidi;
    if (!M1.empty()) OutSarema(quoted(M1) + "1%");
    if (!M2.empty()) OutSarema(quoted(M2) + "2%");
    return codice::Fatto;
}

// Works in two passes: every line is cleaned, cut and checked before the first is typed, so one
// unusable line refuses them all with nothing sent.
std::int32_t XON_XOFF_RT::InviaCourtesy(const std::vector<std::string>& Righe) {
    std::vector<std::string> lines;
    for (std::string riga : Righe) {
        // The cut follows the cleaning, so the 20 characters are counted on the cleaned text.
        std::string text = PulisciTesto(riga, cleanCharsLevel_, false).substr(0, 20);
        // Cleaning at level 0 keeps every byte: a quote would end the text early.
        if (!typableAsIs(text)) return codice::ValoriNonValidi;
        lines.push_back(quoted(text) + "@40F");
    }
    for (const std::string& line : lines)
        if (const std::int32_t r = OutSarema(line); r != codice::Fatto) return r;
    return codice::Fatto;
}

// Type 6 uses only the dates and type 5 only the numbers; the other pair is ignored. Any other
// type is refused before anything is typed.
std::int32_t XON_XOFF_RT::StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                     std::int32_t StartNum, std::int32_t EndNum) {
    if (Tipo == 6) return OutSarema(journalByDate(StartData, EndData));
    if (Tipo != 5) return codice::NonAmmessa;
    const auto line = journalByNumber(StartNum, EndNum);
    if (!line) return codice::ValoriNonValidi;
    return OutSarema(*line);
}

std::int32_t XON_XOFF_RT::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t, bool,
                                         const std::string& Barcode) {
    // BARCODE_TYPE must be exactly "SAREMA" to select that set of keys; any other value, the
    // default included, selects the other. A type without a key is refused before the text is
    // looked at.
    const auto key = barcodeKey(BarcodeType, barcodeType_ == "SAREMA");
    if (!key) return codice::NonSupportato;
    if (!typableAsIs(Barcode)) return codice::ValoriNonValidi;
    return OutSarema(quoted(Barcode) + *key);
}

}  // namespace q2
