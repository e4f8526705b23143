// The operations of the RCH key-code registers, written once for models 4 and 18: each
// contract member becomes a key-code text ("u" and four-digit keys, function "100") or,
// for a sale line, the direct sale record (function "110"), sent through the key-code
// link. The keys and number formats of each register are its KeyTable; Mizar adds its
// busy test and keyboard lock in its own class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/rch/keycode_link.h"
#include "drivers/rch/keycode_protocol.h"
#include "facade/base.h"

namespace q2::rch::keycode {

struct KeycodeProfile {
    std::int32_t modello;
    const KeyTable* tasti;
    LinkProfile link;
};

extern const KeycodeProfile kProfiloG2000;
extern const KeycodeProfile kProfiloMizar;

class KeycodeDriver : public BASE {
public:
    ~KeycodeDriver() override;

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    // The register voids and returns nothing of an earlier document.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    OrdineTotali GetOrdineTotali() override;
    std::int32_t PaperEndResume() override;
    std::int32_t ClearDisplay() override;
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
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t VerificaRegistratoreConnesso() override;

    // What the driver holds, for tests.
    const KeycodeLink& link() const { return link_; }
    const std::string& codiceFiscaleCliente() const { return CodiceFiscaleCliente; }
    bool subtotaleDaInviare() const { return fSubtotaleDaInviare; }
    FormatoImporto formatoImporto() const { return formato_; }

protected:
    KeycodeDriver(Context& ctx, const KeycodeProfile& profilo);

    std::int32_t SendCom(std::string_view Funzione, std::string_view Parametri = {}) {
        return link_.SendCom(Funzione, Parametri);
    }
    // The class's trace: a label, or a label and a result written after it without a blank.
    void traccia(std::string_view testo) const { link_.traccia(testo); }
    void tracciaEsito(const std::string& etichetta, std::int32_t r) const;

    std::string importo(Currency valore) const { return ImportoToTasti(valore, tasti_, formato_); }
    // The keys of a discount or surcharge: a percentage first, else an amount with the key
    // the place gives it (sale line and subtotal pair them differently); "" for none;
    // nothing for a percentage that is no plain number.
    std::optional<std::string> rettifica(Currency ScontoValore, float Sconto, std::string_view tastoSconto,
                          std::string_view tastoMaggiorazione) const;

    KeycodeLink link_;
    FormatoImporto formato_ = FormatoImporto::Centesimi;
    std::string CodiceFiscaleCliente;

private:
    // "u" and the text's keys, function "100".
    std::int32_t inviaTasti(std::string_view testo) { return SendCom(kFunzioneTasti, testo); }

    const KeycodeProfile& profilo_;
    const KeyTable& tasti_;
    bool fSubtotaleDaInviare = false;
};

}  // namespace q2::rch::keycode
