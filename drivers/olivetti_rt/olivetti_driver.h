// The operations of the Olivetti GES/RT drivers, written once for the five classes: each
// contract member turned into the register's field-frame commands and sent through the
// class's link. Where the classes differ (command level, transport, the keys they read,
// the closure, the serial number on a return) the class's profile says how.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivers/olivetti_rt/link.h"
#include "facade/base.h"
#include "platform/types.h"

namespace q2::olivetti {

// The characters of a lottery code.
inline constexpr std::size_t kLunghezzaLotteria = 8;

// The serial number before the register has told it.
inline constexpr const char* kMatricolaNonLetta = "-----------";

// The command level: the GES register before RT, the RT register, the RT 1.5 commands.
enum class Livello { Ges, Rt, Rt15 };

// What sets one class apart from the others.
struct Profilo {
    std::int32_t modello = 35;
    Livello livello = Livello::Rt;
    bool tcp = false;
    const char* timeoutDefault = "5";
    // CMD_1020_1_FIELD is read (model 35): the opening may send one field.
    bool leggeCmd1020 = false;
    // FISCCLOSEMODE "CMD1080" is a mode of its own; otherwise it closes with "1081" alone.
    bool modoCmd1080 = true;
    // A pause between the closure's report read and the closure command.
    bool pausaChiusura = true;
    // Every successful GetSerialNo refreshes MatricolaECR (the serial RT classes).
    bool getSerialNoAggiornaMatricola = false;
    // A return names the issuing register only when it is not this one.
    bool resoSoloMatricolaAltrui = true;
    // With /DBG the end of the settings is shown (the TCP classes also show their start).
    bool boxFineLettura = true;

    std::string sezione() const { return " " + std::to_string(modello); }
    bool rt() const { return livello != Livello::Ges; }
    bool rt15() const { return livello == Livello::Rt15; }
};

Profilo profiloGes10();     // 16
Profilo profiloRt();        // 35
Profilo profiloRtIp();      // 36
Profilo profiloRt15();      // 43
Profilo profiloRtIp15();    // 44

// FISCCLOSEMODE as a number.
enum ModoChiusura : std::int32_t { kNessuna = 0, kLeggiPoiChiudi = 1, kSolo1081 = 2, kSolo1080 = 3 };

class OlivettiDriver : public BASE {
public:
    ~OlivettiDriver() override;

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    // Connection, identity and queries.
    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;

    // Documents.
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;

    // Lines and payments.
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;

    // Text, fiscal code, barcode, drawer.
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;
    std::int32_t InviaAperturaCassetto() override;
    bool PagamentoChiudeScontrino() const override;

    // Voids and returns.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    // Closure, reports, journal, reprint.
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;

    // Display and members without effect.
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t ClearDisplay() override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaConferma() override;
    std::int32_t PaperEndResume() override;
    std::int32_t ImpostaReparti(const std::vector<std::string>& M) override;

    // What the driver holds, for traces and tests.
    const Profilo& profilo() const { return profilo_; }
    Link& link() { return *link_; }
    TcpLink* tcpLink() { return tcp_; }
    const std::string& Campo(int n) const { return link_->Campo[static_cast<std::size_t>(n - 1)]; }
    Currency TotaleScontrino() const { return totaleScontrino_; }
    Currency ImportoUltimaRiga() const { return importoUltimaRiga_; }
    const std::string& MatricolaECR() const { return matricolaECR_; }
    const std::string& CodiceLotteriaPendente() const { return lotteriaPendente_; }
    const std::string& CodiceFiscalePendente() const { return codiceFiscalePendente_; }
    const std::string& Modello() const { return modello_; }
    std::int32_t ModoChiusuraFiscale() const { return modoChiusura_; }
    bool fCmd1020UnCampo() const { return cmd1020UnCampo_; }
    bool fErrorOnDisplay() const { return errorOnDisplay_; }
    bool fApriCassettoChiusura() const { return apriCassettoChiusura_; }
    bool fExtendedTotal() const { return extendedTotal_; }
    bool fMultiTicket() const { return multiTicket_; }
    const std::string& IdBuonoMultiuso() const { return idBuonoMultiuso_; }

protected:
    // Reads the class's INI section; a TCP class connects (asking the operator to retry).
    OlivettiDriver(Context& ctx, Profilo profilo);

    // What the optional members of the RT classes do; only those classes declare them.
    bool probeRt();
    std::int32_t openReceipt(const std::string& lotteria);
    std::int32_t specialLine(Currency importo, const char* descrizione, const char* tipo);
    std::int32_t discountAtPayment(Currency importo);
    // Cash rounded to five cents; amounts beyond the 32-bit range of cents: RunError(Overflow).
    static Currency roundedCash(Currency importo);

private:
    std::string leggi(const char* chiave, const char* predefinito) const;
    bool leggiFlag(const char* chiave) const;
    std::int16_t leggiTimeout() const;
    std::int32_t comando(std::string_view codice, int numCampi, const std::vector<std::string>& dati = {});
    // Before a document opens: after a command the register left unanswered, the status
    // request (which books nothing) must be answered first; its result when it was not.
    std::int32_t registroRisponde();
    std::int32_t rettifica(char tipo, bool breve, const std::string& descrizione, const std::string& valore);
    std::int32_t inviaPagamentoRt15(Currency& importo, const std::string& tipo, std::int16_t numero);
    // A new document starts: nothing of the one before is kept.
    void nuovoDocumento();
    std::int32_t inviaLotteria();
    std::string righaNonFiscale(float qta, Currency prezzo, const std::string& descrizione) const;
    // Reads the closure and receipt counters and hands the LASTSCO line to the core.
    void SalvaLastSco();
    std::string contatore(const char* quale);

    Profilo profilo_;
    std::unique_ptr<Link> link_;
    SerialLink* serial_ = nullptr;
    TcpLink* tcp_ = nullptr;

    // Settings.
    bool errorOnDisplay_ = false;
    std::string modello_;
    bool apriCassettoChiusura_ = false;
    bool cmd1020UnCampo_ = false;
    std::int32_t modoChiusura_ = kLeggiPoiChiudi;
    bool extendedTotal_ = false;
    bool multiTicket_ = false;
    std::string idBuonoMultiuso_ = "620";

    // The document in progress and the register's identity.
    Currency totaleScontrino_{};
    Currency importoUltimaRiga_{};
    std::string lotteriaPendente_;
    std::string codiceFiscalePendente_;
    std::string matricolaECR_ = kMatricolaNonLetta;
};

// The four RT classes: the RT probe and the receipt opening with a lottery code.
class OlivettiRtDriver : public OlivettiDriver {
public:
    bool IsRT() override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;

protected:
    using OlivettiDriver::OlivettiDriver;
};

// The two RT 1.5 classes: the special lines and the cash rounding besides.
class OlivettiRt15Driver : public OlivettiRtDriver {
public:
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t BuonoMonouso(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t ScontoPagare(Currency Importo) override;
    Currency ArrotondaImporto(Currency Importo) const { return roundedCash(Importo); }

protected:
    using OlivettiRtDriver::OlivettiRtDriver;
};

}  // namespace q2::olivetti
