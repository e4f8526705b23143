// Model 0, "Video (test)": a register that exists only on screen. It draws each document in
// the receipt preview window and keeps its counters in the settings store, so that a
// receipt file runs from end to end without a register.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "reference/reference_register.h"

namespace q2 {

class ReceiptPreview;

class DEMO : public ReferenceRegister {
public:
    // Reads its configuration and tells the operator which mode (RT or MF) it works in.
    explicit DEMO(Context& ctx);

    const DriverCaps& caps() const override;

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
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::string GetSerialNo() override { return mMatricola; }
    std::int32_t ClearDisplay() override;
    std::string Query(const std::string& Comando) override;

    std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                          const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                  const std::string& CodiceLotteria) override;
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t ScontoPagare(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t BuonoMonouso(Currency Importo) override;

    // 5-cent rounding of the cash due and of the change.
    static Currency ArrotondaImporto(Currency Importo);

    // What the documents read from the configuration.
    const std::string& matricola() const { return mMatricola; }
    bool arrotondamento() const { return mArrotondamento; }
    bool mostraDisplay() const { return mMostraDisplay; }
    std::int16_t scontrinoErrore() const { return mScontrinoErrore; }
    const std::array<Currency, 11>& pagamenti() const { return mPagamenti; }

protected:
    void printLine(const std::string& text, bool bold = false) override;

private:
    // Opens a document of kind K: counters loaded, window cleared, header printed.
    void apriDocumento(std::int32_t K);
    void azzeraPagamenti();
    // The refusal a simulated register gives a void or refund it cannot find.
    bool rifiutato(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura, const char* what);
    void intestazioneReport(const char* title);
    Currency pagato() const;
    ReceiptPreview& preview();

    std::string mLotteria;
    std::array<Currency, 11> mPagamenti{};  // the tenders' slots, then the numbered tenders'
    Currency mScontoPagare{};
    bool mArrotondamento = true;
    bool mMostraDisplay = true;
    std::int16_t mScontrinoErrore = 99;
};

}  // namespace q2
