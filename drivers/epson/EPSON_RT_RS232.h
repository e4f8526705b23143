// Model 46: the Epson RT printers on the serial port (section [46]).
#pragma once

#include "drivers/epson/epson_serial_driver.h"

namespace q2 {

class EPSON_RT_RS232 final : public epson::EpsonSerialDriver {
public:
    explicit EPSON_RT_RS232(Context& ctx);

    // The members model 46 offers beyond model 25, as its row in the model table says.
    bool IsRT() override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, const std::string& LocMatricola,
                                                  const std::string& CodiceLotteria) override;
    std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                          const std::string& CodiceLotteria) override;
    // This class declares the reference return with the document's numbers, so the facade's
    // three-argument call never reaches it (its row says so). Only the lottery code is used.
    using BASE::InviaAperturaPraticaResoSpeciale;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, std::int32_t chiusura,
                                                  std::int32_t scontrino, const std::string& Valore,
                                                  const std::string& CodiceLotteria = "");
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t ScontoPagare(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t BuonoMonouso(Currency Importo) override;
};

}  // namespace q2
