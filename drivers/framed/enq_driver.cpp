/*
 * Turns the receipt operations into short text commands, sends them through the ENQ-polled link
 * and maps its answers to result codes. The profile given at construction selects the register's
 * behaviour, and the settings come from that model's own ini section. A text or value that cannot
 * be put into a command is refused before that command is sent. The tax code is state shared
 * between calls: opening a document clears it, InviaCodiceFiscale stores it or sends it at once,
 * and InviaTotale prints a stored one ahead of the total. The closure and the reports send their
 * commands, then poll until the register is ready.
 */
#include "drivers/framed/enq_driver.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/services.h"
#include "facade/model_table.h"
#include "platform/clock.h"
#include "platform/cp1252.h"

namespace q2::framed {

namespace {

const char* const kStelle = "******************";
const char* const kTitoloCF = "   C.F. / P.IVA   ";

std::int16_t numeroIni(const std::string& testo) {
    try {
        return toInt16(leadingNumber(testo));
    } catch (const RunError&) {
        // A setting that cannot be converted counts as 0 and does not stop the driver from being
        // built.
        return 0;
    }
}

}  // namespace

EnqProfilo profiloER400SMART() { return {}; }

EnqProfilo profiloFASY_EKO() {
    EnqProfilo p;
    p.modello = 14;
    p.classe = "FASY_EKO";
    p.tratti = {true, true};
    p.eko = true;
    return p;
}

EnqDriver::EnqDriver(Context& ctx, EnqProfilo profilo) : BASE(ctx), profilo_(profilo), link_(ctx, profilo.tratti) {
    if (profilo_.eko) {
        formato.percentualiDecimali = numeroIni(leggi("SCONTI_DECIMALI", "0")) == 1;
        LeggiDebug(ctx_, " 14");
        // PROTOCOLLO chooses a second framing the register hand-over always resets: read, not used.
        (void)leggi("PROTOCOLLO", "0");
        pausaChiusura_ = numeroIni(leggi("FISC_CLOSE_DELAY", "0"));
        ScriviDebug(ctx_, "init class FASY_EKO", ctx_.log());
    } else {
        emulazioneCF_ = leggi("EMULATE_CF", "0") == "1";
        livelloPulizia_ = numeroIni(leggi("CLEAN_CHARS_LEVEL", "9"));
        LeggiDebug(ctx_, " 7");
    }
    AvvisoRTNonSupportato(ctx_);
}

const DriverCaps& EnqDriver::caps() const { return capsOf(profilo_.modello); }

void EnqDriver::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    // The link needs the port as well as the base: it installs its own receive handler there, and
    // scambio throws without a port.
    link_.setPort(vData);
}

std::string EnqDriver::leggi(const char* chiave, const char* predefinito) const {
    // Appended rather than `" " + to_string(...)`, which GCC 12 at -O3 warns about wrongly.
    std::string sezione(1, ' ');
    // The section name keeps its leading blank: " 7" or " 14".
    sezione += std::to_string(profilo_.modello);
    return LeggiIni(chiave, predefinito, ctx_.iniPath(), sezione);
}

std::int32_t EnqDriver::invia(const std::string& testo, Conferma conferma) {
    if (profilo_.eko) ScriviDebug(ctx_, testo, ctx_.log());
    return kEnqCodes(link_.scambio(testo, conferma), codice::Connessione);
}

void EnqDriver::pausa() {
    if (profilo_.eko) Attendi(ctx_, pausaChiusura_);
}

std::int32_t EnqDriver::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t EnqDriver::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    return codice::NonSupportato;
}

std::int32_t EnqDriver::Display(const std::string& M1, const std::string&, std::int16_t) {
    if (!profilo_.eko) return codice::Fatto;
    // Only the first text is shown, always as 14 characters: "TOTALE" goes out with eight blanks
    // behind it. Cleaning comes before the cut, so dropped bytes take up no place.
    std::string riga = layout::left(enq::testoStampato(M1), 14);
    riga.resize(14, ' ');
    const std::optional<std::string> comando = enq::comandoDisplay(riga);
    if (!comando) return codice::ValoriNonValidi;
    (void)invia(*comando);
    // The exchange's result is dropped on purpose of the return value: a display line that fails
    // does not fail the operation.
    return codice::Fatto;
}

OrdineTotali EnqDriver::GetOrdineTotali() {
    return std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                    "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

std::int32_t EnqDriver::attendiPronto(std::int32_t risultato) {
    // The limit is tested before each request, so an exchange begun just inside it may still end
    // later. If the status is already 'R', no request goes out and `risultato` comes back as it
    // was given.
    const std::int64_t limite = ctx_.clock.monotonicMs() + kChiusuraMassimaMs;
    while (link_.statoRegistratore() != 'R') {
        if (ctx_.clock.monotonicMs() > limite) {
            ctx_.MsgRisultato = "Il registratore non ha terminato la chiusura";
            return codice::Timeout;
        }
        // A request that fails ends the wait at once with its own code; only a busy register is
        // asked again.
        if (const std::int32_t r = invia("*SZi", Conferma::Stato); r != codice::Fatto) return r;
        risultato = codice::Fatto;
    }
    return risultato;
}

// The register may be busy after each command of the closure and the reports: their status is
// read by the loop, not by the link. A frame of ours between a command and its answer (the
// register switched off and on inside them) still fails them.
std::int32_t EnqDriver::InviaChiusuraFiscale() {
    // With Conferma::Stato a status other than 'R' still counts as an answer, where the default
    // would make it a refusal. "*SK" goes out only once "*SZk" has been answered.
    if (const std::int32_t r = invia("*SZk", Conferma::Stato); r != codice::Fatto) return r;
    pausa();
    if (const std::int32_t r = invia("*SK", Conferma::Stato); r != codice::Fatto) return r;
    pausa();
    return attendiPronto(codice::Fatto);
}

std::int32_t EnqDriver::InviaGiornaleIVA() {
    (void)invia("*SZj", Conferma::Stato);
    pausa();
    // Only this command's result is handed to the wait; that of "*SZj" is not looked at.
    const std::int32_t r = invia("*S20Q", Conferma::Stato);
    pausa();
    return attendiPronto(r);
}

std::int32_t EnqDriver::InviaRapportoTotali() {
    (void)invia("*SZj", Conferma::Stato);
    return attendiPronto(invia("*S90Q", Conferma::Stato));
}

std::int32_t EnqDriver::stampaCodiceFiscale() {
    if (!profilo_.eko && (!emulazioneCF_ || trim(codiceFiscale_).empty())) return codice::Fatto;
    if (std::int32_t r = InviaTesto(kStelle)) return r;
    if (std::int32_t r = InviaTesto(kTitoloCF)) return r;
    // The code is printed whole, however narrow the text lines: a code cut short is another code.
    const std::optional<std::string> comando = comandoCodice(codiceFiscale_);
    const std::int32_t r = comando ? invia(*comando) : codice::ValoriNonValidi;
    // Cleared before the result is tested: once the code's line has been tried, a repeated total
    // does not print it a second time. A failure in the two lines above returns earlier and leaves
    // the code stored.
    codiceFiscale_.clear();
    if (r) return r;
    return InviaTesto(kStelle);
}

std::int32_t EnqDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    // The payment letter is settled first, so an unknown payment type is refused before any line
    // of the tax code block is printed.
    const std::optional<char> lettera = enq::letteraPagamento(TotType, TotNum);
    if (!lettera) return codice::ValoriNonValidi;
    if (profilo_.eko) {
        if (!codiceFiscale_.empty()) {
            const std::int32_t r = stampaCodiceFiscale();
            // Covers a block that failed before its code line, which leaves the code stored: on
            // this model the next total goes out without it.
            codiceFiscale_.clear();
            if (r) return r;
        }
    } else if (std::int32_t r = stampaCodiceFiscale()) {
        return r;
    }
    return invia(enq::comandoTotale(Importo, *lettera, formato));
}

std::int32_t EnqDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    const std::optional<std::string> testo = enq::comandoSubtotale(ScontoValore, Sconto, formato);
    if (!testo) return codice::ValoriNonValidi;
    return invia(*testo);
}

std::int32_t EnqDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                  Currency ScontoValore, float Sconto) {
    // A negative MaxTextLen is taken as 0 before the cast, which would otherwise turn it into a
    // huge width.
    const std::size_t larghezza =
        profilo_.eko ? kDescrizioneEko : static_cast<std::size_t>(std::max<std::int16_t>(ctx_.MaxTextLen, 0));
    const std::string descrizione = layout::left(upper(enq::testoStampato(Descrizione)), larghezza);
    const std::optional<std::string> testo =
        enq::comandoRiga(Qta, Prezzo, Reparto, descrizione, ScontoValore, Sconto, formato);
    if (!testo) return codice::ValoriNonValidi;
    return invia(*testo);
}

std::int32_t EnqDriver::InviaAperturaScontrino(std::int32_t&) {
    // A code left from an earlier document must not be printed on this one, so a code to be stored
    // has to be given after the opening and before the total.
    codiceFiscale_.clear();
    return invia(profilo_.eko ? "*SKn" : "*SZi");
}

std::int32_t EnqDriver::InviaAperturaScontrinoNF(std::int32_t) {
    if (!profilo_.eko) return codice::NonSupportato;
    codiceFiscale_.clear();
    return invia("*SKm");
}

std::int32_t EnqDriver::InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) {
    // The same "*SKm" opens and closes the non-fiscal document.
    return InviaAperturaScontrinoNF(NumeroScontrino);
}

std::int32_t EnqDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // The code is printed as a text line, or sent between two "$": it must reach the register
    // exactly, so a control byte refuses it rather than being dropped.
    if (!enq::testoCliente(CodiceFiscale)) return codice::ValoriNonValidi;
    if (profilo_.eko) {
        // Printed later as a text line: refused now rather than halfway through its block.
        if (!comandoCodice(CodiceFiscale)) return codice::ValoriNonValidi;
        const int larghezza = ctx_.MaxTextLen;
        const int n = static_cast<int>(CodiceFiscale.size());
        // Centres the code, halves going to the even number: 16 characters on a width of 21 give
        // 2.5, so 2 blanks before and 3 after; on 23 they give 3.5, so 4 and 3. With at most one
        // place to spare the result is 0 or less and the code is stored bare.
        const int a = static_cast<int>(roundHalfEven((larghezza - n) / 2.0));
        codiceFiscale_ = a <= 0 ? CodiceFiscale : layout::blanks(a) + CodiceFiscale + layout::blanks(larghezza - n - a);
        return codice::Fatto;
    }
    if (emulazioneCF_) {
        // Printed later as a text line: refused now rather than halfway through its block.
        if (!comandoCodice(CodiceFiscale)) return codice::ValoriNonValidi;
        codiceFiscale_ = CodiceFiscale;
        return codice::Fatto;
    }
    // Without emulation the register gets the code now, as a command of its own, and nothing is
    // stored for the total.
    const std::optional<std::string> comando = enq::comandoCodiceFiscale(upper(trim(CodiceFiscale)));
    if (!comando) return codice::ValoriNonValidi;
    return invia(*comando);
}

std::optional<std::string> EnqDriver::comandoTesto(const std::string& Testo) const {
    // An empty command, unlike no command, makes InviaTesto report success without sending.
    if (ctx_.MaxTextLen <= 0) return std::string();
    const std::size_t larghezza = static_cast<std::size_t>(ctx_.MaxTextLen);
    if (profilo_.eko) {
        const std::string testo = enq::testoStampato(Testo);
        if (testo.empty()) return std::string();
        return enq::comandoTesto(upper(layout::left(testo, larghezza)), false);
    }
    std::string testo = Testo;
    return enq::comandoTesto(
        layout::left(enq::testoStampato(PulisciTesto(testo, livelloPulizia_, true)), larghezza), true);
}

std::optional<std::string> EnqDriver::comandoCodice(const std::string& codice) const {
    // Without text lines the block prints nothing, and the code would be lost.
    if (ctx_.MaxTextLen <= 0) return std::nullopt;
    std::optional<std::string> comando = enq::comandoTesto(upper(codice), !profilo_.eko);
    // The link throws on a command longer than kMaxTesto; refusing it here turns that into an
    // ordinary result code.
    if (!comando || comando->size() > enq::kMaxTesto) return std::nullopt;
    return comando;
}

std::int32_t EnqDriver::InviaTesto(const std::string& Testo) {
    const std::optional<std::string> comando = comandoTesto(Testo);
    if (!comando) return codice::ValoriNonValidi;
    if (comando->empty()) return codice::Fatto;
    return invia(*comando);
}

std::int32_t EnqDriver::VerificaRegistratoreConnesso() {
    if (fNoTest) return codice::Fatto;
    if (profilo_.eko) ScriviDebug(ctx_, "Test connessione", ctx_.log());
    // The check polls with ENQ and answers the register's message with an empty frame, so no
    // command is carried out.
    return kEnqCodes(link_.scambioSenzaComando());
}

}  // namespace q2::framed
