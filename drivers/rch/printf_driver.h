// The operations of the RCH PRINTF registers, written once for the serial model 34 and
// the TCP model 41: each contract member turned into PRINTF command bodies and sent
// through the family's link. Where the two models differ, the Profilo says how; the Onda
// register (model 22) reuses the rest and overrides its own members.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/rch/printf_link.h"
#include "facade/base.h"
#include "platform/types.h"

namespace q2::rch {

// The serial number before the register has told it.
inline constexpr const char* kMatricolaNonLetta = "-----------";
// The tender map of models 34 and 41 when their section has none.
inline constexpr const char* kTotalizzatoriPrintf =
    "CONTANTE:1|ASSEGNI:3|CARTE:4|BANCOMAT:4|NONPAGATO:2|CM:2|CS:6|CF:7|SN:8|TR:5|SP:9";

struct Profilo {
    std::int32_t modello = 34;
    std::string sezione = " 34";  // the INI section of the model's own keys
    LinkPolicy link;
    // The receipt opening puts the key to R first ("C1").
    bool aperturaInModoR = true;
    // Where RT mode is still off, the opening and the daily closure ask the register first.
    bool chiedeRTQuandoServe = false;
    // A one-second pause after the closure, before the key goes back to R.
    bool pausaDopoChiusura = true;
    // Text in front of the description of a gift row.
    std::string prefissoOmaggio;
};

Profilo profiloSeriale();
Profilo profiloTcp();

class PrintfDriver : public BASE {
public:
    ~PrintfDriver() override;

    const DriverCaps& caps() const override;
    // The serial models keep the control for their link; model 41 keeps nothing.
    void setCommObj(SerialControl* vData) override;

    // Connection, identity and queries.
    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;

    // Receipt.
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;
    std::int32_t InviaBarcode(const std::string& Barcode);

    // Closure, reports, journal and reprint.
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;

    // Display and confirmation.
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t ClearDisplay() override;
    std::int32_t InviaConferma() override;

    std::int32_t ImpostaReparti(const std::vector<std::string>& M) override;

    // For the tests: the link and the document state.
    const PrintfLink& link() const { return link_; }
    const std::string& RigaPendente() const { return rigaPendente_; }
    bool fResoAperto() const { return fResoAperto_; }
    const std::vector<std::pair<std::string, std::string>>& ListaBarcode() const { return listaBarcode_; }
    std::int16_t TimeOut() const { return link_.TimeOut; }
    std::int16_t CleanCharsLevel() const { return cleanCharsLevel_; }
    bool ToUpper() const { return toUpper_; }

protected:
    PrintfDriver(Context& ctx, Profilo profilo, std::unique_ptr<Transport> transport);

    const Profilo& profilo() const { return profilo_; }
    Transport& transport() { return *transport_; }
    PrintfLink& linkMutable() { return link_; }

    // The operations behind the optional members, which each class offers as its row says.
    bool chiediRT();
    std::int32_t apriScontrino(const std::string& CodiceLotteria);
    std::int32_t rigaOmaggio();
    std::int32_t buonoMonouso(Currency Importo);
    std::int32_t stornoAcconto(Currency Importo);
    std::int32_t scontoPagare(Currency Importo);
    std::int32_t annulla(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                         const std::string& LocMatricola);
    std::int32_t apriReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                          const std::string& LocMatricola);
    std::int32_t annullaRiferimento(const DateTime& DataSco, const std::string& Valore);
    std::int32_t resoRiferimento(const DateTime& DataSco, const std::string& Valore);

    std::int32_t InviaComando(char Prefisso, const std::string& CorpoComando);
    std::int32_t CambiaModo(const std::string& Modo);
    std::int32_t InviaScontoRiga(Currency ScontoValore, float Sconto);
    // The body of a discount or surcharge: "" when there is none, nothing for a percentage
    // that does not fit its field.
    static std::optional<std::string> corpoSconto(Currency ScontoValore, float Sconto);
    // The frame of this model's link.
    FrameKind frame() const { return profilo_.link.frame; }
    // The bodies of a void or return of a numbered receipt: "k/&" or "r/&", the date, the
    // closure and receipt numbers and, for another register's receipt, its serial number;
    // nothing when a number or the serial number does not fit its field.
    std::optional<std::string> corpoRiferimento(const char* comando, const DateTime& DataSco, std::int16_t NumSco,
                                                std::int16_t NumChiusura, const char* altroRegistratore,
                                                const std::string& LocMatricola) const;
    std::string PulisciDescrizione(const std::string& Testo) const;
    // The lottery code command (0 and nothing sent for an empty code; 310 for a code that
    // does not fit its field).
    std::int32_t inviaLotteria(const std::string& CodiceLotteria);
    // Its body: "" for an empty code, nothing for one that does not fit.
    static std::optional<std::string> corpoLotteria(const std::string& CodiceLotteria);
    // The row body of a sale: "R", department, amount, quantity and description.
    std::optional<std::string> corpoRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                         const std::string& Descrizione) const;
    // The bodies of `quante` programmed lines (header or courtesy), `comando` and the line
    // number before each cleaned text; nothing when one of them does not fit.
    std::optional<std::vector<std::string>> righeProgrammate(const char* comando, const std::vector<std::string>& Righe,
                                                             std::size_t quante) const;
    // Reads a key of the model's section as a 16-bit number (its leading numeric part);
    // `attuale` when the value does not fit.
    std::int16_t leggiNumero(const char* chiave, const char* predefinito, std::int16_t attuale) const;
    std::string leggi(const char* chiave, const char* predefinito) const;
    // The common reading of the section: DEBUG, CLEAN_CHARS_LEVEL and TO_UPPER.
    void leggiTesti();
    // The serial registers' keys: INTER_PKT_DELAY, INTER_MSG_DELAY, the texts, TIME_OUT
    // and MAXTEXTLEN.
    void leggiConfigurazioneSeriale();
    std::int32_t voidOrReturnByReference(const char* comando, const DateTime& DataSco, const std::string& Valore);
    void rtQuandoServe();
    // A document begins (or a receipt ended): nothing held back or remembered of the one
    // before reaches it.
    void nuovoDocumento();

    bool fSubtotaleDaInviare_ = false;

private:
    // Sends the row held back and its discount: 0, or the failure of either (the row is
    // given up either way).
    std::int32_t InviaRigaPendente();
    // Sends and forgets the stored barcodes.
    void inviaBarcode();

    Profilo profilo_;
    std::unique_ptr<Transport> transport_;
    PrintfLink link_;

    std::int16_t cleanCharsLevel_ = 9;
    bool toUpper_ = true;

    std::string rigaPendente_;
    Currency scontoValorePendente_{};
    float scontoPendente_ = 0;
    bool fResoAperto_ = false;
    Currency importoUltimaRiga_{};
    std::int16_t repartoUltimaRiga_ = 0;
    std::string descrizioneUltimaRiga_;
    bool ultimaRiga_ = false;  // the last-row values belong to this document
    std::vector<std::pair<std::string, std::string>> listaBarcode_;
};

// Models 34 and 41: every optional member of the contract, the lottery forms included.
class PrintfDriverRT : public PrintfDriver {
public:
    bool IsRT() override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaRigaOmaggio() override;
    std::int32_t BuonoMonouso(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t ScontoPagare(Currency Importo) override;
    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          Currency Importo, const std::string& LocMatricola,
                                          const std::string& CodiceLotteria) override;
    std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                          const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, const std::string& LocMatricola,
                                                  const std::string& CodiceLotteria) override;
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                  const std::string& CodiceLotteria) override;

protected:
    using PrintfDriver::PrintfDriver;
};

}  // namespace q2::rch
