/*
 * Stands in for a register driver: it writes calls down as text and answers them from what the
 * test has queued. The register commands format their arguments with the small helpers below and
 * hand them to record(), which logs the call, runs the test's hook, and then throws a queued
 * error, returns a queued code or returns 0. Methods that return something other than a code still
 * go through record(), so a queued error reaches their caller too, but they drop the code and
 * return a value the test has set. The text format matters, since tests compare against it.
 */
#include "support/recording_facade.h"

#include <cstdio>

#include "core/answer.h"
#include "core/context.h"

namespace q2::test {
namespace {

// %g drops trailing zeros and keeps six significant digits: 12.50 reads 12.5, and 12345.67 reads
// 12345.7. Expected texts must be written that way, amounts included.
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
std::string cur(Currency c) { return num(c.toDouble()); }
// The quotes keep an empty string visible as '' in the argument list; quotes inside the text are
// not escaped.
std::string str(const std::string& s) { return "'" + s + "'"; }
std::string date(const DateTime& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
    std::string out = buf;
    // The time is added only when some part of it is not zero, so a date at midnight reads as the
    // date alone.
    if (d.hour || d.minute || d.second) {
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", d.hour, d.minute, d.second);
        out += buf;
    }
    return out;
}
std::string arr(const std::vector<std::string>& v) {
    std::string out = "[";
    // Empty items keep their place: A, an empty string and B give [A||B]. No items and one empty
    // item both give [].
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "|" : "") + v[i];
    return out + "]";
}
// The separator depends on the text gathered so far, so a leading empty part would get no comma
// after it. The helpers above never return an empty string, which keeps the positions right.
template <typename... T>
std::string join(const T&... parts) {
    std::string out;
    ((out += (out.empty() ? "" : ", ") + parts), ...);
    return out;
}

}  // namespace

// A function counts as offered unless the test lists it in `lacks`. The question itself is not
// logged.
bool RecordingFacade::Offre(Funzione f) const {
    for (Funzione l : lacks)
        if (l == f) return false;
    return true;
}

RecordingFacade& RecordingFacade::answer(const std::string& member, std::initializer_list<std::int32_t> codes) {
    // Codes are appended to those still waiting and used up one a call, in order: after
    // answer("InviaRiga", {0, 5}) the first row succeeds, the second returns 5 and the third is
    // back to 0.
    for (auto c : codes) results[member].push_back(c);
    return *this;
}

std::vector<std::string> RecordingFacade::callsOf(const std::string& member) const {
    std::vector<std::string> out;
    // The opening bracket belongs to the comparison, so asking for InviaRiga does not also return
    // the calls of InviaRigaOmaggio.
    for (const auto& c : calls)
        if (c.compare(0, member.size() + 1, member + "(") == 0) out.push_back(c);
    return out;
}

std::int32_t RecordingFacade::record(const std::string& member, const std::string& args) {
    // Logged before anything can throw, so a call that fails is in the list as well.
    calls.push_back(member + "(" + args + ")");
    // The hook runs before the queues are looked at, so it can still queue the error or code for
    // this very call.
    if (onCall) onCall(member);
    auto e = errors.find(member);
    // Errors come before codes. A call that throws leaves its member's queued codes untouched for
    // the next call.
    if (e != errors.end() && !e->second.empty()) {
        // Copied out first, because pop_front() destroys the element that front() refers to.
        RunError err = e->second.front();
        e->second.pop_front();
        throw err;
    }
    auto r = results.find(member);
    if (r != results.end() && !r->second.empty()) {
        std::int32_t code = r->second.front();
        r->second.pop_front();
        // Only a code other than 0 raises the flag, and nothing here lowers it again. `context`
        // must be set by the time a member in `heldRow` or `notSent` fails.
        if (code != 0 && heldRow.count(member)) context->fRigaTrattenutaFallita = true;
        if (code != 0 && notSent.count(member)) {
            AnswerCodes codes;
            codes.notSent = code;
            // The qualified name is needed: plain notSent here is the member container tested
            // above. The caller gets what that function returns for the code, not the queued code
            // directly.
            return q2::notSent(*context, codes);
        }
        return code;
    }
    return 0;
}

void RecordingFacade::GeneraErrore(std::int32_t Numero, const std::string& Descrizione) {
    // The handler is given local copies, so whatever it does to them leaves the caller's text
    // alone. Without a handler the error goes nowhere, and it is not logged in either case.
    std::int32_t n = Numero;
    std::string d = Descrizione;
    if (errorHandler) errorHandler(n, d);
}

void RecordingFacade::setModelloRegistratore(std::int32_t m) {
    // Set before the call is logged, so the hook in record() already sees the new model. A queued
    // error thrown there leaves the model changed but skips onSetModel; a queued code is ignored.
    model = m;
    record("setModelloRegistratore", num(m));
    if (onSetModel) onSetModel(m);
}

std::int32_t RecordingFacade::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                               Currency Importo, const std::string& LocMatricola,
                                               const std::string& CodiceLotteria) {
    // Arguments are logged in the order of the signature, here and in the methods below, so a
    // changed signature also changes the text tests expect.
    return record("AnnullaDocumento",
                  join(date(DataSco), num(NumSco), num(NumChiusura), cur(Importo), str(LocMatricola), str(CodiceLotteria)));
}
std::int32_t RecordingFacade::AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                       const std::string& CodiceLotteria) {
    return record("AnnullaDocumentoSpeciale", join(date(DataSco), str(Valore), str(CodiceLotteria)));
}
std::int32_t RecordingFacade::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                       std::int16_t NumChiusura, const std::string& LocMatricola,
                                                       const std::string& CodiceLotteria) {
    return record("InviaAperturaPraticaReso",
                  join(date(DataSco), num(NumSco), num(NumChiusura), str(LocMatricola), str(CodiceLotteria)));
}
std::int32_t RecordingFacade::InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                               const std::string& CodiceLotteria) {
    return record("InviaAperturaPraticaResoSpeciale", join(date(DataSco), str(Valore), str(CodiceLotteria)));
}
std::int32_t RecordingFacade::Display(const std::string& M1, const std::string& M2, std::int16_t D) {
    return record("Display", join(str(M1), str(M2), num(D)));
}
std::int32_t RecordingFacade::InviaVarCourtesy(const std::string& Riga) { return record("InviaVarCourtesy", str(Riga)); }
std::int32_t RecordingFacade::InviaCourtesy(const std::vector<std::string>& Righe) {
    return record("InviaCourtesy", arr(Righe));
}
std::int32_t RecordingFacade::InviaIntestazione(const std::vector<std::string>& Righe) {
    return record("InviaIntestazione", arr(Righe));
}
std::int32_t RecordingFacade::InviaConferma() { return record("InviaConferma", ""); }
std::int32_t RecordingFacade::PaperEndResume() { return record("PaperEndResume", ""); }
OrdineTotali RecordingFacade::GetOrdineTotali() {
    // Logged for the record and for a queued error; the order returned is the one the test put in
    // `ordine`.
    record("GetOrdineTotali", "");
    return ordine;
}
std::int32_t RecordingFacade::InviaChiusuraFiscale() { return record("InviaChiusuraFiscale", ""); }
std::int32_t RecordingFacade::InviaGiornaleIVA() { return record("InviaGiornaleIVA", ""); }
std::int32_t RecordingFacade::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    // Importo and TotNum are references, but they are only logged: the caller's values come back
    // unchanged.
    return record("InviaTotale", join(cur(Importo), str(TotType), num(TotNum)));
}
std::int32_t RecordingFacade::InviaSubtotale(Currency ScontoValore, float Sconto) {
    return record("InviaSubtotale", join(cur(ScontoValore), num(Sconto)));
}
std::int32_t RecordingFacade::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                        Currency ScontoValore, float Sconto) {
    // Two pieces at 1.50 in department 1 read InviaRiga(2, 1.5, 1, 'PANE', 0, 0).
    return record("InviaRiga", join(num(Qta), cur(Prezzo), num(Reparto), str(Descrizione), cur(ScontoValore), num(Sconto)));
}
std::int32_t RecordingFacade::InviaRigaOmaggio() { return record("InviaRigaOmaggio", ""); }
std::int32_t RecordingFacade::ScontoPagare(Currency Importo) { return record("ScontoPagare", cur(Importo)); }
std::int32_t RecordingFacade::StornoAcconto(Currency Importo) { return record("StornoAcconto", cur(Importo)); }
std::int32_t RecordingFacade::BuonoMonouso(Currency Importo) { return record("BuonoMonouso", cur(Importo)); }
std::int32_t RecordingFacade::InviaAperturaScontrino(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) {
    // The receipt number and lottery code are logged as they came in; neither is filled in for the
    // caller.
    return record("InviaAperturaScontrino", join(num(NumeroScontrino), str(CodiceLotteria)));
}
std::int32_t RecordingFacade::InviaChiusuraScontrino(std::int32_t n) { return record("InviaChiusuraScontrino", num(n)); }
std::int32_t RecordingFacade::InviaAperturaScontrinoNF(std::int32_t n) {
    return record("InviaAperturaScontrinoNF", num(n));
}
std::int32_t RecordingFacade::InviaChiusuraScontrinoNF(std::int32_t n) {
    return record("InviaChiusuraScontrinoNF", num(n));
}
std::int32_t RecordingFacade::InviaAperturaCassetto() { return record("InviaAperturaCassetto", ""); }
std::int32_t RecordingFacade::InviaCodiceFiscale(const std::string& c) { return record("InviaCodiceFiscale", str(c)); }
std::int32_t RecordingFacade::InviaTesto(const std::string& t) { return record("InviaTesto", str(t)); }
std::int32_t RecordingFacade::InviaRapportoTotali() { return record("InviaRapportoTotali", ""); }
std::int32_t RecordingFacade::VerificaRegistratoreConnesso() { return record("VerificaRegistratoreConnesso", ""); }
std::string RecordingFacade::GetSerialNo() {
    record("GetSerialNo", "");
    return serialNo;
}
std::int32_t RecordingFacade::ClearDisplay() { return record("ClearDisplay", ""); }
std::int32_t RecordingFacade::ImpostaReparti(const std::vector<std::string>& M) { return record("ImpostaReparti", arr(M)); }
std::int32_t RecordingFacade::StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                         std::int32_t StartNum, std::int32_t EndNum) {
    return record("StampaDGFE", join(num(Tipo), date(StartData), date(EndData), num(StartNum), num(EndNum)));
}
std::int32_t RecordingFacade::InviaBarcodeEx(const std::string& t, std::int16_t h, bool c, const std::string& b) {
    // The std::string is needed: join() puts a separator literal in front of each part with +,
    // which two plain character pointers do not allow.
    return record("InviaBarcodeEx", join(str(t), num(h), std::string(c ? "true" : "false"), str(b)));
}
std::int32_t RecordingFacade::RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) {
    return record("RistampaScontrino", join(date(DataSco), num(NumSco)));
}
std::string RecordingFacade::Query(const std::string& Comando) {
    record("Query", str(Comando));
    // Looked up after record(), so the hook can still supply the answer. Answers are not used up:
    // the same command gets the same text each time, and an unknown one gets an empty string.
    auto it = queryAnswers.find(Comando);
    return it == queryAnswers.end() ? "" : it->second;
}

}  // namespace q2::test
