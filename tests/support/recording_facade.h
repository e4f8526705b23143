// A facade that records every call as a line of text and answers with scripted results.
// Calls read like: InviaRiga(1, 2.5, 1, ' ACQUA ', 0, 0)   (amounts and numbers with %g,
// texts in single quotes, dates dd/mm/yyyy, arrays as [a|b]).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/quilmera_api.h"

namespace q2 {
struct Context;
}

namespace q2::test {

class RecordingFacade : public QuilmeraApi {
public:
    std::vector<std::string> calls;
    // Results per member name, used in order; when none is left the member answers 0.
    std::map<std::string, std::deque<std::int32_t>> results;
    // Members whose every non-zero result comes as a link gives a command that surely never
    // reached the register (notSent() on `context`, which must then be set).
    std::set<std::string> notSent;
    // Members whose every non-zero result is that of a sale row the register was sent only
    // with this call (held back from an earlier line): fRigaTrattenutaFallita on `context`.
    std::set<std::string> heldRow;
    Context* context = nullptr;
    // Members that throw RunError(number, description) on their next call.
    std::map<std::string, std::deque<RunError>> errors;
    OrdineTotali ordine = std::vector<std::string>{"C", "A", "B", "R", "N", "CM", "CS", "CF", "SN", "TR"};
    std::string serialNo = "99MEY000001";
    std::map<std::string, std::string> queryAnswers;
    bool canRetry = true;
    // What the register lacks; everything else it offers.
    std::vector<Funzione> lacks;
    std::int16_t comPort = 0;
    bool noTest = false, silent = false;
    std::int32_t model = 0;
    // Called with each member's name as it is called, before it answers (the test acts on the
    // server while the register is at work).
    std::function<void(const std::string&)> onCall;
    // Called when the model is set (the test can raise the error event from it).
    std::function<void(std::int32_t)> onSetModel;
    ErrorHandler errorHandler;

    RecordingFacade& answer(const std::string& member, std::initializer_list<std::int32_t> codes);
    // Calls of one member only.
    std::vector<std::string> callsOf(const std::string& member) const;

    void setErrorHandler(ErrorHandler handler) override { errorHandler = std::move(handler); }
    void GeneraErrore(std::int32_t Numero, const std::string& Descrizione) override;
    void setComPort(std::int16_t port) override { comPort = port; }
    std::int16_t ComPort() const override { return comPort; }
    void set_fNoTest(bool on) override { noTest = on; }
    void set_f_silent(bool on) override { silent = on; }
    void setModelloRegistratore(std::int32_t m) override;
    std::int32_t ModelloRegistratore() const override { return model; }
    bool CanRetry() const override { return canRetry; }
    bool Offre(Funzione f) const override;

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
    std::int32_t record(const std::string& member, const std::string& args);
};

}  // namespace q2::test
