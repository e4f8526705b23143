// Model 8: the SFERA register, driven by key codes in checksummed frames (sfera_link). No
// non-fiscal documents, voids, returns or RT documents; the serial number is asked with "|".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/keyboard/sfera_link.h"
#include "facade/base.h"

namespace q2 {

class SFERA final : public BASE {
public:
    // Opens SFERA.LOG; in RT mode warns the operator that this register is no RT register.
    explicit SFERA(Context& ctx);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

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
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;

    const keyboard::SferaLink& link() const { return link_; }
    bool primaRiga() const { return fPrimaRiga_; }

private:
    // The keys of an adjustment, or the result that stops the member first: nothing to
    // send (empty keys), or 310 / 10 as the member's rules say.
    struct Rettifica {
        std::string tasti;
        std::int32_t esito = codice::Fatto;
    };
    // `percentuale`: the percentage's plain text, as the member types it.
    static Rettifica rettifica(Currency ScontoValore, float Sconto, const std::string& percentuale,
                               std::int32_t esitoMaggiorazione);
    std::int32_t tasti(const std::string& dati, std::int16_t attesa = 0);

    keyboard::SferaLink link_;
    bool fPrimaRiga_ = false;
};

}  // namespace q2
