// The driver contract: every member a register driver offers to the facade, with the
// results a driver gives when the register has nothing to do for a member.
//
// The facade is the only caller. A driver class states in its DriverCaps which optional
// members and which signature forms it offers; the facade decides its fall-backs from
// those capabilities before it calls, and never calls a member a driver does not offer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "facade/wait_window.h"
#include "platform/types.h"

namespace q2 {

struct Context;
class SerialControl;

// What one driver class offers beyond (or short of) the plain contract.
struct DriverCaps {
    const char* className = "BASE";
    // How the class deals with the serial control lent through CommObj.
    enum class Comm { None, Kept, KeepsNothing } comm = Comm::Kept;

    // The lottery forms (longer forms ending with CodiceLotteria).
    bool lotteryAnnullaDocumento = false;
    bool lotteryInviaAperturaPraticaReso = false;
    bool lotteryInviaAperturaScontrino = false;
    // The short forms as the facade calls them (five and four arguments): false where the
    // class lacks the member or declares it with other parameters.
    bool annullaDocumento = true;
    bool inviaAperturaPraticaReso = true;
    // Reference members callable with the facade's three arguments.
    bool annullaDocumentoSpeciale = false;
    bool inviaAperturaPraticaResoSpeciale = false;
    // Line members and the RT probe.
    bool inviaRigaOmaggio = false, scontoPagare = false, stornoAcconto = false, buonoMonouso = false;
    bool isRT = false;
    // What the register carries out of what the class is handed: false where the class
    // refuses it (300 or 310) or the register fails on it, so that the receipt check refuses
    // the line before anything of the receipt is sent. Surcharges by kind and place, and
    // discounts on the subtotal (a discount on a sale line every register takes).
    bool surchargePercentOnLine = true, surchargeAmountOnLine = true;
    bool surchargePercentOnSubtotal = true, surchargeAmountOnSubtotal = true;
    bool discountPercentOnSubtotal = true, discountAmountOnSubtotal = true;
    // The short void and return members answer 300 with nothing sent where these are false.
    bool voidsByNumbers = true, returnsByNumbers = true;
    // False where the class drops the receipt's lottery code unsent.
    bool usesReceiptLottery = true;
    // Plain members some classes lack or declare otherwise (a call then fails).
    bool paperEndResume = true;
    bool displayThreeArguments = true;
    // Whether the driver ever looks at f_silent.
    bool consultsSilent = true;

    // Members the class declares with parameters that the facade's call does not fit:
    // the member exists (PropertyExists finds it) but the facade never calls it.
    bool annullaDocumentoOtherForm = false;
    bool inviaAperturaPraticaResoOtherForm = false;
    bool inviaAperturaPraticaResoSpecialeOtherForm = false;
    // Matricola is declared by a few classes only.
    bool declaresMatricola = false;
    // How VerificaRegistratoreConnesso honours fNoTest.
    enum class NoTest {
        AnswersAtOnce,        // 0 at once while fNoTest is set
        AlwaysAsks,           // asks the register whatever fNoTest says
        AsksFirstTenSeconds,  // asks until a check ends 10 s after creation, then as AnswersAtOnce
        NeverAsks,            // always 0 without asking the register
    } noTest = NoTest::AnswersAtOnce;
    // The driver closes the port of the control it holds when it is released.
    bool closesPortWhenReleased = false;
};

class BASE {
public:
    explicit BASE(Context& ctx) : ctx_(ctx) {}
    virtual ~BASE() = default;
    BASE(const BASE&) = delete;
    BASE& operator=(const BASE&) = delete;

    virtual const DriverCaps& caps() const;

    bool fNoTest = false;
    std::string Matricola;
    bool f_silent = false;
    // Nobody answers a box of the driver's own: silent mode (f_silent, as the facade hands it
    // on), or nobody at the server. Every decision silent mode makes differently is made on
    // this, never on f_silent alone.
    bool senzaOperatore() const;

    // CommObj: the serial control lent by the facade (nullptr = nothing).
    virtual void setCommObj(SerialControl* vData) { comm_ = vData; }
    virtual SerialControl* CommObj() const { return comm_; }

    // The facade's wait window, lent for a driver's own long waits (until the facade lends
    // it, a window that shows nothing).
    void setWaitWindow(WaitWindow& window) { waitWindow_ = &window; }
    WaitWindow& waitWindow() const { return *waitWindow_; }

    // 1
    virtual std::int32_t AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          Currency Importo, const std::string& LocMatricola);
    virtual std::int32_t AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, Currency Importo,
                                                  const std::string& LocMatricola, const std::string& CodiceLotteria);
    // 2
    virtual std::int32_t InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, const std::string& LocMatricola);
    virtual std::int32_t InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                          std::int16_t NumChiusura, const std::string& LocMatricola,
                                                          const std::string& CodiceLotteria);
    // 3..8
    virtual std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D);
    virtual std::int32_t InviaVarCourtesy(const std::string& Riga);
    virtual std::int32_t InviaCourtesy(const std::vector<std::string>& Righe);
    virtual std::int32_t InviaIntestazione(const std::vector<std::string>& Righe);
    virtual std::int32_t InviaConferma();
    virtual std::int32_t PaperEndResume();
    // 9
    virtual OrdineTotali GetOrdineTotali();
    // 10..14
    virtual std::int32_t InviaChiusuraFiscale();
    virtual std::int32_t InviaGiornaleIVA();
    virtual std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum);
    virtual std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto);
    virtual std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                   Currency ScontoValore, float Sconto);
    // 15..18
    virtual std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino);
    virtual std::int32_t InviaAperturaScontrinoLotteria(std::int32_t& NumeroScontrino, std::string& CodiceLotteria);
    virtual std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino);
    virtual std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino);
    virtual std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino);
    // 19..23
    virtual std::int32_t InviaAperturaCassetto();
    // Whether the register ends a receipt with its last payment, the close sending nothing.
    virtual bool PagamentoChiudeScontrino() const { return false; }
    virtual std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale);
    virtual std::int32_t InviaTesto(const std::string& Testo);
    virtual std::int32_t InviaRapportoTotali();
    virtual std::int32_t VerificaRegistratoreConnesso();
    // 26..32
    virtual std::string GetSerialNo();
    virtual std::int32_t ClearDisplay();
    virtual std::int32_t ImpostaReparti(const std::vector<std::string>& M);
    virtual std::int32_t StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                    std::int32_t StartNum, std::int32_t EndNum);
    virtual std::int32_t RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco);
    virtual std::string Query(const std::string& Comando);
    virtual std::int32_t InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth,
                                        bool BarcodeInChiaro, const std::string& Barcode);

    // Optional members of RT drivers; called only when caps() says the class has them.
    virtual std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                  const std::string& CodiceLotteria);
    virtual std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                          const std::string& CodiceLotteria);
    virtual std::int32_t InviaRigaOmaggio();
    virtual std::int32_t ScontoPagare(Currency Importo);
    virtual std::int32_t StornoAcconto(Currency Importo);
    virtual std::int32_t BuonoMonouso(Currency Importo);
    virtual bool IsRT();

protected:
    // Query of a class that reads the register's serial number: "MAT" answers GetSerialNo
    // when it gives one, everything else (and "MAT" without one) as BASE answers.
    std::string queryWithSerialNumber(const std::string& Comando);

    Context& ctx_;
    SerialControl* comm_ = nullptr;
    WaitWindow* waitWindow_ = &noWaitWindow();
};

}  // namespace q2
