#include "drivers/framed/DATAPROCESS.h"

#include <cmath>
#include <cstdlib>

#include "core/context.h"
#include "core/fields.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/services.h"
#include "drivers/framed/dataprocess_protocol.h"
#include "facade/model_table.h"
#include "platform/cp1252.h"

namespace q2 {

namespace dp = framed::dataprocess;

namespace {

constexpr const char* kSezione = " 5";

std::int16_t numeroIni(const std::string& testo, std::int16_t predefinito) {
    try {
        return toInt16(leadingNumber(testo));
    } catch (const RunError&) {
        return predefinito;
    }
}

Currency perQuantita(Currency prezzo, float qta) {
    return ArrotondaDecimali(Currency::fromDouble(prezzo.toDouble() * static_cast<double>(qta)), 2);
}

Currency percentualeDi(Currency base, float sconto) {
    return ArrotondaDecimali(Currency::fromDouble(base.toDouble() * static_cast<double>(sconto) / 100.0), 2);
}

std::string numeroTesto(double v) { return layout::doubleText(v); }

}  // namespace

DATAPROCESS::DATAPROCESS(Context& ctx) : BASE(ctx), link_(ctx) {
    auto leggi = [&](const char* chiave, const char* predefinito) {
        return LeggiIni(chiave, predefinito, ctx_.iniPath(), kSezione);
    };
    LeggiDebug(ctx_, kSezione);
    disableText_ = leggi("DISABLETEXT", "0") == "1";
    mode_ = numeroIni(leggi("MODE", "0"), 0);
    link_.timeoutSeconds = numeroIni(leggi("TIMEOUT", "10"), 10);
    link_.disableAckMs = std::max<std::int16_t>(numeroIni(leggi("DISABLEACK", "0"), 0), 0);
    trace("Configurazioni:");
    trace("DisableText=" + std::string(disableText_ ? "1" : "0"));
    trace("Mode=" + std::to_string(mode_));
    trace("TimeOut=" + std::to_string(link_.timeoutSeconds));
    trace("DisableAck=" + std::to_string(link_.disableAckMs));
    livelloPulizia_ = numeroIni(leggi("CLEAN_CHARS_LEVEL", "9"), 9);
    text2VarCourtesy_ = trim(leggi("TEXT2VARCOURTESY", "0")) == "1";
    AvvisoRTNonSupportato(ctx_);
}

const DriverCaps& DATAPROCESS::caps() const { return capsOf(5); }

void DATAPROCESS::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    link_.setPort(vData);
}

void DATAPROCESS::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

std::int32_t DATAPROCESS::nonSupportato(const char* membro, std::int32_t risultato) {
    trace(std::string("Richiesto comando ") + membro + " non supportato");
    return risultato;
}

bool DATAPROCESS::rifiutaInNF() {
    if (!documentoNF_) return false;
    trace("Richiesto comando fiscale all'interno di uno scontrino non fiscale");
    return true;
}

std::int32_t DATAPROCESS::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t DATAPROCESS::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t DATAPROCESS::Display(const std::string&, const std::string&, std::int16_t) {
    return nonSupportato("Display", codice::Fatto);
}
std::int32_t DATAPROCESS::InviaCourtesy(const std::vector<std::string>&) {
    return nonSupportato("InviaCourtesy", codice::Fatto);
}
std::int32_t DATAPROCESS::InviaIntestazione(const std::vector<std::string>&) {
    return nonSupportato("InviaIntestazione", codice::Fatto);
}
std::int32_t DATAPROCESS::InviaConferma() { return nonSupportato("InviaConferma", codice::Fatto); }
std::int32_t DATAPROCESS::PaperEndResume() { return nonSupportato("PaperEndResume", codice::Fatto); }
std::int32_t DATAPROCESS::ClearDisplay() { return nonSupportato("ClearDisplay", codice::Fatto); }
std::int32_t DATAPROCESS::ImpostaReparti(const std::vector<std::string>&) {
    return nonSupportato("ImpostaReparti", codice::NonSupportato);
}
std::int32_t DATAPROCESS::StampaDGFE(std::int32_t, const DateTime&, const DateTime&, std::int32_t, std::int32_t) {
    return nonSupportato("StampaDGFE", codice::NonSupportato);
}

OrdineTotali DATAPROCESS::GetOrdineTotali() {
    return std::vector<std::string>{"A", "C", "B", "R", "N", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::int32_t DATAPROCESS::InviaVarCourtesy(const std::string& Riga) {
    if (rifiutaInNF()) return codice::Protocollo;
    // The register has no courtesy line beyond its 30th: the line would be lost.
    if (rigaCortesia_ > kRigheCortesia) return codice::ValoriNonValidi;
    const std::optional<std::string> numero = digits(rigaCortesia_, 2);
    if (!numero) return codice::ValoriNonValidi;
    const std::optional<std::string> dati = dp::datiTesto("01" + *numero, dp::testoStampato(Riga));
    if (!dati) return codice::ValoriNonValidi;
    (void)link_.InviaComando(1, 82, *dati);
    ++rigaCortesia_;
    return link_.LeggiRisposta();
}

std::int32_t DATAPROCESS::InviaChiusuraFiscale() {
    documentoNF_ = false;
    trace("  Invia chiusura fiscale");
    return link_.esegui(3, 2, "01");
}

std::int32_t DATAPROCESS::InviaGiornaleIVA() {
    documentoNF_ = false;
    trace("  Invia stampa giornale IVA");
    return link_.esegui(2, 3, "0100");
}

std::int32_t DATAPROCESS::InviaRapportoTotali() {
    documentoNF_ = false;
    trace("  Invia rapporto totali");
    return link_.esegui(2, 1, "01");
}

std::int32_t DATAPROCESS::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    trace("  Invia Totale");
    if (rifiutaInNF()) return codice::Protocollo;
    const bool lettera = TotType == "C" || TotType == "A" || TotType == "R" || TotType == "B" || TotType == "N";
    // A type of its own (CM, CS, CF, SN, TR) has no tender here: without a number it would reach
    // the register as a negative tender, and the count of meal tickets is no tender number.
    if (!lettera && (!TotType.empty() || TotNum <= 0)) return codice::NonSupportato;
    const int numero = lettera ? 0 : TotNum;
    const bool contante = TotType == "C" || numero == 1 || numero >= 10;
    const bool assegni = TotType == "A" || numero == 2;
    std::string tender;
    if (TotType == "R" || numero == 3) tender = "01";
    else if (TotType == "B" || numero == 4) tender = "02";
    else if (TotType == "N" || numero == 5) tender = "00";
    else if (numero >= 6 && numero <= 9) tender = digits(numero - 2, 2).value_or("00");

    if (((mode_ == 1 && (TotType == "C" || numero == 1)) || TotType == "A") && Importo == Currency{}) Importo = totale_;
    Currency importo = Importo;
    Currency resto = totale_ - Importo;
    if (!(Importo > Currency{})) {
        importo = totale_;
        resto = Currency{};
    }

    std::int16_t comando = 45;
    std::string dati = "01";
    if (contante && mode_ == 2 && numero < 10) {
        comando = 28;
    } else if (contante || assegni) {
        const std::optional<std::string> campo = dp::importo(importo);
        if (!campo) return codice::ValoriNonValidi;
        comando = contante ? 36 : 44;
        dati += *campo;
    } else {
        dati += tender;
    }
    const std::int32_t r = link_.esegui(1, comando, dati);
    if (r == codice::Fatto) totale_ = resto;
    return r;
}

std::int32_t DATAPROCESS::InviaSubtotale(Currency ScontoValore, float Sconto) {
    trace("  Invia Subtotale: sc. valore=" + numeroTesto(ScontoValore.toDouble()) + "; Sc. %=" +
          numeroTesto(Sconto));
    if (rifiutaInNF()) return codice::Protocollo;
    if (ScontoValore < Currency{} || !(std::fabs(Sconto) < 100)) {
        trace("  ERR--> Maggiorazione assoluta NON gestita");
        return codice::ValoriNonValidi;
    }
    std::int16_t comando = 0;
    std::string dati = "01";
    Currency sconto{};
    if (Sconto != 0) {
        const std::optional<std::string> percento = dp::percentuale(Sconto);
        if (!percento) return codice::ValoriNonValidi;
        comando = Sconto > 0 ? 26 : 25;
        dati += *percento;
        sconto = percentualeDi(totale_, Sconto);
    } else if (ScontoValore > Currency{}) {
        const std::optional<std::string> campo = dp::importo(ScontoValore);
        if (!campo) return codice::ValoriNonValidi;
        comando = 24;
        dati += *campo;
        sconto = ScontoValore;
    } else {
        trace("  ERR--> Maggiorazione assoluta NON gestita");
        return codice::Fatto;
    }
    const std::int32_t r = link_.esegui(1, comando, dati);
    if (r == codice::Fatto) totale_ = totale_ - sconto;
    return r;
}

std::int32_t DATAPROCESS::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                   Currency ScontoValore, float Sconto) {
    trace("  Invia Riga: qta=" + numeroTesto(Qta) + "; prezzo=" + numeroTesto(Prezzo.toDouble()) +
          "; reparto=" + std::to_string(Reparto) + "; descr=" + Descrizione + "; Sc. valore=" +
          numeroTesto(ScontoValore.toDouble()) + "; sconto %" + numeroTesto(Sconto));
    if (rifiutaInNF()) return codice::Protocollo;
    // Nothing goes out when a part of the line cannot: the register would keep half of it.
    const std::optional<std::string> quantita = dp::quantita(Qta);
    const std::optional<std::string> prezzo = dp::importo(Prezzo);
    const std::optional<std::string> percento = dp::percentuale(Sconto);
    if (Qta == 0 || !quantita || !prezzo || !percento || Reparto < 1 || Reparto > 99 || ScontoValore < Currency{} ||
        !(std::fabs(Sconto) < 100))
        return codice::ValoriNonValidi;
    std::optional<std::string> valore;
    if (Sconto == 0 && ScontoValore > Currency{}) {
        valore = dp::importo(ScontoValore);
        if (!valore) return codice::ValoriNonValidi;
    }

    const Currency riga = perQuantita(Prezzo, Qta);
    std::string testo = Descrizione;
    const std::string pulita = dp::testoStampato(PulisciTesto(testo, livelloPulizia_, true));
    const std::optional<std::string> descrizione = dp::datiTesto(
        "01" + std::string(40, ' '),
        fitted(layout::left(pulita, static_cast<std::size_t>(std::max<std::int16_t>(ctx_.MaxTextLen, 0))), 16));
    if (!descrizione) return codice::ValoriNonValidi;
    const bool intera = static_cast<double>(Qta) == std::nearbyint(static_cast<double>(Qta));
    const std::int16_t comando = Qta > 0 ? (intera ? 4 : 5) : (intera ? 10 : 11);
    const std::string dati = *descrizione + *quantita + "1" + *prezzo + digits(Reparto, 2).value_or("00");
    std::int32_t r = link_.esegui(1, comando, dati);
    if (r != codice::Fatto) return r;
    totale_ = totale_ + riga;

    std::int16_t comandoSconto = 0;
    Currency sconto{};
    std::string datiSconto = "01";
    if (Sconto != 0) {
        comandoSconto = Sconto > 0 ? 23 : 22;
        datiSconto += *percento;
        sconto = percentualeDi(riga, Sconto);
    } else if (valore) {
        comandoSconto = 21;
        datiSconto += *valore;
        sconto = ScontoValore;
    } else {
        return codice::Fatto;
    }
    r = link_.esegui(1, comandoSconto, datiSconto);
    if (r == codice::Fatto) totale_ = totale_ - sconto;
    return r;
}

std::int32_t DATAPROCESS::InviaAperturaScontrino(std::int32_t&) {
    trace("  Invia apertura scontrino");
    documentoNF_ = false;
    totale_ = Currency{};
    rigaCortesia_ = 1;
    return codice::Fatto;
}

std::int32_t DATAPROCESS::InviaChiusuraScontrino(std::int32_t) {
    trace("  Invia chiusura scontrino");
    return link_.esegui(1, 56, "01");
}

std::int32_t DATAPROCESS::InviaAperturaScontrinoNF(std::int32_t) {
    trace("Richiesto comando InviaAperturaScontrinoNF ");
    (void)link_.InviaComando(1, 63, "01");
    documentoNF_ = true;
    return link_.LeggiRisposta();
}

std::int32_t DATAPROCESS::InviaChiusuraScontrinoNF(std::int32_t) {
    trace("Richiesto comando InviaChiusuraScontrinoNF");
    return link_.esegui(1, 65, "01");
}

std::int32_t DATAPROCESS::InviaAperturaCassetto() {
    trace("  Invia apertura cassetto");
    return link_.esegui(1, 50, "01");
}

std::int32_t DATAPROCESS::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    documentoNF_ = false;
    trace("  Invia codice fiscale:" + CodiceFiscale);
    const std::string cf = trim(CodiceFiscale);
    const bool lungo = CodiceFiscale.size() >= 16;
    const std::optional<std::string> dati = dp::datiTesto("01", layout::left(cf, lungo ? 16 : 11));
    if (!dati) return codice::ValoriNonValidi;
    return link_.esegui(1, lungo ? 61 : 60, *dati);
}

std::int32_t DATAPROCESS::InviaTesto(const std::string& Testo) {
    if (disableText_) {
        trace("    DISATTIVATO invia testo:" + Testo);
        return codice::Fatto;
    }
    std::string testo = Testo;
    testo = dp::testoStampato(PulisciTesto(testo, livelloPulizia_, true));
    trace("    invia testo:" + testo);
    if (text2VarCourtesy_ && !documentoNF_) return InviaVarCourtesy(testo);
    const std::optional<std::string> dati =
        documentoNF_ ? dp::datiTesto("011", fitted(testo, 37)) : dp::datiTesto("01", testo);
    if (!dati) return codice::ValoriNonValidi;
    return link_.esegui(1, documentoNF_ ? 64 : 66, *dati);
}

std::int32_t DATAPROCESS::VerificaRegistratoreConnesso() {
    if (fNoTest) return codice::Fatto;
    trace("  Invia verifica connessione");
    return link_.esegui(1, 56, "01");
}

}  // namespace q2
