// Model 22: the older RCH Onda registers on the serial port. They take the PRINTF commands
// in the Onda frame; sale rows go out at once, payments have their own tender map, the
// receipt has no closing command and the daily closure no RT data query.
#pragma once

#include "drivers/rch/printf_driver.h"

namespace q2 {

class RCH_ONDA final : public rch::PrintfDriver {
public:
    // Reads section [22] and its tender map.
    explicit RCH_ONDA(Context& ctx);

    std::string GetSerialNo() override;
    bool IsRT() override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    // What the register cannot do.
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;

    std::int16_t ExtendTotal() const { return extendTotal_; }
    bool GetDatiRT() const { return getDatiRT_; }

private:
    std::int16_t extendTotal_ = 9;
    bool getDatiRT_ = false;
};

}  // namespace q2
