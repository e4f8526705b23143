#include "drivers/olivetti_ela/OLIVETTIELA20.h"

#include <exception>
#include <utility>

#include "core/context.h"
#include "core/fields.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "drivers/olivetti_ela/ela20_protocol.h"
#include "drivers/olivetti_rt/journal_print.h"
#include "facade/model_table.h"
#include "platform/cp1252.h"

namespace q2 {

using namespace olivetti;
using namespace olivetti::ela20;

namespace {

constexpr std::int32_t kFatto = codice::Fatto;
const char* const kSezione = " 15";

// The amount times a factor, to the cent.
Currency timesRounded(Currency importo, double fattore) {
    return ArrotondaDecimali(Currency::fromDouble(importo.toDouble() * fattore), 2);
}

}  // namespace

OLIVETTIELA20::OLIVETTIELA20(Context& ctx) : BASE(ctx), link_(ctx) {
    fForceDrawer_ = leggiFlag("FORCE_DRAWER");
    fErrorOnDisplay_ = leggiFlag("ERROR_ON_DISPLAY");
    try {
        ModelloECR_ = upper(trim(LeggiIni("MODELLO", "", ctx_.iniPath(), kSezione)));
    } catch (const std::exception&) {
        // An unreadable key leaves the setting empty.
    }
}

bool OLIVETTIELA20::leggiFlag(const char* chiave) const {
    try {
        return leadingNumber(LeggiIni(chiave, "0", ctx_.iniPath(), kSezione)) == 1.0;
    } catch (const std::exception&) {
        return false;  // an unreadable key leaves the setting off
    }
}

const DriverCaps& OLIVETTIELA20::caps() const { return capsOf(15); }

void OLIVETTIELA20::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

std::int32_t OLIVETTIELA20::comando(std::string_view codice, int numCampi, const std::vector<std::string>& campi) {
    return link_.InviaComando(codice, numCampi, campi);
}

// ---------------------------------------------------------------------------------------
// Connection, identity and queries

std::int32_t OLIVETTIELA20::VerificaRegistratoreConnesso() { return comando("1300", 0); }

std::string OLIVETTIELA20::GetSerialNo() {
    if (comando("1302", 1, {"1"}) != kFatto) return "";
    return link_.CampoRisposta[2];
}

std::string OLIVETTIELA20::Query(const std::string& Comando) {
    // The serial number is the one item the register tells; the rest are not supported.
    if (Comando == "MAT") {
        const std::string matricola = GetSerialNo();
        if (!matricola.empty()) return matricola;
    }
    return BASE::Query(Comando);
}

OrdineTotali OLIVETTIELA20::GetOrdineTotali() {
    // Credit ("N") goes before cash, so that cash paying the rest comes last.
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

// ---------------------------------------------------------------------------------------
// The receipt

std::int32_t OLIVETTIELA20::InviaAperturaScontrino(std::int32_t&) {
    TotaleScontrino_ = {};
    CodiceCliente_.clear();
    return comando("1322", 1, {"2"});
}

std::int32_t OLIVETTIELA20::rettifica(bool sconto, Currency importo, const std::string& percentuale) {
    const std::string testo = priceForm(importo);
    const Currency scritto = ArrotondaDecimali(importo, 2);
    if (sconto) TotaleScontrino_ -= scritto;
    else TotaleScontrino_ += scritto;
    return comando(sconto ? "1327" : "1328", 2, {testo, percentuale});
}

std::int32_t OLIVETTIELA20::rettificaValore(Currency ScontoValore) {
    if (ScontoValore.raw > 0) return rettifica(true, ScontoValore, "");
    if (ScontoValore.raw < 0) return rettifica(false, -ScontoValore, "");
    return kFatto;
}

std::int32_t OLIVETTIELA20::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                      Currency ScontoValore, float Sconto) {
    // A number its field cannot hold refuses the line before it is booked. A line takes a
    // surcharge of any percentage.
    const std::optional<std::string> reparto = departmentField(Reparto);
    const std::optional<std::string> quantitaPrezzo = quantityAndPrice(Qta == 0 ? 1.0f : Qta, Prezzo);
    const std::optional<std::string> percentuale = Sconto > 0 && Sconto <= 100 ? discountPercent(Sconto)
                                                   : Sconto < 0                ? surchargePercent(Sconto)
                                                                               : std::optional<std::string>("");
    if (!reparto || !quantitaPrezzo || !percentuale) return codice::ValoriNonValidi;
    const Currency linea = timesRounded(Prezzo, Qta);
    // Booked before anything is sent: a failed line stays in the total until the next receipt.
    TotaleScontrino_ += linea;

    // A negative quantity has a command of its own with the amount unsigned; a quantity of 0
    // is written as one piece.
    const bool negativa = Qta < 0;
    const std::int32_t r = comando(negativa ? "1342" : "1341", 6,
                                   {priceForm(negativa ? -linea : linea), printedText(Descrizione), "", *reparto,
                                    *quantitaPrezzo, "0"});
    if (r != kFatto) return r;

    if (Sconto > 0 && Sconto <= 100) return rettifica(true, timesRounded(linea, Sconto / 100.0), *percentuale);
    if (Sconto < 0) return rettifica(false, timesRounded(linea, -Sconto / 100.0), *percentuale);
    return rettificaValore(ScontoValore);
}

std::int32_t OLIVETTIELA20::InviaSubtotale(Currency ScontoValore, float Sconto) {
    // Unlike a line, a percentage of -100 or below is no surcharge here: the value decides.
    const std::optional<std::string> percentuale = Sconto > 0 && Sconto <= 100    ? discountPercent(Sconto)
                                                   : Sconto < 0 && Sconto > -100 ? surchargePercent(Sconto)
                                                                                 : std::optional<std::string>("");
    if (!percentuale) return codice::ValoriNonValidi;
    const std::int32_t r = comando("1332", 0);
    if (r != kFatto) return r;
    if (Sconto > 0 && Sconto <= 100) return rettifica(true, timesRounded(TotaleScontrino_, Sconto / 100.0), *percentuale);
    if (Sconto < 0 && Sconto > -100)
        return rettifica(false, timesRounded(TotaleScontrino_, -Sconto / 100.0), *percentuale);
    return rettificaValore(ScontoValore);
}

std::int32_t OLIVETTIELA20::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    const std::string_view descrizione = paymentDescription(TotType, TotNum);
    // Booked before the command is sent, whatever its outcome. An amount of 0 pays the rest
    // and tells the caller how much that was.
    if (Importo.raw != 0) {
        TotaleScontrino_ -= Importo;
    } else {
        Importo = TotaleScontrino_;
        TotaleScontrino_ = {};
    }
    return comando(descrizione == kCredito ? "1330" : "1329", 2, {priceForm(Importo), std::string(descrizione)});
}

std::int32_t OLIVETTIELA20::InviaChiusuraScontrino(std::int32_t) {
    std::int32_t r = kFatto;
    if (TotaleScontrino_.raw > 0) {
        // The rest goes as cash with the running total itself as the amount: booking it
        // empties the total before the amount is written, so the register receives "0.00".
        std::int16_t contante = 0;
        r = InviaTotale(TotaleScontrino_, "CONTANTE", contante);
    }
    if (!CodiceCliente_.empty() && r == kFatto) {
        const std::string righe[] = {std::string(16, '*'), CodiceCliente_.size() > 15 ? "Codice fiscale" : "Part. IVA",
                                     CodiceCliente_, std::string(16, '*')};
        for (const std::string& riga : righe) {
            r = InviaTesto(riga);
            if (r != kFatto) break;
        }
    }
    // The drawer opens before the closing command, whatever happened so far.
    if (fForceDrawer_) InviaAperturaCassetto();

    const bool prt100 = ModelloECR_ == "PRT100";
    std::string totale;
    if (prt100 && r == kFatto) {
        r = comando("1302", 2, {"10", "1"});
        if (r == kFatto) totale = link_.CampoRisposta[3];
    }
    if (r == kFatto) r = comando("1323", 0);
    if (prt100 && r == kFatto) return Display("Totale " + totale, std::string(12, ' '), 3);
    return r;
}

std::int32_t OLIVETTIELA20::InviaAperturaScontrinoNF(std::int32_t) {
    // Nothing of a receipt before reaches this document.
    TotaleScontrino_ = {};
    CodiceCliente_.clear();
    return comando("1320", 1, {"2"});
}

std::int32_t OLIVETTIELA20::InviaChiusuraScontrinoNF(std::int32_t) { return comando("1321", 0); }

// ---------------------------------------------------------------------------------------
// Text, customer code, drawer

std::int32_t OLIVETTIELA20::InviaTesto(const std::string& Testo) {
    if (ctx_.MaxTextLen <= 0) return kFatto;
    return comando("112", 4, {printedText(Testo), "0", "1", "3"});
}

std::int32_t OLIVETTIELA20::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // Printed whole by the close, after the payments: a code that cannot be sent, or that no
    // text line would print, is refused now.
    if (!fieldSafe(CodiceFiscale) || CodiceFiscale.size() > kMaxFieldLength || ctx_.MaxTextLen <= 0)
        return codice::ValoriNonValidi;
    CodiceCliente_ = CodiceFiscale;
    return kFatto;
}

std::int32_t OLIVETTIELA20::InviaAperturaCassetto() {
    comando("912", 1, {"1"});
    return kFatto;
}

// ---------------------------------------------------------------------------------------
// Reports, closure, journal

std::int32_t OLIVETTIELA20::InviaRapportoTotali() { return comando("1333", 0); }

std::int32_t OLIVETTIELA20::InviaChiusuraFiscale() {
    const std::int32_t r = comando("1333", 0);
    if (r != kFatto) return r;
    return comando("1334", 0);
}

std::int32_t OLIVETTIELA20::InviaGiornaleIVA() {
    const std::int32_t r = comando("1343", 0);
    if (r != kFatto) return r;
    return comando("1344", 0);
}

std::int32_t OLIVETTIELA20::StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                       std::int32_t StartNum, std::int32_t EndNum) {
    return stampaGiornale(ctx_, Tipo, StartData, EndData, StartNum, EndNum,
                          [this](const JournalCommand& c) { return comando(c.codice, c.numCampi, c.campi); });
}

// ---------------------------------------------------------------------------------------
// Display

std::int32_t OLIVETTIELA20::Display(const std::string& M1, const std::string& M2, std::int16_t D) {
    // D 1 is the display of "312", D 2 that of "212", D 3 both.
    std::vector<const char*> codici;
    if (D == 1 || D == 3) codici.push_back("312");
    if (D == 2 || D == 3) codici.push_back("212");
    // A display shows the rest of a line whose control bytes are left out.
    const std::string riga1 = withoutControlBytes(M1), riga2 = withoutControlBytes(M2);
    std::int32_t r = kFatto;
    for (const char* codice : codici) {
        for (const auto& [riga, testo] : {std::pair<const char*, const std::string&>{"1", riga1}, {"2", riga2}}) {
            if (testo.empty()) continue;
            r = comando(codice, 2, {riga, testo});
            if (r != kFatto) return fErrorOnDisplay_ ? r : kFatto;
        }
    }
    return kFatto;
}

// ---------------------------------------------------------------------------------------
// Members without effect, and the RT functions this register lacks

std::int32_t OLIVETTIELA20::InviaVarCourtesy(const std::string&) { return kFatto; }
std::int32_t OLIVETTIELA20::InviaCourtesy(const std::vector<std::string>&) { return kFatto; }
std::int32_t OLIVETTIELA20::InviaIntestazione(const std::vector<std::string>&) { return kFatto; }
std::int32_t OLIVETTIELA20::InviaConferma() { return kFatto; }
std::int32_t OLIVETTIELA20::ClearDisplay() { return kFatto; }

std::int32_t OLIVETTIELA20::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency,
                                             const std::string&) {
    return codice::NonSupportato;
}
std::int32_t OLIVETTIELA20::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t,
                                                     const std::string&) {
    return codice::NonSupportato;
}
std::int32_t OLIVETTIELA20::ImpostaReparti(const std::vector<std::string>&) { return codice::NonSupportato; }
std::int32_t OLIVETTIELA20::InviaBarcodeEx(const std::string&, std::int16_t, bool, const std::string&) {
    return codice::NonSupportato;
}
std::int32_t OLIVETTIELA20::RistampaScontrino(const DateTime&, std::int16_t) { return codice::NonSupportato; }

}  // namespace q2
