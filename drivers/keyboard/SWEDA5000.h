// Model 11: the Sweda 5000 register, nearly every key typed in the position "X", numbers
// typed from their text, a line's percentage typed as its amount followed by a text line
// that names it. No pauses and no settings beyond GE_MODE, DEBUG and FC_MODE.
#pragma once

#include "drivers/keyboard/sweda_driver.h"

namespace q2 {

class SWEDA5000 final : public keyboard::SwedaDriver {
public:
    // Reads section [11]; in RT mode warns the operator that this register is no RT register.
    explicit SWEDA5000(Context& ctx);


    std::int32_t InviaConferma() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& RegType, std::int16_t& TotNum) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
};

}  // namespace q2
