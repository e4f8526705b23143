/*
 * Drives the register with short text commands: an operation checks its values, builds a command
 * body and hands it to the link, whose answer code becomes the result, 0 meaning done. A sale row
 * is not sent when it arrives but waits with its discount until the next row, text, payment or
 * close sends it, so that a gift row can still take its place. Barcodes wait likewise for the
 * close. The state of the current document is cleared at each opening and after each close, so
 * rows and payments belong between the two. A profile holds what differs between the serial and
 * the TCP register, and the RT class at the end forwards its calls to the shared methods.
 */
#include "drivers/rch/printf_driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/state_files.h"
#include "facade/model_table.h"
#include "platform/cp1252.h"
#include "core/layout.h"

namespace q2::rch {

namespace {

// Result of ImpostaReparti for an element it cannot use: no equals sign, a number out of range, or
// a rate that cannot be read or placed.
constexpr std::int32_t kFallito = 1;

// The lottery code fills exactly eight characters.
constexpr std::size_t kLunghezzaLotteria = 8;
// Descriptions of tenders and departments fill exactly twelve.
constexpr std::size_t kLunghezzaDescrizioneReparto = 12;
// Valid rate indexes are therefore 0 to 6.
constexpr std::size_t kAliquote = 7;

const char* const kQuote = "\"";

std::string numero(long long n) { return std::to_string(n); }

// Cuts or pads with blanks to exactly `larghezza` characters: "ABC" at width 8 becomes "ABC" and
// five blanks, and a text of 15 at width 12 loses its last three.
std::string riempito(std::string_view testo, std::size_t larghezza) {
    std::string s(testo.substr(0, std::min(testo.size(), larghezza)));
    s.resize(larghezza, ' ');
    return s;
}

// The register's code of a barcode type; "" for a type it does not print.
std::string codiceBarcode(const std::string& tipo) {
    // The match is exact, case included: "ean13" gives "". The longest code is the two digits of
    // QR, on which the length check in InviaBarcodeEx relies; a longer code added here has to be
    // used there too.
    if (tipo == "EAN13") return "2";
    if (tipo == "EAN8") return "3";
    if (tipo == "CODE128") return "8";
    if (tipo == "CODE39") return "4";
    if (tipo == "QR") return "11";
    return {};
}

// The suffix of a void or return by free reference; "" for a reference the register does not know.
std::string suffissoRiferimento(const std::string& valore) {
    // Case is folded first, so "pos" and "POS" give the same suffix.
    const std::string v = upper(valore);
    if (v == "POS") return "/!1";
    if (v == "VR") return "/!2";
    if (v == "ND") return "/!3";
    return {};
}

}  // namespace

// The serial register runs on the defaults of Profilo, so a changed default changes this driver,
// and the TCP one too wherever profiloTcp does not set the field.
Profilo profiloSeriale() { return Profilo{}; }

// Starts from the serial defaults and sets what is different over TCP.
Profilo profiloTcp() {
    Profilo p;
    p.modello = 41;
    p.sezione = " 41";
    p.link.pausaDopoNak = false;
    p.link.frameConTempoProprio = true;
    // A lost line is reported with the same code as a timeout.
    p.link.codici.lineLost = codice::Timeout;
    // Opening a receipt then sends no "C1", so without a lottery code the opening itself may send
    // no receipt command at all.
    p.aperturaInModoR = false;
    // The RT state is asked at the opening of a receipt and at the fiscal closure, for as long as
    // it is not known to be on.
    p.chiedeRTQuandoServe = true;
    p.pausaDopoChiusura = false;
    // The trailing blank separates the prefix from the description in rigaOmaggio.
    p.prefissoOmaggio = "OMAGGIO ";
    return p;
}

// The link is built on *transport_ and on profilo_.link, so the class must declare both members
// before link_, since members are initialised in the order of declaration. The transport must not
// be null: it is dereferenced here.
PrintfDriver::PrintfDriver(Context& ctx, Profilo profilo, std::unique_ptr<Transport> transport)
    : BASE(ctx), profilo_(std::move(profilo)), transport_(std::move(transport)),
      link_(ctx, *transport_, profilo_.link) {
    // The callback keeps `this`, so the driver has to stay at its address for as long as the link
    // can call it.
    link_.senzaOperatore = [this] { return senzaOperatore(); };
    // Stands until GetSerialNo succeeds. Voids and returns compare the serial number they are
    // given with this field to tell this register from another one.
    Matricola = kMatricolaNonLetta;
}

PrintfDriver::~PrintfDriver() = default;

const DriverCaps& PrintfDriver::caps() const { return capsOf(profilo_.modello); }

// Only a serial transport takes a port. With another transport the call does nothing, and the base
// class is not told of the port either.
void PrintfDriver::setCommObj(SerialControl* vData) {
    auto* seriale = dynamic_cast<SerialTransport*>(transport_.get());
    if (!seriale) return;
    BASE::setCommObj(vData);
    seriale->setPort(vData);
}

// ---------------------------------------------------------------------------------------
// Configuration

std::string PrintfDriver::leggi(const char* chiave, const char* predefinito) const {
    // Reads from the section of the profile, so profiles with different sections keep separate
    // settings in the same ini file.
    return LeggiIni(chiave, predefinito, ctx_.iniPath(), profilo_.sezione);
}

// A text that cannot be read as a number, or a number that does not fit 16 bits, raises a RunError
// and leaves the setting at `attuale`; `predefinito` is what the ini lookup falls back on.
std::int16_t PrintfDriver::leggiNumero(const char* chiave, const char* predefinito, std::int16_t attuale) const {
    try {
        return toInt16(leadingNumber(leggi(chiave, predefinito)));
    } catch (const RunError&) {
        return attuale;
    }
}

void PrintfDriver::leggiTesti() {
    LeggiDebug(ctx_, profilo_.sezione);
    cleanCharsLevel_ = leggiNumero("CLEAN_CHARS_LEVEL", "9", cleanCharsLevel_);
    // Any number but 0 switches upper case on.
    toUpper_ = leggiNumero("TO_UPPER", "1", toUpper_ ? 1 : 0) != 0;
}

// Reads each setting over its present value, then brings the ones with a limit back into range: an
// INTER_PKT_DELAY of 0 becomes 2, and a MAXTEXTLEN of -5 becomes 20.
void PrintfDriver::leggiConfigurazioneSeriale() {
    link_.InterPktDelay = leggiNumero("INTER_PKT_DELAY", "2", link_.InterPktDelay);
    leggiNumero("INTER_MSG_DELAY", "2", 2);  // read for its checks; the link makes no use of it
    leggiTesti();
    if (link_.InterPktDelay < 2) link_.InterPktDelay = 2;
    link_.TimeOut = leggiNumero("TIME_OUT", "20", link_.TimeOut);
    ctx_.MaxTextLen = leggiNumero("MAXTEXTLEN", "20", ctx_.MaxTextLen);
    // Zero is left as it is, and PulisciDescrizione then cuts every description to nothing.
    if (ctx_.MaxTextLen < 0) ctx_.MaxTextLen = 20;
}

// ---------------------------------------------------------------------------------------
// Link, key positions and texts

std::int32_t PrintfDriver::InviaComando(char Prefisso, const std::string& CorpoComando) {
    return link_.InviaComando(Prefisso, CorpoComando);
}

// Looks the mode up by its exact name and sends the key position that belongs to it; "R" and "REG"
// both send "C1". The register stays in that position until another mode is sent, so callers go
// back to "R" themselves.
std::int32_t PrintfDriver::CambiaModo(const std::string& Modo) {
    static const std::array<std::pair<const char*, const char*>, 9> kModi = {{
        {"L", "C0"}, {"LOCK", "C0"}, {"R", "C1"}, {"REG", "C1"}, {"X", "C2"},
        {"Z", "C3"}, {"P", "C4"}, {"S", "C5"}, {"SET", "C5"},
    }};
    for (const auto& [nome, corpo] : kModi)
        if (Modo == nome) return InviaComando(kComando, corpo);
    // An unknown mode name sends nothing and counts as success.
    return 0;
}

std::string PrintfDriver::PulisciDescrizione(const std::string& Testo) const {
    // A control byte would end the frame or start a command of its own: it prints as a
    // blank at every cleaning level, 0 included.
    std::string s = blankControls(Testo);
    // Brackets become blanks before the trim, so that a pair around the text leaves no blanks at
    // its ends: "(PANE)" becomes " PANE " and then "PANE".
    for (char& c : s)
        if (c == '(' || c == ')') c = ' ';
    s = trim(s);
    s = PulisciTesto(s, cleanCharsLevel_, toUpper_);
    // The cut comes last, so the limit counts the characters as they will be printed, after the
    // cleaning. A negative limit is taken as 0, since the cast to an unsigned size would turn it
    // into a huge one.
    return layout::left(s, static_cast<std::size_t>(std::max<std::int16_t>(0, ctx_.MaxTextLen)));
}

std::optional<std::string> PrintfDriver::corpoSconto(Currency ScontoValore, float Sconto) {
    // NaN gets into this branch by name, so that percentField judges it.
    if (Sconto != 0 || std::isnan(Sconto)) {
        const std::optional<std::string> percento = percentField(Sconto > 0 ? Sconto : -Sconto);
        if (!percento) return std::nullopt;
        return (Sconto > 0 ? "%/*" : "%+/*") + *percento;
    }
    if (ScontoValore.raw > 0) return "V/*" + centsText(ScontoValore);
    if (ScontoValore.raw < 0) return "V+/*" + centsText(-ScontoValore);
    return std::string();
}

// Maps the three outcomes of corpoSconto: a refused value is an error, no discount is success
// without a command, and the rest is sent. The register applies it to what it took just before, so
// InviaRigaPendente calls this after the row and InviaSubtotale after "S".
std::int32_t PrintfDriver::InviaScontoRiga(Currency ScontoValore, float Sconto) {
    const std::optional<std::string> corpo = corpoSconto(ScontoValore, Sconto);
    if (!corpo) return codice::ValoriNonValidi;
    if (corpo->empty()) return 0;
    return InviaComando(kComando, *corpo);
}

// Operations that must come after the sale row call this first and stop when it fails. With no row
// held it succeeds without sending anything.
std::int32_t PrintfDriver::InviaRigaPendente() {
    if (rigaPendente_.empty()) return 0;
    // Sent once, whatever its answer: a row the register may have booked never goes again.
    const std::string riga = std::move(rigaPendente_);
    // A moved-from string may still hold text, and an empty string is what says that no row is
    // held, so it is cleared explicitly.
    rigaPendente_.clear();
    std::int32_t esito = InviaComando(kComando, riga);
    // The discount follows only a row the register accepted; after a refused one it could fall on
    // an earlier row.
    if (esito == 0) esito = InviaScontoRiga(scontoValorePendente_, scontoPendente_);
    // The failure is the held row's, whichever operation sent it.
    if (esito != 0) ctx_.fRigaTrattenutaFallita = true;
    return esito;
}

// Forgets a held row without sending it. An operation that must not lose the row calls
// InviaRigaPendente first, as the closes do.
void PrintfDriver::nuovoDocumento() {
    rigaPendente_.clear();
    scontoValorePendente_ = Currency{};
    scontoPendente_ = 0;
    fSubtotaleDaInviare_ = false;
    fResoAperto_ = false;
    importoUltimaRiga_ = Currency{};
    repartoUltimaRiga_ = 0;
    descrizioneUltimaRiga_.clear();
    ultimaRiga_ = false;
    listaBarcode_.clear();
}

std::optional<std::string> PrintfDriver::corpoRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                                   const std::string& Descrizione) const {
    const std::optional<std::string> reparto = wholeNumber(Reparto);
    if (!reparto) return std::nullopt;
    std::string corpo = "R" + *reparto + "/$" + centsText(Prezzo);
    // A quantity of exactly 1 is left out of the body.
    if (Qta != 1.0f) {
        const std::optional<std::string> quantita = quantityField(Qta);
        if (!quantita) return std::nullopt;
        corpo += "/*" + *quantita;
    }
    const std::string testo = PulisciDescrizione(Descrizione);
    // Without a description the row ends after its numbers, with no text field.
    if (testo.empty()) return corpo;
    return printedBody(corpo, testo, frame());
}

// Refers to an earlier document by date, closure and receipt number. An empty serial number, or
// this register's own, gives the short form: closure 12 and receipt 34 end in "/[12/]34". Any
// other serial number is added at the end, with `altroRegistratore` placed before the closure.
// Matricola must have been read for the register to recognise its own number.
std::optional<std::string> PrintfDriver::corpoRiferimento(const char* comando, const DateTime& DataSco,
                                                          std::int16_t NumSco, std::int16_t NumChiusura,
                                                          const char* altroRegistratore,
                                                          const std::string& LocMatricola) const {
    const std::optional<std::string> chiusura = wholeNumber(NumChiusura);
    const std::optional<std::string> scontrino = wholeNumber(NumSco);
    if (!chiusura || !scontrino) return std::nullopt;
    const std::string data = std::string(comando) + dateText(DataSco);
    if (LocMatricola.empty() || LocMatricola == Matricola) return data + "/[" + *chiusura + "/]" + *scontrino;
    return codeBody(data + altroRegistratore + "/[" + *chiusura + "/]" + *scontrino, LocMatricola, frame());
}

// Once the answer has been yes the register is not asked again; after a no, or a failed query, the
// next call asks once more.
void PrintfDriver::rtQuandoServe() {
    if (profilo_.chiedeRTQuandoServe && !ctx_.fModoRT) ctx_.fModoRT = chiediRT();
}

// ---------------------------------------------------------------------------------------
// Connection, identity and queries

std::int32_t PrintfDriver::VerificaRegistratoreConnesso() {
    // With fNoTest set the register counts as connected without being asked.
    if (fNoTest) return 0;
    const std::int32_t esito = InviaComando(kComando, "K");
    // Reads the serial number as long as Matricola starts with "--", even after a failed test. The
    // result is still that of the "K" command alone.
    if (Matricola.rfind("--", 0) == 0) GetSerialNo();
    return esito;
}

// Rearranges the answer into the serial number and stores it. A failed query returns an empty
// string and leaves Matricola as it was.
std::string PrintfDriver::GetSerialNo() {
    if (InviaComando(kInterrogazione, "</?m") != 0) return {};
    const std::string& r = link_.UltimaRisposta();
    // Positions count from 1. Past the end of a short answer this gives an empty string, where
    // substr would throw.
    auto mid = [&r](std::size_t from1, std::size_t count) {
        return from1 - 1 < r.size() ? r.substr(from1 - 1, count) : std::string();
    };
    // Characters 2 and 5 of the answer are dropped and the rest changes order: "a-BC-DE123" gives
    // "DE", "A", "BC" and "123", so "DEABC123".
    Matricola = mid(6, 2) + upper(mid(1, 1)) + mid(3, 2) + mid(8, std::string::npos);
    return Matricola;
}

// A query that fails counts as no, the same as a register that answers so.
bool PrintfDriver::chiediRT() {
    if (InviaComando(kInterrogazione, "</?i/*3") != 0) return false;
    ScriviDebug(ctx_, "ISRT: " + link_.UltimaRisposta(), ctx_.log());
    const std::string& r = link_.UltimaRisposta();
    // The third character of the answer carries the state, and an answer shorter than three is a
    // no.
    return r.size() >= 3 && r[2] == '1';
}

std::string PrintfDriver::Query(const std::string& Comando) {
    if (Comando == "MAT") {
        const std::string matricola = GetSerialNo();
        // When the serial number cannot be read, the base class answers "MAT" like any other
        // query.
        if (!matricola.empty()) return matricola;
    }
    return BASE::Query(Comando);
}

// ---------------------------------------------------------------------------------------
// Receipt

std::optional<std::string> PrintfDriver::corpoLotteria(const std::string& CodiceLotteria) {
    // Has three outcomes: an empty body for a blank code, no value for a code that cannot be sent,
    // else the command. "ABC123" is padded with two blanks to fill its eight characters.
    const std::string codice = trim(CodiceLotteria);
    if (codice.empty()) return std::string();
    // A lottery code is exactly what the customer gave: a longer one is not cut to fit.
    if (codice.size() > kLunghezzaLotteria) return std::nullopt;
    const std::optional<std::string> campo = textField(riempito(codice, kLunghezzaLotteria));
    if (!campo) return std::nullopt;
    return std::string(kQuote) + "/?L/$1" + *campo;
}

// The code is checked before the mode, so a bad one is refused on any register. A good one is sent
// only in RT mode and is otherwise passed over with success.
std::int32_t PrintfDriver::inviaLotteria(const std::string& CodiceLotteria) {
    const std::optional<std::string> corpo = corpoLotteria(CodiceLotteria);
    if (!corpo) return codice::ValoriNonValidi;
    if (corpo->empty() || !ctx_.fModoRT) return 0;
    return InviaComando(kComando, *corpo);
}

// An ordinary opening is one with an empty lottery code, for which no lottery command is sent.
std::int32_t PrintfDriver::InviaAperturaScontrino(std::int32_t&) { return apriScontrino(""); }

std::int32_t PrintfDriver::apriScontrino(const std::string& CodiceLotteria) {
    // A code that cannot be sent refuses the opening before the key moves.
    if (!corpoLotteria(CodiceLotteria)) return codice::ValoriNonValidi;
    nuovoDocumento();
    // A register that did not take the key to R is not ready for the receipt (it may even
    // hold another one open): the opening fails there.
    if (profilo_.aperturaInModoR) {
        const std::int32_t esito = InviaComando(kComando, "C1");
        if (esito != 0) return esito;
    }
    // Has to come before the lottery code, which is not sent while fModoRT is false.
    rtQuandoServe();
    return inviaLotteria(CodiceLotteria);
}

// Sends the row held before this one and then holds this one back, so a success here says nothing
// yet about the new row. Its own answer comes with the operation that sends it.
std::int32_t PrintfDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                     Currency ScontoValore, float Sconto) {
    std::optional<std::string> corpo = corpoRiga(Qta, Prezzo, Reparto, Descrizione);
    // The discount is sent later, together with the row, but is checked now so that a bad value is
    // reported by the call that brought it.
    if (!corpo || !corpoSconto(ScontoValore, Sconto)) return codice::ValoriNonValidi;
    // Makes the next payment ask for a subtotal first, unless InviaSubtotale has been called in
    // between.
    fSubtotaleDaInviare_ = true;
    // The row before this one failed: this one is neither held back nor remembered.
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    if (Qta < 0) {
        // A row of negative quantity is announced by "r", which goes out at once, after the
        // previous row. If it is refused, the row is not held.
        const std::int32_t esito = InviaComando(kComando, "r");
        if (esito != 0) return esito;
    }
    rigaPendente_ = std::move(*corpo);
    scontoValorePendente_ = ScontoValore;
    scontoPendente_ = Sconto;
    // Only a row with a positive quantity can become a gift. Any other leaves the remembered row
    // as it was.
    if (Qta > 0) {
        // The whole amount of the row is kept, because a gift row is sent without a quantity: 3
        // pieces at 1.20 are remembered as 3.60.
        importoUltimaRiga_ = Currency::fromDouble(Prezzo.toDouble() * static_cast<double>(Qta));
        repartoUltimaRiga_ = Reparto;
        descrizioneUltimaRiga_ = PulisciDescrizione(Descrizione);
        ultimaRiga_ = true;
    }
    return 0;
}

// Checks the discount before sending anything, then keeps the order the register needs: the held
// row, the subtotal, and last the discount on that subtotal.
std::int32_t PrintfDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    if (!corpoSconto(ScontoValore, Sconto)) return codice::ValoriNonValidi;
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    fSubtotaleDaInviare_ = false;
    const std::int32_t esito = InviaComando(kComando, "S");
    if (esito != 0) return esito;
    return InviaScontoRiga(ScontoValore, Sconto);
}

// Sends what the payment depends on first, the held row and then a subtotal if rows came after the
// last one, and then the payment itself as "T", the tender number and the amount.
std::int32_t PrintfDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    // A payment after a subtotal the register did not confirm would pay an unknown total.
    if (fSubtotaleDaInviare_)
        if (const std::int32_t esito = InviaSubtotale(Currency{}, 0); esito != 0) return esito;
    // The first payment after a return opened by apriReso goes without an amount. The caller's
    // variable is set to zero as well, since Importo is a reference.
    if (fResoAperto_) {
        Importo = Currency{};
        fResoAperto_ = false;
    }
    // A zero or negative amount leaves the field out, and the command carries the tender alone.
    const std::string parteImporto = Importo.raw > 0 ? "/$" + centsText(Importo) : std::string();

    TenderNumbers& tot = ctx_.tot;
    // Takes the tender number of the configuration when it is positive, else the fixed one: with
    // TotContante at 0, "C" pays with tender 1.
    auto oppure = [](std::int16_t valore, std::int16_t riserva) { return valore > 0 ? valore : riserva; };
    std::int32_t tender = 0;
    if (TotType == "C") tender = oppure(tot.TotContante, 1);
    else if (TotType == "N") tender = oppure(tot.TotNonPagato, 2);
    else if (TotType == "B") tender = oppure(tot.TotBancomat, 4);
    else if (TotType == "A") tender = oppure(tot.TotAssegni, 3);
    else if (TotType == "R") tender = oppure(tot.TotCarte, 4);
    else if (TotType == "CM") tender = oppure(tot.TotCM, 2);
    else if (TotType == "CS") tender = oppure(tot.TotCS, 6);
    else if (TotType == "CF") tender = oppure(tot.TotCF, 7);
    else if (TotType == "SN") tender = oppure(tot.TotSN, 8);
    else if (TotType == "TR") tender = oppure(tot.TotTR, 5);
    else if (TotType == "SP") {
        // The fallback is written into the shared context, so later payments find it there too.
        if (tot.TotSP == 0) tot.TotSP = tot.TotNonPagato;
        tender = tot.TotSP;
    } else {
        // For any other type, the digits "1" to "9" among them, the number comes from TotNum and
        // not from the text of the type.
        if (TotNum < 1) return codice::Protocollo;
        tender = TotNum;
    }
    // A tender number of the configuration that is no number of the field goes nowhere.
    const std::optional<std::string> numeroTender = wholeNumber(tender);
    if (!numeroTender) return codice::ValoriNonValidi;
    std::string corpo = "T" + *numeroTender + parteImporto;
    // With tender 5 and TotNum 3 the command is "T5", the amount if there is one, and "/&3".
    if (TotType == "TR" && TotNum > 0) corpo += "/&" + numero(TotNum);
    return InviaComando(kComando, corpo);
}

OrdineTotali PrintfDriver::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

// Prints the stored barcodes in the order they came. Their answers are not looked at, so one that
// fails does not hold up the close that follows.
void PrintfDriver::inviaBarcode() {
    for (const auto& [tipo, codice] : listaBarcode_) {
        const std::string tipoRegistratore = codiceBarcode(tipo);
        // A type the register does not know would print as some other symbology.
        if (tipoRegistratore.empty()) {
            ScriviDebug(ctx_, "Barcode non supportato: " + tipo, ctx_.log());
            continue;
        }
        // Checked when it was stored.
        if (const std::optional<std::string> corpo =
                codeBody(std::string(kQuote) + "/$" + tipoRegistratore, codice, frame()))
            InviaComando(kComando, *corpo);
    }
    // Printed once: a later close (the one after a void) must not print them again.
    listaBarcode_.clear();
}

// Sends the held row, the barcodes and the close, in that order, and then writes the numbers of
// the receipt to the state file.
std::int32_t PrintfDriver::InviaChiusuraScontrino(std::int32_t) {
    // A row still held back belongs to this receipt: it goes before the close, or the
    // receipt fails without it.
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) {
        nuovoDocumento();
        return esito;
    }
    inviaBarcode();
    const std::int32_t esito = InviaComando(kComando, "c");
    // Reset whatever the answer, so that nothing of this receipt can slip into the next one.
    nuovoDocumento();
    // A close the register did not confirm leaves its counters unread: they would belong to
    // a receipt that may still be open.
    if (esito != 0) return esito;

    // Four digits of closure and four of receipt. The zeros stay, and are written, when
    // CfgWrStatoRT is off or one of the two queries fails.
    std::string riga = "00000000";
    if (ctx_.cfg.CfgWrStatoRT > 0 && InviaComando(kInterrogazione, "</?7") == 0) {
        const std::string& r = link_.UltimaRisposta();
        // The register gives the last closure done and this receipt belongs to the next, hence the
        // 1 added: closure 41 and receipt 7 give "00420007". The number is taken out now because
        // the next query brings a new last answer.
        const long long chiusura = static_cast<long long>(leadingNumber(r.size() > 1 ? r.substr(1) : "")) + 1;
        const std::string prossimaChiusura = layout::formatNumber(chiusura, "0000");
        if (InviaComando(kInterrogazione, "</?s") == 0) {
            const std::string& s = link_.UltimaRisposta();
            const std::string ultime = s.size() > 4 ? s.substr(s.size() - 4) : s;
            riga = prossimaChiusura + layout::formatNumber(static_cast<long long>(leadingNumber(ultime)), "0000");
        }
    }
    ScriviLastSco(ctx_, riga, Matricola);
    return esito;
}

// The same command "o" opens and closes a non-fiscal receipt, so each opening needs exactly one
// close.
std::int32_t PrintfDriver::InviaAperturaScontrinoNF(std::int32_t) {
    nuovoDocumento();
    return InviaComando(kComando, "o");
}

// Follows the fiscal close in sending the held row and the barcodes first, but reads no counters
// and writes no state file.
std::int32_t PrintfDriver::InviaChiusuraScontrinoNF(std::int32_t) {
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) {
        nuovoDocumento();
        return esito;
    }
    inviaBarcode();
    const std::int32_t esito = InviaComando(kComando, "o");
    nuovoDocumento();
    return esito;
}

// The text is checked before the held row goes out, so a refused text changes nothing. An empty
// one still sends the row, but prints nothing itself.
std::int32_t PrintfDriver::InviaTesto(const std::string& Testo) {
    const std::string testo = PulisciDescrizione(Testo);
    const std::optional<std::string> corpo = printedBody(kQuote, testo, frame());
    if (!corpo) return codice::ValoriNonValidi;
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    if (testo.empty()) return 0;
    return InviaComando(kComando, *corpo);
}

// Builds all the bodies before any is sent, so one bad line refuses the whole set while the key is
// still where it was. Lines are numbered from 1, and those missing from `Righe` go with an empty
// text: one line given for two makes the second blank.
std::optional<std::vector<std::string>> PrintfDriver::righeProgrammate(const char* comando,
                                                                       const std::vector<std::string>& Righe,
                                                                       std::size_t quante) const {
    std::vector<std::string> corpi;
    for (std::size_t n = 1; n <= quante; ++n) {
        const std::optional<std::string> corpo =
            printedBody(std::string(comando) + numero(static_cast<long long>(n)),
                        n - 1 < Righe.size() ? PulisciDescrizione(Righe[n - 1]) : std::string(), frame());
        if (!corpo) return std::nullopt;
        corpi.push_back(*corpo);
    }
    return corpi;
}

// Always programs two lines, so a shorter list blanks the rest.
std::int32_t PrintfDriver::InviaCourtesy(const std::vector<std::string>& Righe) {
    const std::optional<std::vector<std::string>> corpi = righeProgrammate(">/?t/$", Righe, 2);
    if (!corpi) return codice::ValoriNonValidi;
    std::int32_t esito = CambiaModo("P");
    if (esito == 0)
        for (const std::string& corpo : *corpi) esito = InviaComando(kProgrammazione, corpo);
    // The key goes back to R even if the programming position was refused. The answer to this step
    // is not part of the result.
    CambiaModo("R");
    return esito;
}

std::int32_t PrintfDriver::InviaVarCourtesy(const std::string&) { return 0; }

// Takes at most six lines, and programs just those given: with three lines, the fourth to the
// sixth are not sent and so not blanked.
std::int32_t PrintfDriver::InviaIntestazione(const std::vector<std::string>& Righe) {
    const std::optional<std::vector<std::string>> corpi =
        righeProgrammate(">/?H/$", Righe, std::min<std::size_t>(Righe.size(), 6));
    if (!corpi) return codice::ValoriNonValidi;
    std::int32_t esito = CambiaModo("P");
    if (esito == 0)
        for (const std::string& corpo : *corpi) esito = InviaComando(kProgrammazione, corpo);
    CambiaModo("R");
    return esito;
}

// Goes out at once, and a held row stays held.
std::int32_t PrintfDriver::InviaAperturaCassetto() { return InviaComando(kComando, "C86"); }

std::int32_t PrintfDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    const std::optional<std::string> corpo = codeBody(std::string(kQuote) + "/?C", CodiceFiscale, frame());
    if (!corpo) return codice::ValoriNonValidi;
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    return InviaComando(kComando, *corpo);
}

// Stores the barcode for the close, which prints it after all the rows. The type is looked up only
// there, where an unknown one is logged and left out.
std::int32_t PrintfDriver::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t, bool,
                                          const std::string& Barcode) {
    // Checked against the longest type code, so that it goes out whole whatever the type.
    if (!codeBody(std::string(kQuote) + "/$" + codiceBarcode("QR"), Barcode, frame())) return codice::ValoriNonValidi;
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    listaBarcode_.emplace_back(BarcodeType, Barcode);
    return 0;
}

// InviaBarcodeEx makes no use of the 10 and the true; only the type and the code count.
std::int32_t PrintfDriver::InviaBarcode(const std::string& Barcode) { return InviaBarcodeEx("EAN13", 10, true, Barcode); }

// ---------------------------------------------------------------------------------------
// RT lines

std::int32_t PrintfDriver::rigaOmaggio() {
    // Only a row of this document can become a gift.
    if (!ultimaRiga_) return codice::ValoriNonValidi;
    // The description was cleaned when the row came.
    const std::optional<std::string> reparto = wholeNumber(repartoUltimaRiga_);
    // Carries the total of the remembered row, the mark "/&1" and the prefix of the profile before
    // the description. The prefix makes the text longer than the row's own, so printedBody has to
    // check it again.
    const std::optional<std::string> corpo =
        reparto ? printedBody("R" + *reparto + "/$" + centsText(importoUltimaRiga_) + "/&1",
                              profilo_.prefissoOmaggio + descrizioneUltimaRiga_, frame())
                : std::nullopt;
    if (!corpo) return codice::ValoriNonValidi;
    const std::int32_t esito = InviaComando(kComando, *corpo);
    // The gift row stands in for the held one, which would otherwise be sold as well by the next
    // operation. Its discount goes with it, since a discount is sent only behind its row.
    rigaPendente_.clear();
    return esito;
}

// Uses the department of the last row with a positive quantity. The held row goes first, so that
// the voucher line comes after the sale it refers to.
std::int32_t PrintfDriver::buonoMonouso(Currency Importo) {
    const std::optional<std::string> reparto = wholeNumber(repartoUltimaRiga_);
    if (!reparto) return codice::ValoriNonValidi;
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    // The field is used without a check, so the fixed text must be one that textField accepts.
    return InviaComando(kComando, "R" + *reparto + "/$" + centsText(Importo) + "/&3" + *textField("USO BUONO"));
}

// Works as buonoMonouso does, with "/&2" for the deposit in place of "/&3".
std::int32_t PrintfDriver::stornoAcconto(Currency Importo) {
    const std::optional<std::string> reparto = wholeNumber(repartoUltimaRiga_);
    if (!reparto) return codice::ValoriNonValidi;
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    return InviaComando(kComando, "R" + *reparto + "/$" + centsText(Importo) + "/&2" + *textField("ACCONTO"));
}

// Sent as a payment of type "SP", which takes its tender from the configuration and makes no use
// of `nessuno`. Importo is a copy here, so a reset inside InviaTotale does not reach the caller.
std::int32_t PrintfDriver::scontoPagare(Currency Importo) {
    if (const std::int32_t esito = InviaRigaPendente(); esito != 0) return esito;
    std::int16_t nessuno = 0;
    return InviaTotale(Importo, "SP", nessuno);
}

// ---------------------------------------------------------------------------------------
// Voids and returns

std::int32_t PrintfDriver::annulla(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                   const std::string& LocMatricola) {
    // The register is not asked here: fModoRT must have been set before, for example when a
    // receipt was opened.
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const std::optional<std::string> corpo = corpoRiferimento("k/&", DataSco, NumSco, NumChiusura, "/!0", LocMatricola);
    if (!corpo) return codice::ValoriNonValidi;
    nuovoDocumento();
    // For a document of another register the plain answer is returned, without the closing step
    // and the special code below.
    if (!LocMatricola.empty() && LocMatricola != Matricola) return InviaComando(kComando, *corpo);
    const std::int32_t esito = InviaComando(kComando, *corpo);
    if (esito != 0) return esito;
    // The close is sent here so that the state file gets the numbers of the void. Its answer does
    // not change the result.
    if (ctx_.cfg.CfgWrStatoRTOnVoid) InviaChiusuraScontrino(0);
    // Not 0 although the void was accepted: the caller can tell a void of this register's own
    // document by this code.
    return codice::AnnulloProprio;
}

// Shared by void and return, which differ in `comando` alone: a void with "VR" sends "k/&", the
// date and "/!2".
std::int32_t PrintfDriver::voidOrReturnByReference(const char* comando, const DateTime& DataSco,
                                                   const std::string& Valore) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const std::string suffisso = suffissoRiferimento(Valore);
    // A reference the register does not know voids nothing: say so rather than report it done.
    if (suffisso.empty()) return codice::ValoriNonValidi;
    nuovoDocumento();
    // Whatever the link reported, the caller gets the one code for an operation not admitted.
    if (InviaComando(kComando, std::string(comando) + dateText(DataSco) + suffisso) != 0) return codice::NonAmmessa;
    ctx_.fAnnulloEseguito = true;
    return 0;
}

std::int32_t PrintfDriver::annullaRiferimento(const DateTime& DataSco, const std::string& Valore) {
    return voidOrReturnByReference("k/&", DataSco, Valore);
}

std::int32_t PrintfDriver::apriReso(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                    const std::string& LocMatricola) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const std::optional<std::string> corpo = corpoRiferimento("r/&", DataSco, NumSco, NumChiusura, "", LocMatricola);
    if (!corpo) return codice::ValoriNonValidi;
    nuovoDocumento();
    // A return on another register's document does not set fResoAperto_, so its payment keeps the
    // amount.
    if (!LocMatricola.empty() && LocMatricola != Matricola) return InviaComando(kComando, *corpo);
    const std::int32_t esito = InviaComando(kComando, *corpo);
    // Only an open return takes its payment without amount.
    if (esito == 0) fResoAperto_ = true;
    return esito;
}

std::int32_t PrintfDriver::resoRiferimento(const DateTime& DataSco, const std::string& Valore) {
    return voidOrReturnByReference("r/&", DataSco, Valore);
}

// ---------------------------------------------------------------------------------------
// Closure, reports, journal and reprint

std::int32_t PrintfDriver::InviaChiusuraFiscale() {
    rtQuandoServe();
    std::int32_t esito = CambiaModo("Z");
    // What "C10" does depends on the key position: in Z it closes the day, in X it prints a
    // report.
    if (esito == 0) esito = InviaComando(kComando, "C10");
    if (profilo_.pausaDopoChiusura) Attendi(ctx_, 100);
    CambiaModo("R");
    if (!ctx_.fModoRT || esito != 0) return esito;
    esito = InviaComando(kInterrogazione, "</?7");
    if (esito != 0) return esito;
    const std::string& r = link_.UltimaRisposta();
    // Characters 3 to 6 of the answer are the closure number: "xx0041" gives "0041". An answer of
    // two characters or fewer stores an empty one.
    ScriviLastChiusura(ctx_, r.size() > 2 ? r.substr(2, 4) : std::string());
    return 0;
}

std::int32_t PrintfDriver::InviaGiornaleIVA() {
    const std::int32_t esito = CambiaModo("X");
    if (esito != 0) return esito;
    return InviaComando(kComando, "C10");
}

// Prints only if the register took the key to X, and returns it to R in any case.
std::int32_t PrintfDriver::InviaRapportoTotali() {
    std::int32_t esito = CambiaModo("X");
    if (esito == 0) esito = InviaComando(kComando, "C10");
    CambiaModo("R");
    return esito;
}

// The result is that of the print command alone, not of the two key changes. Of the parameters
// only the two dates are used, the first after "/&" and the last after "/[".
std::int32_t PrintfDriver::StampaDGFE(std::int32_t, const DateTime& StartData, const DateTime& EndData, std::int32_t,
                                      std::int32_t) {
    CambiaModo("Z");
    const std::int32_t esito = InviaComando(kComando, "C451/$1/&" + dateText(StartData) + "/[" + dateText(EndData));
    CambiaModo("R");
    return esito;
}

std::int32_t PrintfDriver::RistampaScontrino(const DateTime&, std::int16_t) {
    CambiaModo("Z");
    const std::int32_t esito = InviaComando(kComando, "C453/$1");
    CambiaModo("R");
    return esito;
}

// ---------------------------------------------------------------------------------------
// Display and confirmation

std::int32_t PrintfDriver::Display(const std::string&, const std::string&, std::int16_t) { return 0; }
std::int32_t PrintfDriver::ClearDisplay() { return InviaComando(kComando, "K"); }
// Pays with tender 1 and no amount, and leaves a held row where it is.
std::int32_t PrintfDriver::InviaConferma() { return InviaComando(kComando, "T1"); }

// ---------------------------------------------------------------------------------------
// Department programming

std::int32_t PrintfDriver::ImpostaReparti(const std::vector<std::string>& M) {
    // Each element is a key and a value, such as "T2=Carta" or "R3=Pane,4,1". A tender is sent as
    // soon as it is read, while rates and departments are collected and sent after the loop. A bad
    // element therefore keeps back all rates and departments, but not the tenders already sent.
    std::int32_t esito = CambiaModo("P");
    // Every way out puts the key back to R, so that the register is not left programming.
    if (esito != 0) {
        CambiaModo("R");
        return esito;
    }
    std::array<std::string, kAliquote> aliquote;
    std::vector<std::string> reparti;
    bool inviato = false;  // a tender command failed: nothing more goes out
    for (const std::string& elemento : M) {
        const std::size_t uguale = elemento.find('=');
        if (uguale == std::string::npos) {
            esito = kFallito;
            break;
        }
        const std::string chiave = trim(elemento.substr(0, uguale));
        // A second equals sign ends the value: "T1=ABC=x" gives "ABC". Without one, npos as the
        // length takes the rest of the element.
        const std::size_t fine = elemento.find('=', uguale + 1);
        const std::string valore = elemento.substr(uguale + 1, fine == std::string::npos ? fine : fine - uguale - 1);
        const char forma = chiave.empty() ? '\0' : upperChar(chiave[0]);
        double n = 0;
        try {
            n = leadingNumber(chiave.size() > 1 ? chiave.substr(1) : "");
        } catch (const RunError&) {
            // Lies outside both ranges below, so an unreadable number is refused like one out of
            // range.
            n = -1;
        }
        if (forma == 'T') {
            // The comparison with floor refuses 1.5, which the cast further down would turn into
            // tender 1.
            if (n < 1 || n > 3 || n != std::floor(n)) {
                esito = kFallito;
                break;
            }
            const bool secondoSet = valore.size() >= 2 && valore.compare(valore.size() - 2, 2, ",C") == 0;
            std::string descrizione = valore;
            // Every ",C" is taken out, not just the last: "Buoni,C" is programmed as "Buoni". Each
            // pass shortens the text, so the loop ends.
            if (secondoSet)
                for (std::size_t at; (at = descrizione.find(",C")) != std::string::npos;) descrizione.erase(at, 2);
            const std::optional<std::string> campo =
                textField(riempito(trim(descrizione), kLunghezzaDescrizioneReparto));
            if (!campo) {
                esito = codice::ValoriNonValidi;
                break;
            }
            // The ending ",C" selects the other set of attribute values; the description follows
            // in either case.
            esito = InviaComando(kProgrammazione, "T" + numero(static_cast<long long>(n)) +
                                                      (secondoSet ? "/?A/$0/&0/[1" : "/?A/$1/&1/[0") + *campo);
            if (esito != 0) {
                inviato = true;
                break;
            }
        } else if (forma == 'R') {
            if (n < 1 || n > 10 || n != std::floor(n)) {
                esito = kFallito;
                break;
            }
            std::vector<std::string> campi;
            // Empty fields are kept: "Pane,,2" gives "Pane", "" and "2", which is a department
            // without a rate of its own.
            for (std::size_t from = 0;;) {
                const std::size_t comma = valore.find(',', from);
                campi.push_back(valore.substr(from, comma == std::string::npos ? comma : comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            // A comma inside the description makes a fourth field, and the element is refused.
            if (campi.size() != 3) {
                esito = codice::Sintassi;
                break;
            }
            // The index goes into the body unquoted: digits only, or it could add fields of
            // its own. Only a stored rate needs a place in the seven-entry table; without one
            // the register itself judges the index.
            const std::string indice = trim(campi[2]);
            // Also true for an empty index, which is accepted below as long as no rate comes with
            // it.
            const bool cifre = std::all_of(indice.begin(), indice.end(), [](char c) { return c >= '0' && c <= '9'; });
            const bool conAliquota = !trim(campi[1]).empty();
            // The order of the tests matters: stoi runs only on one or two digits, so it can
            // neither throw nor overflow. "06" is accepted as 6, and "7" is refused.
            if (conAliquota && (!cifre || indice.empty() || indice.size() > 2 || std::stoi(indice) >= int(kAliquote))) {
                esito = kFallito;
                break;
            }
            const std::optional<std::string> campo = textField(riempito(trim(campi[0]), kLunghezzaDescrizioneReparto));
            if (!cifre || !campo) {
                esito = codice::ValoriNonValidi;
                break;
            }
            if (conAliquota) {
                double aliquota = 0;
                try {
                    aliquota = leadingNumber(trim(campi[1]));
                } catch (const RunError&) {
                    esito = kFallito;
                    break;
                }
                // A rate goes out as its hundredths, digits only: a negative one is no rate.
                if (!(aliquota >= 0 && aliquota < 1e9)) {
                    // The test is written as a negation so that NaN, for which every comparison is
                    // false, ends here too.
                    esito = codice::ValoriNonValidi;
                    break;
                }
                // A rate of 22 is stored as "2200" and 5.5 as "550". When two departments give a
                // rate for the same index, the later one replaces the earlier.
                aliquote[static_cast<std::size_t>(std::stoi(indice))] =
                    layout::formatNumber(Currency::fromDouble(aliquota * 100), "#0");
            }
            reparti.push_back("R" + numero(static_cast<long long>(n)) + "/?A/*" + indice + *campo + "/&9999999/[0/]0");
        } else {
            esito = codice::NonSupportato;
        }
    }
    if (esito == 0 && !inviato) {
        // Rates go before the departments, which refer to them by index. An empty entry means that
        // no element gave that rate, and a rate of 0 is still sent. The first failure stops all
        // the rest.
        for (std::size_t i = 0; i < kAliquote && esito == 0; ++i)
            if (!aliquote[i].empty())
                esito = InviaComando(kProgrammazione, ">/?V/$" + numero(static_cast<long long>(i)) + "/*" + aliquote[i]);
        for (std::size_t i = 0; i < reparti.size() && esito == 0; ++i) esito = InviaComando(kProgrammazione, reparti[i]);
    }
    CambiaModo("R");
    return esito;
}

// ---------------------------------------------------------------------------------------
// The optional members of models 34 and 41

bool PrintfDriverRT::IsRT() { return chiediRT(); }
std::int32_t PrintfDriverRT::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    return apriScontrino(CodiceLotteria);
}
std::int32_t PrintfDriverRT::InviaRigaOmaggio() { return rigaOmaggio(); }
std::int32_t PrintfDriverRT::BuonoMonouso(Currency Importo) { return buonoMonouso(Importo); }
std::int32_t PrintfDriverRT::StornoAcconto(Currency Importo) { return stornoAcconto(Importo); }
std::int32_t PrintfDriverRT::ScontoPagare(Currency Importo) { return scontoPagare(Importo); }
std::int32_t PrintfDriverRT::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                              Currency, const std::string& LocMatricola) {
    return annulla(DataSco, NumSco, NumChiusura, LocMatricola);
}
// The amount and the lottery code take no part: the command is the same as for AnnullaDocumento.
std::int32_t PrintfDriverRT::AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                      std::int16_t NumChiusura, Currency, const std::string& LocMatricola,
                                                      const std::string&) {
    return annulla(DataSco, NumSco, NumChiusura, LocMatricola);
}
std::int32_t PrintfDriverRT::AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                      const std::string&) {
    return annullaRiferimento(DataSco, Valore);
}
std::int32_t PrintfDriverRT::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                      std::int16_t NumChiusura, const std::string& LocMatricola) {
    return apriReso(DataSco, NumSco, NumChiusura, LocMatricola);
}
// The lottery code is not used here either, and the return opens like an ordinary one.
std::int32_t PrintfDriverRT::InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                              std::int16_t NumChiusura,
                                                              const std::string& LocMatricola, const std::string&) {
    return apriReso(DataSco, NumSco, NumChiusura, LocMatricola);
}
std::int32_t PrintfDriverRT::InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                              const std::string&) {
    return resoRiferimento(DataSco, Valore);
}

}  // namespace q2::rch
