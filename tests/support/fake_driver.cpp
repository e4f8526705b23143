/*
 * Stands in for the real drivers and logs what is asked of it. A registration saves the current
 * factory of each supported model it covers and puts a fake's factory in its place, so drivers
 * created from then on are FakeDriver objects. Their members pass through call(), which logs the
 * request, then throws or answers from one script shared by the whole process. Tests should fill
 * in that script after the registration is built, because building it resets everything, and
 * should keep the log vector alive until the registration is gone.
 */
#include "support/fake_driver.h"

#include <array>
#include <utility>

namespace q2::test {

// The script is built on first use and handed out by reference, so a reset assigns over the same
// object and references taken earlier stay good.
FakeDriverScript& fakeDrivers() {
    static FakeDriverScript script;
    return script;
}

// model_ has to be set before the body runs, because caps() looks up the class name through it.
FakeDriver::FakeDriver(Context& ctx, std::int32_t model) : BASE(ctx), model_(model) {
    ++fakeDrivers().alive;
    fakeDrivers().last = this;
    note(std::string("new ") + caps().className);
}

// Only the newest driver clears `last`: with A then B created, destroying A leaves it at B, while
// destroying B makes it null even if A still lives.
FakeDriver::~FakeDriver() {
    --fakeDrivers().alive;
    if (fakeDrivers().last == this) fakeDrivers().last = nullptr;
    note(std::string("~") + caps().className);
}

void FakeDriver::note(const std::string& record) {
    if (fakeDrivers().sink) fakeDrivers().sink->push_back(record);
}

void FakeDriver::setCommObj(SerialControl* vData) {
    note(std::string(caps().className) + ".CommObj=" + (vData ? "Comm1" : "Nothing"));
    // The network classes that declare CommObj keep nothing in it.
    if (caps().comm == DriverCaps::Comm::Kept) BASE::setCommObj(vData);
}

// `member` is the key into the script and `record` the text logged, so forms that differ in
// arguments share one script entry. The record is written first, so a call that throws is still
// logged. Errors come before results, so a throwing call uses up no queued result.
std::int32_t FakeDriver::call(const std::string& member, const std::string& record) {
    FakeDriverScript& s = fakeDrivers();
    note(record);
    auto error = s.errors.find(member);
    if (error != s.errors.end()) throw error->second;
    auto results = s.results.find(member);
    if (results != s.results.end() && !results->second.empty()) {
        std::int32_t r = results->second.front();
        results->second.pop_front();
        return r;
    }
    // Reached with no queue or an emptied one: with 3 and 7 queued and a default of 0, four calls
    // give 3, 7, 0, 0.
    return s.defaultResult;
}

// Both forms draw from the one "AnnullaDocumento" queue in call order; only the record tells them
// apart.
std::int32_t FakeDriver::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return call("AnnullaDocumento", "AnnullaDocumento(5)");
}
std::int32_t FakeDriver::AnnullaDocumentoLotteria(const DateTime&, std::int16_t, std::int16_t, Currency,
                                                  const std::string&, const std::string&) {
    return call("AnnullaDocumento", "AnnullaDocumento(6)");
}
std::int32_t FakeDriver::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return call("InviaAperturaPraticaReso", "InviaAperturaPraticaReso(4)");
}
std::int32_t FakeDriver::InviaAperturaPraticaResoLotteria(const DateTime&, std::int16_t, std::int16_t,
                                                          const std::string&, const std::string&) {
    return call("InviaAperturaPraticaReso", "InviaAperturaPraticaReso(5)");
}
std::int32_t FakeDriver::Display(const std::string&, const std::string&, std::int16_t) { return call("Display"); }
std::int32_t FakeDriver::InviaVarCourtesy(const std::string&) { return call("InviaVarCourtesy"); }
std::int32_t FakeDriver::InviaCourtesy(const std::vector<std::string>&) { return call("InviaCourtesy"); }
std::int32_t FakeDriver::InviaIntestazione(const std::vector<std::string>&) { return call("InviaIntestazione"); }
std::int32_t FakeDriver::InviaConferma() { return call("InviaConferma"); }
std::int32_t FakeDriver::PaperEndResume() { return call("PaperEndResume"); }
// The number from call() is dropped, yet a queued result is still used up and a scripted error
// still thrown.
OrdineTotali FakeDriver::GetOrdineTotali() {
    call("GetOrdineTotali");
    return std::vector<std::string>{"C", "A"};
}
std::int32_t FakeDriver::InviaChiusuraFiscale() { return call("InviaChiusuraFiscale"); }
std::int32_t FakeDriver::InviaGiornaleIVA() { return call("InviaGiornaleIVA"); }
// The reference arguments are left as the caller set them.
std::int32_t FakeDriver::InviaTotale(Currency&, const std::string&, std::int16_t&) { return call("InviaTotale"); }
std::int32_t FakeDriver::InviaSubtotale(Currency, float) { return call("InviaSubtotale"); }
std::int32_t FakeDriver::InviaRiga(float, Currency, std::int16_t, const std::string&, Currency, float) {
    return call("InviaRiga");
}
std::int32_t FakeDriver::InviaAperturaScontrino(std::int32_t&) {
    return call("InviaAperturaScontrino", "InviaAperturaScontrino(1)");
}
std::int32_t FakeDriver::InviaAperturaScontrinoLotteria(std::int32_t&, std::string&) {
    return call("InviaAperturaScontrino", "InviaAperturaScontrino(2)");
}
std::int32_t FakeDriver::InviaChiusuraScontrino(std::int32_t) { return call("InviaChiusuraScontrino"); }
std::int32_t FakeDriver::InviaAperturaScontrinoNF(std::int32_t) { return call("InviaAperturaScontrinoNF"); }
std::int32_t FakeDriver::InviaChiusuraScontrinoNF(std::int32_t) { return call("InviaChiusuraScontrinoNF"); }
std::int32_t FakeDriver::InviaAperturaCassetto() { return call("InviaAperturaCassetto"); }
std::int32_t FakeDriver::InviaCodiceFiscale(const std::string&) { return call("InviaCodiceFiscale"); }
std::int32_t FakeDriver::InviaTesto(const std::string&) { return call("InviaTesto"); }
std::int32_t FakeDriver::InviaRapportoTotali() { return call("InviaRapportoTotali"); }
std::int32_t FakeDriver::VerificaRegistratoreConnesso() { return call("VerificaRegistratoreConnesso"); }
std::string FakeDriver::GetSerialNo() {
    call("GetSerialNo");
    return "99MEY000001";
}
std::int32_t FakeDriver::ClearDisplay() { return call("ClearDisplay"); }
std::int32_t FakeDriver::ImpostaReparti(const std::vector<std::string>&) { return call("ImpostaReparti"); }
std::int32_t FakeDriver::StampaDGFE(std::int32_t, const DateTime&, const DateTime&, std::int32_t, std::int32_t) {
    return call("StampaDGFE");
}
std::int32_t FakeDriver::RistampaScontrino(const DateTime&, std::int16_t) { return call("RistampaScontrino"); }
std::string FakeDriver::Query(const std::string& Comando) {
    call("Query");
    return Comando + ": OK";
}
std::int32_t FakeDriver::InviaBarcodeEx(const std::string&, std::int16_t, bool, const std::string&) {
    return call("InviaBarcodeEx");
}
std::int32_t FakeDriver::AnnullaDocumentoSpeciale(const DateTime&, const std::string&, const std::string&) {
    return call("AnnullaDocumentoSpeciale");
}
std::int32_t FakeDriver::InviaAperturaPraticaResoSpeciale(const DateTime&, const std::string&, const std::string&) {
    return call("InviaAperturaPraticaResoSpeciale");
}
std::int32_t FakeDriver::InviaRigaOmaggio() { return call("InviaRigaOmaggio"); }
std::int32_t FakeDriver::ScontoPagare(Currency) { return call("ScontoPagare"); }
std::int32_t FakeDriver::StornoAcconto(Currency) { return call("StornoAcconto"); }
std::int32_t FakeDriver::BuonoMonouso(Currency) { return call("BuonoMonouso"); }
// The answer comes from the script's isRT flag, not from its results queue.
bool FakeDriver::IsRT() {
    call("IsRT");
    return fakeDrivers().isRT;
}

namespace {

// The model number is a template argument because the factory receives only the context. A
// creation error is looked up at each creation and thrown before the driver exists, so it leaves
// no "new" record and `alive` unchanged.
template <std::int32_t M>
std::unique_ptr<BASE> makeFake(Context& ctx) {
    auto error = fakeDrivers().creationErrors.find(M);
    if (error != fakeDrivers().creationErrors.end()) throw error->second;
    return std::make_unique<FakeDriver>(ctx, M);
}

// Expands the sequence into one pair per model: 51 gives models 0 to 50, plus 999, 52 entries in
// all.
template <std::int32_t... M>
std::array<std::pair<std::int32_t, DriverFactory>, sizeof...(M) + 1> fakeFactories(
    std::integer_sequence<std::int32_t, M...>) {
    return {{{M, &makeFake<M>}..., {999, &makeFake<999>}}};
}

}  // namespace

FakeDriverRegistration::FakeDriverRegistration(std::vector<std::string>& sink) {
    // The reset must precede setting the sink, or it would wipe the pointer.
    fakeDrivers() = FakeDriverScript{};
    fakeDrivers().sink = &sink;
    for (auto [model, factory] : fakeFactories(std::make_integer_sequence<std::int32_t, 51>{})) {
        const ModelRow* row = findModel(model);
        if (!row || !row->supported) continue;
        // Saved before the fake goes in; models skipped above get no entry, so the destructor
        // leaves them alone.
        previous_[model] = row->create;
        registerDriverFactory(model, factory);
    }
}

// Clearing the sink keeps a driver that outlives the registration from writing to a vector that
// may be gone. The rest of the script stays readable until the next reset.
FakeDriverRegistration::~FakeDriverRegistration() {
    for (auto [model, factory] : previous_) registerDriverFactory(model, factory);
    fakeDrivers().sink = nullptr;
}

}  // namespace q2::test
