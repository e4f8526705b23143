// Model 19: the Kube register in the Sarema key language. Its link can give up on a busy
// register (TIMOUT, DISCARD_TO), descriptions take the configured width, a quantity of 1
// may go untyped, and reports are not waited for.
#pragma once

#include "drivers/keyboard/sarema_driver.h"

namespace q2 {

class clsKube final : public keyboard::SaremaDriver {
public:
    // Reads section [19]; in RT mode warns the operator that this register is no RT register.
    explicit clsKube(Context& ctx);

    // No voids or returns on this register.
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
};

}  // namespace q2
