// Model 9: the Olivetti ELA 1.6 register on the serial port (section [9]). Besides the
// register's commands it keeps the amount of each department of the open receipt, adds
// them after each closed receipt to the department book of the settings store, clears
// that at the fiscal closure and prints its own department and VAT report from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/olivetti_ela/ela16_book.h"
#include "drivers/olivetti_ela/ela16_link.h"
#include "facade/base.h"
#include "platform/types.h"

namespace q2 {

class OLIVETTIELA16 final : public BASE {
public:
    // Reads OPENDRAWER, OPENEXTENDED, FOOTERROW, CUTTERON and MODORESO of section [9]; a
    // FOOTERROW or MODORESO beyond the 16-bit range fails the creation.
    explicit OLIVETTIELA16(Context& ctx);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    std::int32_t VerificaRegistratoreConnesso() override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    OrdineTotali GetOrdineTotali() override;
    std::string Query(const std::string& Comando) override;
    std::string GetSerialNo() override;

    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaConferma() override;
    std::int32_t PaperEndResume() override;
    std::int32_t ClearDisplay() override;

    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t ImpostaReparti(const std::vector<std::string>& M) override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;

    // What the driver holds, for tests.
    ela16::Link& link() { return link_; }
    Currency TotaleScontrino() const { return totaleScontrino_; }
    const std::array<Currency, ela16::kReparti>& TotaliReparto() const { return totaliReparto_; }
    const std::array<float, ela16::kReparti>& AliquoteIva() const { return aliquoteIva_; }
    bool fOpenDrawer() const { return openDrawer_; }
    bool fOpenExtended() const { return openExtended_; }
    std::int16_t FooterRow() const { return footerRow_; }
    bool fCutterOn() const { return cutterOn_; }
    std::int16_t ModoReso() const { return modoReso_; }

private:
    // Sends and waits: the wait's result, or 310 when the request could not be framed.
    std::int32_t richiesta(std::string_view comando, const ela16::Campi& campi = {});
    // A wait that follows no request of its own: ends at once once the last reply came.
    std::int32_t attesaSenzaRichiesta();
    // The discount or surcharge of a line, or of the subtotal spread over the departments.
    std::int32_t rettificaRiga(std::size_t reparto, double importoRiga, Currency ScontoValore, float Sconto);
    std::int32_t rettificaSubtotale(Currency ScontoValore, float Sconto);

    ela16::Link link_;
    ela16::DepartmentBook book_;

    bool openDrawer_ = false;
    bool openExtended_ = false;
    std::int16_t footerRow_ = 0;
    bool cutterOn_ = false;
    std::int16_t modoReso_ = 0;

    Currency totaleScontrino_{};
    std::array<Currency, ela16::kReparti> totaliReparto_{};
    std::array<float, ela16::kReparti> aliquoteIva_{};
};

}  // namespace q2
