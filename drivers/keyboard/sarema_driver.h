// The operations of the registers typed on in the Sarema key language (models 3, 19 and
// 33), written once: each contract member becomes one command line typed by the Sarema
// link. Where the classes part (the sale line's optional parts, the non-fiscal close key,
// the waits after reports) SaremaProfilo says how; each class reads its own INI keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/keyboard/sarema_link.h"
#include "drivers/keyboard/sarema_protocol.h"
#include "facade/base.h"

namespace q2::keyboard {

struct SaremaProfilo {
    const char* classe;
    std::int32_t modello;
    const char* sezione;  // the INI section, the model number
    const SaremaTraits* traits;
    bool tenCharacterDescription;  // descriptions of ten characters whatever MaxTextLen says
    bool quoteEmptyDescription;    // an empty description still goes as two quotes
    const char* chiusuraNF;        // the key that closes a non-fiscal document
    bool nfOpeningDropsCode;       // the non-fiscal opening forgets a pending customer code
    bool waitsAfterReports;        // DELAY_CHIUSURE after the closure and the reports
    bool vatReportMayBeZ;          // REPORT_IVA_Z of section [3] makes the VAT report a Z report
    std::int32_t intestazione;     // what InviaIntestazione answers
};

extern const SaremaProfilo kProfiloSAREMA;
extern const SaremaProfilo kProfiloClsKube;
extern const SaremaProfilo kProfiloXON_XOFF_RT;

class SaremaDriver : public BASE {
public:
    const DriverCaps& caps() const override;
    void setCommObj(SerialControl* vData) override;

    std::int32_t OutSarema(const std::string& T) { return link_.OutSarema(T); }

    std::int32_t InviaIntestazione(const std::vector<std::string>& Righe) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaCassetto() override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t ClearDisplay() override;

    // What the driver holds, for tests.
    const SaremaLink& link() const { return link_; }
    const std::string& pendingCustomerCode() const { return customerCode_; }
    std::int32_t closureWaitSeconds() const { return closureWait_; }

protected:
    SaremaDriver(Context& ctx, const SaremaProfilo& profilo);

    std::string iniText(const char* key, const char* deflt, const char* section = nullptr) const;
    // A whole number (halves to even); `deflt` when the text gives none that fits.
    std::int32_t iniWhole(const char* key, const char* deflt, std::int32_t fallback) const;
    // The same kept within the 16-bit range and not below `lowest`.
    std::int16_t iniShort(const char* key, const char* deflt, std::int16_t fallback,
                          std::int16_t lowest = -32768) const;
    // A flag that is on when the key's number is exactly 1.
    bool iniFlag(const char* key, const char* deflt) const;
    // SAREMA_DELAY: below 10 it means one second.
    void readSaremaDelay();
    void readPause();
    void readClosureWait();
    void warnIfRt();

    // The pending customer code as the printed five-line block; 60 from a line keeps it.
    std::int32_t typeCustomerBlock();
    // The closure and report keys, then DELAY_CHIUSURE when the class waits.
    std::int32_t report(const std::string& keys);

    SaremaLink link_;
    const SaremaProfilo& profilo_;
    std::string customerCode_;   // pending until the first payment
    std::string lotteryCode_;    // the open receipt's lottery code (XON_XOFF_RT)
    bool hideQuantityOne_ = false;
    std::int32_t closureWait_ = 10;  // DELAY_CHIUSURE, seconds
};

}  // namespace q2::keyboard
