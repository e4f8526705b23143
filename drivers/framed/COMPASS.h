// Model 13: the Compass register. Payments are added up and go out all at once in the
// command that closes the receipt.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/framed/compass_link.h"
#include "drivers/framed/compass_protocol.h"
#include "facade/base.h"

namespace q2 {

class COMPASS final : public BASE {
public:
    // More than this long after creation, a no-test connection check stops asking.
    static constexpr std::int64_t kRiscaldamentoMs = 10000;

    explicit COMPASS(Context& ctx);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    // Neither void nor return exists on this register: 300, nothing sent.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t VerificaRegistratoreConnesso() override;

    const framed::compass::Pagamenti& pagamenti() const { return pagamenti_; }
    const std::string& codiceFiscale() const { return codiceFiscale_; }

private:
    // "*i0000" LF, then the report command when that went well, then "*q" whatever happened.
    std::int32_t rapporto(const std::string& comando);
    // Cancels ("*x") a receipt the register may hold open; 0 once the register has answered,
    // else the code of the failed exchange (the receipt may still be open).
    std::int32_t annulla();

    framed::CompassLink link_;
    std::string codiceFiscale_;
    bool intestazioneInviata_ = false;
    framed::compass::Pagamenti pagamenti_;
    std::int64_t creazioneMs_;
    bool riscaldato_ = false;
    // The register may hold a receipt open: from an opening it confirmed, or one whose answer
    // was lost, until the close it confirmed or a cancel it answered. No receipt opens on top
    // of it: the next opening cancels it first.
    bool aperto_ = false;
};

}  // namespace q2
