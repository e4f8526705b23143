// Model 8: the SFERA register, driven by key codes in checksummed frames (sfera_link). No
// non-fiscal documents, voids, returns or RT documents; the serial number is asked with "|".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/keyboard/sfera_link.h"
#include "facade/base.h"

namespace q2 {

class SFERA final : public BASE {
public:
    // Opens SFERA.LOG; in RT mode warns the operator that this register is no RT register.
    explicit SFERA(Context& ctx);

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
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;

private:
    // The keys of a line's or subtotal's discount or surcharge, or the result that stops the
    // member before anything is sent: 310, or `surchargeResult` for a surcharge by amount.
    // `rounded`: the percentage typed to two decimals (a line's), else as its plain text.
    struct Adjustment {
        std::string keys;
        std::int32_t result = codice::Fatto;
    };
    static Adjustment adjustment(Currency ScontoValore, float Sconto, bool rounded, std::int32_t surchargeResult);
    std::int32_t sendKeys(const std::string& data, std::int16_t wait = 0);

    keyboard::SferaLink link_;
    bool fPrimaRiga_ = false;
};

}  // namespace q2
