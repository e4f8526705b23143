/*
 * Turns the program's receipt, payment, void, report and journal operations into commands for
 * Custom printers. One implementation serves several models: a profile picks the transport and the
 * variations, and the constructor reads the rest from the ini file. An operation is sent as group,
 * number and data through comando, and its reply is then cut by position with campo before another
 * command goes out. A receipt is opened, filled, paid and closed; the flags for a non-fiscal
 * document, a return and a void decide what lines, payments and close send. Link errors come back
 * as the method's result.
 */
#include "drivers/custom/custom_driver.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/context.h"
#include "core/fields.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/receipt_preview.h"
#include "core/services.h"
#include "core/state_files.h"
#include "drivers/custom/link_event.h"
#include "drivers/custom/link_polled.h"
#include "drivers/custom/link_tcp.h"
#include "drivers/custom/protocol.h"
#include "facade/model_table.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"

namespace q2::custom {

namespace {

// Amounts in nine digits of cents.
std::optional<std::string> cents(Currency amount) { return centsDigits(amount); }

constexpr std::int32_t kValoriNonValidi = codice::ValoriNonValidi;

// The pause after the void's check request, and between two state requests while the printer
// is still busy with it; how long the printer may stay busy before the void gives up.
constexpr double kPausaAnnullo = 150;
constexpr double kPausaStato = 10;
constexpr std::int64_t kAttesaStatoMs = 30'000;
// The most journal lines one receipt may span: a range beyond it is a reply the driver cannot
// use, not a reason to send a command per line for hours.
constexpr long long kMaxRigheScontrino = 10'000;

std::string importo2(Currency importo) { return layout::formatNumber(importo, "#0.00"); }
std::string importoMigliaia(Currency importo) { return layout::formatNumber(importo, "#,##0.00"); }
std::string breve(float valore) { return layout::singleText(valore); }
// A Currency counts ten-thousandths, so a cent is 100 raw units: 1250 cents become raw 125000,
// which is 12.50.
Currency daCentesimi(long long centesimi) { return Currency::fromRaw(centesimi * 100); }

// Trailing blanks off.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A whole number of cents from a value already in cents, rounded first to two decimals and then
// to a whole number, halves away from zero each time.
std::optional<std::string> centesimiArrotondati(double valore) {
    // Two steps can give another result than one: 2.496 cents becomes 2.50 and then 3, where a
    // single rounding would give 2.
    const double due = std::round(valore * 100.0) / 100.0;
    return roundedDigits(due, 9);
}

const char* const kTestoBlocco =
    "Registratore probabilmente in blocco.\r\n"
    "1 - Chiudere Quilmera2\r\n"
    "2 - Spengere e riaccendere il registratore di cassa\r\n"
    "3 - Emettere manualmente uno scontrino (anche di un solo centesimno) direttamente sul registratore di cassa\r\n"
    "4 - Riavviare Quilmera2";

// A payment's tender as the printer has it programmed.
struct Tender {
    const char* tipo;
    int numeroFP;          // 0: TotNum
    int numeroRT;          // 0: TotNum
    const char* descrizioneRT;
};
// The same type has a different number in the two columns: B is 4 without pagamentiRT and 8 with
// it. Where numeroFP is 0, or the type is not listed, InviaTotale keeps the number the caller
// passed in TotNum.
const Tender kTender[] = {
    {"C", 1, 1, "CONTANTE"},        {"A", 2, 2, "ASSEGNO"},          {"R", 3, 3, "CARTA CREDITO"},
    {"B", 4, 8, "BANCOMAT"},        {"N", 5, 7, "CREDITO MERCI"},    {"CM", 0, 7, "CREDITO MERCI"},
    {"CS", 0, 50, "CREDITO SERVIZI"}, {"CF", 0, 51, "SEGUE FATTURA"}, {"SN", 0, 52, "CREDITO SSN"},
    {"TR", 0, 5, "TICKET RESTAURANT"}, {"SP", 0, 53, "SCONTO A PAGARE"},
};

// A payment described by its text.
struct Descritto {
    const char* tipo;
    const char* descrizione;
    // Picks the payment command in InviaTotale: false sends 3/005, true sends 3/004 or, for cards
    // and BANCOMAT, 3/006.
    bool pagato;
    bool soloNominati;  // named only by the classes that name the not-paid tenders
};
const Descritto kDescritti[] = {
    {"C", "Contante", true, false},           {"A", "Assegno", true, false},
    {"R", "Carte di credito", true, false},   {"B", "Bancomat", true, false},
    {"N", "Credito", false, false},           {"CM", "CREDITO MERCI", false, true},
    {"CS", "CREDITO SERVIZI", false, true},   {"CF", "SEGUE FATTURA", false, true},
    {"SN", "CREDITO SSN", false, true},       {"TR", "TICKET RESTAURANT", false, true},
    {"SP", "SCONTO A PAGARE", true, true},
};

// The payment line of a non-fiscal document.
struct DescrittoNF {
    const char* tipo;
    const char* descrizione;
    // Such a row matches only with an RT profile; otherwise the line keeps the text that
    // pagamentoNonFiscale derives from the payment number.
    bool soloRT;
};
const DescrittoNF kDescrittiNF[] = {
    {"C", "CONTANTE", false},          {"A", "ASSEGNI", false},         {"R", "CARTE.CRED.", false},
    {"B", "BANCOMAT", false},          {"N", "CREDITO", false},         {"CM", "NON PAGATO MERCE", true},
    {"CS", "NON PAGATO SERVIZI", true}, {"CF", "NON PAGATO FATTURE", true}, {"SN", "NON PAGATO SSN", true},
    {"TR", "TICKET RESTAURANT", true},
};

// cifra becomes the first character of the 3/021 data. A barcode type missing from the table is
// answered with NonSupportato.
struct Simbologia {
    const char* tipo;
    char cifra;
};
const Simbologia kSimbologie[] = {{"EAN13", '1'}, {"EAN8", '2'}, {"CODE39", '3'}, {"CODE25", '5'}, {"QR", '6'}};

}  // namespace

// The discount or surcharge of a fiscal sale line.
struct CustomDriver::Rettifica {
    // '3' for a discount, '2' for a surcharge; it is the first character of the 3/101 data that
    // follows the sale line.
    char tipo;
    std::string testo;
    // Without a value when the amount cannot be written in its field; rigaVendita then refuses the
    // whole line before sending anything.
    std::optional<std::string> importo;
};

// Creates the one link the profile asks for, then loads the settings into the driver and the link.
// The order counts: timing, resync and idle limit must be in place before the TCP link connects at
// the very end. Most unreadable numbers keep a preset, but without an RT profile a bad
// CLEAN_CHARS_LEVEL or APRI_CASSETTO throws out of the constructor.
CustomDriver::CustomDriver(Context& ctx, Profilo profilo) : BASE(ctx), profilo_(std::move(profilo)) {
    switch (profilo_.trasporto) {
        case Trasporto::Eventi: {
            auto l = std::make_unique<EventLink>(ctx_);
            // The typed pointer is taken before the move, after which l is empty. link_ is the
            // owner; the typed pointers only give access to what one transport has and the others
            // lack, and at most one of them is set.
            eventLink_ = l.get();
            link_ = std::move(l);
            break;
        }
        case Trasporto::Polling: {
            auto l = std::make_unique<PolledLink>(ctx_);
            polledLink_ = l.get();
            link_ = std::move(l);
            break;
        }
        case Trasporto::Tcp: {
            auto l = std::make_unique<TcpLink>(ctx_);
            tcpLink_ = l.get();
            link_ = std::move(l);
            break;
        }
    }

    // An unreadable value leaves the preset (the printer needs none of them to be exact).
    auto numero = [this](const char* chiave, const char* predefinito, auto& valore) {
        try {
            using T = std::remove_reference_t<decltype(valore)>;
            // The type of the target picks the range check: 40000 read for a 16-bit setting
            // throws, and the setting keeps the value it had before the call, not the default text
            // passed in.
            const double letto = leadingNumber(leggi(chiave, predefinito));
            if constexpr (std::is_same_v<T, std::int32_t>)
                valore = toInt32(letto);
            else
                valore = toInt16(letto);
        } catch (const RunError&) {
        }
    };
    // The test comes from the caller because the keys do not agree on what counts as on:
    // FISCLOSE_EXTEND=2 is off, as it must be exactly 1, while RESYNC=2 is on, as it must only
    // differ from zero. A number that throws counts as off, even where the default is on.
    auto interruttore = [this](const char* chiave, const char* predefinito, auto prova) {
        try {
            return prova(leadingNumber(leggi(chiave, predefinito)));
        } catch (const RunError&) {
            return false;
        }
    };

    LeggiDebug(ctx_, profilo_.sezione);
    displayOn_ = leggi("DISPLAYON", profilo_.displayOnDefault) == "1";
    if (profilo_.rt) {
        numero("CLEAN_CHARS_LEVEL", "3", livelloPulizia_);
        numero("APRI_CASSETTO", "0", modoCassetto_);
    } else {
        // Model 20 cannot run with a cleaning level or drawer mode outside the 16-bit range.
        livelloPulizia_ = toInt16(leadingNumber(leggi("CLEAN_CHARS_LEVEL", "3")));
        modoCassetto_ = toInt16(leadingNumber(leggi("APRI_CASSETTO", "0")));
    }

    LinkTiming t;
    numero("TIMOUT", "5", t.timeout);
    numero("MAXRETRY", "3", t.maxRetry);
    // Raised to at least 1, so that an ini value of 0 or less cannot leave the link with no
    // waiting time or no attempts.
    t.timeout = std::max<std::int16_t>(t.timeout, 1);
    t.maxRetry = std::max<std::int16_t>(t.maxRetry, 1);
    if (profilo_.trasporto == Trasporto::Polling) {
        numero("DELAYRS232", "1", t.delayRs232);
        t.delayRs232 = std::max<std::int16_t>(t.delayRs232, 1);
    }
    numero("INTERMSGDELAY", profilo_.interMsgDelayDefault, t.interMessageDelay);
    t.interMessageDelay = std::max<std::int16_t>(t.interMessageDelay, 1);
    link_->timing = t;

    if (!profilo_.rt) {
        numero("DELAY_TEST", "100", delayTest_);
        delayTest_ = std::max<std::int16_t>(delayTest_, 0);
    }
    fiscloseExtend_ = interruttore("FISCLOSE_EXTEND", "1", [](double v) { return v == 1.0; });
    // The setting counts hundreds of the unit Attendi takes: the default 5 becomes 500. A product
    // too large for 32 bits removes the pause instead of stopping the construction.
    try {
        // Held wide: an RT closure may take minutes.
        delayFisclose_ = toInt32(leadingNumber(leggi("DELAY_FISCLOSE", "5")) * 100.0);
    } catch (const RunError&) {
        delayFisclose_ = 0;
    }
    // The key's name comes from the profile. With generazioneLimitata a value outside 1 to 4 falls
    // back to 2; other profiles keep what was read. Here only the value 3 changes anything: Query
    // then takes number and total from 1/017, and so does a reprint that would otherwise be
    // rebuilt from the journal.
    numero(profilo_.chiaveGenerazione, "2", generazione_);
    if (profilo_.generazioneLimitata && (generazione_ < 1 || generazione_ > 4)) generazione_ = 2;
    // Decides the form of every fiscal payment: on, InviaTotale sends 3/007 with a tender number;
    // off, it sends 3/004, 3/005 or 3/006 with a description. The section is the profile's choice
    // and need not be the driver's own, which is why leggi is not used.
    pagamentiPrefissati_ = LeggiIni("PREFIXED_PAYMENTS", profilo_.pagamentiPrefissatiDefault, ctx_.iniPath(),
                                    profilo_.sezionePagamentiPrefissati) == "1";

    if (profilo_.rt) {
        // The profile decides how a value such as 2 reads: on where any non-zero value counts, off
        // where only 1 does.
        paymentsOnRefund_ = interruttore("PAYMENTS_ON_REFUND", "1", [this](double v) {
            return profilo_.paymentsOnRefundSeNonZero ? v != 0.0 : v == 1.0;
        });
        previewInAnnullaSco_ = interruttore("PREVIEW_IN_ANNULLASCO", "0", [](double v) { return v != 0.0; });
        numero("RESO_ANNULLO_MODE", "1", resoAnnulloMode_);
        // Only 0 and 1 have a meaning: campoMatricola uses the mode when the caller gives no
        // serial number.
        if (resoAnnulloMode_ < 0 || resoAnnulloMode_ > 1) resoAnnulloMode_ = 1;
        // Tenders go out on a return or after a void only with PAYMENTS_ON_REFUND on and this
        // switch off. With both at their default of 1, InviaTotale answers 0 there without sending
        // anything.
        noTenderOnRefund_ = interruttore("NO_TENDER_ON_REFUND", "1", [](double v) { return v != 0.0; });
        if (profilo_.descrizioneTotali)
            descrTotali_ = interruttore("DESCR_TOTALI", "1", [](double v) { return v == 1.0; });
    }

    if (tcpLink_) {
        tcpLink_->resync = interruttore("RESYNC", "0", [](double v) { return v != 0.0; });
        numero("MAXREADIDLEMS", "5000", tcpLink_->maxReadIdleMs);
        // The socket keeps its own copy of the limit, so it has to be set before the connection on
        // the next line.
        tcpLink_->socket().MaxInattivitaLetturaMs = tcpLink_->maxReadIdleMs;
        tcpLink_->connettiAllaCreazione();
    }
}

// The event link lets go of the serial control while the link still exists: a receive event must
// not reach a link already destroyed.
CustomDriver::~CustomDriver() {
    if (eventLink_) eventLink_->setPort(nullptr);
}

const DriverCaps& CustomDriver::caps() const { return capsOf(profilo_.modello); }

void CustomDriver::setCommObj(SerialControl* vData) {
    // Model 27 keeps nothing of a serial control.
    if (tcpLink_) return;
    // CommObj() answers from the base class while the link works with its own pointer, so both
    // have to change together.
    BASE::setCommObj(vData);
    if (eventLink_) eventLink_->setPort(vData);
    if (polledLink_) polledLink_->setPort(vData);
}

SerialControl* CustomDriver::CommObj() const { return tcpLink_ ? nullptr : BASE::CommObj(); }

std::string CustomDriver::leggi(const char* chiave, const char* predefinito) const {
    return LeggiIni(chiave, predefinito, ctx_.iniPath(), profilo_.sezione);
}

// The common way out for commands, written in this code as group and number, such as 1/009. Zero
// means done, and only then do the callers read the reply with campo; other codes are mostly
// passed up as they are.
std::int32_t CustomDriver::comando(std::string_view gruppo, std::string_view numero, std::string_view dati,
                                   bool fRisposta) {
    return link_->InviaComando(gruppo, numero, dati, fRisposta);
}

std::string CustomDriver::campo(std::size_t posizione, std::size_t lunghezza) const {
    return q2::replyField(link_->BufferRx(), posizione, lunghezza);
}

// Sends both lines as one text of 40 characters, 20 for each. With DISPLAYON off it sends nothing
// and reports success. It is itself a printer command, so reply fields still needed must be read
// before calling it; the receipt methods ignore its result, so that a display error does not stop
// a sale.
std::int32_t CustomDriver::ScriviDisplay(const std::string& M1, const std::string& M2) {
    if (!displayOn_) return 0;
    return comando("7", "007", fitted(printableText(M1), 20) + fitted(printableText(M2), 20));
}

// Only tells the operator what to do. It neither resets nor retries anything, and the caller still
// returns the error code.
void CustomDriver::MessaggioBlocco() {
    MessageBoxRequest box;
    box.id = "custom.blocco";
    box.text = kTestoBlocco;
    ctx_.ui.messageBox(box);
}

// ---------------------------------------------------------------------------------------
// Connection, identity and queries

std::int32_t CustomDriver::VerificaRegistratoreConnesso() {
    // On an RT profile the mode and the serial number are worked out first, so they are known even
    // when fNoTest skips the printer test. In the answer to 1/009, anything but "00" at position 9
    // is reported as codice::Carta.
    if (profilo_.rt) IsRT();
    if (fNoTest) return 0;
    const std::int32_t r = comando("1", "009");
    if (r != 0) return r;
    return campo(9, 2) == "00" ? 0 : codice::Carta;
}

std::string CustomDriver::GetSerialNo() {
    if (comando("1", "008") != 0) return "";
    return campo(9, 10);
}

// Finds out whether the printer works as RT and reads its serial number on the way. On an RT
// profile the mode is kept in ctx_.fModoRT, so later calls answer without asking the printer, and
// NO_RT=1 clears it at each call. Exceptions count as "not RT", so a failed query does not reach
// the caller.
bool CustomDriver::IsRT() {
    try {
        if (profilo_.rt) {
            if (leadingNumber(LeggiIni("NO_RT", "0", ctx_.iniPath(), " 27")) == 1.0) {
                ctx_.fModoRT = false;
                return false;
            }
            if (ctx_.fModoRT) return true;
        }
        if (comando("1", "510") != 0) return false;
        // Read before GetSerialNo sends its own command, since campo looks at the latest reply.
        const bool rt = campo(5, 1) == "1";
        if (profilo_.rt) ctx_.fModoRT = true;
        const std::string matricola = GetSerialNo();
        // An unread serial number is replaced by a marker, not left empty. On RT profiles apertura
        // asks the printer again when matricola_ begins with five dashes.
        matricola_ = matricola.empty() ? kMatricolaNonLetta : matricola;
        return rt;
    } catch (const std::exception&) {
        return false;
    }
}

// Builds the LASTSCO line from two queries: closure number first, then receipt number. 1/104 gives
// the last closure made, while the receipt belongs to the day still open, hence the plus one:
// closure 0041 and receipt 0007 are written as 00420007. Nothing is asked or written outside RT
// mode or with WR_STATO_RT at 0.
void CustomDriver::SalvaLastSco() {
    if (!ctx_.fModoRT || ctx_.cfg.CfgWrStatoRT <= 0) return;
    // A number the printer did not give is written as "0000": the client can tell it from a real one.
    std::string scontrino = "0000";
    if (comando("1", "003") == 0) scontrino = campo(65, 4);
    std::string chiusura = "0000";
    if (comando("1", "104") == 0)
        chiusura = layout::formatNumber(static_cast<long long>(leadingNumber(campo(9, 4))) + 1, "0000");
    ScriviLastSco(ctx_, chiusura + scontrino, matricola_);
}

// Answers MAT and LASTSCO as text, and reports failures as text too, so the caller gets no error
// code. For LASTSCO, generation 3 finds number and total in a single reply; the others get the
// number from 1/004 and then look for the total among the receipt's journal lines. If only the
// total is missing, the number is still returned.
std::string CustomDriver::Query(const std::string& Comando) {
    const std::string nessunDato = "NUM: ERR NO_DATA\r\nTOT: ERR NO_DATA";
    if (Comando == "MAT") {
        if (profilo_.matConEtichetta) return comando("1", "008") == 0 ? "MAT: " + campo(9, 10) : "MAT: ERR NO_DATA";
        const std::string matricola = GetSerialNo();
        return matricola.empty() ? "MAT: ERR ERR NOT_SUPPORTED" : matricola;
    }
    if (Comando != "LASTSCO") return Comando + ": ERR NOT_SUPPORTED";

    if (generazione_ == 3) {
        if (comando("1", "017") != 0) return nessunDato;
        return "NUM: " + campo(19, 4) + "\r\nTOT: " + campo(23, 9);
    }
    if (comando("1", "004") != 0) return nessunDato;
    const std::string numero = campo(9, 4);
    const long long scontrino = static_cast<long long>(leadingNumber(numero));
    if (scontrino <= 0) return nessunDato;
    std::string totale = "ERR NO_DATA";
    long long primo = 0, fine = 0;
    if (intervalloGiornale(numero, primo, fine) == 0) {
        // A journal line that cannot be read is passed over, and the search ends at the first line
        // whose text at position 9 is TOTALE, in capitals or not.
        for (long long riga = primo; riga < fine; ++riga) {
            const auto dati = digits(riga, 9);
            if (!dati || comando("8", "004", *dati) != 0) continue;
            if (upper(campo(9, 6)) != "TOTALE") continue;
            std::string t;
            // Turns the printed Italian amount into a plain decimal number: dots are dropped and
            // the comma becomes a dot, so 1.234,50 gives 1234.50.
            for (char c : campo(31, 10)) {
                if (c == '.') continue;
                t += c == ',' ? '.' : c;
            }
            totale = t;
            break;
        }
    }
    return "NUM: " + std::to_string(scontrino) + "\r\nTOT: " + totale;
}

std::int32_t CustomDriver::intervalloGiornale(const std::string& numero, long long& primo, long long& fine) {
    const std::int32_t r = comando("8", "006", "0000" + numero + numero);
    if (r != 0) return r;
    // Journal line numbers run past what 16 bits hold on a printer that has worked a while.
    primo = static_cast<long long>(leadingNumber(campo(9, 9)));
    fine = static_cast<long long>(leadingNumber(campo(18, 9)));
    if (primo < 0 || fine - primo > kMaxRigheScontrino) return codice::Protocollo;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Receipt opening and sale lines

std::int32_t CustomDriver::InviaAperturaScontrino(std::int32_t&) { return apertura(""); }

// Common to the plain and the lottery opening. It drops what the previous document left behind and
// checks the printer's state; there is no opening command as such, only the optional lottery code
// and drawer. An unusable lottery code is refused before any state is touched, and a blank one, or
// one given outside RT mode, is ignored.
std::int32_t CustomDriver::apertura(const std::string& lotteria) {
    const bool conLotteria = profilo_.lotteria != Lotteria::Mai && !trim(lotteria).empty() && ctx_.fModoRT;
    // A control byte inside the code would end up inside the frame; its field holds 8
    // characters, and a code is sent whole or not at all.
    if (conLotteria && (!printable(lotteria) || lotteria.size() > 8)) return kValoriNonValidi;

    testoCortesia_.clear();
    if (profilo_.rt) {
        fResoAperto_ = false;
        if (matricola_.rfind("-----", 0) == 0) matricola_ = GetSerialNo();
    }
    fNFAperto_ = false;
    codiceFiscale_.clear();
    if (!profilo_.rt) ctx_.fResoInCorso = false;
    ScriviDisplay("", "");

    std::int32_t r = link_->VerificaStato();
    // Called at two points below, of which the profile enables at most one, so the code goes out
    // before or after the drawer command. After an earlier error it sends nothing and leaves that
    // error in r.
    auto inviaLotteria = [&] {
        if (r == 0 && conLotteria) r = comando("3", "019", "08" + fitted(lotteria, 8));
    };
    if (profilo_.lotteria == Lotteria::PrimaCassetto) inviaLotteria();
    // Mode 2 opens the drawer here, at the start of the receipt; mode 1 does it after a successful
    // close.
    if (r == 0 && modoCassetto_ == 2) InviaAperturaCassetto();
    if (profilo_.lotteria == Lotteria::DopoCassetto) inviaLotteria();
    return r;
}

std::int32_t CustomDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                     const std::string& Descrizione, Currency ScontoValore, float Sconto) {
    // A line whose amounts have no value at all (past the currency's range) is refused
    // before any of its commands: every amount is worked out before the first one goes out.
    try {
        return rigaVendita(Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto);
    } catch (const RunError& e) {
        // Only an overflow says something about the values of the line; any other RunError goes on
        // to the caller unchanged.
        if (e.number() != errnum::Overflow) throw;
        return kValoriNonValidi;
    }
}

// Sends a sale as up to three commands: a descriptive line when the quantity is not 1, the sale
// itself, and one discount or surcharge. A quantity of zero or less is a return and goes out with
// code 9 instead of 1. For 3 pieces at 2.50 the description carries quantity and price, and the
// sale carries 750 cents. The first command that fails ends the sequence.
std::int32_t CustomDriver::rigaVendita(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                Currency ScontoValore, float Sconto) {
    std::string descrizione = Descrizione;
    descrizione = printableText(PulisciTesto(descrizione, livelloPulizia_, false));
    if (fNFAperto_) return rigaNonFiscale(Qta, Prezzo, descrizione, ScontoValore, Sconto);

    const std::string d = fitted(descrizione, 22);
    const double qta = static_cast<double>(Qta);
    const double prezzo = Prezzo.toDouble();
    const auto reparto = digits(Reparto, 2);
    // Used for the customer display only; the printer gets importo, rounded separately below. This
    // conversion is also where a product beyond the currency's range throws, and at this point
    // nothing has been sent.
    const Currency importoRiga = ArrotondaDecimali(Currency::fromDouble(prezzo * std::fabs(qta)), 2);
    const std::string riga1 = d.substr(0, 12) + layout::storeAmountText(importoRiga);
    std::string riga2;

    // Every frame of the line must fit before the printer sees any of them.
    const bool reso = Qta <= 0;
    std::optional<std::string> descrittiva;
    if (reso) {
        descrittiva = "Reso: " + breve(Qta) + " x " + importo2(Prezzo);
        riga2 = fitted("Reso: " + breve(std::fabs(Qta)) + " x " + importo2(Prezzo), 20);
    } else if (Qta != 1.0f) {
        descrittiva = breve(Qta) + " x " + importo2(Prezzo);
        riga2 = fitted(*descrittiva, 20);
    }
    // The sign of a return is taken off here because code 9 already says it: -2 pieces at 3.00
    // give 600 cents.
    const auto importo = roundedDigits(prezzo * (reso ? -qta : qta) * 100.0, 9);

    std::optional<Rettifica> rettifica;
    // At most one adjustment is sent, and a percentage wins over a value given with it. Price
    // times quantity times percentage is already in cents, as the division by 100 for the
    // percentage cancels the multiplication by 100 for the cents: 2 pieces at 5.00 with 10% give
    // 100 cents, that is 1.00.
    if (Sconto > 0) {
        rettifica = Rettifica{'3', trim("Sconto " + asSignedText(Sconto) + "%"),
                              centesimiArrotondati(prezzo * qta * static_cast<double>(Sconto))};
    } else if (Sconto < 0) {
        rettifica = Rettifica{'2', trim("Magg. " + asSignedText(-Sconto) + "%"),
                              centesimiArrotondati(prezzo * qta * -static_cast<double>(Sconto))};
    } else if (ScontoValore > Currency{}) {
        rettifica = Rettifica{'3', "Sconto" + asSignedText(ScontoValore), cents(ScontoValore)};
    } else if (ScontoValore < Currency{}) {
        rettifica = Rettifica{'2', "Magg." + asSignedText(-ScontoValore), cents(-ScontoValore)};
    }
    if (!reparto || !importo || (rettifica && (!rettifica->importo || !lengthField(rettifica->testo))))
        return kValoriNonValidi;

    std::int32_t r = 0;
    // The same layout InviaTesto builds, a 1 followed by length and text; the length can be fixed
    // at 22 because the text is fitted to it.
    if (descrittiva) r = comando("3", "002", "122" + fitted(*descrittiva, 22));
    if (r == 0) r = comando("3", "101", std::string(reso ? "9" : "1") + *reparto + "22" + d + *importo);
    if (r == 0 && rettifica) {
        r = comando("3", "101", rettifica->tipo + *reparto + *lengthField(rettifica->testo) + rettifica->testo +
                                    *rettifica->importo);
        riga2 = rettifica->testo;
    }
    ScriviDisplay(riga1, riga2);
    if (r != 0 && profilo_.rt) MessaggioBlocco();
    return r;
}

// Prints a sale as text and adds it to totaleNF_, from which subtotal, payment and change of the
// document are worked out. Unlike in a fiscal sale, a percentage and a value can both apply, each
// on its own line and the percentage on the rounded line amount: 2 pieces at 5.00 with 10% and
// 0.50 off close at 8.50.
std::int32_t CustomDriver::rigaNonFiscale(float qta, Currency prezzo, const std::string& descrizione,
                                          Currency scontoValore, float sconto) {
    const Currency a = ArrotondaDecimali(Currency::fromDouble(prezzo.toDouble() * static_cast<double>(qta)), 2);
    auto percento = [&](float s) {
        // The minus sign makes a discount negative and, since a surcharge arrives as a negative
        // percentage, makes the surcharge positive: 10.00 at -5 gives +0.50 to add.
        return -ArrotondaDecimali(Currency::fromDouble(a.toDouble() * static_cast<double>(s) / 100.0), 2);
    };
    struct Riga {
        bool vale;
        std::string etichetta;
        Currency importo;
    };
    const Riga righe[] = {
        {sconto > 0, "Sconto " + breve(sconto) + "% ", percento(sconto)},
        {scontoValore > Currency{}, "Sconto ", -scontoValore},
        {sconto < 0, "Magg. " + breve(-sconto) + "% ", percento(sconto)},
        {scontoValore < Currency{}, "Magg. ", -scontoValore},
    };
    totaleNF_ += a;
    std::int32_t r = InviaTesto("n. " + breve(qta) + " X " + importo2(prezzo));
    if (r != 0) return r;
    // The closing line shows what the line costs after every adjustment printed above it.
    Currency rettifiche{};
    for (const Riga& riga : righe) {
        if (!riga.vale) continue;
        totaleNF_ += riga.importo;
        rettifiche += riga.importo;
        r = InviaTesto(alignedRight(riga.etichetta, importo2(riga.importo), 21));
        if (r != 0) return r;
    }
    return InviaTesto(alignedRight(descrizione.substr(0, 22), importoMigliaia(a + rettifiche), 32));
}

// Only stores the code; InviaChiusuraScontrino prints it. It must therefore come after the
// opening, which clears it, and before the close. An empty code means no box is printed.
std::int32_t CustomDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // The close prints it in a box line of 16 characters, as the printer receives it.
    if (CodiceFiscale.size() > 16 || !printable(CodiceFiscale)) return kValoriNonValidi;
    codiceFiscale_ = CodiceFiscale;
    return 0;
}

// The open document decides the command: 4/003 in a non-fiscal one, 3/002 on a receipt. Receipt
// text is cut to 32 characters. Non-fiscal text is cut to 42 only with testoNonFiscaleBreve, which
// also skips empty texts in both kinds of document; without it the line goes out whole, provided
// its length fits the length field.
std::int32_t CustomDriver::InviaTesto(const std::string& Testo) {
    std::string testo = Testo;
    testo = printableText(PulisciTesto(testo, livelloPulizia_, false));
    if (profilo_.testoNonFiscaleBreve && testo.empty()) return 0;
    std::string riga;
    if (!fNFAperto_)
        riga = rtrim(testo.substr(0, 32));
    else
        riga = profilo_.testoNonFiscaleBreve ? rtrim(testo.substr(0, 42)) : testo;
    const auto lunghezza = lengthField(riga);
    if (!lunghezza) return kValoriNonValidi;
    ScriviDisplay(testo, "");
    if (fNFAperto_) return comando("4", "003", "1" + *lunghezza + riga);
    return comando("3", "002", "1" + *lunghezza + riga);
}

// ---------------------------------------------------------------------------------------
// Subtotal

std::int32_t CustomDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    // The lines of a non-fiscal document are plain text, so its subtotal is the sum kept in
    // totaleNF_, framed by two blank lines.
    if (fNFAperto_) {
        std::int32_t r = InviaTesto(" ");
        if (r == 0) r = InviaTesto(alignedRight("Subtotale", importoMigliaia(totaleNF_), 20));
        if (r == 0) r = InviaTesto(" ");
        return r;
    }

    std::string testo;
    std::optional<std::string> dati;
    // Fills testo for the display and, only if amount and length both fit, dati for the command.
    // An empty dati is how the code below recognises a refusal.
    auto rettifica = [&](bool sconto, Currency valore, const std::string& mostrato) {
        testo = (sconto ? "Sconto " : "Magg. ") + mostrato;
        const auto importo = cents(valore);
        const auto lunghezza = lengthField(testo);
        if (importo && lunghezza) dati = std::string(sconto ? "3" : "2") + *lunghezza + testo + *importo;
    };
    // A value is checked before any command goes out. A percentage cannot be, as its amount
    // depends on the subtotal the printer has yet to give; when both are passed, the percentage is
    // the one applied.
    if (Sconto == 0 && ScontoValore != Currency{}) {
        const bool sconto = ScontoValore > Currency{};
        const Currency valore = sconto ? ScontoValore : -ScontoValore;
        rettifica(sconto, valore, importo2(valore));
        if (!dati) return kValoriNonValidi;
    }

    std::int32_t r = comando("3", "003");
    if (r == 0 && Sconto != 0) {
        // The percentage is sent as an amount, so the subtotal is read back first, in cents: 2000
        // with 10 becomes 20.00 * 10 / 100 = 2.00. A subtotal of zero or less leaves nothing to
        // adjust, and the call ends with success.
        r = comando("1", "003");
        const long long subtotale = r == 0 ? static_cast<long long>(leadingNumber(campo(45, 10))) : 0;
        if (r == 0 && subtotale > 0) {
            const bool sconto = Sconto > 0;
            const float percentuale = sconto ? Sconto : -Sconto;
            // A percentage whose amount has no value leaves the line without data: refused.
            try {
                const Currency valore = Currency::fromDouble(daCentesimi(subtotale).toDouble() *
                                                             static_cast<double>(percentuale) / 100.0);
                rettifica(sconto, valore, importo2(Currency::fromDouble(percentuale)) + "%");
            } catch (const RunError& e) {
                if (e.number() != errnum::Overflow) throw;
            }
            r = dati ? comando("3", "001", *dati) : kValoriNonValidi;
        }
    } else if (r == 0 && dati) {
        r = comando("3", "001", *dati);
    }
    ScriviDisplay("Subtotale", testo);
    if (r != 0 && profilo_.rt) MessaggioBlocco();
    return r;
}

// ---------------------------------------------------------------------------------------
// Payments

OrdineTotali CustomDriver::GetOrdineTotali() { return profilo_.ordineTotali; }

// Registers one payment and shows the change or what is still due. On a return or after a void it
// may send nothing, as the two refund settings say; in a non-fiscal document the payment is
// printed as text. Otherwise it sends a tender number or a description, depending on
// pagamentiPrefissati_. Neither argument taken by reference is changed.
std::int32_t CustomDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (profilo_.rt && (fResoAperto_ || ctx_.fAnnulloEseguito) && !(paymentsOnRefund_ && !noTenderOnRefund_))
        return 0;
    if (fNFAperto_) return pagamentoNonFiscale(Importo, TotType, TotNum);

    std::string numero, descrizione, dati;
    Currency mostrato = Importo;
    std::optional<std::string> importo;
    if (pagamentiPrefissati_) {
        numero = "007";
        const Tender* tender = nullptr;
        for (const Tender& t : kTender)
            if (TotType == t.tipo) tender = &t;
        int tenderNumero = TotNum;
        std::string descr;
        long long conta = 1;
        if (profilo_.pagamentiRT) {
            if (tender) {
                tenderNumero = tender->numeroRT;
                descr = tender->descrizioneRT;
            }
            // Only TR uses TotNum as a number of tickets; other types send 0. With
            // dividePerBiglietti the amount sent and shown is that of one ticket: 20.00 in 4
            // tickets goes out as 5.00.
            conta = TotType == "TR" ? TotNum : 0;
            if (profilo_.dividePerBiglietti && conta > 1)
                mostrato = Currency::fromRaw(static_cast<std::int64_t>(
                    std::llround(static_cast<double>(Importo.raw) / static_cast<double>(conta))));
            if (!descrTotali_) descr.clear();
        } else if (tender && tender->numeroFP != 0) {
            tenderNumero = tender->numeroFP;
        }
        const auto campoNumero = digits(tenderNumero, 2);
        const auto campoConta = digits(conta, 2);
        const auto campoDescr = withLength(descr);
        importo = cents(mostrato);
        if (!campoNumero || !campoConta || !campoDescr || !importo) return kValoriNonValidi;
        dati = *campoNumero + *campoConta + *campoDescr + *importo;
    } else {
        // The type comes first. The payment number is looked at only if the type is not in the
        // table, or is there but this profile does not name it.
        const Descritto* d = nullptr;
        for (const Descritto& x : kDescritti)
            if (TotType == x.tipo && (!x.soloNominati || profilo_.descrittiviNominati)) d = &x;
        bool pagato = true;
        if (d) {
            descrizione = d->descrizione;
            pagato = d->pagato;
        } else {
            // The empty first entry lets TotNum from 1 to 5 be used as the index directly.
            const char* const perNumero[] = {"", "Contante", "Assegno", "Carte di credito", "Bancomat", "Credito"};
            if (TotNum >= 1 && TotNum <= 5) {
                descrizione = perNumero[TotNum];
                pagato = TotNum != 5;
            } else if (TotNum == 6 && profilo_.buonoPasto6) {
                descrizione = "Buono pasto";
                pagato = false;
            } else {
                descrizione = "Mezzo pagamento " + signedText(TotNum);
            }
        }
        // Unpaid amounts go to 3/005. Among the paid ones, type B or R, or number 3 or 4, is
        // enough on its own to choose 3/006; the rest is 3/004.
        if (!pagato)
            numero = "005";
        else
            numero = TotType == "B" || TotType == "R" || TotNum == 3 || TotNum == 4 ? "006" : "004";
        const auto campoDescr = withLength(descrizione);
        importo = cents(Importo);
        if (!campoDescr || !importo) return kValoriNonValidi;
        dati = *campoDescr + *importo;
    }

    const std::int32_t r = comando("3", numero, dati);
    if (r != 0) {
        if (profilo_.rt) MessaggioBlocco();
        return r;
    }
    const std::string cifra = importo2(mostrato);
    // The description gets what the amount and one blank leave of the 20 columns: an amount of 5
    // characters leaves 14. The lower bound of zero covers an amount that fills the line alone.
    const std::string riga1 = fitted(descrizione, 20 - std::min<int>(20, static_cast<int>(cifra.size()) + 1)) + " " + cifra;
    // What the printer still expects, in cents, read before the display command replaces the
    // reply. Zero or less is change: -250 is shown as a RESTO of 2.50.
    const long long dovuto = static_cast<long long>(leadingNumber(campo(9, 10)));
    const std::string riga2 = dovuto <= 0 ? alignedRight("RESTO: ", importo2(daCentesimi(-dovuto)), 20)
                                          : alignedRight("da pagare: ", importo2(daCentesimi(dovuto)), 20);
    ScriviDisplay(riga1, riga2);
    return 0;
}

// Settles a non-fiscal document with sums kept here. An amount of zero or less pays all that is
// left; one above it leaves change in restoNF_ for the close to print. With 10.00 due, a payment
// of 4.00 leaves 6.00, and a second one of 10.00 leaves 4.00 of change.
std::int32_t CustomDriver::pagamentoNonFiscale(Currency importo, const std::string& tipo, std::int16_t numero) {
    // The total and a blank line go to the receipt preview once per document, ahead of the first
    // payment; the flag is cleared again by InviaAperturaScontrinoNF.
    if (!fTotaleNFStampato_) {
        ReceiptPreview& anteprima = frmScontrinoDemo(ctx_);
        anteprima.StampaRiga(alignedRight("TOTALE", importoMigliaia(totaleNF_), 32), false);
        anteprima.StampaRiga("", false);
        fTotaleNFStampato_ = true;
    }
    Currency pagato = importo;
    if (importo <= Currency{}) {
        pagato = totaleNF_;
        totaleNF_ = Currency{};
    } else {
        totaleNF_ -= importo;
        if (totaleNF_ < Currency{}) {
            restoNF_ = -totaleNF_;
            totaleNF_ = Currency{};
        }
    }
    std::string descrizione = numero != 0 ? "TOTALE " + std::to_string(numero) : "CONTANTE";
    for (const DescrittoNF& d : kDescrittiNF)
        if (tipo == d.tipo && (!d.soloRT || profilo_.rt)) descrizione = d.descrizione;
    return InviaTesto(alignedRight(descrizione, layout::formatNumber(pagato, "#,###0.00"), 32));
}

// ---------------------------------------------------------------------------------------
// Receipt close

std::int32_t CustomDriver::InviaChiusuraScontrino(std::int32_t) {
    // The close follows a fixed sequence: the box with the customer's code, on RT returns and
    // voids the payment if the settings want one, then 3/011, the courtesy text with 3/012 and
    // 3/015. A failed 3/011 skips the two after it. The LASTSCO numbers are read afterwards,
    // between two pauses.
    std::int32_t r = 0;
    if (!codiceFiscale_.empty()) {
        const std::string stelle(20, '*');
        // An Italian VAT number has 11 digits and a personal tax code 16 characters, so a length
        // below 13 tells them apart.
        const std::string righe[] = {
            stelle,
            codiceFiscale_.size() < 13 ? "*  P. IVA cliente  *" : "*  Codice fiscale  *",
            "* " + fitted(codiceFiscale_, 16) + " *",
            stelle,
        };
        for (const std::string& riga : righe) {
            // In "132" the 32 is the text length: 20 characters of box and 12 blanks fill it
            // exactly. Changing the width of the box means changing the padding too.
            r = comando("3", "010", "132" + riga + std::string(12, ' '));
            if (r != 0) break;
        }
        // A box cut short would close a receipt without the customer's code it was meant to carry.
        if (r != 0) {
            if (profilo_.rt) MessaggioBlocco();
            return r;
        }
    }
    // Reached only when the whole box went out or there was none; after a failure the code is
    // still stored, and a repeated close prints the box from its first line.
    codiceFiscale_.clear();

    if (!profilo_.rt) {
        r = comando("3", "011");
        if (r == 0) {
            // The result of the courtesy line is ignored on purpose of the flow: 3/015 is sent
            // either way, and its result is what the close reports.
            comando("3", "012", "1" + *lengthField(testoCortesia_) + testoCortesia_);
            r = comando("3", "015");
        }
        Attendi(ctx_, link_->timing.interMessageDelay);
        SalvaLastSco();
        Attendi(ctx_, link_->timing.interMessageDelay);
        if (r == 0 && modoCassetto_ == 1) r = InviaAperturaCassetto();
        Attendi(ctx_, delayTest_);
        return r;
    }

    Attendi(ctx_, link_->timing.interMessageDelay);
    if (fResoAperto_ || ctx_.fAnnulloEseguito) {
        // Both flags end with the document they belong to, and are cleared before the payment,
        // which may return early. apertura resets fResoAperto_ but not fAnnulloEseguito, so
        // without this the next receipt would still be treated as a void and could lose its
        // payments.
        fResoAperto_ = false;
        ctx_.fAnnulloEseguito = false;
        if (paymentsOnRefund_ && !noTenderOnRefund_) {
            Currency resto{};
            std::int16_t numero = 0;
            r = InviaTotale(resto, "C", numero);
            // Without the payment the register cannot end the document: the close stops here.
            if (r != 0) {
                MessaggioBlocco();
                return r;
            }
        }
    }
    r = comando("3", "011");
    if (r == 0) {
        if (!testoCortesia_.empty()) {
            // InviaVarCourtesy puts a CR LF in front of each line, so the text starts with a
            // separator. Each round skips one, takes what lies before the next or up to the end,
            // cuts it to 32 characters and sends it without looking at the result; npos in da ends
            // the loop.
            std::size_t da = testoCortesia_.find("\r\n");
            while (da != std::string::npos) {
                da += 2;
                const std::size_t a = testoCortesia_.find("\r\n", da);
                std::string parte = testoCortesia_.substr(da, a == std::string::npos ? std::string::npos : a - da);
                parte = PulisciTesto(parte, livelloPulizia_, false);
                parte = trim(parte.substr(0, 32));
                comando("3", "012", "1" + *lengthField(parte) + parte);
                Attendi(ctx_, link_->timing.interMessageDelay);
                da = a;
            }
            testoCortesia_.clear();
        }
        r = comando("3", "015");
    }
    Attendi(ctx_, link_->timing.interMessageDelay);
    SalvaLastSco();
    Attendi(ctx_, link_->timing.interMessageDelay);
    if (r == 0) {
        if (modoCassetto_ == 1) r = InviaAperturaCassetto();
        return r;
    }
    MessaggioBlocco();
    return r;
}

// ---------------------------------------------------------------------------------------
// RT lines

std::int32_t CustomDriver::rigaOmaggio() { return comando("3", "001", "G00000000000"); }

// Used for single-use vouchers and for deposits alike. The data is F00 followed by the amount in
// nine digits of cents: 5.00 gives F00000000500.
std::int32_t CustomDriver::buono(Currency importo) {
    const auto campo = cents(importo);
    if (!campo) return kValoriNonValidi;
    return comando("3", "001", "F00" + *campo);
}

// Goes through InviaTotale as tender SP and so follows the same refund and payment settings as any
// other payment.
std::int32_t CustomDriver::scontoAPagare(Currency importo) {
    std::int16_t numero = 0;
    return InviaTotale(importo, "SP", numero);
}

std::int32_t CustomRtDriver::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    return apertura(CodiceLotteria);
}

std::int32_t CustomRtDriver::InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string&,
                                                              const std::string&) {
    return resoPerRiferimento(DataSco);
}

std::int32_t CustomRtDriver::InviaRigaOmaggio() { return rigaOmaggio(); }
std::int32_t CustomRtDriver::BuonoMonouso(Currency Importo) { return buono(Importo); }
// The printer knows no deposit of its own: a deposit is taken off as a voucher is.
std::int32_t CustomRtDriver::StornoAcconto(Currency Importo) { return buono(Importo); }
std::int32_t CustomRtDriver::ScontoPagare(Currency Importo) { return scontoAPagare(Importo); }

// ---------------------------------------------------------------------------------------
// Voids and returns

std::optional<std::string> CustomDriver::riferimento(char tipo, const DateTime& data, std::int16_t numSco,
                                                     std::int16_t numChiusura) const {
    // The closure number comes before the receipt number in the data, the reverse of the parameter
    // order: a void of receipt 7 in closure 42 starts with A00420007, followed by the date in six
    // digits. A number that does not fit four digits gives no reference at all, and the callers
    // refuse the operation.
    const auto chiusura = number4(numChiusura);
    const auto scontrino = number4(numSco);
    if (!chiusura || !scontrino) return std::nullopt;
    return std::string(1, tipo) + *chiusura + *scontrino + dateDdMmYy(data);
}

std::optional<std::string> CustomDriver::campoMatricola(const std::string& locMatricola) const {
    // No value means refused. An empty serial number is valid: mode 1 sends an explicit zero
    // length, "00", while mode 0 leaves the field out altogether.
    if (!printable(locMatricola)) return std::nullopt;
    if (!locMatricola.empty()) return withLength(locMatricola);
    return resoAnnulloMode_ == 1 ? "00" : "";
}

// Asks for the state until the printer is ready, the link times out or 30 seconds have passed.
// Every other code is taken as still busy and asked again; at the limit the answer is Occupato.
// The monotonic clock keeps a change of the system time from stretching or cutting the wait.
std::int32_t CustomDriver::attesaStato() {
    const std::int64_t limite = ctx_.clock.monotonicMs() + kAttesaStatoMs;
    for (;;) {
        const std::int32_t r = link_->VerificaStato();
        if (r == 0 || r == codice::Timeout) return r;
        // A printer that stays busy this long will not end the void by itself.
        if (ctx_.clock.monotonicMs() >= limite) return codice::Occupato;
        Attendi(ctx_, kPausaStato);
    }
}

std::int32_t CustomDriver::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                            Currency, const std::string& LocMatricola) {
    return annulla(DataSco, NumSco, NumChiusura, LocMatricola);
}

// Voids in two steps: 7/101 first asks whether the document may be voided, then, once the printer
// is ready again, the same reference with the digit 1 carries it out. It needs RT mode in ctx_,
// whatever the profile. On RT profiles success sets fAnnulloEseguito, which InviaTotale and the
// close look at afterwards.
std::int32_t CustomDriver::annulla(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                                   const std::string& locMatricola) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const auto rif = riferimento('A', data, numSco, numChiusura);
    // Without an RT profile no serial number is sent: the empty text is a valid field, so the
    // check below does not mistake it for a refusal.
    const auto matricola = profilo_.rt ? campoMatricola(locMatricola) : std::optional<std::string>("");
    if (!rif || !matricola) return kValoriNonValidi;

    fNFAperto_ = false;
    codiceFiscale_.clear();
    if (profilo_.rt) testoCortesia_.clear();
    ScriviDisplay("", "");
    std::int32_t r = link_->VerificaStato();
    if (r != 0) return r;

    // The digit of the check request. On RT profiles 0 goes with the question to the operator
    // further down, and 8 is used when no question is asked.
    const std::string verifica = !profilo_.rt ? "0" : previewInAnnullaSco_ ? "0" : "8";
    r = comando("7", "101", *rif + verifica + *matricola);
    if (r != 0) return r;
    // The permission flag sits one position further in the replies of RT profiles.
    if (campo(profilo_.rt ? 9 : 8, 1) != "1") return codice::NonAmmessa;
    if (profilo_.rt && previewInAnnullaSco_) {
        MessageBoxRequest box;
        box.id = "custom.conferma-annullo";
        box.text = cp("Verificare lo scontrino: se è corretto premere 'Si' per effettuare l'annullamento, "
                      "premere 'No' in caso contrario");
        box.buttons = Buttons::YesNo;
        // Only the check has been sent so far, so a No leaves the document as it was.
        if (ctx_.ui.messageBox(box) == IDNO) return codice::NonAmmessa;
    }
    Attendi(ctx_, kPausaAnnullo);
    r = attesaStato();
    // A printer still busy stops the void on any profile. A timeout stops it only on RT profiles;
    // otherwise the void command is tried and its own result counts.
    if (r == codice::Occupato || (profilo_.rt && r == codice::Timeout)) return r;

    r = comando("7", "101", *rif + "1" + *matricola);
    if (r != 0 || !profilo_.rt) return r;
    ctx_.fAnnulloEseguito = true;
    // AnnulloProprio is not a failure: the void is done, and the code tells the caller that the
    // document was this printer's own. An empty serial number never counts as its own.
    if (!locMatricola.empty() && locMatricola == matricola_) {
        if (ctx_.cfg.CfgWrStatoRTOnVoid) SalvaLastSco();
        return codice::AnnulloProprio;
    }
    return 0;
}

std::int32_t CustomDriver::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                    std::int16_t NumChiusura, const std::string& LocMatricola) {
    return reso(DataSco, NumSco, NumChiusura, LocMatricola);
}

// Opens a return on an earlier document. An RT profile asks first with the digit 0 and, once
// allowed, sends the same reference again with 8; otherwise a single 7/101 without digit does
// both. After a success the goods follow through InviaRiga and the receipt is ended by the normal
// close.
std::int32_t CustomDriver::reso(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                                const std::string& locMatricola) {
    testoCortesia_.clear();
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const auto rif = riferimento('R', data, numSco, numChiusura);
    const auto matricola = profilo_.rt ? campoMatricola(locMatricola) : std::optional<std::string>("");
    if (!rif || !matricola) return kValoriNonValidi;

    if (profilo_.rt) fResoAperto_ = true;
    fNFAperto_ = false;
    codiceFiscale_.clear();
    ScriviDisplay("", "");
    std::int32_t r = link_->VerificaStato();
    if (r != 0) return r;
    if (!profilo_.rt) {
        r = comando("7", "101", *rif);
        if (r != 0) return r;
        return campo(8, 1) == "1" ? 0 : codice::NonAmmessa;
    }
    r = comando("7", "101", *rif + "0" + *matricola);
    if (r != 0) return r;
    if (campo(9, 1) != "1") return codice::NonAmmessa;
    return comando("7", "101", *rif + "8" + *matricola);
}

// Voids by a reference text instead of closure and receipt number. A failure of 7/114 itself is
// reported as NonAmmessa whatever its code, while an error of the state check keeps its own.
std::int32_t CustomDriver::annulloPerRiferimento(const DateTime& DataSco, const std::string& Valore) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const auto riferimento = withLength(Valore);
    if (!riferimento || !printable(Valore)) return kValoriNonValidi;
    fNFAperto_ = false;
    codiceFiscale_.clear();
    testoCortesia_.clear();
    ScriviDisplay("", "");
    const std::int32_t r = link_->VerificaStato();
    if (r != 0) return r;
    if (comando("7", "114", "A" + *riferimento + dateDdMmYy(DataSco)) != 0) return codice::NonAmmessa;
    ctx_.fAnnulloEseguito = true;
    return 0;
}

// The data has the same layout as in annulloPerRiferimento, with ND as the reference and 02 as its
// length. fResoAperto_ is set only once the printer has accepted, as it changes how payments and
// close behave.
std::int32_t CustomDriver::resoPerRiferimento(const DateTime& DataSco) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    fNFAperto_ = false;
    ScriviDisplay("", "");
    const std::int32_t r = link_->VerificaStato();
    if (r != 0) return r;
    if (comando("7", "114", "R02ND" + dateDdMmYy(DataSco)) != 0) return codice::NonAmmessa;
    fResoAperto_ = true;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Non-fiscal documents, barcodes and reprint

std::int32_t CustomDriver::InviaAperturaScontrinoNF(std::int32_t) {
    // Total, change and the flag for the printed total belong to one document and start again
    // here, or the new one would be paid with the sums of the last.
    fTotaleNFStampato_ = false;
    totaleNF_ = restoNF_ = Currency{};
    codiceFiscale_.clear();
    if (profilo_.rt) {
        testoCortesia_.clear();
        fResoAperto_ = false;
    }
    std::int32_t r = comando("4", "001", "1");
    if (r == 0) {
        fNFAperto_ = true;
        r = comando("4", "002");
    }
    // The printer may have opened it all the same: the next lines go as non-fiscal text.
    fNFAperto_ = true;
    return r;
}

std::int32_t CustomDriver::InviaChiusuraScontrinoNF(std::int32_t) {
    // The change has to be printed before 4/004 ends the document. fNFAperto_ stays set
    // afterwards; the fiscal opening, the voids and the returns clear it.
    if (restoNF_ > Currency{}) InviaTesto(alignedRight("RESTO", importoMigliaia(restoNF_), 32));
    restoNF_ = Currency{};
    const std::int32_t r = comando("4", "004");
    if (!profilo_.rt) Attendi(ctx_, delayTest_);
    return r;
}

std::int32_t CustomDriver::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth,
                                          bool BarcodeInChiaro, const std::string& Barcode) {
    // The data starts with four characters: symbology, 2 or 0 for the readable text, height and a
    // fixed 0. An EAN13 with readable text and height 12 begins with 1290, since the height is
    // brought into the range 1 to 9 instead of being refused; data that does not fit or has
    // control characters is refused.
    const Simbologia* s = nullptr;
    for (const Simbologia& x : kSimbologie)
        if (BarcodeType == x.tipo) s = &x;
    if (!s) return codice::NonSupportato;
    const auto dati = withLength(Barcode);
    if (!dati || !printable(Barcode)) return kValoriNonValidi;
    const int altezza = std::clamp<int>(BarcodeHeigth, 1, 9);
    return comando("3", "021",
                   std::string{s->cifra, BarcodeInChiaro ? '2' : '0', static_cast<char>('0' + altezza), '0'} + *dati);
}

std::int32_t CustomDriver::RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) {
    // Only the last receipt can be reprinted, asked for with a zero date and number 0. The profile
    // chooses between the printer's own 4/007 and a copy; for the copy, generation 3 has a single
    // command and the others rebuild it from the journal.
    if (!DataSco.isZero() || NumSco != 0) return codice::NonSupportato;
    if (!profilo_.ristampaDaGiornale) return comando("4", "007");
    if (generazione_ == 3) return comando("1", "017");
    return ristampaDaGiornale();
}

std::int32_t CustomDriver::ristampaDaGiornale() {
    // The journal is read before the non-fiscal document is opened, so a failure in finding the
    // receipt's lines returns its error with nothing printed.
    std::int32_t r = comando("1", "004");
    if (r != 0) return r;
    const std::string numero = campo(9, 4);
    if (leadingNumber(numero) <= 0) return 0;  // nothing to reprint
    long long primo = 0, fine = 0;
    r = intervalloGiornale(numero, primo, fine);
    if (r != 0) return r;

    std::vector<std::string> copia = {"COPIA SCONTRINO"};
    for (long long riga = primo; riga < fine; ++riga) {
        const auto dati = digits(riga, 9);
        if (dati && comando("8", "004", *dati) == 0) copia.push_back(campo(9, 32));
    }
    if (InviaAperturaScontrinoNF(0) != 0) return codice::ErroreGenerico;
    for (const std::string& riga : copia) {
        r = InviaTesto(riga);
        // A copy with a hole in it is no copy: the document ends here and says why.
        if (r != 0) {
            // Closed even after the error, so that the printer is not left with an open document;
            // the error returned is that of the line, not of the close.
            InviaChiusuraScontrinoNF(0);
            return r;
        }
    }
    InviaChiusuraScontrinoNF(0);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Closure, reports and journal

std::int32_t CustomDriver::InviaChiusuraFiscale() {
    // The optional 2/102 comes first, then a pause, then the closure itself with 2/002; an error
    // in either command ends the method there. With pausaDopoEstesa the pause belongs to 2/102 and
    // is left out together with it; otherwise it precedes every closure.
    ScriviDisplay("Chiusura fiscale", "in corso...");
    std::int32_t r = 0;
    if (profilo_.pausaDopoEstesa) {
        if (fiscloseExtend_) {
            r = comando("2", "102");
            Attendi(ctx_, delayFisclose_);
            if (r != 0) return r;
        }
    } else {
        if (fiscloseExtend_) {
            r = comando("2", "102");
            if (r != 0) return r;
        }
        Attendi(ctx_, delayFisclose_);
    }
    r = comando("2", "002");
    if (r != 0) return r;

    if (profilo_.registraChiusura && ctx_.cfg.CfgWrStatoRT != 0) {
        // The day is closed: a number that could not be read or kept must not make the
        // operator close it a second time.
        std::string risposta = "-";
        // Asked through the link directly, to have the reply in a string of its own, of which the
        // first four characters are kept. The closure number can be read only after 2/002, and a
        // failure here is logged without changing the result.
        if (link_->InviaComando("1", "104", "", true, &risposta) == 0)
            ScriviLastChiusura(ctx_, risposta.substr(0, 4));
        else if (clsLogFile* log = ctx_.log())
            log->WriteLine("Chiusura fiscale eseguita; numero della chiusura non letto: " + ctx_.MsgRisultato);
    }
    ScriviDisplay("Chiusura fiscale", "terminata");
    return 0;
}

std::int32_t CustomDriver::InviaGiornaleIVA() {
    ScriviDisplay("Stampa rapporti IVA", "in corso...");
    const std::int32_t r = comando("2", "103");
    Attendi(ctx_, delayFisclose_);
    ScriviDisplay("Stampa rapporti IVA", "terminata");
    return r;
}

std::int32_t CustomDriver::InviaRapportoTotali() {
    ScriviDisplay("Stampa rapporto reparti", "in corso...");
    const std::int32_t r = comando("2", "003");
    ScriviDisplay("Stampa rapporto reparti", "terminata");
    return r;
}

std::int32_t CustomDriver::StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                      std::int32_t StartNum, std::int32_t EndNum) {
    // Record numbers go out in four digits: a larger one would name another record.
    const auto inizio = number4(StartNum);
    const auto fine = number4(EndNum);
    // Numbers that do not fit refuse only the types that use them, 3, 4 and 5; a print by dates
    // goes ahead whatever the numbers are.
    const bool numeriValidi = inizio && fine;
    const std::string numeri = numeriValidi ? *inizio + *fine : "";
    std::string numero;
    std::optional<std::string> dati;
    // Group and number are written together and split when sent: 5005 goes out as 5/005. dati left
    // without a value marks a refusal, whereas an empty text is a valid command without data.
    switch (Tipo) {
        case 0: numero = "5005"; dati = ""; break;
        case 1: numero = "5004"; dati = ""; break;
        case 2: numero = "8001"; dati = dateDdMmYy(StartData) + dateDdMmYy(EndData) + "0"; break;
        case 3: numero = "8003"; if (numeriValidi) dati = numeri + "0000"; break;
        case 4: numero = "8002"; if (numeriValidi) dati = dateDdMmYy(StartData) + numeri + "0"; break;
        case 5: numero = "5001"; if (numeriValidi) dati = numeri; break;
        case 6: numero = "5002"; dati = dateDdMmYy(StartData) + dateDdMmYy(EndData); break;
        default: return kValoriNonValidi;
    }
    if (!dati) return kValoriNonValidi;
    const std::int32_t r = comando(numero.substr(0, 1), numero.substr(1), *dati);
    if (r == 0) {
        MessageBoxRequest box;
        box.id = "custom.stampa-giornale";
        box.text = "Attendere il termine della stampa prima di proseguire.";
        ctx_.ui.messageBox(box);
    }
    return r;
}

// ---------------------------------------------------------------------------------------
// Header, display, courtesy lines and drawer

std::int32_t CustomDriver::InviaIntestazione(const std::vector<std::string>& Righe) {
    // The lines go to the printer as they stand: a control byte would end up inside the frame.
    for (const std::string& riga : Righe)
        if (!printable(riga)) return kValoriNonValidi;
    ScriviDisplay("Impostaz. intestaz.", "ECR in corso...");
    for (std::size_t i = 0; i < Righe.size(); ++i) {
        // The data is the line number counted from 1, then a 1, the length 32 and the text padded
        // to it, so the second line starts with 2132. A failed line returns at once, before 6/301
        // sends the number of lines.
        const std::int32_t r = comando("6", "302", std::to_string(i + 1) + "132" + fitted(Righe[i], 32));
        if (r != 0) return r;
    }
    const std::int32_t r = comando("6", "301", std::to_string(Righe.size()));
    ScriviDisplay("Impostaz. intestaz.", "ECR terminata");
    return r;
}

std::int32_t CustomDriver::Display(const std::string& M1, const std::string& M2, std::int16_t) {
    return ScriviDisplay(M1, M2);
}

std::int32_t CustomDriver::ClearDisplay() { return ScriviDisplay("", ""); }

// Only stores the text for the close, so it must come after the opening, which clears it. RT
// profiles collect any number of lines and clean and cut them at the close; the other profile
// cleans and cuts at once and keeps only the latest line.
std::int32_t CustomDriver::InviaVarCourtesy(const std::string& Riga) {
    if (profilo_.rt) {
        // The lines are kept apart by CR LF: a line must not bring its own.
        testoCortesia_ += "\r\n" + printableText(Riga);
        return 0;
    }
    std::string riga = Riga;
    riga = printableText(PulisciTesto(riga, livelloPulizia_, false));
    testoCortesia_ = trim(riga.substr(0, 32));
    return 0;
}

// Sends nothing, as the close prints the text collected by InviaVarCourtesy; 0 lets the caller
// carry on.
std::int32_t CustomDriver::InviaCourtesy(const std::vector<std::string>&) { return 0; }

std::int32_t CustomDriver::InviaConferma() { return 0; }

std::int32_t CustomDriver::ImpostaReparti(const std::vector<std::string>&) { return codice::NonSupportato; }

// The result of the command is dropped and 0 returned, so a drawer that does not open cannot turn
// a receipt already closed into a failed one.
std::int32_t CustomDriver::InviaAperturaCassetto() {
    ScriviDisplay("Apertura cassetto", "");
    comando("7", "008", "1", false);
    return 0;
}

}  // namespace q2::custom
