// Model 31: a Ditron register driven through the maker's service on this PC, which takes
// each batch as a command file.
#pragma once

#include "drivers/ditron_command/ditron_command_driver.h"
#include "drivers/ditron_command/link_file.h"

namespace q2 {

class DITRON_WinECR : public DitronCommandDriver {
public:
    // Reads section [31] and deals with a command file left by an earlier run.
    explicit DITRON_WinECR(Context& ctx);

    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t BuonoMonouso(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t ScontoPagare(Currency Importo) override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::string GetSerialNo() override;
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          Currency Importo, const std::string& LocMatricola,
                                          const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    const ditroncmd::FileLink& link() const { return link_; }
    // Where the void's export files are written: ProgramData/<executable name> in the
    // program's folder.
    std::string CartellaGiornale() const;

protected:
    using DitronCommandDriver::Invia;
    std::int32_t Invia(std::int16_t Timeout, const std::string& NomeRisposta, std::string& Risposta) override;

private:
    // One void exchange; `esportazione` names the export file it asks for ("" none).
    std::int32_t InviaAnnullo(const std::string& comandi, const std::string& esportazione, std::string& contenuto);

    ditroncmd::FileLink link_;
};

}  // namespace q2
