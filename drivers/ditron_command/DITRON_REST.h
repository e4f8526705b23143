// Model 32: a Ditron register driven through its own web service over HTTP, with JSON
// replies.
#pragma once

#include "drivers/ditron_command/ditron_command_driver.h"
#include "drivers/ditron_command/link_http.h"

namespace q2 {

// Adapts the common Ditron driver to a register spoken to over HTTP. The base class keeps the
// record and the shared operations, and their sending reaches the link through the Invia override,
// while the other overrides change what goes into the record.
class DITRON_REST : public DitronCommandDriver {
public:
    // Reads section [32].
    explicit DITRON_REST(Context& ctx);

    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraFiscale() override;
    std::string GetSerialNo() override;
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

protected:
    using DitronCommandDriver::Invia;
    // The using-declaration keeps the base's Invia() callable, which this override would otherwise
    // hide.
    std::int32_t Invia(std::int16_t Timeout, const std::string& NomeRisposta, std::string& Risposta) override;

private:
    ditroncmd::HttpLink link_;
};

}  // namespace q2
