// Model 30, "Epson Intelligent": an Epson fiscal printer driven through its own web
// service. Reports, the display, the drawer and the identity questions go out at once, one
// request each; a receipt or non-fiscal document is collected as XML while the executor
// calls the members and posted as one request when it is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/epson/web_transport.h"
#include "facade/base.h"

namespace q2 {

class EPSON_MATE_WEB : public BASE {
public:
    // Reads the section [30] and asks the printer whether it works in RT mode.
    explicit EPSON_MATE_WEB(Context& ctx);

    const DriverCaps& caps() const override;

    std::int32_t VerificaRegistratoreConnesso() override;
    bool IsRT() override;
    std::string GetSerialNo() override;

    // Receipt.
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;

    // Voids, returns and RT adjustments.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          Currency Importo, const std::string& LocMatricola,
                                          const std::string& CodiceLotteria) override;
    std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                          const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, const std::string& LocMatricola,
                                                  const std::string& CodiceLotteria) override;
    // This class declares the reference return with the document's numbers, so the facade's
    // three-argument call never reaches it (the capability table says so).
    using BASE::InviaAperturaPraticaResoSpeciale;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, std::int32_t chiusura,
                                                  std::int32_t scontrino, const std::string& Valore,
                                                  const std::string& CodiceLotteria = "");
    std::int32_t BuonoMonouso(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t ScontoPagare(Currency Importo) override;

    // Non-fiscal documents, reports and periphery.
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t ClearDisplay() override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;

    // What the driver holds, for the operator's traces and the tests.
    const std::string& comandiDocumento() const { return ComandiDocumento; }
    Currency totaleDocumento() const { return TotaleDocumento; }
    Currency importoUltimaRiga() const { return ImportoUltimaRiga; }
    bool documentoAperto() const { return fDocumentoAperto; }
    const std::string& matricolaStampante() const { return MatricolaStampante; }
    const std::string& tipoMatricola() const { return TipoMatricola; }
    const epsonweb::WebTransport& transport() const { return http_; }

private:
    // Posts one request and puts the transport back to ready: for the members that read
    // nothing of the answer.
    std::int32_t invia(const std::string& xml, const std::string& codiciAccettati = "");
    // Starts a new document XML; a completed one that was waiting to be posted again is dropped.
    void nuovoDocumento(std::string xml);
    // Whether a document takes elements: an opening (or a void) began it and no close has
    // posted it. A completed one kept for a retried close is dropped first: whatever comes
    // now that is not the retried close, that close is over.
    bool documentoInCorso();
    // Drops the completed document kept for a retried close.
    void lasciaDocumentoCompleto();
    // Posts the completed document (again, after a failed post): once posted it is gone;
    // a failed post keeps it, unchanged, for a retry of the same close.
    std::int32_t inviaDocumento();
    // Reads the serial number once, before the first document that names it.
    void assicuraMatricola();
    std::int32_t rigaVendita(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& campo,
                             Currency ScontoValore, float Sconto);
    std::int32_t rigaNonFiscale(float Qta, Currency Prezzo, const std::string& riga1, Currency ScontoValore,
                                float Sconto);
    std::int32_t pagamentoNonFiscale(Currency& Importo, const std::string& TotType, std::int16_t TotNum);
    std::int32_t rettificaUltimaRiga(Currency Importo, const char* tipo);

    epsonweb::WebTransport http_;

    // Settings of the section [30].
    bool fDisplayOn = true;
    std::int16_t LivelloPulizia = 3;
    std::int16_t LunghezzaTesto = 32;
    bool fUsa1060_1061 = false;
    bool fNoErrChiusura = false;
    bool fCreditoAsCM = false;

    // Identity.
    std::string MatricolaStampante;
    std::string TipoMatricola;

    // The document being built.
    std::string ComandiDocumento;
    bool fDocumentoAperto = false;
    bool fDocumentoFiscale = false;
    bool fResoAnnullo = false;
    // The document XML is complete and its post has not been answered with success yet: a
    // retried close posts it again as it is. Anything else first drops it: a new receipt
    // file (which asks the payment order first), a line, an opening, a request of its own.
    bool fDocumentoCompleto = false;
    Currency TotaleDocumento;
    std::int16_t UltimoReparto = 0;
    Currency ImportoUltimaRiga;
    std::string LotteriaPendente;
    bool fNessunPagamento = false;
    bool fTotaleNFStampato = false;
};

}  // namespace q2
