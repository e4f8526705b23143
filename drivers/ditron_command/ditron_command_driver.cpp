/*
 * Turns register operations into command text held in one pending record, which goes to the
 * register through the sender Invia that a derived driver supplies. Opening a document resets the
 * record and sets its Stato, rows and texts are then appended, and nothing leaves the PC until the
 * close calls Invia. One-shot commands replace the record outright, while questions go through
 * Domanda, which sets a pending document aside and puts it back. Stato is thus the shared guide:
 * it decides whether a line is accepted, which command prefix it gets and whether an operation
 * must be refused. Texts and values are checked before they are appended, so a refusal leaves the
 * record as it was.
 */
#include "drivers/ditron_command/ditron_command_driver.h"

#include <cmath>

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/state_files.h"
#include "facade/model_table.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/operator_ui.h"

namespace q2 {

using namespace ditroncmd;

namespace ditroncmd {

std::int16_t valoreArrotondato(const std::string& testo) { return toInt16(leadingNumber(testo)); }

// The number only decides; the text itself is returned, since the callers paste it into commands.
// With limits 2 and 4, " 4 " gives "4" and "7" gives `predefinito`, which is not checked itself.
std::string testoNellIntervallo(const std::string& testo, int min, int max, const std::string& predefinito) {
    const std::string t = trim(testo);
    const double v = leadingNumber(t);
    return (v >= min && v <= max) ? t : predefinito;
}

// Case does not matter, and an empty text falls through to 2, the mode in which
// InviaChiusuraFiscale puts closure and transmission in one batch.
std::int32_t modoChiusura(const std::string& testo) {
    const std::string t = upper(testo);
    if (t == "CLOSETHENSEND") return 3;
    if (t == "ONLYCLOSE") return 1;
    if (t == "NONE") return 0;
    return 2;
}

}  // namespace ditroncmd

namespace {

constexpr std::int32_t kValoriNonValidi = codice::ValoriNonValidi;

// The last-receipt answer as LASTSCO carries it: digits and blanks; anything else means
// the register gave no number.
std::string rigaLastSco(const std::string& risposta) {
    const std::string riga = trim(senzaRitorni(risposta));
    // An answer of blanks alone, or an empty one, gets through the loop unrefused; this flag is
    // what turns it into zeros. "0012 0034" passes with its inner blank kept.
    bool digits = false;
    for (char c : riga) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c != ' ')
            return "00000000";
    }
    return digits ? riga : "00000000";
}

}  // namespace

DitronCommandDriver::DitronCommandDriver(Context& ctx, const ProfiloDitron& profilo) : BASE(ctx), profilo_(profilo) {}

const DriverCaps& DitronCommandDriver::caps() const { return capsOf(profilo_.modello); }

// Indexes the profile's nine-entry table by the numeric value of Tipo, with no bounds check. A new
// Tipo therefore needs a larger array and an entry in the matching position of each profile.
std::int32_t DitronCommandDriver::Stato() const { return profilo_.numeroStato[static_cast<std::size_t>(record_.Stato)]; }

std::string DitronCommandDriver::cartellaProgramma() const { return ctx_.programDir; }
std::string DitronCommandDriver::iniPath() const { return ctx_.iniPath(); }

void DitronCommandDriver::LeggiImpostazioniComuni(const std::string& sez) {
    const std::string ini = iniPath();
    LivelloPulizia = valoreArrotondato(LeggiIni("CLEAN_CHARS_LEVEL", "0", ini, sez));
    TuttoMaiuscolo = leadingNumber(LeggiIni("TO_UPPER", "0", ini, sez)) != 0;
    // This value and the next stay text because they are pasted after "report num=" and "azzgio
    // tipo="; the range check keeps an out-of-range INI number from reaching the register.
    RapportoTotali = testoNellIntervallo(LeggiIni("RAPP_TOTALI", "3", ini, sez), 2, 4, "3");
    TipoChiusuraG = testoNellIntervallo(LeggiIni("CHIUSURA_G", "1", ini, sez), 1, 3, "1");
    // Compared as exact text: "1" alone turns it on, whereas TO_UPPER accepts any number other
    // than zero.
    TaglioCarta = LeggiIni("TAGLIO_CARTA", "0", ini, sez) == "1";
}

std::optional<std::string> DitronCommandDriver::Testo(const std::string& testo, bool maiuscolo, bool taglia) const {
    // A line break means a second line the client wanted: refused rather than joined.
    if (!rigaSingola(testo)) return std::nullopt;
    std::string t = blankControls(testo);
    std::string pulito = PulisciTesto(t, LivelloPulizia, maiuscolo);
    // The cut comes before the apostrophes are doubled, so MaxTextLen counts printed characters
    // and a doubled pair is never split: with a limit of 5, "dell'olio" becomes "dell'" and then
    // "dell''". A negative limit counts as 0 and leaves an empty text.
    if (taglia) pulito = trim(pulito.substr(0, static_cast<std::size_t>(std::max<int>(ctx_.MaxTextLen, 0))));
    return quotedText(pulito);
}

// Whatever was pending is discarded, sent or not. Operations that must not lose a document test
// Stato before calling, as InviaAperturaCassetto and StampaDGFE do.
std::int32_t DitronCommandDriver::InviaComando(const std::string& comandi, std::int16_t timeout) {
    record_.Clean();
    record_.Stato = Tipo::Comando;
    record_.Comandi = comandi;
    std::string ignored;
    return Invia(timeout, "", ignored);
}

std::int32_t DitronCommandDriver::Domanda(Tipo tipo, const std::string& comandi, const std::string& nomeRisposta,
                                          std::string& risposta) {
    // A full copy, because the question travels in the same record_ that the sender afterwards
    // leaves clean.
    const FileComandiDitron pendente = record_;
    record_.Clean();
    record_.Stato = tipo;
    record_.Comandi = comandi;
    const std::int32_t rc = Invia(-1, nomeRisposta, risposta);
    // Done whether or not the question succeeded. The fiscal code is tested separately because it
    // can be given before a receipt is opened, when no document is pending yet. With neither
    // present, the record stays as the sender left it.
    if (pendente.pending() || !pendente.CodFiscale.empty()) record_ = pendente;
    return rc;
}

// ---- sale documents ----

std::int32_t DitronCommandDriver::InviaAperturaScontrino(std::int32_t&) { return ApriScontrino(""); }

// Sends nothing: it prepares the record that InviaChiusuraScontrino later hands over. The code is
// checked before anything changes, so a refusal leaves the earlier record and the last row's data
// intact.
std::int32_t DitronCommandDriver::ApriScontrino(const std::string& CodiceLotteria) {
    const std::string codice = trim(CodiceLotteria);
    // The lottery code's field holds eight characters: a longer code is refused whole, never
    // sent cut to another code.
    if (!quotedText(codice) || codice.size() > 8) return kValoriNonValidi;
    ChiediMatricolaSeIgnota();
    // A fiscal code given just before the opening belongs to this receipt; one left in a
    // document still open (a receipt that failed before its close) belongs to that one.
    const std::string codFiscale = record_.documentOpen() ? std::string() : record_.CodFiscale;
    record_.Clean();
    record_.CodFiscale = codFiscale;
    // Forgets the previous receipt's last row, so that a line built by RigaSulReparto cannot fall
    // on its department.
    UltimoReparto.clear();
    UltimoImporto = Currency{};
    if (ctx_.fModoRT && !codice.empty()) {
        std::string otto = codice;
        // Pads with blanks and cannot cut, since longer codes were refused above: "ABC12" gets
        // three blanks. Dereferencing quotedText below relies on the same check, as only blanks
        // were added.
        otto.resize(8, ' ');
        record_.Comandi =
            "INP TERM=167" + std::string(kCrLf) + "INP ALFA='" + *quotedText(otto) + "', TERM=145" + kCrLf;
    }
    record_.Stato = Tipo::Scontrino;
    return 0;
}

std::int32_t DitronCommandDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                            const std::string& Descrizione, Currency ScontoValore, float Sconto) {
    std::string descrizione = Descrizione;
    // One character replaces one, so the text keeps its length for the later cut: "Fish & Chips"
    // becomes "Fish e Chips".
    if (profilo_.eCommercialeInE)
        for (char& c : descrizione)
            if (c == '&') c = 'e';
    const std::optional<std::string> campo = Testo(descrizione, TuttoMaiuscolo, true);
    if (!campo) return kValoriNonValidi;
    // The row and its discounts are built whole before any of them joins the record: a
    // value that does not fit its field leaves nothing of the line behind.
    const std::optional<std::string> riga = RigaVendita(Reparto, Prezzo, Qta, *campo);
    const std::optional<std::string> percentuale = ScontoPercentualeRiga(Sconto, profilo_.scontoConDescrizione);
    if (!riga || !percentuale) return kValoriNonValidi;
    // Tested after the values, so a bad value is reported in any state. A good row outside these
    // documents returns 0 and adds nothing.
    const bool aperto = record_.Stato == Tipo::Scontrino || record_.Stato == Tipo::ResoProprio ||
                        (profilo_.righeInResoAltro && record_.Stato == Tipo::ResoAltro);
    if (!aperto) return 0;
    // Price times quantity before any discount: 2.50 by 3 keeps 7.50 even when the row carries a
    // discount.
    const Currency importo = Currency::fromDouble(Prezzo.toDouble() * static_cast<double>(Qta));
    record_.Comandi += *riga + ScontoValoreRiga(ScontoValore) + *percentuale;
    UltimoReparto = std::to_string(Reparto);
    UltimoImporto = importo;
    return 0;
}

std::int32_t DitronCommandDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    const std::optional<std::string> riga = RigaSubtotale(ScontoValore, Sconto);
    if (!riga) return kValoriNonValidi;
    record_.Comandi += *riga;
    return 0;
}

OrdineTotali DitronCommandDriver::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

// Replaces any document still pending, without sending it.
std::int32_t DitronCommandDriver::InviaAperturaScontrinoNF(std::int32_t) {
    record_.Clean();
    record_.Stato = Tipo::NonFiscale;
    record_.Comandi = "nofis apri, solosco" + std::string(kCrLf);
    return 0;
}

std::int32_t DitronCommandDriver::InviaChiusuraScontrinoNF(std::int32_t) {
    // Must come before the closing line, so that the option is still inside the non-fiscal
    // document.
    if (TaglioCarta) record_.Comandi += "nofis opz=17" + std::string(kCrLf);
    record_.Comandi += "nofis chiudi" + std::string(kCrLf);
    return Invia();
}

// The underscore in the parameter's name keeps it from hiding the method Testo, called just below.
// An empty text adds no line, unlike InviaVarCourtesy, which writes an empty one.
std::int32_t DitronCommandDriver::InviaTesto(const std::string& Testo_) {
    const std::optional<std::string> t = Testo(Testo_, TuttoMaiuscolo, true);
    if (!t) return kValoriNonValidi;
    if (t->empty()) return 0;
    record_.Comandi += (record_.Stato == Tipo::Scontrino ? "prmsg riga='" : "nofis riga='") + *t + "'" + kCrLf;
    return 0;
}

// In a receipt the lines collect in Allegato, apart from the sale lines; in a non-fiscal document
// they join Comandi in call order. In other states the text is dropped and 0 returned. The text is
// neither forced to upper case nor cut to MaxTextLen.
std::int32_t DitronCommandDriver::InviaVarCourtesy(const std::string& Riga) {
    const std::optional<std::string> t = Testo(Riga, false, false);
    if (!t) return kValoriNonValidi;
    if (record_.Stato == Tipo::Scontrino)
        record_.Allegato += "alleg riga='" + *t + "'" + kCrLf;
    else if (record_.Stato == Tipo::NonFiscale)
        record_.Comandi += "nofis riga='" + *t + "'" + kCrLf;
    return 0;
}

std::int32_t DitronCommandDriver::InviaCourtesy(const std::vector<std::string>&) { return codice::NonSupportato; }

// The rows are all converted before InviaComando touches the record, so one refused row means no
// header is sent and a pending document survives.
std::int32_t DitronCommandDriver::InviaIntestazione(const std::vector<std::string>& Righe) {
    std::string righe;
    for (const std::string& r : Righe) {
        const std::optional<std::string> t = Testo(r, false, false);
        if (!t) return kValoriNonValidi;
        righe += "inp alfa='" + *t + "', term=145" + kCrLf;
    }
    return InviaComando(ComandiIntestazione(righe));
}

std::int32_t DitronCommandDriver::InviaConferma() { return InviaComando("inp TERM=TSCONF" + std::string(kCrLf)); }

std::int32_t DitronCommandDriver::Display(const std::string& M1, const std::string& M2, std::int16_t D) {
    const std::optional<std::string> m1 = Testo(M1, TuttoMaiuscolo, false);
    const std::optional<std::string> m2 = Testo(M2, TuttoMaiuscolo, false);
    if (!m1 || !m2) return kValoriNonValidi;
    const std::string riga = RigaDisplay(*m1, *m2, D);
    // Inside a document (a non-fiscal one included) the line goes out with the document.
    if (record_.documentOpen() || record_.Stato == Tipo::Annullo) {
        record_.Comandi += riga + kCrLf;
        return 0;
    }
    return InviaComando(riga);
}

std::int32_t DitronCommandDriver::ClearDisplay() { return Display("", "", 3); }

std::int32_t DitronCommandDriver::InviaAperturaCassetto() {
    // A document left by a failed receipt is still pending: opening the drawer now would
    // either drop it or go unsaid.
    if (record_.Stato != Tipo::Nulla && record_.Stato != Tipo::Comando) return codice::Sequenza;
    return InviaComando("inp term=TSAPCA");
}

std::int32_t DitronCommandDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // Serves only as a check here: the code is stored as given, without doubled apostrophes, and
    // ApriScontrino carries it into the next receipt.
    if (!quotedText(CodiceFiscale)) return kValoriNonValidi;
    record_.CodFiscale = CodiceFiscale;
    return 0;
}

std::int32_t DitronCommandDriver::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth,
                                                 bool BarcodeInChiaro, const std::string& Barcode) {
    // An empty command means the type has no barcode form here, which is reported before the code
    // itself is looked at.
    const std::string comando = ComandoBarcode(BarcodeType, Barcode100, BarcodeHeigth);
    if (comando.empty()) return codice::NonSupportato;
    const std::optional<std::string> codice = quotedText(Barcode);
    if (!codice) return kValoriNonValidi;
    if (record_.Stato == Tipo::Scontrino)
        record_.Allegato += RigaBarcode("alleg riga='", *codice, comando, BarcodeInChiaro);
    else if (record_.Stato == Tipo::NonFiscale)
        record_.Comandi += RigaBarcode("nofis riga='", *codice, comando, BarcodeInChiaro);
    return 0;
}

// The department is that of the last row InviaRiga accepted, so a row must come first. After a row
// in department 3 the line begins "VEND REP=3, PRE=", followed by the amount and `coda`.
std::int32_t DitronCommandDriver::RigaSulReparto(Currency importo, const std::string& coda) {
    if (record_.Stato != Tipo::Scontrino) return codice::Protocollo;
    record_.Comandi += "VEND REP=" + UltimoReparto + ", PRE=" + PriceToStr(importo) + coda + kCrLf;
    return 0;
}

// ---- closures, reports and questions ----

std::int32_t DitronCommandDriver::InviaChiusuraFiscale() {
    record_.Clean();
    const std::string chiusura = "CHIAVE Z" + std::string(kCrLf) + "azzgio tipo=" + TipoChiusuraG + kCrLf;
    const std::string invio = "RTEJ INVIOAE" + std::string(kCrLf);
    switch (ModoChiusuraFiscale) {
        case 0:
            MostraChiusuraManuale(ctx_);
            return 0;
        case 1: return InviaComando(chiusura, TimeoutChiusure);
        case 3: {
            const std::int32_t rc = InviaComando(chiusura, TimeoutChiusure);
            // The transmission goes out only after a closure that returned 0; otherwise the
            // closure's own code is returned.
            if (rc != 0 || !InviaChiusure) return rc;
            return InviaComando(invio, TimeoutChiusure);
        }
        default: return InviaComando(InviaChiusure ? chiusura + invio : chiusura, TimeoutChiusure);
    }
}

std::int32_t DitronCommandDriver::InviaGiornaleIVA() { return InviaComando("report num=2" + std::string(kCrLf)); }

std::int32_t DitronCommandDriver::InviaRapportoTotali() {
    return InviaComando("report num=" + RapportoTotali + kCrLf);
}

std::int32_t DitronCommandDriver::StampaDGFE(std::int32_t, const DateTime& StartData, const DateTime& EndData,
                                             std::int32_t, std::int32_t) {
    // InviaComando would replace a pending document, so the request is refused while one exists.
    if (record_.Stato != Tipo::Nulla && record_.Stato != Tipo::Comando) return codice::Sequenza;
    const std::optional<std::string> dataI = DataBreve(StartData), dataF = DataBreve(EndData);
    if (!dataI || !dataF) return codice::ValoriNonValidi;
    const std::string dgfe = files::join(cartellaProgramma(), "DGFE.txt");
    // Removes the earlier export, so that it cannot be taken for the result of this request.
    if (files::exists(dgfe)) files::remove(dgfe);
    return InviaComando("dgfe datai=" + *dataI + ",dataf=" + *dataF + " ,file='" +
                        RaddoppiaApici(dgfe) + "', stampa" + kCrLf);
}

bool DitronCommandDriver::IsRT() {
    std::string risposta;
    // The configuration number in the name keeps the answers of several registers sharing one
    // program folder apart.
    const std::string nome = "STATORT" + std::to_string(ctx_.cfg.CfgId) + ".TXT";
    const std::int32_t rc =
        Domanda(Tipo::Comando, RigaInfo(19, files::join(cartellaProgramma(), nome)) + kCrLf, nome, risposta);
    // A failed question counts as state 0, hence not RT; whole states 1 to 6 give true. The serial
    // number is asked for in either case.
    const double stato = rc == 0 ? leadingNumber(risposta) : 0;
    ChiediMatricolaSeIgnota();
    return stato > 0 && stato < 7;
}

void DitronCommandDriver::LeggiUltimoScontrino() {
    if (ctx_.cfg.CfgWrStatoRT <= 0) return;
    std::string risposta;
    const std::string nome = "LASTSCO" + std::to_string(ctx_.cfg.CfgId) + ".TXT";
    const std::int32_t rc =
        Domanda(Tipo::Comando, RigaInfo(10, files::join(cartellaProgramma(), nome)) + kCrLf, nome, risposta);
    // A failed question writes zeros too, so LASTSCO does not go on showing an earlier receipt's
    // number.
    ScriviLastSco(ctx_, rc == 0 ? rigaLastSco(risposta) : "00000000", MatricolaECR);
}

// The result is that of the sending alone: once the receipt is out, failing to read its number
// does not turn it into an error.
std::int32_t DitronCommandDriver::InviaChiusuraScontrino(std::int32_t) {
    const std::int32_t rc = Invia();
    if (rc == 0) LeggiUltimoScontrino();
    return rc;
}

std::string DitronCommandDriver::MatricolaDaIni(std::int32_t sez, bool chiediSeIgnota) {
    // The section name starts with a blank, as in sezione(): 31 gives " 31".
    const std::string sezione = " " + std::to_string(sez);
    MatricolaECR = LeggiIni("MATRICOLART", kMatricolaIgnota, iniPath(), sezione);
    // The useful result is MatricolaECR, set above; the operator is asked only when the INI has no
    // serial number and the caller allows it.
    if (MatricolaECR != kMatricolaIgnota || !chiediSeIgnota) return "";
    InputBoxRequest box;
    box.id = "ditron.serial-number";
    box.prompt = "Inserire la matricola del registratore di cassa";
    std::string risposta;
    // A dismissed box counts as an empty answer, which is stored and written to the INI like a
    // typed one.
    if (!ctx_.ui.inputBox(box, risposta)) risposta.clear();
    MatricolaECR = upper(risposta);
    ScriviIni("MATRICOLART", MatricolaECR, iniPath(), sezione, ctx_.log());
    return "";
}

std::string DitronCommandDriver::Query(const std::string& Comando) {
    if (Comando == "MAT") {
        const std::string mat = GetSerialNo();
        return mat.empty() ? "MAT: ERR ERR NOT_SUPPORTED" : "MAT: " + mat;
    }
    if (Comando == "LASTSCO") return "NUM: ERR NOT_SUPPORTED" + std::string(kCrLf) + "TOT: ERR NOT_SUPPORTED";
    return Comando + ": ERR NOT_SUPPORTED";
}

std::int32_t DitronCommandDriver::VerificaRegistratoreConnesso() {
    // A pending document counts as connected without asking, because the check would overwrite it
    // in the record.
    if (fNoTest || record_.pending()) return 0;
    record_.Clean();
    record_.Stato = Tipo::Verifica;
    return Invia();
}

}  // namespace q2
