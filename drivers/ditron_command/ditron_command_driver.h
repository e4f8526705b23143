// The operations of the Ditron command-language drivers, written once: every operation adds
// lines to the pending record or hands it to the driver's sender (command file, HTTP or
// TCP stream). What differs between the three drivers is data (the profile) or one of the
// few members a driver class overrides.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drivers/ditron_command/protocol.h"
#include "facade/base.h"

namespace q2 {

struct ProfiloDitron {
    std::int32_t modello = 0;
    // The driver's own `Stato` number of each kind of record (by ditroncmd::Tipo).
    std::array<std::int32_t, 9> numeroStato{};
    // A void's batch begins with "CLEAR" (not so in the command file).
    bool annulloConClear = true;
    // Sale rows are added to a return document of another register too.
    bool righeInResoAltro = false;
    // The web service prints a label with a row's percentage discount; it also takes "&" badly.
    bool scontoConDescrizione = false;
    bool eCommercialeInE = false;
};

class DitronCommandDriver : public BASE {
public:
    DitronCommandDriver(Context& ctx, const ProfiloDitron& profilo);

    const DriverCaps& caps() const override;
    void setCommObj(SerialControl*) override {}
    SerialControl* CommObj() const override { return nullptr; }

    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    OrdineTotali GetOrdineTotali() override;
    // Sends the receipt, then asks the last receipt number when it went out.
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaVarCourtesy(const std::string& Riga) override;
    std::int32_t InviaCourtesy(const std::vector<std::string>& Righe) override;
    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    std::int32_t InviaConferma() override;
    std::int32_t PaperEndResume() override { return 0; }
    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    std::int32_t ClearDisplay() override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                const std::string& Barcode) override;

    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum) override;
    std::int32_t ImpostaReparti(const std::vector<std::string>&) override { return codice::NonSupportato; }
    std::int32_t RistampaScontrino(const DateTime&, std::int16_t) override { return codice::NonSupportato; }
    bool IsRT() override;
    std::string Query(const std::string& Comando) override;
    std::int32_t VerificaRegistratoreConnesso() override;

    void CleanFileComandi() { record_.Clean(); }
    // The driver's own number of what is pending.
    std::int32_t Stato() const;
    const ditroncmd::FileComandiDitron& record() const { return record_; }
    const std::string& matricola() const { return MatricolaECR; }

protected:
    // The sender: hands the record to the register and leaves it clean. `NomeRisposta` names
    // the answer file a question asks the register to write into the program's folder.
    virtual std::int32_t Invia(std::int16_t Timeout, const std::string& NomeRisposta, std::string& Risposta) = 0;
    std::int32_t Invia() {
        std::string ignored;
        return Invia(-1, "", ignored);
    }
    // Opens a fiscal receipt, with the lottery code's lines in RT mode.
    std::int32_t ApriScontrino(const std::string& CodiceLotteria);
    // A sale line of the last row's department that gives away, or takes off, `importo`.
    std::int32_t RigaSulReparto(Currency importo, const std::string& coda);
    // A one-shot command: the record is replaced, `Comandi` sent in the one-shot frame.
    std::int32_t InviaComando(const std::string& comandi, std::int16_t timeout = -1);
    // A question to the register. A document still pending is kept aside and put back
    // afterwards, so that asking never loses it.
    std::int32_t Domanda(ditroncmd::Tipo tipo, const std::string& comandi, const std::string& nomeRisposta,
                         std::string& risposta);
    // Asks the last receipt number and writes LASTSCO (after a receipt sent with 0).
    void LeggiUltimoScontrino();
    // The serial number the INI keeps (MATRICOLART of `sezione`), asking the operator when
    // there is none; "" always, as the register gave nothing.
    std::string MatricolaDaIni(std::int32_t sezione, bool chiediSeIgnota);
    void ChiediMatricolaSeIgnota() {
        if (MatricolaECR == ditroncmd::kMatricolaIgnota) GetSerialNo();
    }
    // A printed text as the register takes it: control bytes blanked, cleaned, cut to
    // MaxTextLen when asked, apostrophes doubled. Nothing for a text with a line break.
    std::optional<std::string> Testo(const std::string& testo, bool maiuscolo, bool taglia) const;
    std::string cartellaProgramma() const;
    std::string iniPath() const;
    std::string sezione() const { return " " + std::to_string(profilo_.modello); }
    // Reads the keys the three drivers share from `sezione`.
    void LeggiImpostazioniComuni(const std::string& sezione);

    ProfiloDitron profilo_;
    ditroncmd::FileComandiDitron record_;
    std::string MatricolaECR = ditroncmd::kMatricolaIgnota;
    std::int16_t LivelloPulizia = 0;
    bool TuttoMaiuscolo = false;
    std::string RapportoTotali = "3";
    std::string TipoChiusuraG = "1";
    bool TaglioCarta = false;
    bool InviaChiusure = true;
    std::int32_t ModoChiusuraFiscale = 2;
    std::int16_t TimeoutChiusure = 120;
    bool CreditoFull = true;
    bool Barcode100 = false;
    std::string UltimoReparto;
    Currency UltimoImporto;
};

// Readings of the drivers' INI values.
namespace ditroncmd {
// The numeric value rounded to a whole number, halves to the even neighbour.
std::int16_t valoreArrotondato(const std::string& testo);
// The trimmed text when its numeric value lies in [min, max], else `predefinito`.
std::string testoNellIntervallo(const std::string& testo, int min, int max, const std::string& predefinito);
// FISCCLOSEMODE: NONE 0, ONLYCLOSE 1, CLOSETHENSEND 3, anything else 2.
std::int32_t modoChiusura(const std::string& testo);
}  // namespace ditroncmd

}  // namespace q2
