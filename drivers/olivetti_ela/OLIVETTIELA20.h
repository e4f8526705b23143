// Model 15: the Olivetti ELA 2.0 register on the serial port (section [15]). It keeps the
// amount still to be paid on the open receipt, so that a payment without amount and the
// close pay the rest, prints the customer's tax code or VAT number before the close, can
// open the drawer at every close and, on the "PRT100" printer, shows the receipt total on
// the displays after the close. It has no RT functions and writes no trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/olivetti_ela/ela20_link.h"
#include "facade/base.h"

namespace q2 {

class OLIVETTIELA20 final : public BASE {
public:
    // Reads FORCE_DRAWER, ERROR_ON_DISPLAY and MODELLO of section [15].
    explicit OLIVETTIELA20(Context& ctx);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;
    OrdineTotali GetOrdineTotali() override;

    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;

    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaAperturaCassetto() override;

    std::int32_t InviaRapportoTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;

    // Nothing to do on this register: 0.
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaConferma() override;
    std::int32_t ClearDisplay() override;

    // The RT functions this register lacks: 300.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
    std::int32_t ImpostaReparti(const std::vector<std::string>& M) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;

    // What the driver holds, for tests.
    olivetti::ela20::Link& link() { return link_; }
    Currency TotaleScontrino() const { return TotaleScontrino_; }
    const std::string& CodiceCliente() const { return CodiceCliente_; }
    bool fForceDrawer() const { return fForceDrawer_; }
    bool fErrorOnDisplay() const { return fErrorOnDisplay_; }
    const std::string& ModelloECR() const { return ModelloECR_; }

private:
    std::int32_t comando(std::string_view codice, int numCampi, const std::vector<std::string>& campi = {});
    // A discount ("1327") or surcharge ("1328") of `importo` with its percentage text ("" for
    // one by value); TotaleScontrino moves by the amount as written before it is sent.
    std::int32_t rettifica(bool sconto, Currency importo, const std::string& percentuale);
    // The line's or subtotal's adjustment by value: ScontoValore above 0 a discount, below 0
    // a surcharge, 0 nothing.
    std::int32_t rettificaValore(Currency ScontoValore);
    bool leggiFlag(const char* chiave) const;

    olivetti::ela20::Link link_;
    Currency TotaleScontrino_{};
    std::string CodiceCliente_;
    bool fForceDrawer_ = false;
    bool fErrorOnDisplay_ = false;
    std::string ModelloECR_;
};

}  // namespace q2
