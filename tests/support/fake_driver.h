// Stand-in drivers for every model number of the table. Each takes its capabilities from
// the model table, as the real classes do, records what the facade asks of it and answers
// as the shared script says. FakeDriverRegistration plugs them into every supported model.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "facade/base.h"
#include "facade/model_table.h"

namespace q2::test {

class FakeDriver;

// What every fake driver does; reset by FakeDriverRegistration.
struct FakeDriverScript {
    // Records, in order: "new DITRON", "DITRON.CommObj=Comm1" / "=Nothing", "~DITRON", and each
    // member call as its name with the number of arguments where forms differ
    // ("AnnullaDocumento(6)", "InviaAperturaScontrino(1)", "InviaRigaOmaggio").
    std::vector<std::string>* sink = nullptr;
    std::int32_t defaultResult = 0;
    std::map<std::string, std::deque<std::int32_t>> results;  // by member name, used in order
    std::map<std::string, RunError> errors;                   // member name -> thrown on every call
    std::map<std::int32_t, RunError> creationErrors;          // model -> thrown by its factory
    bool isRT = true;
    int alive = 0;
    FakeDriver* last = nullptr;  // the driver created last
};
FakeDriverScript& fakeDrivers();

class FakeDriver : public BASE {
public:
    FakeDriver(Context& ctx, std::int32_t model);
    ~FakeDriver() override;

    std::int32_t model() const { return model_; }
    const DriverCaps& caps() const override { return capsOf(model_); }
    void setCommObj(SerialControl* vData) override;

    std::int32_t AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) override;
    std::int32_t AnnullaDocumentoLotteria(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&,
                                          const std::string&) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) override;
    std::int32_t InviaAperturaPraticaResoLotteria(const DateTime&, std::int16_t, std::int16_t, const std::string&,
                                                  const std::string&) override;
    std::int32_t Display(const std::string&, const std::string&, std::int16_t) override;
    std::int32_t InviaVarCourtesy(const std::string&) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>&) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>&) override;
    std::int32_t InviaConferma() override;
    std::int32_t PaperEndResume() override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaTotale(Currency&, const std::string&, std::int16_t&) override;
    std::int32_t InviaSubtotale(Currency, float) override;
    std::int32_t InviaRiga(float, Currency, std::int16_t, const std::string&, Currency, float) override;
    std::int32_t InviaAperturaScontrino(std::int32_t&) override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t&, std::string&) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string&) override;
    std::int32_t InviaTesto(const std::string&) override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::int32_t ClearDisplay() override;
    std::int32_t ImpostaReparti(const std::vector<std::string>&) override;
    std::int32_t StampaDGFE(std::int32_t, const DateTime&, const DateTime&, std::int32_t, std::int32_t) override;
    std::int32_t RistampaScontrino(const DateTime&, std::int16_t) override;
    std::string Query(const std::string&) override;
    std::int32_t InviaBarcodeEx(const std::string&, std::int16_t, bool, const std::string&) override;
    std::int32_t AnnullaDocumentoSpeciale(const DateTime&, const std::string&, const std::string&) override;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime&, const std::string&, const std::string&) override;
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t ScontoPagare(Currency) override;
    std::int32_t StornoAcconto(Currency) override;
    std::int32_t BuonoMonouso(Currency) override;
    bool IsRT() override;

private:
    // Records the call, throws the scripted error, else gives the scripted result.
    std::int32_t call(const std::string& member, const std::string& record);
    std::int32_t call(const std::string& member) { return call(member, member); }
    void note(const std::string& record);

    std::int32_t model_;
};

// Plugs the fake driver into every supported model number and resets the script; puts the
// previous factories back when it goes.
class FakeDriverRegistration {
public:
    explicit FakeDriverRegistration(std::vector<std::string>& sink);
    ~FakeDriverRegistration();
    FakeDriverRegistration(const FakeDriverRegistration&) = delete;
    FakeDriverRegistration& operator=(const FakeDriverRegistration&) = delete;

private:
    std::map<std::int32_t, DriverFactory> previous_;
};

}  // namespace q2::test
