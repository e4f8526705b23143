// Model 12: the Fasy register on its framed link. Its own keys live in the section [FASY];
// its traces go to its own log FASY.LOG, never to the program's log.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/framed/fasy_link.h"
#include "facade/base.h"

namespace q2 {

class FASY final : public BASE {
public:
    // The register needs this long after the closure command before it takes another.
    static constexpr double kAttesaChiusuraCentesimi = 10000;
    // And this long after a receipt before it is asked for its last subtotal.
    static constexpr double kAttesaScontrinoCentesimi = 100;

    explicit FASY(Context& ctx);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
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
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t VerificaRegistratoreConnesso() override;
    std::int32_t ClearDisplay() override;

    framed::FasyLink& link() { return link_; }
    bool fLastDisplay() const { return lastDisplay_; }

private:
    framed::FasyLink link_;
    bool lastDisplay_ = false;
};

}  // namespace q2
