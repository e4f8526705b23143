// Model 5: the Dataprocess register, driven with numbered commands on its numeric link. It
// keeps the receipt's running amount itself, for the payment of the rest and the
// percentage discounts of the subtotal.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/framed/dataprocess_link.h"
#include "facade/base.h"

namespace q2 {

class DATAPROCESS final : public BASE {
public:
    // The register numbers its courtesy lines 01 to 30.
    static constexpr std::int16_t kRigheCortesia = 30;

    explicit DATAPROCESS(Context& ctx);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaConferma() override;
    std::int32_t PaperEndResume() override;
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
    std::int32_t ImpostaReparti(const std::vector<std::string>& M) override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;

    framed::DataprocessLink& link() { return link_; }
    Currency TotaleScontrino() const { return totale_; }
    bool fDocumentoNF() const { return documentoNF_; }
    std::int16_t mode() const { return mode_; }

private:
    std::int32_t nonSupportato(const char* membro, std::int32_t risultato);
    bool rifiutaInNF();
    void trace(const std::string& text) const;

    framed::DataprocessLink link_;
    Currency totale_{};
    std::int16_t rigaCortesia_ = 0;
    bool documentoNF_ = false;
    bool disableText_ = false;
    std::int16_t mode_ = 0;
    std::int16_t livelloPulizia_ = 9;
    bool text2VarCourtesy_ = false;
};

}  // namespace q2
