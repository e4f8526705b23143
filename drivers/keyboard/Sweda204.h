// Model 21: the Sweda 204 register with a key lock the driver turns itself: position X
// ("KX80ST") before a receipt and the totals report, position Z ("KX83ST") before the
// fiscal closure and the VAT report. The position last asked for is the current mode,
// which InviaConferma types.
#pragma once

#include <string>

#include "drivers/keyboard/sweda_driver.h"

namespace q2 {

class Sweda204 final : public keyboard::SwedaDriver {
public:
    // Reads section [21]; in RT mode warns the operator that this register is no RT register.
    explicit Sweda204(Context& ctx);
    ~Sweda204() override;


    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;

    char modoCorrente() const { return link_.modo; }

private:
    // Turns the key lock: "X" (or "R") and "Z".
    std::int32_t CambiaModo(char Modo);
    // The same turn around a closure or a report: a handshake, no byte of their command.
    std::int32_t giraChiave(char Modo);
    // A closure or report typed in position `Modo`: the lock turned, a second's pause, and
    // the keys sent and awaited when the lock turned. Only that message is the command.
    std::int32_t inPosizione(char Modo, const std::string& tasti);
};

}  // namespace q2
