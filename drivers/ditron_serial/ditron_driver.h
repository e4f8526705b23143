// The operations of the four Ditron serial drivers, written once: each command is a key
// sequence sent through the class's link; where the classes differ (closure and report
// sequences, percentage rules, text cleaning, pauses, the connection request) the
// operations read the class's profile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drivers/ditron_serial/link.h"
#include "facade/base.h"

namespace q2::ditron {

struct Profilo {
    std::int32_t modello = 10;
    enum class Ricezione { Evento, Polling } ricezione = Ricezione::Evento;
    EventLink::Opzioni opzioni;   // the receive handler's options (Evento)
    bool fRedMode = false;        // the description is programmed before the sale (10, 29)
    bool pulisceTesti = false;    // texts go through PulisciTesto (10, 29)
    std::int16_t LivelloPulizia = 0;
    bool fMaiuscolo = false;
    bool testoVuotoInviato = false;   // an empty text line still goes out (17)
    bool chiedeMatricola = true;      // GetSerialNo asks the register (1, 10, 29)
    bool tracciaCommObj = false;      // CommObj traces the port it is given (10, 29)
    std::string verifica{ENQ};        // the connection check's payload
    std::int16_t RitardoComando = 0;  // pause after a command, hundredths of a second (1)
    // Key sequences (after "A") of the fiscal closure and the VAT journal by level; nullopt:
    // none defined for the level. A journal sequence that is empty sends nothing.
    std::function<std::optional<std::string>(std::int16_t)> chiusura;
    std::function<std::optional<std::string>(std::int16_t)> giornale;
    std::int16_t LivelloZReport = 0;
    std::int16_t LivelloXReport = 0;
};

class DitronDriver : public BASE {
public:
    DitronDriver(Context& ctx, Profilo profilo);
    ~DitronDriver() override;

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    // The void and the return: the register has neither.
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
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    bool PagamentoChiudeScontrino() const override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;

    // The text line as the caller's variable ends up: cut (and for models 10 and 29
    // cleaned) as it went to the register.
    std::int32_t InviaTesto(std::string& Testo);

    // The serial control's receive event (models 1, 10, 29; model 17 reads nothing there).
    void mvarCommObj_OnComm();

    Currency TotaleCorrente() const { return totale_; }
    const Link& link() const { return *link_; }
    const Profilo& profilo() const { return profilo_; }

private:
    std::int32_t richiesta(const std::string& payload, bool pausaSempre = false);
    void InviaFineSequenza();

    Profilo profilo_;
    std::unique_ptr<Link> link_;
    Currency totale_{};  // TotaleCorrente
};

// The INI readings every class shares: the leading number of a key, rounded to 16 bits
// (a value outside the range fails the creation).
std::int16_t numeroIni(const std::string& chiave, const char* predefinito, const std::string& iniPath,
                       const std::string& sezione);

}  // namespace q2::ditron
