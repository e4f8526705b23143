/*
 * Supplies the default result of the driver members, so a driver class overrides just what its
 * register can do. Steps with nothing to do answer Fatto and let the caller go on, while
 * operations that would mislead if passed over answer NonSupportato. The lottery forms fall back
 * on their shorter forms through virtual calls, and so reach a derived class's override. Nothing
 * here talks to the register or changes the driver's fields.
 */
#include "facade/base.h"

#include "core/context.h"

namespace q2 {

namespace {
// One constant shared by every driver that does not override caps, which returns a reference to
// it; it holds the defaults of DriverCaps.
const DriverCaps kBaseCaps{};
}  // namespace

const DriverCaps& BASE::caps() const { return kBaseCaps; }

// Either source is enough: the driver's own silent flag, or the context reporting that nobody is
// there.
bool BASE::senzaOperatore() const { return f_silent || ctx_.senzaOperatore(); }

std::int32_t BASE::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}
// A driver that overrides just the short form is still reached from here, but the lottery code is
// dropped; one that must send it overrides this form too.
std::int32_t BASE::AnnullaDocumentoLotteria(const DateTime& d, std::int16_t n, std::int16_t c, Currency i,
                                            const std::string& m, const std::string&) {
    return AnnullaDocumento(d, n, c, i, m);
}
std::int32_t BASE::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}
// Falls back in the same way as the voiding form above, so without an override the return opens
// with no lottery code.
std::int32_t BASE::InviaAperturaPraticaResoLotteria(const DateTime& d, std::int16_t n, std::int16_t c,
                                                    const std::string& m, const std::string&) {
    return InviaAperturaPraticaReso(d, n, c, m);
}
// Fatto here means that nothing was needed, not that anything was shown or sent.
std::int32_t BASE::Display(const std::string&, const std::string&, std::int16_t) { return codice::Fatto; }
std::int32_t BASE::InviaVarCourtesy(const std::string&) { return codice::Fatto; }
std::int32_t BASE::InviaCourtesy(const std::vector<std::string>&) { return codice::Fatto; }
std::int32_t BASE::InviaIntestazione(const std::vector<std::string>&) { return codice::Fatto; }
std::int32_t BASE::InviaConferma() { return codice::Fatto; }
std::int32_t BASE::PaperEndResume() { return codice::Fatto; }
OrdineTotali BASE::GetOrdineTotali() { return std::nullopt; }
std::int32_t BASE::InviaChiusuraFiscale() { return codice::Fatto; }
std::int32_t BASE::InviaGiornaleIVA() { return codice::Fatto; }
// The amount and the payment number are references a driver may write to; this default leaves both
// as the caller passed them.
std::int32_t BASE::InviaTotale(Currency&, const std::string&, std::int16_t&) { return codice::Fatto; }
std::int32_t BASE::InviaSubtotale(Currency, float) { return codice::Fatto; }
std::int32_t BASE::InviaRiga(float, Currency, std::int16_t, const std::string&, Currency, float) { return codice::Fatto; }
std::int32_t BASE::InviaAperturaScontrino(std::int32_t&) { return codice::Fatto; }
// The receipt number goes on by reference, so a number written by the overridden short form
// reaches the caller; the lottery code is neither read nor changed.
std::int32_t BASE::InviaAperturaScontrinoLotteria(std::int32_t& n, std::string&) { return InviaAperturaScontrino(n); }
std::int32_t BASE::InviaChiusuraScontrino(std::int32_t) { return codice::Fatto; }
std::int32_t BASE::InviaAperturaScontrinoNF(std::int32_t) { return codice::Fatto; }
std::int32_t BASE::InviaChiusuraScontrinoNF(std::int32_t) { return codice::Fatto; }
std::int32_t BASE::InviaAperturaCassetto() { return codice::Fatto; }
std::int32_t BASE::InviaCodiceFiscale(const std::string&) { return codice::Fatto; }
std::int32_t BASE::InviaTesto(const std::string&) { return codice::Fatto; }
std::int32_t BASE::InviaRapportoTotali() { return codice::Fatto; }
std::int32_t BASE::VerificaRegistratoreConnesso() { return codice::Fatto; }
// An empty text stands for "no serial number", which queryWithSerialNumber relies on.
std::string BASE::GetSerialNo() { return ""; }
std::int32_t BASE::ClearDisplay() { return codice::Fatto; }
std::int32_t BASE::ImpostaReparti(const std::vector<std::string>&) { return codice::NonSupportato; }
std::int32_t BASE::StampaDGFE(std::int32_t, const DateTime&, const DateTime&, std::int32_t, std::int32_t) {
    return codice::NonSupportato;
}
std::int32_t BASE::RistampaScontrino(const DateTime&, std::int16_t) { return codice::NonSupportato; }
// A driver that knows no query says so for each item.
std::string BASE::Query(const std::string& Comando) {
    // "MAT" carries two ERR fields and "LASTSCO" answers on two lines, NUM and TOT, so they cannot
    // use the general form below.
    if (Comando == "MAT") return "MAT: ERR ERR NOT_SUPPORTED";
    if (Comando == "LASTSCO") return "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED";
    return Comando + ": ERR NOT_SUPPORTED";
}
std::string BASE::queryWithSerialNumber(const std::string& Comando) {
    if (Comando == "MAT") {
        // This call is virtual, so the number comes from the derived class and may cost an
        // exchange with its register.
        const std::string serial = GetSerialNo();
        if (!serial.empty()) return serial;
    }
    // The qualified name switches off virtual dispatch. A driver whose Query override calls this
    // helper would otherwise be called again from here without end.
    return BASE::Query(Comando);
}
std::int32_t BASE::InviaBarcodeEx(const std::string&, std::int16_t, bool, const std::string&) { return codice::NonSupportato; }
std::int32_t BASE::AnnullaDocumentoSpeciale(const DateTime&, const std::string&, const std::string&) {
    return codice::NonSupportato;
}
std::int32_t BASE::InviaAperturaPraticaResoSpeciale(const DateTime&, const std::string&, const std::string&) {
    return codice::NonSupportato;
}
std::int32_t BASE::InviaRigaOmaggio() { return codice::NonSupportato; }
std::int32_t BASE::ScontoPagare(Currency) { return codice::NonSupportato; }
std::int32_t BASE::StornoAcconto(Currency) { return codice::NonSupportato; }
std::int32_t BASE::BuonoMonouso(Currency) { return codice::NonSupportato; }
bool BASE::IsRT() { return false; }

}  // namespace q2
