// The operations of the serial Epson drivers, once for both classes: each contract member
// turned into the printer's numeric commands and sent through the family's link. Where
// model 25 (clsEpsonFP) and model 46 (EPSON_RT_RS232) differ, the printer profile says
// how. The two driver classes choose their profile; EPSON_RT_RS232 also overrides the
// members only the RT printers offer, with the operations below that are kept for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drivers/epson/epson_records.h"
#include "drivers/epson/link.h"
#include "facade/base.h"
#include "platform/types.h"

namespace q2::epson {

class EpsonSerialDriver : public BASE {
public:
    ~EpsonSerialDriver() override;

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    // Connection, identity and queries.
    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;

    // Receipt.
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;

    // Voids and returns.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    // Non-fiscal documents and barcodes.
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;

    // Closure, reports, journal and reprint.
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;

    // Display, courtesy line, header and drawer.
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t ClearDisplay() override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaAperturaCassetto() override;

    // Public members of the family that the facade does not call.
    bool WaitRegistratore();
    // Reads the closure and document numbers and hands the LASTSCO line to ScriviLastSco.
    void EpsonWriteRtData();

    // What the driver holds, for traces and tests.
    const Profilo& profilo() const { return profilo_; }
    const Link& link() const { return link_; }
    bool displayOn() const { return displayOn_; }
    std::int16_t livelloPulizia() const { return livelloPulizia_; }
    std::int16_t modoCassetto() const { return modoCassetto_; }
    bool creditoAsCM() const { return creditoAsCM_; }
    bool fNFAperto() const { return fNFAperto_; }
    bool fResoAnnullo() const { return fResoAnnullo_; }
    Currency TotaleDocumento() const { return totaleDocumento_; }
    Currency RestoNF() const { return restoNF_; }
    const std::string& LotteriaPendente() const { return lotteriaPendente_; }
    std::int16_t UltimoReparto() const { return ultimoReparto_; }
    Currency ImportoUltimaRiga() const { return importoUltimaRiga_; }
    const std::string& MatricolaStampante() const { return matricolaStampante_; }
    const std::string& TipoMatricola() const { return tipoMatricola_; }

protected:
    // Reads the settings of the profile's INI section.
    EpsonSerialDriver(Context& ctx, Profilo profilo);

    // What the members only the RT printers offer call: EPSON_RT_RS232 overrides them with
    // these, clsEpsonFP keeps BASE's answers.
    // IsRT: the 138 exchange, then the serial number.
    bool readRtMode();
    // The receipt opening and the return document, with the lottery code that goes before the
    // first payment (InviaAperturaScontrino and InviaAperturaPraticaReso pass none).
    std::int32_t apertura(const std::string& lotteria);
    std::int32_t reso(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                      const std::string& locMatricola, const std::string& lotteria);
    // AnnullaDocumentoSpeciale and InviaAperturaPraticaResoSpeciale.
    std::int32_t voidByReference(const DateTime& DataSco, const std::string& Valore, const std::string& CodiceLotteria);
    std::int32_t returnByReference(const std::string& CodiceLotteria);
    // The RT lines: 090 with the kind of line ("00" StornoAcconto, "01" InviaRigaOmaggio,
    // "02" BuonoMonouso), and ScontoPagare's payment.
    std::int32_t rigaRT(Currency importo, const char* tipo);
    std::int32_t multiUseVoucher(Currency Importo);

private:
    struct Rettifica;
    struct Pagamento;

    std::string leggi(const char* chiave, const char* predefinito) const;
    std::int32_t comando(std::string_view classe, std::string_view codice, std::string_view dati);
    // Before a document opens: after a command the printer left unanswered, the status request
    // (which books nothing) must be answered first; its result when it was not.
    std::int32_t stampanteRisponde();
    std::int32_t MostraDisplay(const std::string& riga1, const std::string& riga2);
    std::int32_t rigaFiscale(float qta, Currency prezzo, std::int16_t reparto, const std::string& descrizione,
                             Currency scontoValore, float sconto);
    std::int32_t rigaNonFiscale(float qta, Currency prezzo, const std::string& descrizione, Currency scontoValore,
                                float sconto);
    std::int32_t percentualeSubtotale(float sconto);
    std::int32_t pagamentoNonFiscale(Currency importo, const std::string& tipo, std::int16_t numero);
    std::int32_t pagamentoFP(Currency importo, const std::string& tipo, std::int16_t numero);
    std::int32_t pagamentoRT(Currency importo, const std::string& tipo, std::int16_t numero);
    void nuovoDocumentoFiscale();
    // The 138 exchange: whether the printer works in RT mode; nothing when it did not say.
    std::optional<bool> leggiTipoMatricola();
    // The 217 exchange; "" when it failed.
    std::string leggiMatricola();
    // Reads the serial number with its type letter when it is not known yet (through IsRT,
    // or GetSerialNo), then pauses.
    void assicuraMatricola(bool conIsRT);
    bool matricolaCompleta() const;
    std::int32_t matricolaMancante(const char* documento);

    Profilo profilo_;
    Link link_;

    // Settings.
    bool displayOn_ = false;
    std::int16_t livelloPulizia_ = 3;
    std::int16_t modoCassetto_ = 0;
    bool creditoAsCM_ = false;

    // The document in progress.
    bool fNFAperto_ = false;
    bool fTotaleNFStampato_ = false;
    bool fResoAnnullo_ = false;
    Currency totaleDocumento_{};
    Currency restoNF_{};
    std::string lotteriaPendente_;
    std::int16_t ultimoReparto_ = 0;
    Currency importoUltimaRiga_{};

    // The printer's identity.
    std::string matricolaStampante_ = kMatricolaNonLetta;
    std::string tipoMatricola_;
    bool tipoLetto_ = false;  // the printer has told its RT mode and type letter
};

}  // namespace q2::epson
