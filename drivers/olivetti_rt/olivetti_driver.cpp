/*
 * Turns the operations of a cash desk into numbered commands for an Olivetti register, over a
 * serial or a TCP link, and keeps the running state of the open document. A Profilo says which
 * register class is driven; the constructor builds the link from it, reads the INI settings and,
 * for RT 1.5, probes the register. The commands built here go out through comando(), and their
 * replies are read from link_->Campo. A document runs in a fixed order: an opening clears totals
 * and pending codes, lines add to the totals, the payment first sends any code still pending, and
 * the close stores the counters.
 */
#include "drivers/olivetti_rt/olivetti_driver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/context.h"
#include "core/fields.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/state_files.h"
#include "drivers/olivetti_rt/journal_print.h"
#include "facade/model_table.h"
#include "facade/mouse_pointer.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/operator_ui.h"

namespace q2::olivetti {

namespace {

// Must be zero: openReceipt returns on any non-zero result of registroRisponde().
constexpr std::int32_t kFatto = codice::Fatto;
// Stands in link_->Timeout only while InviaChiusuraFiscale runs; the ordinary value is then read
// again from the INI.
constexpr std::int16_t kTimeoutChiusuraRt15 = 300;
// The pause between the report read and the closure command.
constexpr double kPausaChiusura = 500;

Currency aCentesimo(Currency importo) { return ArrotondaDecimali(importo, 2); }
// Goes through double, so the product can carry fractions of a cent. The callers pass it through
// aCentesimo before it reaches a total.
Currency prodotto(Currency importo, double fattore) { return Currency::fromDouble(importo.toDouble() * fattore); }
std::string numero(long long n) { return std::to_string(n); }
// A percentage that makes an adjustment (above 0 up to 100, or a surcharge above -100) is
// written in its field in digits.
bool percentualeScrivibile(float sconto) {
    // The same ranges as the branches of InviaRiga and InviaSubtotale, and they must stay the
    // same. A percentage outside them, such as 0 or 150, makes no adjustment there and so passes
    // here without a look at its digits.
    const bool rettifica = (sconto > 0 && sconto <= 100) || (sconto < 0 && sconto > -100);
    return !rettifica || plainNumber(std::fabs(sconto)).has_value();
}
// Guards the std::stoll calls in SalvaLastSco, which throw on text that is no number. Blanks
// around the digits are accepted; empty or blank text and a sign are not.
bool soloCifre(std::string_view text) {
    text = trimBlanks(text);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Fields not set in a profile keep the defaults declared in Profilo. The timeout default is text
// because it takes the place of a missing INI value and is parsed like one.
Profilo profiloGes10() {
    Profilo p;
    p.modello = 16;
    p.livello = Livello::Ges;
    p.timeoutDefault = "10";
    p.modoCmd1080 = false;
    p.pausaChiusura = false;
    p.boxFineLettura = false;
    return p;
}

// With modoCmd1080 off, FISCCLOSEMODE=CMD1080 ends in closing with 1081 alone. With
// resoSoloMatricolaAltrui off, a return carries the serial number whenever one is given, even this
// register's own.
Profilo profiloRt() {
    Profilo p;
    p.modello = 35;
    p.leggeCmd1020 = true;
    p.modoCmd1080 = false;
    p.pausaChiusura = false;
    p.getSerialNoAggiornaMatricola = true;
    p.resoSoloMatricolaAltrui = false;
    p.boxFineLettura = false;
    return p;
}

Profilo profiloRtIp() {
    Profilo p;
    p.modello = 36;
    p.tcp = true;
    return p;
}

// Livello::Rt15 moves openings, payments, closes and returns to their own commands (1322, 1329,
// 1323, 5369).
Profilo profiloRt15() {
    Profilo p;
    p.modello = 43;
    p.livello = Livello::Rt15;
    p.getSerialNoAggiornaMatricola = true;
    return p;
}

// The floor of ten in leggiTimeout holds for serial links only, so over TCP the default given here
// is used as it stands when the INI has no TIMEOUT.
Profilo profiloRtIp15() {
    Profilo p;
    p.modello = 44;
    p.livello = Livello::Rt15;
    p.tcp = true;
    p.timeoutDefault = "10";
    return p;
}

// The order matters: the link must exist before settings are written into it, and the timeout must
// be set before the RT 1.5 probe sends its first command.
OlivettiDriver::OlivettiDriver(Context& ctx, Profilo profilo) : BASE(ctx), profilo_(std::move(profilo)) {
    auto boxDbg = [this](const char* testo) {
        if (!ctx_.fDbg) return;
        MessageBoxRequest box;
        box.id = "olivetti.dbg";
        box.text = testo;
        ctx_.ui.messageBox(box);
    };
    // The TCP classes show the hourglass while they connect and read their settings; the
    // classes with the "Termine lettura INI" step set the default pointer there, and a
    // creation that fails leaves it too.
    BusyPointer busy(ctx_, false);
    if (profilo_.tcp) boxDbg("Inizio lettura INI");
    if (profilo_.tcp) {
        busy.busy();
        // link_ owns the link; tcp_ is a plain pointer to the same object, taken before the move,
        // for calls only the TCP type has. serial_ does the same in the other branch.
        auto tcp = std::make_unique<TcpLink>(ctx_, toInt32(leadingNumber(leggi("MAXREADIDLEMS", "5000"))));
        tcp_ = tcp.get();
        link_ = std::move(tcp);
        tcp_->connectAtCreation(busy);
    } else {
        auto serial = std::make_unique<SerialLink>(ctx_);
        serial_ = serial.get();
        link_ = std::move(serial);
    }
    link_->accepts41 = profilo_.livello != Livello::Ges;

    LeggiDebug(ctx_, profilo_.sezione());
    errorOnDisplay_ = leggiFlag("ERROR_ON_DISPLAY");
    link_->fSysModalMsg = leggiFlag("SYSMODALMSG");
    // Trimmed and put in capitals because it is compared with "NETTUNA500" exactly: " nettuna500 "
    // in the INI still matches.
    modello_ = upper(trim(leggi("MODELLO", "")));
    link_->Timeout = leggiTimeout();
    if (profilo_.livello == Livello::Ges) extendedTotal_ = leggiFlag("EXTENDED_TOTAL");
    apriCassettoChiusura_ = leggiFlag("OPEN_DRW_ON_FIS_CLOSE");
    if (profilo_.leggeCmd1020) cmd1020UnCampo_ = leggiFlag("CMD_1020_1_FIELD");
    if (profilo_.rt()) {
        const std::string modo = upper(leggi("FISCCLOSEMODE", "READTHENCLOSE"));
        // Unknown text falls through to closing with 1081 alone, and so does CMD1080 when the
        // profile does not allow it. GES never gets here: InviaChiusuraFiscale always reads and
        // then closes for that level.
        modoChiusura_ = modo == "NONE"                             ? kNessuna
                        : modo == "READTHENCLOSE"                  ? kLeggiPoiChiudi
                        : modo == "CMD1080" && profilo_.modoCmd1080 ? kSolo1080
                                                                   : kSolo1081;
    }
    // The probe also reads the serial number; before the facade lends the serial control it
    // finds no port and answers at once.
    if (profilo_.rt15()) probeRt();
    if (profilo_.boxFineLettura) {
        busy.normal();
        boxDbg("Termine lettura INI");
    }
    // Used by payments only: idBuonoMultiuso_ is the tender code discountAtPayment sends, and
    // multiTicket_ lets a "TR" payment carry a count above 1.
    if (profilo_.rt15()) {
        idBuonoMultiuso_ = leggi("ID_BUONO_MULTIUSO", "620");
        multiTicket_ = leggiFlag("MULTI_TICKET");
    }
}

OlivettiDriver::~OlivettiDriver() = default;

const DriverCaps& OlivettiDriver::caps() const { return capsOf(profilo_.modello); }

// The serial control belongs to the caller and is only lent to the link. Over TCP serial_ is null
// and just the base class hears of it.
void OlivettiDriver::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    if (serial_) serial_->setPort(vData);
}

std::string OlivettiDriver::leggi(const char* chiave, const char* predefinito) const {
    return LeggiIni(chiave, predefinito, ctx_.iniPath(), profilo_.sezione());
}

// Only the number 1 switches a flag on; "2" leaves it off, as does a missing key, which reads as
// "0".
bool OlivettiDriver::leggiFlag(const char* chiave) const { return leadingNumber(leggi(chiave, "0")) == 1.0; }

// TIMEOUT=3 gives 10 on a serial link and 3 over TCP. The conversion can raise a RunError, which
// InviaChiusuraFiscale catches when it reads the value again.
std::int16_t OlivettiDriver::leggiTimeout() const {
    const std::int16_t t = toInt16(leadingNumber(leggi("TIMEOUT", profilo_.timeoutDefault)));
    // The serial register needs at least ten seconds to answer some commands.
    return profilo_.tcp ? t : std::max<std::int16_t>(t, 10);
}

// The reply's fields are then in link_->Campo, where the next command puts its own: callers must
// read or copy what they need before sending anything else.
std::int32_t OlivettiDriver::comando(std::string_view codice, int numCampi, const std::vector<std::string>& dati) {
    // Decided at each command: a terminal's input may end while the server runs.
    link_->silent = senzaOperatore();
    return link_->InviaComando(codice, numCampi, dati);
}

// Called by openReceipt and InviaAperturaScontrinoNF ahead of their opening command. When the last
// command was answered it costs nothing, since no request is sent.
std::int32_t OlivettiDriver::registroRisponde() {
    // A register that was only stuck carries out the command it was left with when it goes
    // on: nothing of a new document may follow it there before the register answers our
    // status request, whatever the status. A late answer to that command names it, not the
    // request, and is never taken for the request's.
    if (!link_->senzaRisposta) return kFatto;
    const std::int32_t r = comando("1033", 0);
    // Only silence refuses the document: if the register answered, even with an error status, the
    // result is success.
    return link_->senzaRisposta ? r : kFatto;
}

// ---------------------------------------------------------------------------------------
// Connection, identity and queries

std::int32_t OlivettiDriver::VerificaRegistratoreConnesso() {
    // With fNoTest set, the register counts as connected and no command is sent.
    if (fNoTest) return kFatto;
    return comando("1033", 0);
}

// Empty on failure, and then matricolaECR_ keeps its old value. Profiles without
// getSerialNoAggiornaMatricola leave that member to probeRt.
std::string OlivettiDriver::GetSerialNo() {
    if (comando("1302", 1, {"1"}) != kFatto) return "";
    const std::string matricola = link_->Campo[2];
    if (profilo_.getSerialNoAggiornaMatricola) matricolaECR_ = matricola;
    return matricola;
}

// Has a side effect besides its answer: once 1064 and 5300 succeed, the serial number is stored in
// matricolaECR_ even if the result is false. A failure in either of those two commands leaves the
// stored number alone.
bool OlivettiDriver::probeRt() {
    if (!profilo_.rt()) return false;
    if (comando("1064", 0) != kFatto || link_->Campo[1] != "1") return false;
    if (comando("5300", 1, {"1"}) != kFatto) return false;
    // Taken before GetSerialNo, whose own command puts a new reply in link_->Campo.
    const bool rt = link_->Campo[2] == "4";
    const std::string matricola = GetSerialNo();
    // A failed read replaces an older number with the marker, so a stale serial number is not
    // written beside new counters.
    matricolaECR_ = matricola.empty() ? kMatricolaNonLetta : matricola;
    return rt;
}

// Only "MAT" reaches the register. Other questions are answered here with an error text, which
// repeats the name that was asked.
std::string OlivettiDriver::Query(const std::string& Comando) {
    if (Comando == "MAT") {
        const std::string matricola = GetSerialNo();
        return matricola.empty() ? "MAT: ERR ERR NOT_SUPPORTED" : matricola;
    }
    if (Comando == "LASTSCO") return "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED";
    return Comando + ": ERR NOT_SUPPORTED";
}

// A failed request and a blank field both come back as empty text, which soloCifre refuses in the
// same way.
std::string OlivettiDriver::contatore(const char* quale) {
    if (comando("1302", 2, {"10", quale}) != kFatto) return "";
    return std::string(trimBlanks(link_->Campo[3]));
}

void OlivettiDriver::SalvaLastSco() {
    // Zero or a negative setting turns the whole step off, including the requests to the register.
    if (ctx_.cfg.CfgWrStatoRT <= 0) return;
    // The RT 1.5 register answers the first counter request of a document with the old value.
    if (profilo_.rt15()) comando("1302", 2, {"10", "40"});
    // A counter the register does not give as a number is written as a failed request is:
    // the receipt itself went through.
    std::string riga = "00000000";
    // The line joins the closure counter plus one and the document counter, four digits each: 41
    // and 7 give "00420007". Cutting the text to 17 digits keeps std::stoll within a long long. If
    // either counter is not plain digits, the eight zeros stay.
    const std::string chiusura = contatore("40");
    if (soloCifre(chiusura)) {
        const std::string documento = contatore("30");
        if (soloCifre(documento))
            riga = fourDigits(std::stoll(chiusura.substr(0, 17)) + 1) + fourDigits(std::stoll(documento.substr(0, 17)));
    }
    ScriviLastSco(ctx_, riga, matricolaECR_);
}

// ---------------------------------------------------------------------------------------
// Documents

std::int32_t OlivettiDriver::InviaAperturaScontrino(std::int32_t&) { return openReceipt(""); }

// Clears only what this object holds about a document. The flags in ctx_, such as fResoInCorso and
// fScontrinoNF, are not touched and are handled by the methods that open and close.
void OlivettiDriver::nuovoDocumento() {
    totaleScontrino_ = {};
    importoUltimaRiga_ = {};
    lotteriaPendente_.clear();
    codiceFiscalePendente_.clear();
}

// Only RT 1.5 uses the lottery code; the other levels open the receipt without looking at it. If
// the register is still silent, the method returns before anything of the previous document is
// cleared.
std::int32_t OlivettiDriver::openReceipt(const std::string& CodiceLotteria) {
    if (const std::int32_t r = registroRisponde()) return r;
    switch (profilo_.livello) {
        case Livello::Ges:
            nuovoDocumento();
            return comando("1020", 3, {"1", "", ""});
        case Livello::Rt:
            nuovoDocumento();
            return cmd1020UnCampo_ ? comando("1020", 1, {"1"}) : comando("1020", 3, {"1", "", ""});
        case Livello::Rt15: {
            nuovoDocumento();
            // The code goes out with the first payment, whole in its eight characters: one
            // the register cannot be sent as it is refuses the receipt before it is opened.
            if (!fieldSafe(CodiceLotteria) || trimBlanks(CodiceLotteria).size() > kLunghezzaLotteria)
                return codice::ValoriNonValidi;
            // The answer is not used; the call is made for the serial number that probeRt stores
            // in matricolaECR_. It can add up to three commands before the opening.
            if (!ctx_.fModoRT) probeRt();
            const std::int32_t r = comando("1322", 1, {"2"});
            // Must come after nuovoDocumento(), which empties this member. inviaLotteria sends the
            // code later, and only if fModoRT is set.
            lotteriaPendente_ = CodiceLotteria;
            return r;
        }
    }
    return kFatto;
}

// Only the 1.5 commands, and NETTUNA500 on GES, close a receipt with a command of its own.
bool OlivettiDriver::PagamentoChiudeScontrino() const {
    if (profilo_.livello == Livello::Ges) return modello_ != "NETTUNA500";
    return !profilo_.rt15();
}

// What is left to do depends on whether the payment already closed the receipt. On most GES models
// nothing is; NETTUNA500 asks for a figure and shows it on the displays; RT only stores the
// counters; RT 1.5 sends the real close, 1323, and stores them after it succeeds.
std::int32_t OlivettiDriver::InviaChiusuraScontrino(std::int32_t) {
    if (profilo_.livello == Livello::Ges) {
        if (modello_ != "NETTUNA500") return kFatto;
        const std::int32_t r = comando("1302", 2, {"10", "1"});
        if (r != kFatto) return r;
        // Twelve blanks are sent for the second line because Display skips an empty text and would
        // leave the old line standing.
        return Display("Totale " + link_->Campo[3], std::string(12, ' '), 3);
    }
    // Cleared before the close is sent, so the next document starts without them even if the
    // register refuses 1323.
    ctx_.fResoInCorso = false;
    ctx_.fAnnulloEseguito = false;
    if (profilo_.rt15()) {
        // The register's own verdict on the close is the receipt's; counters of a receipt
        // that did not close would name the wrong one.
        const std::int32_t r = comando("1323", 0);
        if (r != kFatto) return r;
    }
    SalvaLastSco();
    return kFatto;
}

std::int32_t OlivettiDriver::InviaAperturaScontrinoNF(std::int32_t) {
    // A lottery code belongs to the receipt it came with, never to a later document.
    nuovoDocumento();
    std::int32_t r = registroRisponde();
    if (r == kFatto) r = comando("1320", 1, {"2"});
    // From here on InviaRiga prints its lines as text, InviaSubtotale does nothing and payments
    // become text lines. The flag is set whatever the opening returned.
    if (profilo_.rt()) ctx_.fScontrinoNF = true;
    return r;
}

std::int32_t OlivettiDriver::InviaChiusuraScontrinoNF(std::int32_t) { return comando("1321", 0); }

// ---------------------------------------------------------------------------------------
// Lines

std::string OlivettiDriver::righaNonFiscale(float qta, Currency prezzo, const std::string& descrizione) const {
    // Builds one fixed-width line: four characters of quantity, " x ", the description, and the
    // price right-aligned in at least nine. With a MaxTextLen of 32 and a price of five
    // characters, padded to nine, 32 - 7 - 9 leaves 16 for the description.
    std::string quantita = plainForm(qta);
    if (quantita.size() > 4) quantita = quantita.substr(quantita.size() - 4);
    quantita.insert(0, 4 - quantita.size(), ' ');
    std::string prezzoTesto = displayForm(prezzo);
    if (prezzoTesto.size() < 9) prezzoTesto.insert(0, 9 - prezzoTesto.size(), ' ');
    // Quantity and price keep their room, a price wider than nine characters too (the line
    // is cut to the text width when it goes); only the description is cut to what is left.
    const int larghezza = std::max(0, static_cast<int>(ctx_.MaxTextLen) - 7 - static_cast<int>(prezzoTesto.size()));
    // larghezza is held at zero or above, so the cast cannot turn a negative width into a huge
    // one. The resize then fills a short description with blanks, which keeps the prices in one
    // column.
    std::string testo = descrizione.substr(0, static_cast<std::size_t>(larghezza));
    testo.resize(static_cast<std::size_t>(larghezza), ' ');
    return quantita + " x " + testo + prezzoTesto;
}

// The types in use are '1' and '2' for a discount by percentage and by amount, '3' and '4' for a
// surcharge by percentage and by amount. The short form, for NETTUNA500, drops the description,
// and its callers write the value with priceForm instead of plainForm.
std::int32_t OlivettiDriver::rettifica(char tipo, bool breve, const std::string& descrizione,
                                       const std::string& valore) {
    return comando("1025", 4, {std::string(1, tipo), breve ? "1" : "0", breve ? "" : descrizione, valore});
}

// Checks the values, books the amount, sends the line and then at most one adjustment. A
// percentage in range wins over ScontoValore, which is then ignored. For a price of 10.00, a
// quantity of 3 and a Sconto of 10, the line books 30.00, the discount takes off 3.00, and both
// the total and the RT 1.5 last-line amount grow to 27.00 from zero.
std::int32_t OlivettiDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                       const std::string& Descrizione, Currency ScontoValore, float Sconto) {
    // A number its field cannot hold refuses the line before it is booked.
    const std::optional<std::string> reparto = departmentField(Reparto);
    // The field carries no sign: a negative quantity is told to the register by command 1023
    // instead of 1021.
    const std::optional<std::string> quantita = plainNumber(std::fabs(Qta));
    if (!reparto || !quantita || !percentualeScrivibile(Sconto)) return codice::ValoriNonValidi;
    // The register prints the description: a control byte of it prints as a blank.
    const std::string stampata = printedText(Descrizione);
    // Keeps the sign of the quantity, so -2 pieces at 5.00 lower the total by 10.00.
    const Currency importo = aCentesimo(prodotto(Prezzo, static_cast<double>(Qta)));
    totaleScontrino_ += importo;
    if (profilo_.rt15()) importoUltimaRiga_ = importo;
    const bool nonFiscale = profilo_.rt() && ctx_.fScontrinoNF;

    std::int32_t r = kFatto;
    if (nonFiscale) {
        r = InviaTesto(righaNonFiscale(Qta, Prezzo, stampata));
    } else {
        // The maximum with 0 matters: a negative MaxTextLen cast to size_t would keep the whole
        // description instead of none.
        const std::string descrizione = stampata.substr(0, static_cast<std::size_t>(std::max<int>(ctx_.MaxTextLen, 0)));
        // A quantity of zero is not written as a number: its field stays empty and the thirteenth
        // field is "1" instead.
        r = comando(Qta < 0 ? "1023" : "1021", 13,
                    {"1", "", *reparto, "", "1", descrizione, priceForm(Prezzo), Qta == 0 ? "" : *quantita, "", "",
                     "", "", Qta == 0 ? "1" : ""});
        if (r != kFatto) return r;
    }

    // Chooses the short form of command 1025 for the adjustments below.
    const bool breve = profilo_.livello == Livello::Ges && modello_ == "NETTUNA500";
    if (Sconto > 0 && Sconto <= 100) {
        const Currency sconto = aCentesimo(prodotto(importo, Sconto / 100.0));
        totaleScontrino_ -= sconto;
        if (profilo_.rt15()) importoUltimaRiga_ = aCentesimo(prodotto(importoUltimaRiga_, (100.0 - Sconto) / 100.0));
        if (nonFiscale) return InviaTesto("     - SCONTO " + priceForm(sconto));
        return rettifica('1', breve, "SCONTO " + plainForm(Sconto) + "%",
                         breve ? priceForm(Currency::fromDouble(Sconto)) : plainForm(Sconto));
    }
    if (Sconto < 0 && Sconto > -100) {
        const Currency maggiorazione = aCentesimo(prodotto(importo, -Sconto / 100.0));
        totaleScontrino_ += maggiorazione;
        // Sconto is negative here, so 100 - Sconto is above 100: with -10, a last line of 30.00
        // becomes 33.00.
        if (profilo_.rt15()) importoUltimaRiga_ = aCentesimo(prodotto(importoUltimaRiga_, (100.0 - Sconto) / 100.0));
        if (nonFiscale) return InviaTesto("     + MAGG. " + priceForm(maggiorazione));
        return rettifica('3', breve, "MAGG. " + plainForm(-Sconto) + "%",
                         breve ? priceForm(Currency::fromDouble(-Sconto)) : plainForm(-Sconto));
    }
    // A positive value is a discount, a negative one a surcharge. The register gets the amount
    // without sign, because the type digit already tells which it is.
    if (ScontoValore.raw != 0) {
        const bool sconto = ScontoValore.raw > 0;
        const Currency valore = sconto ? ScontoValore : -ScontoValore;
        if (sconto) totaleScontrino_ -= aCentesimo(valore);
        else totaleScontrino_ += aCentesimo(valore);
        // Subtracts the signed value, which covers both cases: taking away -2.00 from 30.00 gives
        // 32.00.
        if (profilo_.rt15()) importoUltimaRiga_ = aCentesimo(importoUltimaRiga_ - ScontoValore);
        if (nonFiscale) return InviaTesto((sconto ? "     - SCONTO " : "     + MAGG. ") + priceForm(valore));
        return rettifica(sconto ? '2' : '4', breve, sconto ? "SCONTO ASS." : "MAGG. ASS.",
                         breve ? priceForm(valore) : plainForm(valore));
    }
    return r;
}

// The percentage works on the running total, which already includes the adjustments of single
// lines: 50.00 with a Sconto of 10 becomes 45.00. The last-line amount is not changed. In a
// non-fiscal document on an RT register there is no subtotal, and success is returned without a
// command.
std::int32_t OlivettiDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    if (profilo_.rt() && ctx_.fScontrinoNF) return kFatto;
    if (!percentualeScrivibile(Sconto)) return codice::ValoriNonValidi;
    // Must go out first: the 1025 that follows is built just as after a line, so its place after
    // 1028 is what ties it to the subtotal.
    const std::int32_t r = comando("1028", 0);
    if (r != kFatto) return r;

    const bool breve = modello_ == "NETTUNA500";
    if (Sconto > 0 && Sconto <= 100) {
        totaleScontrino_ -= aCentesimo(prodotto(totaleScontrino_, Sconto / 100.0));
        return rettifica('1', breve, "SCONTO " + plainForm(Sconto) + "%",
                         breve ? priceForm(Currency::fromDouble(Sconto)) : plainForm(Sconto));
    }
    if (Sconto < 0 && Sconto > -100) {
        totaleScontrino_ += aCentesimo(prodotto(totaleScontrino_, -Sconto / 100.0));
        return rettifica('3', breve, "MAGG. " + plainForm(-Sconto) + "%",
                         breve ? priceForm(Currency::fromDouble(-Sconto)) : plainForm(-Sconto));
    }
    if (ScontoValore.raw != 0) {
        const bool sconto = ScontoValore.raw > 0;
        const Currency valore = sconto ? ScontoValore : -ScontoValore;
        if (sconto) totaleScontrino_ -= aCentesimo(valore);
        else totaleScontrino_ += aCentesimo(valore);
        return rettifica(sconto ? '2' : '4', breve, (sconto ? "SCONTO " : "MAGG. ") + plainForm(valore),
                         breve ? priceForm(valore) : plainForm(valore));
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// Payments

OrdineTotali OlivettiDriver::GetOrdineTotali() {
    // The letter keys are those of the tender table in inviaPagamentoRt15; a letter added there
    // must be added here as well.
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

// Rounds to the nearest five cents. One cent is 100 in raw, so 10.02 leaves a remainder of 2 and
// loses 200, giving 10.00, while 10.03 leaves 3 and gains 500 - 300 = 200, giving 10.05. A
// negative amount has a negative remainder and comes back unchanged.
Currency OlivettiDriver::roundedCash(Currency Importo) {
    const double centesimi = roundHalfEven(Importo.toDouble() * 100.0);
    // Checked before the cast to an integer: an amount above 2147483647 cents raises an overflow
    // error instead of being rounded.
    if (std::fabs(centesimi) > std::numeric_limits<std::int32_t>::max()) throw RunError(errnum::Overflow, "Overflow");
    const long long resto = static_cast<long long>(centesimi) % 5;
    if (resto == 1 || resto == 2) return Importo - Currency::fromRaw(resto * 100);
    if (resto == 3 || resto == 4) return Importo + Currency::fromRaw(500 - resto * 100);
    return Importo;
}

// Sends the code kept by openReceipt, in two steps of command 1032. With no code, or outside RT
// mode, it reports success and sends nothing, so the payment can go on.
std::int32_t OlivettiDriver::inviaLotteria() {
    const std::string codice(trimBlanks(lotteriaPendente_));
    if (!ctx_.fModoRT || codice.empty()) return kFatto;
    std::int32_t r = comando("1032", 1, {"2"});
    if (r == kFatto) {
        // The opening refused a longer code: this one fills its field with blanks.
        std::string campo = codice;
        campo.resize(kLunghezzaLotteria, ' ');
        r = comando("1032", 3, {"", "", campo});
    }
    // A code the register did not take stays for the payment's retry.
    if (r == kFatto) lotteriaPendente_.clear();
    return r;
}

// Importo is changed in place when cash is rounded, so the caller sees the amount that was really
// sent. The lottery code goes first, then the tender rules are applied, and last the payment goes
// out as text, as a zero-amount close of payment, or as a normal tender.
std::int32_t OlivettiDriver::inviaPagamentoRt15(Currency& Importo, const std::string& TotType, std::int16_t TotNum) {
    struct Tender {
        const char* tipo;
        const char* codice;
        const char* descrizione;
    };
    // Several types may share a code: "N", "CM" and "CS" all go out as 51 and differ only in the
    // description.
    static const Tender tenders[] = {
        {"C", "11", "CONTANTE"},          {"A", "21", "ASSEGNO"},          {"R", "41", "CARTA DI CREDITO"},
        {"B", "45", "BANCOMAT"},          {"N", "51", "NON RISCOSSO"},     {"CM", "51", "NON RISC.MERCE"},
        {"CS", "51", "NON RISC.SERVIZI"}, {"CF", "53", "NON RISC.FATTURE"}, {"SN", "54", "NON RISC.SSN"},
        {"TR", "61", "TICKET"},
    };
    std::string descrizione;
    const auto it = std::find_if(std::begin(tenders), std::end(tenders),
                                 [&](const Tender& t) { return TotType == t.tipo; });
    // A numbered tender is one digit ("1030") or a two-digit code ("1329").
    const std::optional<std::string> numerato = wholeNumber(TotNum, 99);
    // A letter type is looked up in the table and needs no number. Any other type must come with a
    // TotNum that fits two digits, and that number becomes the code.
    if (it == std::end(tenders) && !numerato) return codice::ValoriNonValidi;
    std::string codice = numerato.value_or("");
    if (it != std::end(tenders)) {
        codice = it->codice;
        descrizione = it->descrizione;
    }
    // Sent before any payment, since a refused code must stop the payment. After a success the
    // pending code is empty, so a second payment or a retry does not send it again.
    const std::int32_t lotteria = inviaLotteria();
    if (lotteria != kFatto) return lotteria;

    if (TotType == "C") {
        // The setting is read at each payment, so a change in the INI takes effect without
        // creating the driver anew.
        if (leadingNumber(leggi("ARROTONDAMENTI", "0")) != 0) Importo = roundedCash(Importo);
    } else if (it == std::end(tenders)) {
        // Numbered tender 1 is rounded like cash. Here the setting is first rounded to a whole
        // number, so 0.4 counts as off, while for "C" it counts as on.
        if (TotNum == 1 && roundHalfEven(leadingNumber(leggi("ARROTONDAMENTI", "0"))) != 0)
            Importo = roundedCash(Importo);
    } else if (TotType == "TR" && TotNum > 1 && !multiTicket_) {
        return codice::NonAmmessa;
    }

    if (ctx_.fScontrinoNF)
        return InviaTesto(Importo.raw != 0 ? "PAGAMENTO: " + displayForm(Importo) : "FINE DOCUMENTO");
    // A zero amount, or the payment of a return, goes out without a figure and always with code
    // 11, whatever tender was asked for. fResoInCorso is cleared only on success, so a retry takes
    // the same path.
    if (Importo.raw == 0 || ctx_.fResoInCorso) {
        const std::int32_t r = comando("1329", 2, {"", "11"});
        if (r == kFatto) ctx_.fResoInCorso = false;
        return r;
    }
    // Only numbered tenders 0 to 9 can come here, since the lowest code in the table is 11.
    if (leadingNumber(codice) < 10) return comando("1030", 4, {codice, "1", "", priceForm(Importo)});
    return comando("1329", 3, {priceForm(Importo), codice, descrizione, "0"});
}

std::int32_t OlivettiDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (profilo_.rt15()) return inviaPagamentoRt15(Importo, TotType, TotNum);

    // The tender of "1030" is one digit.
    std::optional<std::string> tender;
    // On GES without EXTENDED_TOTAL a number of 5 or more is sent as tender 1: 7 goes out as "1",
    // but as "7" with the setting on or on an RT register.
    if (TotType == "C") tender = "1";
    else if (TotType == "A") tender = "2";
    else if (TotType == "R" || TotType == "B") tender = "4";
    else if (TotType == "N") tender = profilo_.rt() && ctx_.fModoRT ? "5" : "3";
    else if (profilo_.rt() || extendedTotal_ || TotNum < 5) tender = wholeNumber(TotNum, 9);
    else tender = "1";
    // A missing tender is let through only for a non-fiscal document on RT, where the text branch
    // below returns before tender is dereferenced.
    if (!tender && !(profilo_.rt() && ctx_.fScontrinoNF)) return codice::ValoriNonValidi;

    if (profilo_.livello == Livello::Ges) {
        if (!codiceFiscalePendente_.empty()) {
            const std::string codice = codiceFiscalePendente_;
            // The length picks the heading: a code of 16 characters prints as "Codice fiscale",
            // one of 11 as "Part. IVA".
            const std::string righe[] = {std::string(16, '*'), codice.size() > 15 ? "Codice fiscale" : "Part. IVA",
                                         codice, std::string(16, '*')};
            codiceFiscalePendente_.clear();
            // The customer's code is part of the receipt: without it no payment goes out.
            for (const std::string& riga : righe) {
                const std::int32_t r = InviaTesto(riga);
                if (r != kFatto) return r;
            }
        }
        // Without an amount the command has two fields and no figure at all, rather than a price
        // of zero.
        if (Importo.raw != 0) return comando("1030", 4, {*tender, "1", "", priceForm(Importo)});
        return comando("1030", 2, {*tender, "1"});
    }

    if (ctx_.fScontrinoNF)
        return InviaTesto(Importo.raw != 0 ? "PAGAMENTO: " + displayForm(Importo) : "FINE DOCUMENTO");
    // The payment of a return goes out without its amount, and fResoInCorso stays set until the
    // register accepts it.
    if (Importo.raw != 0 && !ctx_.fResoInCorso) return comando("1030", 4, {*tender, "1", "", priceForm(Importo)});
    const std::int32_t r = comando("1030", 2, {*tender, "1"});
    if (r == kFatto) ctx_.fResoInCorso = false;
    return r;
}

// The last field tells the kinds apart: "1" for BuonoMonouso, "2" for StornoAcconto, "3" for
// InviaRigaOmaggio.
std::int32_t OlivettiDriver::specialLine(Currency importo, const char* descrizione, const char* tipo) {
    return comando("1327", 3, {priceForm(importo), descrizione, tipo});
}

// Goes out as a tender, with the code from ID_BUONO_MULTIUSO, and not as a 1025 adjustment.
// totaleScontrino_ is therefore not changed.
std::int32_t OlivettiDriver::discountAtPayment(Currency importo) {
    return comando("1329", 2, {priceForm(importo), idBuonoMultiuso_});
}

// ---------------------------------------------------------------------------------------
// Text, fiscal code, barcode, drawer

std::int32_t OlivettiDriver::InviaTesto(const std::string& Testo) {
    // With no text width there is nothing to print, and that counts as success, so receipts can
    // still go through. Longer text is cut to the width without an error.
    if (ctx_.MaxTextLen <= 0) return kFatto;
    return comando("112", 4, {printedText(Testo).substr(0, static_cast<std::size_t>(ctx_.MaxTextLen)), "0", "1", "3"});
}

std::int32_t OlivettiDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    if (profilo_.livello == Livello::Ges) {
        // Printed as a text line with the payment, whole: a code that cannot be sent, or
        // that the text width would cut, is refused now.
        if (!fieldSafe(CodiceFiscale) || static_cast<long long>(CodiceFiscale.size()) > ctx_.MaxTextLen)
            return codice::ValoriNonValidi;
        codiceFiscalePendente_ = CodiceFiscale;
        return kFatto;
    }
    // Sent at once, so codiceFiscalePendente_ is filled on GES only and InviaTotale looks at it
    // only there.
    return comando("1032", 1, {CodiceFiscale});
}

std::int32_t OlivettiDriver::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t, bool,
                                            const std::string& Barcode) {
    if (profilo_.livello == Livello::Ges) return codice::NonSupportato;
    // The names must match exactly, capitals included. A type not in the list is answered with
    // NonSupportato and sends nothing.
    static const std::pair<const char*, const char*> simbologie[] = {
        {"EAN13", "1"}, {"EAN8", "2"}, {"UPCA", "3"}, {"UPCE", "4"}, {"CODE39", "6"}};
    for (const auto& [tipo, codice] : simbologie)
        if (BarcodeType == tipo) return comando("122", 3, {codice, Barcode, "1"});
    return codice::NonSupportato;
}

std::int32_t OlivettiDriver::InviaAperturaCassetto() {
    // The result is dropped on purpose of the return below: a drawer that does not open never
    // stops the caller, such as the fiscal closure.
    comando("1029", 1, {"1"});
    return kFatto;
}

// ---------------------------------------------------------------------------------------
// Voids and returns

std::int32_t OlivettiDriver::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                              Currency, const std::string&) {
    // Works in two steps with the same reference: first "4" in the leading field to check the
    // receipt, then "1" to void it. The void is sent only if the check succeeds and its reply has
    // "0" in Campo[1].
    if (!profilo_.rt() || !ctx_.fModoRT) return codice::NonSupportato;
    const char* cmd = profilo_.rt15() ? "5368" : "1062";
    const std::optional<std::string> numeri = documentReference(NumChiusura, NumSco), giorno = dateField(DataSco);
    if (!numeri || !giorno) return codice::ValoriNonValidi;
    const std::string &riferimento = *numeri, &data = *giorno;
    if (comando(cmd, 5, {"4", "1", "", riferimento, data}) != kFatto) return codice::NonAmmessa;
    if (link_->Campo[1] != "0") {
        ScriviDebug(ctx_, std::string("Errore annullamento: comando ") + cmd + " restituisce " + link_->Campo[1],
                    ctx_.log());
        return codice::NonAmmessa;
    }
    const std::int32_t r = comando(cmd, 5, {"1", "1", "", riferimento, data});
    if (r != kFatto) return r;
    if (ctx_.cfg.CfgWrStatoRTOnVoid) SalvaLastSco();
    // Success here is AnnulloProprio, not kFatto: a caller that tests only for kFatto would take a
    // completed void for an error.
    return codice::AnnulloProprio;
}

std::int32_t OlivettiDriver::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                      std::int16_t NumChiusura, const std::string& LocMatricola) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const std::optional<std::string> riferimento = documentReference(NumChiusura, NumSco), data = dateField(DataSco);
    // GES opens its return without naming the receipt, so bad references are refused on the other
    // levels only. This check also makes the dereferences further down valid.
    if (profilo_.livello != Livello::Ges && (!riferimento || !data)) return codice::ValoriNonValidi;
    nuovoDocumento();
    if (profilo_.livello == Livello::Ges) {
        return comando("1020", 3, {"2", "", ""});
    }
    const char* cmd = profilo_.rt15() ? "5369" : "1069";
    // With resoSoloMatricolaAltrui set, the number is sent only when it differs from
    // matricolaECR_, so the result depends on the serial number read last.
    const bool conMatricola =
        !LocMatricola.empty() && (!profilo_.resoSoloMatricolaAltrui || LocMatricola != matricolaECR_);
    // Both steps carry the serial number: one that cannot be sent is refused before the first.
    if (conMatricola && !fieldSafe(LocMatricola)) return codice::ValoriNonValidi;
    // Five fields, or six with the serial number; numCampi is taken from the list so that count
    // and contents agree.
    std::vector<std::string> campi{"4", *riferimento, *data, "", "1"};
    if (conMatricola) campi.push_back(LocMatricola);
    const int numCampi = static_cast<int>(campi.size());

    // Reads the reply of the last command, so it must be called before another one is sent.
    const auto rifiutato = [&] {
        ScriviDebug(ctx_, std::string("Errore annullamento: comando ") + cmd + " restituisce " + link_->Campo[1],
                    ctx_.log());
        return codice::NonAmmessa;
    };
    if (comando(cmd, numCampi, campi) != kFatto) {
        // The RT 1.5 register's verdict on a failed check is kept in the trace as well.
        if (profilo_.rt15()) return rifiutato();
        return codice::NonAmmessa;
    }
    if (link_->Campo[1] != "0") return rifiutato();
    // The second step repeats the checked fields and changes only the leading "4" to "1", so what
    // is carried out is exactly what was checked.
    campi[0] = "1";
    std::int32_t r = comando(cmd, numCampi, campi);
    if (r != kFatto) return r;
    // The return document is opened only after both steps went through. fResoInCorso then makes
    // the next payment go out without an amount.
    r = profilo_.rt15() ? comando("1322", 2, {"2", "2"}) : comando("1020", 1, {"2"});
    if (r == kFatto) ctx_.fResoInCorso = true;
    return r;
}

// ---------------------------------------------------------------------------------------
// Closure, reports, journal, reprint

std::int32_t OlivettiDriver::InviaChiusuraFiscale() {
    ScriviDebug(ctx_, "Chiusura fiscale >>  1", ctx_.log());
    // Raised before the first command below and put back after the last one.
    if (profilo_.rt15()) link_->Timeout = kTimeoutChiusuraRt15;
    if (apriCassettoChiusura_) InviaAperturaCassetto();

    std::int32_t r = kFatto;
    // modoChiusura_ is not consulted on GES, whose closure always reads the report and then
    // closes.
    switch (profilo_.livello == Livello::Ges ? kLeggiPoiChiudi : modoChiusura_) {
        case kNessuna: MostraChiusuraManuale(ctx_); break;
        case kLeggiPoiChiudi:
            // A failed report ends the sequence here, and 1081 is not sent.
            r = comando("1080", 1, {"10"});
            if (r != kFatto) break;
            if (profilo_.pausaChiusura) Attendi(ctx_, kPausaChiusura);
            r = comando("1081", 0);
            break;
        case kSolo1080: r = comando("1080", 1, {"10"}); break;
        default: r = comando("1081", 0); break;
    }
    if (profilo_.rt15()) {
        try {
            link_->Timeout = leggiTimeout();
        } catch (const RunError&) {
            // The value read at creation was readable; keep it.
        }
    }
    return r;
}

std::int32_t OlivettiDriver::InviaRapportoTotali() { return comando("1080", 1, {"4"}); }

std::int32_t OlivettiDriver::InviaGiornaleIVA() { return comando("1080", 1, {"1"}); }

std::int32_t OlivettiDriver::StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                        std::int32_t StartNum, std::int32_t EndNum) {
    // stampaGiornale decides which commands are needed; passing them through comando() gives them
    // the same operator check as the rest.
    return stampaGiornale(ctx_, Tipo, StartData, EndData, StartNum, EndNum,
                          [this](const JournalCommand& c) { return comando(c.codice, c.numCampi, c.campi); });
}

std::int32_t OlivettiDriver::RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) {
    if (profilo_.livello == Livello::Ges) return codice::NonSupportato;
    DateTime data = DataSco;
    long long numeroSco = NumSco;
    // No number and no date means the last receipt: today's date and the counter "30" that
    // SalvaLastSco also uses. A number of zero with a date is taken as it stands.
    if (NumSco == 0 && DataSco.isZero()) {
        data = ctx_.clock.now();
        // Without the register's last number there is no receipt to name: reprinting a
        // guessed one would print another customer's receipt.
        const std::int32_t r = comando("1302", 2, {"10", "30"});
        if (r != kFatto) return r;
        numeroSco = static_cast<long long>(leadingNumber(link_->Campo[3]));
        if (numeroSco > 32767) throw RunError(errnum::Overflow, "Overflow");
    }
    // The command names a range whose end is numeroSco + 1, and that end must fit in 16 bits too:
    // 32766 is the highest number accepted.
    if (numeroSco + 1 > 32767) throw RunError(errnum::Overflow, "Overflow");
    const std::optional<std::string> giorno = dateField(data);
    if (!giorno || numeroSco < 0) return codice::ValoriNonValidi;
    // Start and end date are the same day, and the numbers run from the receipt to the next:
    // receipt 7 is asked for as 7 to 8.
    return comando("1380", 8, {*giorno, "1", *giorno, "9", "1", numero(numeroSco), numero(numeroSco + 1), "1"});
}

// ---------------------------------------------------------------------------------------
// Display and members without effect

std::int32_t OlivettiDriver::Display(const std::string& M1, const std::string& M2, std::int16_t D) {
    struct Riga {
        const char* comando;
        const char* linea;
        const std::string* testo;
    };
    // A display shows the rest of a line whose control bytes are left out.
    const std::string riga1 = withoutControlBytes(M1), riga2 = withoutControlBytes(M2);
    // The entries point into riga1 and riga2, which must stay alive and unchanged until the loop
    // ends.
    std::vector<Riga> righe;
    // D picks the target: 1 sends both lines with command 312, 2 with command 212, and 3 with both
    // commands. Any other value sends nothing and succeeds.
    if (D == 1 || D == 3) righe.insert(righe.end(), {{"312", "1", &riga1}, {"312", "2", &riga2}});
    if (D == 2 || D == 3) righe.insert(righe.end(), {{"212", "1", &riga1}, {"212", "2", &riga2}});
    for (const Riga& riga : righe) {
        if (riga.testo->empty()) continue;
        const std::int32_t r = comando(riga.comando, 2, {riga.linea, *riga.testo});
        // The first failure ends the loop, so the remaining lines are not sent. It reaches the
        // caller only with ERROR_ON_DISPLAY set; otherwise a display fault does not disturb the
        // sale.
        if (r != kFatto) return errorOnDisplay_ ? r : kFatto;
    }
    return kFatto;
}

// Reports success without a command, as the three members below and PaperEndResume do, so a caller
// that uses them for every register can go on.
std::int32_t OlivettiDriver::ClearDisplay() { return kFatto; }
std::int32_t OlivettiDriver::InviaVarCourtesy(const std::string&) { return kFatto; }
std::int32_t OlivettiDriver::InviaCourtesy(const std::vector<std::string>&) { return kFatto; }
std::int32_t OlivettiDriver::InviaIntestazione(const std::vector<std::string>&) { return kFatto; }
// The same command InviaTotale sends for "C" with a zero amount on GES.
std::int32_t OlivettiDriver::InviaConferma() { return comando("1030", 2, {"1", "1"}); }
std::int32_t OlivettiDriver::PaperEndResume() { return kFatto; }
std::int32_t OlivettiDriver::ImpostaReparti(const std::vector<std::string>&) { return codice::NonSupportato; }

// ---------------------------------------------------------------------------------------
// The RT and RT 1.5 classes

bool OlivettiRtDriver::IsRT() { return probeRt(); }

std::int32_t OlivettiRtDriver::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    return openReceipt(CodiceLotteria);
}

// Uses the last line's amount after its own discount or surcharge, so it must follow that line's
// InviaRiga in the same document; a new document sets the amount back to zero.
std::int32_t OlivettiRt15Driver::InviaRigaOmaggio() { return specialLine(ImportoUltimaRiga(), "", "3"); }
std::int32_t OlivettiRt15Driver::BuonoMonouso(Currency Importo) { return specialLine(Importo, "BUONO MONOUSO", "1"); }
std::int32_t OlivettiRt15Driver::StornoAcconto(Currency Importo) {
    return specialLine(Importo, "STORNO ACCONTO", "2");
}
std::int32_t OlivettiRt15Driver::ScontoPagare(Currency Importo) { return discountAtPayment(Importo); }

}  // namespace q2::olivetti
