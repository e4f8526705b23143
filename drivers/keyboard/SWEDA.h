// Model 2: the Sweda register typed on in the registration position "R".
#pragma once

#include "drivers/keyboard/sweda_driver.h"

namespace q2 {

class SWEDA final : public keyboard::SwedaDriver {
public:
    // Reads section [2]; in RT mode warns the operator that this register is no RT register.
    explicit SWEDA(Context& ctx);

    // Declared with fewer parameters than the facade passes: its void and return calls
    // never reach the register. Hiding the family's forms is the point, so clang is told so.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo = Currency{});
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
};

}  // namespace q2
