// Model 27, the Custom RT printers over TCP (section [27]; the address and port of the configuration).
#pragma once

#include "drivers/custom/custom_driver.h"

namespace q2 {

class CUSTOM_IP final : public custom::CustomRtDriver {
public:
    explicit CUSTOM_IP(Context& ctx);

    // The members model 27 offers beyond model 40, as its row in the model table says.
    std::int32_t AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          Currency Importo, const std::string& LocMatricola,
                                          const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, const std::string& LocMatricola,
                                                  const std::string& CodiceLotteria) override;
    std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                          const std::string& CodiceLotteria) override;
};

}  // namespace q2
