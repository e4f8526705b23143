// Model 33: an RT register typed on in the Sarema key language with XON/XOFF pacing. Beside
// the members of the other Sarema-type registers it maps the payments through
// TOTALIZZATORI, sends the customer and lottery codes as RT commands, and offers voids and
// returns of earlier documents, the gift line, the journal print and barcodes.
#pragma once

#include "drivers/keyboard/sarema_driver.h"

namespace q2 {

class XON_XOFF_RT final : public keyboard::SaremaDriver {
public:
    // Reads section [33]; gives no RT warning.
    explicit XON_XOFF_RT(Context& ctx);

    bool IsRT() override;
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          Currency Importo, const std::string& LocMatricola,
                                          const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, const std::string& LocMatricola,
                                                  const std::string& CodiceLotteria) override;
    std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                          const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                  const std::string& CodiceLotteria) override;
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t ScontoPagare(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;

    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;

    const std::string& lotteryCode() const { return lotteryCode_; }

private:
    // A valid payment number n gives "nT"; nothing for one that is not valid.
    std::string tenderOf(std::int16_t number) const;

    bool notPaidKeepsAmount_ = false;  // NOTPAIDALLOWVALUE
    bool tenderNoLimit_ = false;       // TENDERNOLIMIT
    bool use39F_ = true;               // USE_39F
    std::int16_t cleanCharsLevel_ = 0; // CLEAN_CHARS_LEVEL
    bool multiTicket_ = true;          // MULTI_TICKET
    bool use12M_ = false;              // USE_12M
    std::string barcodeType_;          // BARCODE_TYPE
    std::string matricolaRT_;          // MATRICOLART
};

}  // namespace q2
