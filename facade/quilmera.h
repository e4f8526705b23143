// The register facade: owns the current driver, creates and wires it from the model number,
// forwards every register operation to it with the fall-backs its class needs, and carries
// the error event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/quilmera_api.h"
#include "facade/base.h"
#include "facade/model_table.h"
#include "facade/wait_window.h"

namespace q2 {

struct Context;
class SerialControl;

class Quilmera : public QuilmeraApi {
public:
    // `Comm1` is the main window's serial control, lent to the serial drivers.
    Quilmera(Context& ctx, SerialControl& Comm1);
    ~Quilmera() override;
    Quilmera(const Quilmera&) = delete;
    Quilmera& operator=(const Quilmera&) = delete;

    void setErrorHandler(ErrorHandler handler) override { onErrore_ = std::move(handler); }
    void GeneraErrore(std::int32_t Numero, const std::string& Descrizione) override;

    void setComPort(std::int16_t port) override { comPort_ = port; }
    std::int16_t ComPort() const override { return comPort_; }
    void set_fNoTest(bool on) override { fNoTest_ = on; }
    bool fNoTest() const { return fNoTest_; }
    void set_f_silent(bool on) override { f_silent_ = on; }
    bool f_silent() const { return f_silent_; }
    void setModelloRegistratore(std::int32_t model) override;
    std::int32_t ModelloRegistratore() const override { return model_; }
    bool CanRetry() const override { return canRetry_; }
    bool Offre(Funzione f) const override;

    // Sets MaxTextLen from the key MAXTEXTLEN of section `ecr`; never fails.
    void GetMAXTEXTLEN(std::int32_t ecr, std::int16_t DefaultMaxLen);
    // Whether the object offers a public member of that name (any letter case).
    bool PropertyExists(const BASE* QueriedObject, const std::string& PropertyName) const;

    // The window the fiscal closure shows; the facade keeps no ownership. nullptr: none.
    void setWaitWindow(WaitWindow* window);
    WaitWindow& waitWindow() const { return *waitWindow_; }

    // The current driver (nullptr: none) and what its class offers.
    BASE* driver() const { return driver_.get(); }
    const DriverCaps& driverCaps() const { return *caps_; }

    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola,
                                  const std::string& CodiceLotteria) override;
    std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                          const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola, const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                  const std::string& CodiceLotteria) override;
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaConferma() override;
    std::int32_t PaperEndResume() override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t ScontoPagare(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t BuonoMonouso(Currency Importo) override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    bool PagamentoChiudeScontrino() const override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::int32_t ClearDisplay() override;
    std::int32_t ImpostaReparti(const std::vector<std::string>& M) override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;
    std::string Query(const std::string& Comando) override;

private:
    struct SerialIni;

    // The driver for a plain forward; throws when there is none.
    BASE& current() const;
    // A serial line the last exchange found lost (an adapter unplugged) is opened again
    // before the register is next spoken to, so that a line that comes back under its name
    // serves the next receipt. False while it cannot be: the register is out of reach.
    bool registerReachable();
    // The driver, once its line has been given the chance to come back.
    BASE& reaching();
    // A member that answers a code: 2 (no connection) without calling the driver while its
    // line is lost and cannot be opened again.
    std::int32_t reached(const std::function<std::int32_t(BASE&)>& call);
    // Gives `result` back; after a command left unanswered (60, 2) discards what the serial
    // line still holds of it.
    std::int32_t unanswered(std::int32_t result);
    // Takes the control back from the current driver and releases it.
    void tearDown();
    void wireSerial(const ModelRow& row, const SerialIni& ini);
    void applyStep(SerialControl& control, const ControlStep& step, const SerialIni& ini);
    void takeUnsupportedPath(std::int32_t model, const ModelRow* row);
    // The reference members: only in RT mode and on a class whose form fits; any failure
    // answers "not supported".
    std::int32_t referenceMember(bool DriverCaps::*offered, const std::function<std::int32_t(BASE&)>& call);
    // The line members: a class without the member, or a failure inside it, shows the
    // member's box and answers "not supported".
    std::int32_t lineMember(bool DriverCaps::*offered, const std::function<std::int32_t(BASE&)>& call,
                            const char* boxId, const char* boxText);

    Context& ctx_;
    SerialControl& comm1_;
    ErrorHandler onErrore_;
    std::unique_ptr<BASE> driver_;
    const DriverCaps* caps_;
    WaitWindow* waitWindow_;

    bool fNoTest_ = false;
    bool f_silent_ = false;
    bool canRetry_ = true;
    bool serialWired_ = false;     // the driver holds the serial control, opened for it
    bool lineLossLogged_ = false;  // the log already says the lost line could not be opened
    std::int16_t comPort_ = 0;
    std::int32_t model_ = 0;
};

}  // namespace q2
