// The operations of the Micrelec drivers, written once for the five classes: each contract
// member turned into commands of the slash-separated language and sent through the class's
// link. Where the Edipos registers (26, 45, 47) and the G100 registers (50, 49) speak the
// language differently, the class's dialect record (Profilo) says how; the thin classes
// only choose their dialect and link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/micrelec/link.h"
#include "facade/base.h"
#include "platform/types.h"

namespace q2::micrelec {

class SerialLink;
class NetworkLink;

// The serial number before the register has told it.
inline constexpr const char* kMatricolaNonLetta = "-----------";

// How one class speaks the language.
struct Profilo {
    std::int32_t modello = 0;
    const char* sezione = "";  // the INI section the class reads (" 42" for model 45)
    enum class Collegamento { Seriale, Finestra, Campi, G100 } collegamento = Collegamento::Seriale;
    bool provaSempre = false;  // the ready test always runs (no DISABLE_BUSY_TEST)

    // The department table: the query, the rates of "e/", the entries of the table.
    const char* comandoReparto = "d/";
    int aliquote = 5;
    int reparti = 11;

    const char* rapportoTotali = "x/4/1/10/";
    bool subtotaleConU = false;         // the subtotal sends "U/" first
    bool maggiorazioni = false;         // surcharges ("Magg.") instead of 300
    bool leggeUsaIvaSuReparto = false;  // USAIVASUREPARTO may leave the VAT off R, G, M, B lines
    const char* finePagamento = "//1.000000//";
    bool conteggioTRDopo = true;        // "TR" count: count + "//" (else "//" + count)
    bool codiceFiscaleSubito = false;   // "I/" at once instead of a line before the payment
    bool pausaRiga = false;             // 15 hundredths before a sale line
    bool pausaTotale = false;           // 20 hundredths after the fiscal-code step of a payment
    bool pausaTesto = false;            // 20 hundredths after a text line

    // A void or return of another register's document: sent, 80 or 300.
    enum class AltroRegistro { Invia, NonAmmessa, NonSupportata } altroRegistro = AltroRegistro::NonAmmessa;
    bool resoConMatricola = true;        // the own-register return carries the serial number
    bool matricolaPrimaDiAnnullo = true; // an unknown serial number is read before a void or return

    // How the serial number is asked for and kept.
    enum class Matricola { Edipos, G100Seriale, G100Rete } matricola = Matricola::Edipos;
    enum class RT { Chiede, Sempre, Nessuno } rt = RT::Chiede;

    // The state file's questions: receipt number, then closure number.
    const char* comandoScontrino = "9/";
    int campoScontrino = 5;
    const char* comandoChiusura = "i/";
    int campoChiusura = 2;
    bool pausaLastSco = false;          // 2 s between the two questions

    bool queryLastSco = false;          // "LASTSCO" asks the register
    bool display = true;                // the customer display is driven
    bool clearDisplayInvia = false;     // ClearDisplay sends two empty lines
    bool courtesyEDgfe = false;         // InviaCourtesy and StampaDGFE are driven
};

// One department of the table.
struct DatiReparto {
    std::string CodiceIva;
    Currency Aliquota{};
};

class MicrelecDriver : public BASE {
public:
    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    std::int32_t VerificaRegistratoreConnesso() override;
    std::string GetSerialNo() override;
    std::string Query(const std::string& Comando) override;

    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;

    std::int32_t InviaRigaOmaggio() override;
    std::int32_t BuonoMonouso(Currency Importo) override;
    std::int32_t StornoAcconto(Currency Importo) override;
    std::int32_t ScontoPagare(Currency Importo) override;

    std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                  Currency Importo, const std::string& LocMatricola) override;
    std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          const std::string& LocMatricola) override;

    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) override;
    std::int32_t ImpostaReparti(const std::vector<std::string>& M) override;

    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t ClearDisplay() override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaConferma() override;
    std::int32_t InviaAperturaCassetto() override;
    bool PagamentoChiudeScontrino() const override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;

    // What the driver holds, for traces and tests.
    const Profilo& profilo() const { return profilo_; }
    Link& link() { return *link_; }
    const std::vector<DatiReparto>& TabReparti() const { return tabReparti_; }
    const std::string& mvarMatricola() const { return matricola_; }
    const std::string& CodiceFiscalePendente() const { return codiceFiscalePendente_; }
    bool fPraticaReso() const { return fPraticaReso_; }
    Currency ImportoUltimaRiga() const { return importoUltimaRiga_; }
    std::int32_t RepartoUltimaRiga() const { return repartoUltimaRiga_; }
    std::int16_t CleanCharsLevel() const { return cleanCharsLevel_; }
    bool UsaIvaSuReparto() const { return usaIvaSuReparto_; }
    const std::string& AbbinaTotNominali() const { return abbinaTotNominali_; }
    const std::string& AbbinaTotNominaliXml7() const { return abbinaTotNominaliXml7_; }

protected:
    // Reads the class's settings; model 49 also asks the serial number.
    MicrelecDriver(Context& ctx, Profilo profilo);

    // The members only some classes offer, for those classes to override with.
    // Whether the register works in RT mode; also reads its serial number.
    bool leggiRT(std::int32_t* esito = nullptr);
    std::int32_t annulla(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                         const std::string& locMatricola, const std::string& lotteria);
    std::int32_t reso(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                      const std::string& locMatricola, const std::string& lotteria);
    std::int32_t annullaSpeciale(const DateTime& data, const std::string& valore, const std::string& lotteria);
    std::int32_t resoSpeciale(const DateTime& data, const std::string& valore, const std::string& lotteria);

private:
    std::string leggi(const char* chiave, const char* predefinito) const;
    std::int16_t leggiNumero(const char* chiave, const char* predefinito) const;
    // One command through the link, announcing the reply's parts to the part-count link; a
    // command holding a control byte is not sent (310).
    std::int32_t invia(const std::string& comando);
    bool nonPronto() { return link_->AttendiPronto(); }
    // Runs `passo`, what goes to the register ahead of `comando` on the line's behalf (a
    // question, a line printed first), as a handshake of it: the line has reached the
    // register only once `comando` itself has.
    std::int32_t primaDi(const std::string& comando, const std::function<std::int32_t()>& passo);
    void pausa(bool quando, double centesimi);
    void trace(const std::string& text) const;

    std::int32_t apertura(const std::string& codiceLotteria);
    // Forgets everything of the document before: every opening starts from nothing.
    void nuovoDocumento();
    bool senzaRisposta(std::int32_t r) const;
    // Reads the serial number when it is not known yet; false when it stays unknown.
    bool matricolaNota();
    // The same, asked as a handshake of the void or return whose reference is `riferimento`.
    bool serialeNotoPrimaDi(const std::string& riferimento);
    bool altroRegistro(const std::string& locMatricola) const;
    void SalvaLastSco();
    // The rate text of a department; a department outside the table raises.
    std::string aliquotaDi(std::int32_t reparto) const;
    std::int32_t rigaSpeciale(const std::string& testa, Currency importo);
    bool ivaSuRigaSpeciale() const;
    std::optional<std::string> tender(const std::string& totType) const;
    // The payment's command; none for a payment type the register has no tender for.
    std::optional<std::string> pagamento(const Currency& importo, const std::string& totType,
                                         std::int16_t totNum) const;

    Profilo profilo_;
    std::unique_ptr<Link> link_;
    SerialLink* serial_ = nullptr;

    std::int16_t cleanCharsLevel_ = 2;
    bool usaIvaSuReparto_ = true;
    std::string abbinaTotNominali_;
    std::string abbinaTotNominaliXml7_;

    std::vector<DatiReparto> tabReparti_;  // index 0 unused
    std::string codiceFiscalePendente_;
    std::string matricola_ = kMatricolaNonLetta;
    bool fPraticaReso_ = false;
    Currency importoUltimaRiga_{};
    std::int32_t repartoUltimaRiga_ = 0;
};

}  // namespace q2::micrelec
