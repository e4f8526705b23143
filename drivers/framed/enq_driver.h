// The register operations of models 7 (ER400SMART) and 14 (FASY_EKO), written once over
// the ENQ-polled frame link; where the two registers differ, the profile says how.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/framed/enq_link.h"
#include "drivers/framed/enq_protocol.h"
#include "facade/base.h"

namespace q2::framed {

struct EnqProfilo {
    std::int32_t modello = 7;
    const char* classe = "ER400SMART";
    EnqTratti tratti;
    // Fasy EKO: the tax code always stored centred and cleared at every document boundary,
    // the display line, the non-fiscal document, "*SKn" to open, texts without cleaning or
    // "~", descriptions cut to 15 characters, the closure pause, "Test connessione".
    bool eko = false;
};

EnqProfilo profiloER400SMART();
EnqProfilo profiloFASY_EKO();

class EnqDriver : public BASE {
public:
    // The closure's "*SZi" loop gives up after this long without status "R".
    static constexpr std::int64_t kChiusuraMassimaMs = 300000;
    // The width of a description of the Fasy EKO register.
    static constexpr std::size_t kDescrizioneEko = 15;

    EnqDriver(Context& ctx, EnqProfilo profilo);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    // Neither void nor return exists on this register: 300, nothing sent.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t VerificaRegistratoreConnesso() override;

    // The regional decimal separator the amounts are written with.
    enq::Formato formato;

    EnqLink& link() { return link_; }
    const std::string& codiceFiscale() const { return codiceFiscale_; }
    bool emulazioneCF() const { return emulazioneCF_; }
    std::int16_t livelloPulizia() const { return livelloPulizia_; }
    std::int16_t pausaChiusura() const { return pausaChiusura_; }

private:
    std::string leggi(const char* chiave, const char* predefinito) const;
    // One exchange; a line the register did not confirm answers 2, as a lost connection. The
    // closure and the reports read the status themselves (`Conferma::Stato`).
    std::int32_t invia(const std::string& testo, Conferma conferma = Conferma::Pronto);
    std::int32_t stampaCodiceFiscale();
    // The command InviaTesto sends for a text: empty when nothing goes out, nothing when the
    // text is refused.
    std::optional<std::string> comandoTesto(const std::string& Testo) const;
    // The text line that prints a tax code: the code whole, upper-cased; nothing when it
    // cannot be printed whole.
    std::optional<std::string> comandoCodice(const std::string& codice) const;
    // "*SZi" until the register reports "R"; 0, 2, or 60 after kChiusuraMassimaMs.
    std::int32_t attendiPronto(std::int32_t risultato);
    void pausa();

    EnqProfilo profilo_;
    EnqLink link_;
    bool emulazioneCF_ = false;
    std::int16_t livelloPulizia_ = 9;
    std::int16_t pausaChiusura_ = 0;
    std::string codiceFiscale_;
};

}  // namespace q2::framed
