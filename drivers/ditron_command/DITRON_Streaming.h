// Model 39: a Ditron register reached directly over TCP; each batch of command lines goes
// out line by line on a connection of its own.
#pragma once

#include "drivers/ditron_command/ditron_command_driver.h"
#include "drivers/ditron_command/link_stream.h"

namespace q2 {

class DITRON_Streaming : public DitronCommandDriver {
public:
    // Reads section [39] and, for the closure, the batch mode and the traces, section [31].
    explicit DITRON_Streaming(Context& ctx);

    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::string GetSerialNo() override;
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

protected:
    using DitronCommandDriver::Invia;
    std::int32_t Invia(std::int16_t Timeout, const std::string& NomeRisposta, std::string& Risposta) override;

private:
    ditroncmd::StreamLink link_;
};

}  // namespace q2
