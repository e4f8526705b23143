// The operations of the Sweda keyboard drivers of models 2 and 24, written once: each
// contract member typed as key messages over the Sweda link. Where the two classes
// differ (key-lock positions of the sale keys, settings' defaults, the error prefix of
// the link), SwedaProfilo says how.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/keyboard/sweda_link.h"
#include "facade/base.h"

namespace q2::keyboard {

struct SwedaProfilo {
    const char* classe;
    std::int32_t modello;
    const char* sezione;         // the INI section, the model number
    const SwedaTraits* traits;
    char posizioneVendita;       // sale, subtotal and the line's keys
    const char* geModeDefault;   // GE_MODE when the key is missing
    const char* chiusura;        // the fiscal closure's keys after "K"
    const char* giornale;        // the VAT report's keys after "K"
    // Which keys of its section the class reads.
    enum class Chiavi {
        Sweda,       // the link's, the texts', GE_MODE, FC_MODE, DISABLE_DUAL_SBTL
        Master,      // the same with MODO_SCONTO, FREETEXTMODE, SPACE2UNDERCORE for DISABLE_DUAL_SBTL
        Sweda204,    // the link's, the texts' and GE_MODE: the tax code goes at once
        Essenziali,  // GE_MODE (exactly "1" for on), DEBUG, FC_MODE: no pauses, texts as given
    } chiavi;
    // The held tax code goes after a subtotal only when none followed the last sale line
    // (else always after a subtotal of its own).
    bool subtotaleSeManca;
};

extern const SwedaProfilo kProfiloSWEDA;
extern const SwedaProfilo kProfiloSWEDA_MASTER;
extern const SwedaProfilo kProfiloSWEDA5000;
extern const SwedaProfilo kProfiloSweda204;

class SwedaDriver : public BASE {
public:
    ~SwedaDriver() override;

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    // No voids or returns on these registers. (SWEDA declares them with fewer parameters.)
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    std::int32_t InviaConferma() override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& RegType, std::int16_t& TotNum) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t VerificaRegistratoreConnesso() override;
    std::int32_t ClearDisplay() override;

    // What the driver holds, for tests.
    const SwedaLink& link() const { return link_; }
    const std::string& codiceFiscaleSospeso() const { return codiceFiscale_; }

protected:
    SwedaDriver(Context& ctx, const SwedaProfilo& profilo);

    // Runs `operazione` with the port open, opening it first and closing it again after
    // when it was closed (the closure and the reports).
    template <class F>
    std::int32_t conPortaAperta(F&& operazione) {
        SerialControl* port = link_.port();
        const bool aperta = !port || portaAperta(*port);
        if (!aperta) apriPorta(*port, true);
        const std::int32_t r = operazione();
        if (!aperta) apriPorta(*port, false);
        return r;
    }
    static bool portaAperta(SerialControl& port);
    static void apriPorta(SerialControl& port, bool apri);

    // The closure the register answered with its date request: the date typed in position
    // `posizione`, then the closure again, which is the command (the date is the link's own).
    // The last wait's result.
    std::int32_t chiusuraDopoLaData(const std::string& chiusura, char posizione, bool letturaChiusura);
    // Sends the tax code message and forgets the held code: the wait's result.
    std::int32_t inviaCodice(const std::string& codice);

    std::int16_t cleanCharsLevel() const { return cleanCharsLevel_; }

    SwedaLink link_;
    bool geMode_ = false;
    std::int16_t fcMode_ = 0;
    std::string codiceFiscale_;  // held back until the first payment (FC_MODE 1)
    bool subtotale_ = false;     // a subtotal was sent after the last sale line

private:
    std::string leggi(const char* chiave, const char* predefinito) const;
    void leggiNumero(const char* chiave, const char* predefinito, std::int16_t& valore) const;
    std::int32_t meno(bool sconto);
    std::string pulito(const std::string& testo) const;
    void pausa() { link_.Pausa(link_.INTER_MSG_DELAY); }

    const SwedaProfilo& profilo_;
    bool toUpper_ = false;
    std::int16_t cleanCharsLevel_ = 0;
    bool disableDualSbtl_ = false;
    bool modoSconto_ = false;       // an amount on the subtotal typed in cents
    bool testoForma2_ = true;       // free texts as "SE" and the text, else the text and "AC"
    bool space2Undercore_ = false;  // blanks of a free text typed as "_"

    std::int64_t creazioneMs_;
    bool verificaFatta_ = false;
};

}  // namespace q2::keyboard
