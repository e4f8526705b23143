// The operations of the three Custom drivers, once for the family: each contract member
// turned into the printer's numeric commands and sent through the class's link. Where
// model 20 (CUSTOM_FISCAL_PRINT_INT), model 27 (CUSTOM_IP) and model 40 (CUSTOM_RT_RS232)
// differ, the profile says how; the three classes only choose their profile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/custom/custom_profile.h"
#include "drivers/custom/link.h"
#include "facade/base.h"
#include "platform/types.h"

namespace q2::custom {

class EventLink;
class PolledLink;
class TcpLink;

// The serial number before the printer has told it.
inline constexpr const char* kMatricolaNonLetta = "-----------";

class CustomDriver : public BASE {
public:
    ~CustomDriver() override;

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;
    SerialControl* CommObj() const override;

    // Connection, identity and queries.
    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    bool IsRT() override;
    std::string Query(const std::string& Comando) override;

    // Receipt.
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;

    // Voids and returns.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    // Non-fiscal documents, barcodes and reprint.
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;

    // Closure, reports and journal.
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;

    // Header, display, courtesy lines and drawer.
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t ClearDisplay() override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaConferma() override;
    std::int32_t ImpostaReparti(const std::vector<std::string>& M) override;
    std::int32_t InviaAperturaCassetto() override;

    // What the driver holds, for traces and tests.
    const Profilo& profilo() const { return profilo_; }
    const Link& link() const { return *link_; }
    Link& link() { return *link_; }
    bool displayOn() const { return displayOn_; }
    std::int16_t livelloPulizia() const { return livelloPulizia_; }
    std::int16_t modoCassetto() const { return modoCassetto_; }
    std::int16_t delayTest() const { return delayTest_; }
    bool fiscloseExtend() const { return fiscloseExtend_; }
    std::int32_t delayFisclose() const { return delayFisclose_; }
    std::int16_t generazione() const { return generazione_; }
    bool pagamentiPrefissati() const { return pagamentiPrefissati_; }
    bool paymentsOnRefund() const { return paymentsOnRefund_; }
    bool noTenderOnRefund() const { return noTenderOnRefund_; }
    bool previewInAnnullaSco() const { return previewInAnnullaSco_; }
    std::int16_t resoAnnulloMode() const { return resoAnnulloMode_; }
    bool descrTotali() const { return descrTotali_; }
    bool fNFAperto() const { return fNFAperto_; }
    bool fResoAperto() const { return fResoAperto_; }
    bool fTotaleNFStampato() const { return fTotaleNFStampato_; }
    Currency TotaleNF() const { return totaleNF_; }
    Currency RestoNF() const { return restoNF_; }
    const std::string& CodiceFiscaleCliente() const { return codiceFiscale_; }
    const std::string& TestoCortesia() const { return testoCortesia_; }
    const std::string& MatricolaRegistratore() const { return matricola_; }

protected:
    // Reads the settings of the profile's INI section; model 27 connects its socket.
    CustomDriver(Context& ctx, Profilo profilo);

    // What the members only some classes offer call (their rows in the model table say which).
    // The receipt opening with the receipt's lottery code.
    std::int32_t apertura(const std::string& lotteria);
    // The void and the return document of an earlier receipt.
    std::int32_t annulla(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                         const std::string& locMatricola);
    std::int32_t reso(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                      const std::string& locMatricola);
    // The void and the return by a free reference (command 7114).
    std::int32_t annulloPerRiferimento(const DateTime& data, const std::string& valore);
    std::int32_t resoPerRiferimento(const DateTime& data);
    // The RT special lines (command 3001) and the discount to pay.
    std::int32_t rigaOmaggio();
    std::int32_t buono(Currency importo);
    std::int32_t scontoAPagare(Currency importo);

private:
    struct Rettifica;

    std::string leggi(const char* chiave, const char* predefinito) const;
    std::int32_t comando(std::string_view gruppo, std::string_view numero, std::string_view dati = {},
                         bool fRisposta = true);
    std::string campo(std::size_t posizione, std::size_t lunghezza) const;
    std::int32_t ScriviDisplay(const std::string& M1, const std::string& M2);
    void MessaggioBlocco();
    void SalvaLastSco();

    std::int32_t rigaVendita(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                      Currency ScontoValore, float Sconto);
    std::int32_t rigaNonFiscale(float qta, Currency prezzo, const std::string& descrizione, Currency scontoValore,
                                float sconto);
    std::int32_t pagamentoNonFiscale(Currency importo, const std::string& tipo, std::int16_t numero);
    // The document reference of command 7101 without its mode digit and serial field.
    std::optional<std::string> riferimento(char tipo, const DateTime& data, std::int16_t numSco,
                                           std::int16_t numChiusura) const;
    std::optional<std::string> campoMatricola(const std::string& locMatricola) const;
    // Asks the state until the printer is ready: 0, 60, or 200 when it stays busy.
    std::int32_t attesaStato();
    std::int32_t ristampaDaGiornale();
    // The journal lines of the last receipt: the first and the one after the last, from 8006.
    std::int32_t intervalloGiornale(const std::string& numero, long long& primo, long long& fine);

    Profilo profilo_;
    std::unique_ptr<Link> link_;
    EventLink* eventLink_ = nullptr;
    PolledLink* polledLink_ = nullptr;
    TcpLink* tcpLink_ = nullptr;

    // Settings.
    bool displayOn_ = false;
    std::int16_t livelloPulizia_ = 3;
    std::int16_t modoCassetto_ = 0;
    std::int16_t delayTest_ = 0;
    bool fiscloseExtend_ = false;
    std::int32_t delayFisclose_ = 0;  // hundredths
    std::int16_t generazione_ = 2;
    bool pagamentiPrefissati_ = false;
    bool paymentsOnRefund_ = false;
    bool noTenderOnRefund_ = false;
    bool previewInAnnullaSco_ = false;
    std::int16_t resoAnnulloMode_ = 1;
    bool descrTotali_ = false;

    // The document in progress.
    bool fNFAperto_ = false;
    bool fResoAperto_ = false;
    bool fTotaleNFStampato_ = false;
    Currency totaleNF_{};
    Currency restoNF_{};
    std::string codiceFiscale_;
    std::string testoCortesia_;
    std::string matricola_ = kMatricolaNonLetta;
};

// The members the two RT classes (models 27 and 40) both offer beyond model 20.
class CustomRtDriver : public CustomDriver {
public:
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                  const std::string& CodiceLotteria) override;
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t BuonoMonouso(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t ScontoPagare(Currency Importo) override;

protected:
    using CustomDriver::CustomDriver;
};

}  // namespace q2::custom
