/*
 * Turns receipt, payment and report calls into command lines typed through the Sarema link. The
 * constant profiles settle the points where the models differ, so the members test a profile field
 * and not a model number. A customer code is not typed when it is given: it waits in customerCode_
 * until the payment, and a new receipt opening discards it. Sale and subtotal values that yield no
 * line are refused before a key is typed.
 */
#include "drivers/keyboard/sarema_driver.h"

#include <algorithm>
#include <exception>

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "facade/model_table.h"

namespace q2::keyboard {

using namespace sarema;

// The non-fiscal close key here is the same lower-case "j" that opens the document; the other two
// profiles close with "J".
const SaremaProfilo kProfiloSAREMA{.classe = "SAREMA",
                                   .modello = 3,
                                   .sezione = "3",
                                   .traits = &kTraitsSAREMA,
                                   .tenCharacterDescription = true,
                                   .quoteEmptyDescription = true,
                                   .chiusuraNF = "j",
                                   .nfOpeningDropsCode = false,
                                   .waitsAfterReports = true,
                                   .vatReportMayBeZ = true,
                                   .intestazione = codice::Fatto};
// With waitsAfterReports false, the default closureWait_ of 10 has no effect on this model.
const SaremaProfilo kProfiloClsKube{.classe = "clsKube",
                                    .modello = 19,
                                    .sezione = "19",
                                    .traits = &kTraitsClsKube,
                                    .tenCharacterDescription = false,
                                    .quoteEmptyDescription = false,
                                    .chiusuraNF = "J",
                                    .nfOpeningDropsCode = true,
                                    .waitsAfterReports = false,
                                    .vatReportMayBeZ = false,
                                    .intestazione = codice::NonSupportato};
const SaremaProfilo kProfiloXON_XOFF_RT{.classe = "XON_XOFF_RT",
                                        .modello = 33,
                                        .sezione = "33",
                                        .traits = &kTraitsXON_XOFF_RT,
                                        .tenCharacterDescription = false,
                                        .quoteEmptyDescription = true,
                                        .chiusuraNF = "J",
                                        .nfOpeningDropsCode = false,
                                        .waitsAfterReports = true,
                                        .vatReportMayBeZ = true,
                                        .intestazione = codice::Fatto};

// The traits come from the parameter, not from profilo_, because link_ is declared first and
// profilo_ is not yet bound. Both are kept by reference, so a profile must outlive its driver.
SaremaDriver::SaremaDriver(Context& ctx, const SaremaProfilo& profilo)
    : BASE(ctx), link_(ctx, *profilo.traits), profilo_(profilo) {}

const DriverCaps& SaremaDriver::caps() const { return capsOf(profilo_.modello); }

// The link needs the port as well as the base: without it OutSarema throws, and passing null
// detaches the receive handler.
void SaremaDriver::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

std::string SaremaDriver::iniText(const char* key, const char* deflt, const char* section) const {
    return LeggiIni(key, deflt, ctx_.iniPath(), section ? section : profilo_.sezione);
}

// Catching RunError here lets a driver be constructed despite an unusable number in the INI file.
std::int32_t SaremaDriver::iniWhole(const char* key, const char* deflt, std::int32_t fallback) const {
    try {
        return toInt32(leadingNumber(iniText(key, deflt)));
    } catch (const RunError&) {
        return fallback;
    }
}

// Clamping happens in 32 bits before the cast, so nothing wraps: with a lowest of 0, 40000 becomes
// 32767 and -5 becomes 0.
std::int16_t SaremaDriver::iniShort(const char* key, const char* deflt, std::int16_t fallback,
                                    std::int16_t lowest) const {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(iniWhole(key, deflt, fallback), lowest, 32767));
}

bool SaremaDriver::iniFlag(const char* key, const char* deflt) const {
    try {
        return leadingNumber(iniText(key, deflt)) == 1;
    } catch (const RunError&) {
        return false;
    }
}

// The step is abrupt: 9 gives a limit of 1 second, while 10 gives 10.
void SaremaDriver::readSaremaDelay() {
    const std::int32_t seconds = iniWhole("SAREMA_DELAY", "10", 10);
    link_.busyLimitSeconds = static_cast<std::int16_t>(seconds < 10 ? 1 : std::min<std::int32_t>(seconds, 32767));
}

// The unit is hundredths of a second, so the default 10 pauses a tenth of a second; 0 turns the
// pause off.
void SaremaDriver::readPause() {
    link_.pauseHundredths = iniShort("INTERPKT_DELAY", "10", 10, 0);
}

// A negative value becomes 0, which makes report() skip its wait.
void SaremaDriver::readClosureWait() { closureWait_ = std::max<std::int32_t>(iniWhole("DELAY_CHIUSURE", "10", 10), 0); }

// The warning is only advice, so a failure to show it must not stop the driver's construction.
void SaremaDriver::warnIfRt() {
    try {
        AvvisoRTNonSupportato(ctx_);
    } catch (const std::exception&) {
    }
}

std::int32_t SaremaDriver::InviaIntestazione(const std::vector<std::string>&) { return profilo_.intestazione; }

OrdineTotali SaremaDriver::GetOrdineTotali() { return paymentOrder(); }

// The wait follows whatever the typing returned, and that result is handed back afterwards.
// Attendi counts hundredths, so 10 seconds are passed as 1000.
std::int32_t SaremaDriver::report(const std::string& keys) {
    const std::int32_t r = OutSarema(keys);
    // The register prints for a while and takes no keys meanwhile.
    if (profilo_.waitsAfterReports && closureWait_ > 0) Attendi(ctx_, static_cast<double>(closureWait_) * 100);
    return r;
}

std::int32_t SaremaDriver::InviaChiusuraFiscale() { return report("z1Fc"); }

std::int32_t SaremaDriver::InviaGiornaleIVA() {
    const bool z = profilo_.vatReportMayBeZ && iniText("REPORT_IVA_Z", "0", "3") == "1";
    return report(z ? "z2Fc" : "x2Fc");
}

std::int32_t SaremaDriver::InviaRapportoTotali() { return report("x3Fc"); }

// The code is cleared only after the whole block is typed. If the third line fails, the next call
// starts again from the first line.
std::int32_t SaremaDriver::typeCustomerBlock() {
    if (customerCode_.empty()) return codice::Fatto;
    for (const std::string& line : customerBlock(customerCode_))
        if (const std::int32_t r = OutSarema(line); r != codice::Fatto) return r;
    customerCode_.clear();
    return codice::Fatto;
}

// A timeout in the customer block returns before the payment is typed, so the payment can be tried
// again with the code still pending. For type "N" the amount is zeroed through the reference, so
// the caller sees the zero too.
std::int32_t SaremaDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (typeCustomerBlock() == codice::Timeout) return codice::Timeout;
    const std::string tender = plainTender(TotType, TotNum);
    if (TotType == "N") Importo = Currency{};
    return OutSarema(paymentLine(Importo, 1, tender));
}

std::int32_t SaremaDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    const std::optional<std::string> line = subtotalLine(ScontoValore, Sconto);
    if (!line) return codice::ValoriNonValidi;
    return OutSarema(*line);
}

std::int32_t SaremaDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                     Currency ScontoValore, float Sconto) {
    // MaxTextLen is read at each sale, so a change in the context applies from the next line.
    const SaleLineForm form{profilo_.tenCharacterDescription ? 10 : ctx_.MaxTextLen, profilo_.quoteEmptyDescription,
                            hideQuantityOne_};
    const std::optional<std::string> line = saleLine(form, Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto);
    if (!line) return codice::ValoriNonValidi;
    return OutSarema(*line);
}

// The code is dropped before typing, even if the opening then fails, so one receipt's customer
// never reaches the next. A customer code must therefore be given after this call.
std::int32_t SaremaDriver::InviaAperturaScontrino(std::int32_t&) {
    customerCode_.clear();
    return OutSarema("K");
}

std::int32_t SaremaDriver::InviaAperturaScontrinoNF(std::int32_t) {
    if (profilo_.nfOpeningDropsCode) customerCode_.clear();
    return OutSarema("j");
}

std::int32_t SaremaDriver::InviaChiusuraScontrinoNF(std::int32_t) { return OutSarema(profilo_.chiusuraNF); }

std::int32_t SaremaDriver::InviaAperturaCassetto() { return OutSarema("a"); }

// Success means only that the code is stored; a second call before the payment replaces the first
// code.
std::int32_t SaremaDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // The code goes between quotes as it is: a quote or a control byte would break the line.
    if (!typableAsIs(CodiceFiscale)) return codice::ValoriNonValidi;
    // A receipt with a lottery code carries no customer code: say so rather than drop it.
    if (!lotteryCode_.empty()) return codice::NonSupportato;
    customerCode_ = CodiceFiscale;
    return codice::Fatto;
}

std::int32_t SaremaDriver::InviaTesto(const std::string& Testo) {
    return OutSarema(quoted(FiltraTesto(Testo, 20)) + "@");
}

// Types the same key as the receipt opening but leaves a pending customer code in place.
std::int32_t SaremaDriver::ClearDisplay() { return OutSarema("K"); }

}  // namespace q2::keyboard
