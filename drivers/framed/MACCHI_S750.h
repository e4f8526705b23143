// Model 23: the Italiana Macchi S750 / A2500 register. Most operations first make sure one
// unlock command "F" has been accepted since the driver was created.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/framed/macchi_link.h"
#include "facade/base.h"

namespace q2 {

// The exchange and the flags below belong to one driver object and nothing is static, so a new
// driver starts with its unlock due again and remembers nothing of the one it replaces.
class MACCHI_S750 final : public BASE {
public:
    explicit MACCHI_S750(Context& ctx);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    // Importo and TotNum are non-const references: the call can change the caller's variables, so
    // keep a copy of the original amount if it is needed afterwards.
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    // The number is a reference here and a plain value in the two NF calls below, so only this
    // opening can hand a number back to its caller.
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;

    // A modifiable reference into this driver, valid only while the driver lives. A command sent
    // straight through it does not pass through the operations above.
    framed::MacchiLink& link() { return link_; }
    std::int16_t tipoChiusura() const { return tipoChiusura_; }
    bool printDettaglio() const { return printDettaglio_; }

private:
    std::int32_t InviaSblocco();
    std::int32_t LeggiMatricola();

    framed::MacchiLink link_;
    // Starts true, so the unlock is due from the first operation on a new driver.
    bool sbloccoRichiesto_ = true;
    bool nonFiscaleAperto_ = false;
    std::int16_t tipoChiusura_ = 0;
    bool printDettaglio_ = false;
};

}  // namespace q2
