// What the server core calls on the register: the core owns this interface and calls only
// it; the register facade `Quilmera` (facade/quilmera.h) implements it.
// A plain forward whose driver call fails throws RunError; the guarded members answer
// with their fall-back results instead.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace q2 {

// Things a receipt line may ask of the register that change what the customer pays or gets
// and that a register may lack (or take and ignore): the check refuses such a line before
// anything of the receipt is sent.
enum class Funzione : std::uint8_t {
    RigaOmaggio,
    ScontoPagare,
    StornoAcconto,
    BuonoMonouso,
    // Surcharges, and discounts on the subtotal, by where they go and how they are given
    // (a discount on a sale line every register takes).
    MaggiorazionePercentualeRiga,       // R,...,5%
    MaggiorazioneImportoRiga,           // R,...,2
    MaggiorazionePercentualeSubtotale,  // S,5%
    MaggiorazioneImportoSubtotale,      // S,2
    ScontoPercentualeSubtotale,         // S,-10%
    ScontoImportoSubtotale,             // S,-2.00
    CodiceLotteria,  // the customer's lottery code on the open line, in RT mode
    Annullo,         // void of a document by its numbers
    AnnulloSpeciale, // void of a document by its reference
    Reso,            // goods-return document by the numbers of the sale
    ResoSpeciale,    // goods-return document by its reference
};

class QuilmeraApi {
public:
    virtual ~QuilmeraApi() = default;

    // Error event Errore(Numero, Descrizione); the handler runs before the raiser goes on.
    using ErrorHandler = std::function<void(std::int32_t& Numero, std::string& Descrizione)>;
    virtual void setErrorHandler(ErrorHandler handler) = 0;
    virtual void GeneraErrore(std::int32_t Numero, const std::string& Descrizione) = 0;

    // Properties set by start-up and by the configuration command.
    virtual void setComPort(std::int16_t port) = 0;
    virtual std::int16_t ComPort() const = 0;
    virtual void set_fNoTest(bool on) = 0;
    virtual void set_f_silent(bool on) = 0;
    // Creates and wires the driver of the model; may raise the error event; a failure that
    // is not ignored throws RunError.
    virtual void setModelloRegistratore(std::int32_t model) = 0;
    virtual std::int32_t ModelloRegistratore() const = 0;
    virtual bool CanRetry() const = 0;
    // Whether the current register carries out what the line asks (false without a register).
    virtual bool Offre(Funzione f) const = 0;
    // Whether the register ends a receipt with its last payment, the close sending nothing.
    virtual bool PagamentoChiudeScontrino() const { return false; }

    virtual std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          Currency Importo, const std::string& LocMatricola,
                                          const std::string& CodiceLotteria) = 0;
    virtual std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                  const std::string& CodiceLotteria) = 0;
    virtual std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, const std::string& LocMatricola,
                                                  const std::string& CodiceLotteria) = 0;
    virtual std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                          const std::string& CodiceLotteria) = 0;
    virtual std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) = 0;
    virtual std::int32_t InviaVarCourtesy(const std::string& Riga) = 0;
    virtual std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) = 0;
    virtual std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) = 0;
    virtual std::int32_t InviaConferma() = 0;
    virtual std::int32_t PaperEndResume() = 0;
    virtual OrdineTotali GetOrdineTotali() = 0;
    virtual std::int32_t InviaChiusuraFiscale() = 0;
    virtual std::int32_t InviaGiornaleIVA() = 0;
    // Importo and TotNum are the payment table's own fields, passed by reference.
    virtual std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) = 0;
    virtual std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) = 0;
    virtual std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                   Currency ScontoValore, float Sconto) = 0;
    virtual std::int32_t InviaRigaOmaggio() = 0;
    virtual std::int32_t ScontoPagare(Currency Importo) = 0;
    virtual std::int32_t StornoAcconto(Currency Importo) = 0;
    virtual std::int32_t BuonoMonouso(Currency Importo) = 0;
    virtual std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) = 0;
    virtual std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) = 0;
    virtual std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) = 0;
    virtual std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) = 0;
    virtual std::int32_t InviaAperturaCassetto() = 0;
    virtual std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) = 0;
    virtual std::int32_t InviaTesto(const std::string& Testo) = 0;
    virtual std::int32_t InviaRapportoTotali() = 0;
    virtual std::int32_t VerificaRegistratoreConnesso() = 0;
    virtual std::string GetSerialNo() = 0;
    virtual std::int32_t ClearDisplay() = 0;
    virtual std::int32_t ImpostaReparti(const std::vector<std::string>& M) = 0;
    virtual std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                    std::int32_t StartNum, std::int32_t EndNum) = 0;
    virtual std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth,
                                        bool BarcodeInChiaro, const std::string& Barcode) = 0;
    virtual std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) = 0;
    virtual std::string Query(const std::string& Comando) = 0;
};

}  // namespace q2
