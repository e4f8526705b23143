/*
 * Translates receipt, payment, report and display operations into slash-separated command texts
 * and sends them over one link, serial or network, picked from the profile at construction. A
 * command passes through invia, which returns a result code and leaves the reply fields in
 * link_->risposta until the next exchange replaces them. A receipt runs from opening through lines
 * and payment to closing, and these calls share the return flag, the pending fiscal code and the
 * last line's amount and department, which nuovoDocumento resets. Sale lines take their VAT rate
 * from tabReparti_, so VerificaRegistratoreConnesso has to fill that table first.
 */
#include "drivers/micrelec/micrelec_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/context.h"
#include "core/fields.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/state_files.h"
#include "drivers/micrelec/network_link.h"
#include "drivers/micrelec/serial_link.h"
#include "facade/model_table.h"
#include "platform/cp1252.h"
#include "platform/delivery.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"

namespace q2::micrelec {

namespace {

constexpr std::int32_t kNonSupportato = codice::NonSupportato;
constexpr std::int32_t kValoriNonValidi = codice::ValoriNonValidi;
constexpr std::int32_t kOccupato = codice::Occupato;

// The width of a courtesy line.
constexpr std::size_t kRigaCortesia = 32;
// The width of a display line.
constexpr std::int32_t kRigaDisplay = 20;
// The lottery code's field: a longer code would be cut, so it is refused.
constexpr std::size_t kCodiceLotteria = 8;

// The parts of a complete reply (without its check field) for each command.
int campiAttesi(const std::string& comando) {
    // Commands without an entry, such as sale lines and payments, count as four-part replies. A
    // new query with another reply length needs its own entry, because the part-count link takes
    // this number as the size of a complete reply.
    if (comando == "a/" || comando == "e/") return 9;
    if (comando == ",/10") return 6;
    if (comando == "9/") return 12;
    if (comando == "i/") return 13;
    if (comando.rfind("d/", 0) == 0) return 15;
    return 4;
}

// Turns a RunError raised by a conversion into an empty optional, so that callers can treat an
// unreadable field as a case of its own. Other exceptions pass through. T has to be named at the
// call because it cannot be deduced from the callable.
template <class T, class F>
std::optional<T> tenta(F&& f) {
    try {
        return f();
    } catch (const RunError&) {
        return std::nullopt;
    }
}

// Unlike substr, a start beyond the end gives an empty string and no exception. Callers cut fixed
// columns out of texts of any length and rely on this.
std::string mid(const std::string& text, std::size_t from, std::size_t n = std::string::npos) {
    return from >= text.size() ? std::string() : text.substr(from, n);
}

std::string intero(long long v) { return std::to_string(v); }

}  // namespace

// The settings have to be complete before the link is built, since they are handed to its
// constructor. The link in turn has to exist before the serial number is read at the end, which is
// already an exchange with the register.
MicrelecDriver::MicrelecDriver(Context& ctx, Profilo profilo) : BASE(ctx), profilo_(std::move(profilo)) {
    const bool rete = profilo_.collegamento != Profilo::Collegamento::Seriale;
    ImpostazioniRete r;
    if (rete) {
        r.Resync = leadingNumber(leggi("RESYNC", "0")) != 0.0;
        r.MaxReadIdleMs = toInt32(leadingNumber(leggi("MAXREADIDLEMS", "5000")));
    }
    ImpostazioniLink l;
    // The floor of 1 means at least two tries per command, because a link makes MaxRetry + 1 of
    // them. A configured 0 or a negative number therefore acts as 1.
    l.MaxRetry = std::max<std::int16_t>(leggiNumero("MAXRETRY", "3"), 1);
    l.TimeOut = leggiNumero("TIMEOUT", "5");
    cleanCharsLevel_ = leggiNumero("CLEAN_CHARS_LEVEL", "2");
    ctx_.MaxTextLen = leggiNumero("MAXTEXTLEN", "20");
    LeggiDebug(ctx_, profilo_.sezione);
    // One entry more than there are departments lets the department number serve directly as the
    // index. Entry 0 stands for no department.
    tabReparti_.assign(static_cast<std::size_t>(profilo_.reparti) + 1, DatiReparto{});
    // The "-1" on department 1 marks the whole table as not yet read. VerificaRegistratoreConnesso
    // looks for this value to decide whether to ask the register for its rates.
    tabReparti_[1].CodiceIva = "-1";
    l.DelayOnBusy = leggiNumero("DELAY_ON_BUSY", "5");
    abbinaTotNominali_ = leggi("ABBINATOTNOMINALI", "");
    abbinaTotNominaliXml7_ = leggi("ABBINATOTNOMINALIXML7", "");

    // For a profile with provaSempre the key is not read and the ready test stays on. For the
    // others the default "1" turns it off, so it runs only where the configuration holds another
    // value.
    if (!profilo_.provaSempre) l.DisableBusyTest = leggiNumero("DISABLE_BUSY_TEST", "1") == 1;
    if (profilo_.leggeUsaIvaSuReparto) usaIvaSuReparto_ = leggi("USAIVASUREPARTO", "1") != "0";

    // The lambda keeps a pointer to this driver and the link calls it at each paper report, so the
    // link must not be used after the driver is gone.
    const auto nessuno = [this] { return senzaOperatore(); };
    switch (profilo_.collegamento) {
        case Profilo::Collegamento::Seriale: {
            auto link = std::make_unique<SerialLink>(ctx_, nessuno, l);
            // A second, non-owning pointer to the object that link_ owns. It is kept because
            // setCommObj needs the serial type to hand over the port, which is not known yet at
            // construction.
            serial_ = link.get();
            link_ = std::move(link);
            break;
        }
        case Profilo::Collegamento::Finestra:
        case Profilo::Collegamento::G100:
            r.fine = profilo_.collegamento == Profilo::Collegamento::Finestra ? ImpostazioniRete::Fine::Finestra
                                                                                : ImpostazioniRete::Fine::G100;
            // The two window-type links differ in their default wait, 400 or 300, and share the
            // floor of 100. A configured 50 becomes 100.
            r.WaitRx = std::max<std::int16_t>(
                leggiNumero("WAITRX", profilo_.collegamento == Profilo::Collegamento::Finestra ? "400" : "300"), 100);
            link_ = std::make_unique<NetworkLink>(ctx_, nessuno, l, r);
            break;
        case Profilo::Collegamento::Campi:
            r.fine = ImpostazioniRete::Fine::Campi;
            r.DisableRxCksum = leggiNumero("DISABLE_RX_CKSUM", "0") == 1;
            link_ = std::make_unique<NetworkLink>(ctx_, nessuno, l, r);
            break;
    }

    // Among the profiles only this kind reads its serial number here. The others get it at the
    // opening of a document or before a void or return.
    if (profilo_.matricola == Profilo::Matricola::G100Rete) matricola_ = GetSerialNo();
}

const DriverCaps& MicrelecDriver::caps() const { return capsOf(profilo_.modello); }

void MicrelecDriver::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    if (serial_) serial_->setPort(vData);
}

std::string MicrelecDriver::leggi(const char* chiave, const char* predefinito) const {
    return LeggiIni(chiave, predefinito, ctx_.iniPath(), profilo_.sezione);
}

// A value beyond the 16-bit range is a configuration the driver cannot run with: the
// creation fails with the overflow.
std::int16_t MicrelecDriver::leggiNumero(const char* chiave, const char* predefinito) const {
    return toInt16(leadingNumber(leggi(chiave, predefinito)));
}

// The driver's way to the link for its commands. When a command is refused here no exchange takes
// place, so link_->risposta still holds the reply of the exchange before it.
std::int32_t MicrelecDriver::invia(const std::string& comando) {
    // A control byte would cut the serial frame: such a command never goes out.
    if (hasControlByte(comando)) {
        ctx_.MsgRisultato = "Valori non validi";
        trace("comando con caratteri di controllo: non inviato");
        return kValoriNonValidi;
    }
    return link_->SendComando(comando, campiAttesi(comando));
}

// Runs an exchange that has to come ahead of `comando`. The size of `comando` is declared first,
// and the Handshake then lives until the return, so what `passo` exchanges is not counted as the
// command itself.
std::int32_t MicrelecDriver::primaDi(const std::string& comando, const std::function<std::int32_t()>& passo) {
    ctx_.delivery.expect(link_->bytesOf(comando));
    Handshake h(ctx_.delivery);
    return passo();
}

// The time is in hundredths of a second: 15 waits 0.15 s and 200 waits 2 s. The flag comes from
// the profile, so that callers need no test of their own.
void MicrelecDriver::pausa(bool quando, double centesimi) {
    if (quando) Attendi(ctx_, centesimi);
}

void MicrelecDriver::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

// ---------------------------------------------------------------------------------------
// Connection, identity, queries, state file

std::int32_t MicrelecDriver::VerificaRegistratoreConnesso() {
    std::int32_t r = invia("?/");
    if (r != 0) return r;
    // The rates are read once. Department 1 is filled last by the loop below, so a failure halfway
    // leaves the "-1" in place and the next call reads the whole table again.
    if (tabReparti_[1].CodiceIva != "-1") return 0;

    trace("Ask IVA");
    r = invia("e/");
    if (r != 0) return r;
    // A rate the register wrote as no number leaves the departments that use it without one.
    std::vector<std::optional<Currency>> aliquote;
    // The rates are copied out because the department queries below overwrite risposta. An
    // unreadable rate keeps its place as an empty entry, otherwise the indexes of the rates after
    // it would shift.
    for (int i = 0; i < profilo_.aliquote; ++i) {
        const std::string& campo = link_->risposta.campo(static_cast<std::size_t>(i));
        aliquote.push_back(tenta<Currency>([&] { return fieldCurrency(campo); }));
    }

    // At most ten departments are asked for. With a profile of 12, departments 11 and 12 keep the
    // default entry from the constructor. The count runs down so that department 1, which carries
    // the "table read" mark, comes last.
    for (int n = std::min(10, profilo_.reparti); n >= 1; --n) {
        if (nonPronto()) return kOccupato;
        r = invia(std::string(profilo_.comandoReparto) + intero(n) + "/");
        if (r != 0) return r;
        const std::string& campo = link_->risposta.campo(1);
        const auto indice = tenta<std::int16_t>([&] { return fieldInt16(campo); });
        DatiReparto& reparto = tabReparti_[static_cast<std::size_t>(n)];
        // The index past the last rate stands for the rate 0.
        const int ultimo = profilo_.aliquote + 1;
        // With five rates, index 3 takes aliquote[2], index 6 stands for rate 0, and 0, 7 or an
        // unreadable index goes to the message box. The comparison with `ultimo` has to come
        // before the vector access, because index 6 would read past its end.
        if (indice && *indice > 0 && *indice <= ultimo && (*indice == ultimo || aliquote[*indice - 1])) {
            reparto.Aliquota = *indice == ultimo ? Currency{} : *aliquote[*indice - 1];
            reparto.CodiceIva = intero(*indice);
        } else {
            MessageBoxRequest box;
            box.id = "micrelec.reparto-non-inizializzato";
            box.text = "Dipartimento " + signedText(n) + " non inizializzato nel campo IVA";
            box.caption.clear();
            ctx_.ui.messageBox(box);
            reparto.Aliquota = Currency{};
            // The "0" differs from the "-1" of an unread table, so a department 1 without a valid
            // rate does not cause the table to be read again on the next call.
            reparto.CodiceIva = "0";
        }
    }
    return 0;
}

// Builds the serial number from the reply to the status query. An empty string means that no
// number could be formed, and callers test for it. The exchange replaces risposta, so a field
// needed from an earlier reply has to be copied before this call.
std::string MicrelecDriver::GetSerialNo() {
    invia("a/");
    const Risposta& r = link_->risposta;
    if (r.fErrore) return {};
    if (profilo_.matricola == Profilo::Matricola::G100Seriale) return r.haCampo(0) ? r.campo(0) : std::string();
    if (!r.haCampo(0) || !r.haCampo(2)) return {};
    const std::string lettera =
        profilo_.matricola == Profilo::Matricola::G100Rete ? leggi("MATRLET", "I") : std::string("M");
    const std::string& f0 = r.campo(0);
    // The letter and field 2 go in after the first two characters of field 0. With field 0
    // "AB123", field 2 "45" and the letter M the result is "ABM45123". A field 0 of two characters
    // or fewer is used whole and nothing follows field 2.
    return f0.substr(0, std::min<std::size_t>(2, f0.size())) + lettera + r.campo(2) + mid(f0, 2);
}

// Refreshes matricola_ and tells whether the register is in RT mode. `esito` is written only when
// the profile asks the register, so a caller has to set it beforehand. If that question fails, the
// function returns early and matricola_ keeps its earlier value.
bool MicrelecDriver::leggiRT(std::int32_t* esito) {
    bool rt = true;
    if (profilo_.rt == Profilo::RT::Chiede) {
        const std::int32_t r = invia(",/10");
        if (esito) *esito = r;
        if (r != 0) return false;
        rt = link_->risposta.campo(0) == "1";
    }
    const std::string s = GetSerialNo();
    // The placeholder keeps "asked but not obtained" recognizable. matricolaNota treats it like an
    // empty number and asks again.
    matricola_ = s.empty() ? kMatricolaNonLetta : s;
    return rt;
}

// The answer is text in failure too: an error wording takes the place of the value. Both known
// queries exchange commands with the register, so they replace the last reply.
std::string MicrelecDriver::Query(const std::string& Comando) {
    if (Comando == "MAT") {
        const std::string s = GetSerialNo();
        return s.empty() ? "MAT: ERR ERR NOT_SUPPORTED" : s;
    }
    if (Comando == "LASTSCO") {
        if (!profilo_.queryLastSco) return "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED";
        if (invia("9/") != 0) return "LASTSCO: ERR ERR NOT_SUPPORTED";
        return intero(toInt32(leadingNumber(link_->risposta.campo(5))));
    }
    return Comando + ": ERR NOT_SUPPORTED";
}

// The receipt and closure numbers go to LASTSCO. A reply that lacks a number is asked again,
// at most MaxRetry + 1 rounds; then the placeholder goes out rather than leaving the
// previous receipt's numbers in the file.
void MicrelecDriver::SalvaLastSco() {
    if (ctx_.cfg.CfgWrStatoRT <= 0) return;
    const int giri = link_->impostazioni.MaxRetry + 1;
    for (int giro = 0; giro < giri; ++giro) {
        if (invia(profilo_.comandoScontrino) != 0) {
            ScriviLastSco(ctx_, "00000000", matricola_);
            return;
        }
        // The number is taken out before the closure query, which replaces the reply it comes
        // from. A number that cannot be read starts a new round with both queries, whereas a
        // failed exchange ends the work with a placeholder.
        const auto scontrino = tenta<std::int16_t>(
            [&] { return fieldInt16(link_->risposta.campo(static_cast<std::size_t>(profilo_.campoScontrino))); });
        if (!scontrino) continue;
        pausa(profilo_.pausaLastSco, 200);
        if (invia(profilo_.comandoChiusura) != 0) {
            // The receipt number is already known here, so only the closure half is filled with
            // zeros. Receipt 7 gives "00000007".
            ScriviLastSco(ctx_, "0000" + fourDigits(*scontrino), matricola_);
            trace("Errore richiedendo numero ultima chiusura");
            return;
        }
        const auto chiusura = tenta<std::int32_t>(
            [&] { return fieldInt32(link_->risposta.campo(static_cast<std::size_t>(profilo_.campoChiusura))); });
        if (!chiusura) continue;
        trace("Chiamata LASTSCO");
        // The receipt belongs to the closure still to come, hence the last closure plus one.
        // Closure 41 and receipt 7 give "00420007". The addition is done in 64 bits so that the
        // largest 32-bit number cannot overflow.
        ScriviLastSco(ctx_, fourDigits(static_cast<std::int64_t>(*chiusura) + 1) + fourDigits(*scontrino), matricola_);
        return;
    }
    ScriviLastSco(ctx_, "00000000", matricola_);
}

// ---------------------------------------------------------------------------------------
// Fiscal receipt

std::int32_t MicrelecDriver::InviaAperturaScontrino(std::int32_t&) { return apertura(""); }

std::int32_t MicrelecDriver::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    return apertura(CodiceLotteria);
}

// Has to run at the start of each document. Without it a fiscal code or return state from an
// abandoned receipt would carry over. Department 0 is what tells rigaSpeciale that no line has
// been sold yet.
void MicrelecDriver::nuovoDocumento() {
    fPraticaReso_ = false;
    codiceFiscalePendente_.clear();
    importoUltimaRiga_ = Currency{};
    repartoUltimaRiga_ = 0;
}

// A command of the opening that the register never answered (as opposed to one it refused
// with an error code) leaves the register's state unknown: the receipt does not go on.
bool MicrelecDriver::senzaRisposta(std::int32_t r) const { return r != 0 && !link_->risposta.fErrore; }

// Checks the lottery code, resets the document state, asks the register for its identity and
// readiness, and sends the lottery code if there is one. Without a code no opening command goes
// out, only queries.
std::int32_t MicrelecDriver::apertura(const std::string& codiceLotteria) {
    // A code the register could not take as it stands refuses the opening before anything goes out.
    const std::string lotteria = trim(codiceLotteria);
    // Outside RT mode the code is not checked, because it is not sent either: the function ends
    // with 0 before the lottery command.
    if (ctx_.fModoRT && (!exactField(lotteria) || lotteria.size() > kCodiceLotteria)) return kValoriNonValidi;
    nuovoDocumento();
    try {
        if (profilo_.rt == Profilo::RT::Nessuno) {
            // The register's RT state must come with its field, though its value is not used.
            const std::int32_t r = invia(",/10");
            if (r == 0) link_->risposta.campo(0);
            else if (senzaRisposta(r)) return r;
        } else {
            // Starts at 0 because leggiRT writes it only for profiles that ask the register. An
            // answer with an error code lets the opening go on, while a missing answer stops it.
            std::int32_t r = 0;
            leggiRT(&r);
            if (senzaRisposta(r)) return r;
        }
        trace("apertura scontrino");
        // A register that is not ready would not print the lottery code either.
        if (nonPronto()) return kOccupato;
        if (lotteria.empty() || !ctx_.fModoRT) return 0;
        return invia("I/" + fitted(lotteria, static_cast<int>(kCodiceLotteria)) + "/0/");
    } catch (const RunError& e) {
        MessageBoxRequest box;
        box.id = "micrelec.errore-apertura";
        box.text = "Errore " + e.description() + " su apertura scontrino";
        box.caption.clear();
        ctx_.ui.messageBox(box);
        return kValoriNonValidi;
    }
}

// Department numbers start at 1, so 0 is refused along with those above the profile's count. The
// RunError is not caught in the line methods that call this and reaches their caller.
std::string MicrelecDriver::aliquotaDi(std::int32_t reparto) const {
    if (reparto < 1 || reparto > profilo_.reparti)
        throw RunError(errnum::SubscriptOutOfRange, "Reparto " + intero(reparto) + " fuori dalla tabella dei reparti");
    return rateText(tabReparti_[static_cast<std::size_t>(reparto)].Aliquota);
}

// A line takes up to two commands: the sale itself and then its discount or surcharge. The second
// applies to the line just sent, so the order is fixed and a failed sale ends the method before
// it.
std::int32_t MicrelecDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                       const std::string& Descrizione, Currency ScontoValore, float Sconto) {
    if (nonPronto()) return kOccupato;
    pausa(profilo_.pausaRiga, 15);
    // A line whose amount has no value the register could total is no line to print.
    const auto importo =
        tenta<Currency>([&] { return Currency::fromDouble(Prezzo.toDouble() * static_cast<double>(Qta)); });
    if (!importo) return kValoriNonValidi;
    // Kept for the special lines that refer to the line before them: InviaRigaOmaggio repeats this
    // amount and rigaSpeciale uses the department. Two pieces at 1.50 store 3.00, and a quantity
    // of -2 stores -3.00.
    importoUltimaRiga_ = *importo;
    repartoUltimaRiga_ = Reparto;

    std::string descrizione = leftOf(freeText(Descrizione), ctx_.MaxTextLen);
    descrizione = PulisciTesto(descrizione, cleanCharsLevel_, false);
    const std::string aliquota = aliquotaDi(Reparto);
    // A percentage the register cannot take is refused before the line prints: a Retry
    // would print it twice.
    if (ScontoValore.raw == 0 && Sconto > 100.0f) return kValoriNonValidi;

    const bool reso = Qta < 0;
    // A negative quantity gives "R" even inside a return document. A positive one gives "N" in a
    // return document and "S" in a normal receipt. The sign is carried by this letter alone, which
    // is why the quantity below goes out as an absolute value.
    const char lettera = reso ? 'R' : (fPraticaReso_ ? 'N' : 'S');
    // The rate is left out only on a negative line, and only where the profile reads the setting
    // and it is on. In the other cases the line carries the department's rate.
    const bool conAliquota = !(reso && profilo_.leggeUsaIvaSuReparto && usaIvaSuReparto_);
    const auto riga = saleCommand(lettera, descrizione, std::fabs(static_cast<double>(Qta)), Prezzo, Reparto,
                                  conAliquota ? std::optional<std::string>(aliquota) : std::nullopt);
    if (!riga) return kValoriNonValidi;
    std::int32_t r = invia(*riga);
    if (r != 0) return r;

    std::string sconto;
    // An amount takes precedence over a percentage: with an amount of 1.00 and 10 percent, only
    // the amount is sent. The sign picks discount or surcharge and the text carries the positive
    // value. Among the closing fields, the first is 1 for a surcharge, the second 1 for a
    // subtotal, as in InviaSubtotale, and the third 1 for an amount and 0 for a percentage.
    if (ScontoValore.raw > 0) {
        sconto = "4/" + amountText(ScontoValore) + "/Sconto " + shownAmountText(ScontoValore) + "//0/0/1/";
    } else if (ScontoValore.raw < 0) {
        if (!profilo_.maggiorazioni) return kNonSupportato;
        sconto = "4/" + amountText(-ScontoValore) + "/Magg. " + shownAmountText(-ScontoValore) + "//1/0/1/";
    } else if (Sconto > 0.0f) {
        sconto = "4/" + percentText(Sconto) + "/Sconto //0/0/0/";
    } else if (Sconto < 0.0f) {
        if (!profilo_.maggiorazioni) return kNonSupportato;
        sconto = "4/" + percentText(-static_cast<double>(Sconto)) + "/Magg. //1/0/0/";
    } else {
        return 0;
    }
    if (nonPronto()) return kOccupato;
    return invia(sconto);
}

std::int32_t MicrelecDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    if (nonPronto()) return kOccupato;
    // The discount text is prepared before anything is sent. A surcharge the profile does not
    // support or a percentage above 100 therefore refuses the call before the "U/" command goes
    // out.
    std::string sconto;
    if (ScontoValore.raw > 0) {
        sconto = "4/" + amountText(ScontoValore) + "/Sconto " + shownAmountText(ScontoValore) + "//0/1/1/";
    } else if (ScontoValore.raw < 0) {
        if (!profilo_.maggiorazioni) return kNonSupportato;
        sconto = "4/" + amountText(-ScontoValore) + "/Magg. " + shownAmountText(-ScontoValore) + "//1/1/1/";
    } else if (Sconto > 100.0f) {
        return kValoriNonValidi;
    } else if (Sconto > 0.0f) {
        sconto = "4/" + percentText(Sconto) + "/Sconto //0/1/0/";
    } else if (Sconto < 0.0f) {
        if (!profilo_.maggiorazioni) return kNonSupportato;
        sconto = "4/" + percentText(-static_cast<double>(Sconto)) + "/Magg. //1/1/0/";
    }
    if (profilo_.subtotaleConU) {
        const std::int32_t r = invia("U/");
        if (r != 0) return r;
    }
    // Without a discount or surcharge the "U/" command, where the profile has it, is all that was
    // to be sent.
    if (sconto.empty()) return 0;
    if (nonPronto()) return kOccupato;
    return invia(sconto);
}

// "SP" is missing from this list although tender knows it. That type comes in through
// ScontoPagare.
OrdineTotali MicrelecDriver::GetOrdineTotali() {
    return std::vector<std::string>{"A",  "B",  "R",  "N",  "C", "CM", "CS", "CF", "SN", "TR",
                                    "1",  "2",  "3",  "4",  "5", "6",  "7",  "8",  "9"};
}

// Finds the tender number for a payment type. The configured map goes first, one for one-letter
// types and one for two-letter types, and the fixed table is the fallback. The types "1" to "9"
// are not in the table, so without a map entry they give no tender and the payment is refused.
std::optional<std::string> MicrelecDriver::tender(const std::string& totType) const {
    auto dallaMappa = [&](const std::string& mappa) -> std::optional<std::string> {
        // A map is a run of types, each followed by one character for the tender. In "C1N4" the
        // type "N" gives "4". A type at the very end with nothing behind it counts as not found.
        // Tender 10 has two characters and can therefore come only from the table.
        const std::size_t at = mappa.find(totType);
        if (at == std::string::npos || at + totType.size() >= mappa.size()) return std::nullopt;
        return mappa.substr(at + totType.size(), 1);
    };
    if (totType.size() == 1)
        if (auto t = dallaMappa(abbinaTotNominali_)) return t;
    if (totType.size() == 2)
        if (auto t = dallaMappa(abbinaTotNominaliXml7_)) return t;
    static const std::pair<const char*, const char*> tabella[] = {
        {"C", "1"}, {"N", "2"}, {"CM", "2"}, {"TR", "3"}, {"B", "4"},  {"R", "5"},
        {"A", "6"}, {"CS", "7"}, {"CF", "8"}, {"SN", "9"}, {"SP", "10"},
    };
    for (const auto& [tipo, numero] : tabella)
        if (totType == tipo) return std::string(numero);
    return std::nullopt;
}

std::optional<std::string> MicrelecDriver::pagamento(const Currency& importo, const std::string& totType,
                                                     std::int16_t totNum) const {
    const std::string cifre = plainText(importo);
    // With no type but a positive number, that number is used as the tender itself and the maps
    // are passed over.
    if (totType.empty() && totNum > 0) return "5/" + intero(totNum) + "/" + cifre + "//1.000000//";
    const auto numero = tender(totType);
    if (!numero) return std::nullopt;
    std::string comando = "5/" + *numero + "/" + cifre + profilo_.finePagamento;
    // For "TR" the number is a count and not a tender. The profile decides on which side of the
    // empty fields it stands: a count of 3 is appended as "3//" or as "//3".
    if (totType == "TR" && totNum > 0)
        comando += profilo_.conteggioTRDopo ? intero(totNum) + "//" : "//" + intero(totNum);
    return comando;
}

// The payment command is built first, although it is sent last, because the fiscal code line
// printed ahead of it has to declare the payment's size through primaDi. In a return document no
// payment is built or sent, but a pending code is still printed.
std::int32_t MicrelecDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (nonPronto()) return kOccupato;
    const std::optional<std::string> comando = fPraticaReso_ ? std::nullopt : pagamento(Importo, TotType, TotNum);
    if (!profilo_.codiceFiscaleSubito) {
        std::int32_t r = 0;
        if (codiceFiscalePendente_.size() >= 9) {
            // The length tells the two codes apart: 13 characters or more are labelled as a fiscal
            // code, 9 to 12 as a VAT number. A code of 16 gets "C.F. " and one of 11 gets "P.IVA
            // ".
            const char* prefisso = codiceFiscalePendente_.size() >= 13 ? "C.F. " : "P.IVA ";
            const std::string riga = "7/1/5/" + std::string(prefisso) + codiceFiscalePendente_ + "/";
            // The code printed ahead of the payment is no byte of it.
            r = comando ? primaDi(*comando, [&] { return invia(riga); }) : invia(riga);
            codiceFiscalePendente_.clear();
        }
        pausa(profilo_.pausaTotale, 20);
        // No payment went out: the receipt is still open on the register.
        if (r != 0) return r;
    }
    // The return document stays open here and InviaChiusuraScontrino ends it with its own command.
    if (fPraticaReso_) return 0;
    // A payment type the register has no tender for is refused; nothing goes out.
    if (!comando) return kValoriNonValidi;
    return invia(*comando);
}

// A return document is closed by a command of its own.
bool MicrelecDriver::PagamentoChiudeScontrino() const { return !fPraticaReso_; }

// A normal receipt has already been closed by its payment, so only a return sends a command here.
// If that command fails, the state file is not touched. The outcome of writing the state file does
// not change the result.
std::int32_t MicrelecDriver::InviaChiusuraScontrino(std::int32_t) {
    if (fPraticaReso_) {
        const std::int32_t r = invia("5/1/0////");
        if (r != 0) return r;
    }
    SalvaLastSco();
    return 0;
}

std::int32_t MicrelecDriver::InviaAperturaScontrinoNF(std::int32_t) {
    nuovoDocumento();
    // Called without a result pointer: a failed question does not stop a non-fiscal document.
    if (profilo_.rt != Profilo::RT::Nessuno) leggiRT();
    if (nonPronto()) return kOccupato;
    return 0;
}

std::int32_t MicrelecDriver::InviaChiusuraScontrinoNF(std::int32_t) {
    if (nonPronto()) return kOccupato;
    return invia("m/");
}

// Depending on the profile, the code goes to the register at once or waits for the payment.
std::int32_t MicrelecDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    // A "/" would cut the code in two on the register: it is no valid code.
    if (!exactField(CodiceFiscale)) return kValoriNonValidi;
    if (profilo_.codiceFiscaleSubito) return invia("I/" + CodiceFiscale + "/0");
    // A code too short for a fiscal code or a VAT number would never be printed.
    if (CodiceFiscale.size() <= 8) return kValoriNonValidi;
    // Held until InviaTotale prints it. An opening clears it through nuovoDocumento, so the code
    // has to be given after the document is opened.
    codiceFiscalePendente_ = CodiceFiscale;
    return 0;
}

std::int32_t MicrelecDriver::InviaTesto(const std::string& Testo) {
    if (nonPronto()) return kOccupato;
    const std::string testo = leftOf(freeText(Testo), ctx_.MaxTextLen);
    // The test comes after the cut to MaxTextLen, so a text whose kept part is blank counts as
    // done without a command.
    if (trim(testo).empty()) return 0;
    const std::int32_t r = invia("7/1/1/" + testo + "/");
    pausa(profilo_.pausaTesto, 20);
    return r;
}

// ---------------------------------------------------------------------------------------
// RT lines

bool MicrelecDriver::ivaSuRigaSpeciale() const { return !(profilo_.leggeUsaIvaSuReparto && usaIvaSuReparto_); }

// `testa` holds the start of the command up to the quantity. The amount, the department of the
// last sale line and, if wanted, its rate follow. For an advance on department 2 the text is
// "3/B///1/", then the amount, "/2/", and the rate with its "/".
std::int32_t MicrelecDriver::rigaSpeciale(const std::string& testa, Currency importo) {
    // Before any sale line there is no department to give the line.
    if (repartoUltimaRiga_ == 0) return kValoriNonValidi;
    const std::string aliquota = aliquotaDi(repartoUltimaRiga_);
    std::string comando = testa + amountText(importo) + "/" + intero(repartoUltimaRiga_) + "/";
    if (ivaSuRigaSpeciale()) comando += aliquota + "/";
    return invia(comando);
}

std::int32_t MicrelecDriver::InviaRigaOmaggio() { return rigaSpeciale("3/G/OMAGGIO//1.000/", importoUltimaRiga_); }

std::int32_t MicrelecDriver::BuonoMonouso(Currency Importo) { return rigaSpeciale("3/M/BUONO MONOUSO//1.000/", Importo); }

std::int32_t MicrelecDriver::StornoAcconto(Currency Importo) { return rigaSpeciale("3/B///1/", Importo); }

// Sent as a payment of type "SP" with no count. It therefore follows the rules of InviaTotale: a
// pending fiscal code is printed first, and a configured entry for "SP" goes before the table's
// tender 10.
std::int32_t MicrelecDriver::ScontoPagare(Currency Importo) {
    std::int16_t numero = 0;
    return InviaTotale(Importo, "SP", numero);
}

// ---------------------------------------------------------------------------------------
// Voids and returns

bool MicrelecDriver::matricolaNota() {
    // Profiles that do not need the number ahead of a void pass at once, even if it is unknown.
    if (!profilo_.matricolaPrimaDiAnnullo) return true;
    if (!matricola_.empty() && matricola_ != kMatricolaNonLetta) return true;
    const std::string s = GetSerialNo();
    if (s.empty()) return false;
    matricola_ = s;
    return true;
}

// Makes sure of the register's own number before a void or return is compared with it. The query
// runs through primaDi so that its exchange is kept apart from the command that follows.
bool MicrelecDriver::serialeNotoPrimaDi(const std::string& riferimento) {
    // Each form of the void or return begins with its reference, which stands for it here;
    // its own exchange then declares the whole.
    return primaDi(riferimento, [this] { return matricolaNota() ? 0 : codice::ErroreGenerico; }) == 0;
}

// An empty number means this register. The comparison is exact, so matricola_ has to be read
// beforehand, which is why serialeNotoPrimaDi comes first in annulla and reso.
bool MicrelecDriver::altroRegistro(const std::string& locMatricola) const {
    return !locMatricola.empty() && locMatricola != matricola_;
}

std::int32_t MicrelecDriver::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                              Currency, const std::string& LocMatricola) {
    return annulla(DataSco, NumSco, NumChiusura, LocMatricola, "");
}

// The fields are checked before the first exchange, so a bad number, date or code sends nothing. A
// document of another register then goes the way the profile lays down: refused with one of two
// codes, or sent with the lottery code and that register's number.
std::int32_t MicrelecDriver::annulla(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                                     const std::string& locMatricola, const std::string& lotteria) {
    if (!ctx_.fModoRT) return kNonSupportato;
    const auto chiusura = documentField(numChiusura);
    const auto documento = documentField(numSco);
    const auto giorno = dateText(data);
    if (!chiusura || !documento || !giorno || !exactField(lotteria) || !exactField(locMatricola))
        return kValoriNonValidi;
    const std::string riferimento = "+/1/" + *giorno + "/" + *chiusura + "/" + *documento + "/";
    if (!serialeNotoPrimaDi(riferimento)) return codice::ErroreGenerico;
    if (altroRegistro(locMatricola)) {
        switch (profilo_.altroRegistro) {
            case Profilo::AltroRegistro::NonAmmessa: return codice::NonAmmessa;
            case Profilo::AltroRegistro::NonSupportata: return kNonSupportato;
            case Profilo::AltroRegistro::Invia: return invia(riferimento + lotteria + "/" + locMatricola + "/");
        }
    }
    const std::int32_t r = invia(riferimento);
    // The state file follows a void that took place, unless the call named the register.
    if (r == 0 && locMatricola != matricola_ && ctx_.cfg.CfgWrStatoRTOnVoid) SalvaLastSco();
    return r;
}

std::int32_t MicrelecDriver::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                      std::int16_t NumChiusura, const std::string& LocMatricola) {
    return reso(DataSco, NumSco, NumChiusura, LocMatricola, "");
}

std::int32_t MicrelecDriver::reso(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                                  const std::string& locMatricola, const std::string& lotteria) {
    // The reset comes before the checks, so even a refused return drops the pending code and the
    // last line of the document before it.
    nuovoDocumento();
    if (!ctx_.fModoRT) return kNonSupportato;
    const auto chiusura = documentField(numChiusura);
    const auto documento = documentField(numSco);
    const auto giorno = dateText(data);
    if (!chiusura || !documento || !giorno || !exactField(lotteria) || !exactField(locMatricola))
        return kValoriNonValidi;
    const std::string riferimento = "-/" + *giorno + "/" + *chiusura + "/" + *documento + "/";
    if (!serialeNotoPrimaDi(riferimento)) return codice::ErroreGenerico;
    if (altroRegistro(locMatricola)) {
        switch (profilo_.altroRegistro) {
            case Profilo::AltroRegistro::NonAmmessa: return codice::NonAmmessa;
            case Profilo::AltroRegistro::NonSupportata: return kNonSupportato;
            case Profilo::AltroRegistro::Invia:
                // The order differs from the void: here the register's number comes before the
                // lottery code. A blank code leaves its field out altogether, where the void sends
                // it empty.
                return invia(riferimento + locMatricola + "/" + (trim(lotteria).empty() ? "" : lotteria + "/"));
        }
    }
    const std::int32_t r = invia(riferimento + (profilo_.resoConMatricola ? matricola_ + "/" : ""));
    // Only a return the register opened makes the following lines return lines.
    if (r == 0) fPraticaReso_ = true;
    return r;
}

std::int32_t MicrelecDriver::annullaSpeciale(const DateTime& data, const std::string& valore,
                                             const std::string& lotteria) {
    if (!ctx_.fModoRT) return kNonSupportato;
    const auto giorno = dateText(data);
    if (!giorno || !exactField(lotteria) || !exactField(valore)) return kValoriNonValidi;
    // Same layout as the void in annulla, with the closure and document numbers left empty: the
    // three slashes after the date enclose those two fields.
    return invia("+/1/" + *giorno + "///" + lotteria + "/" + valore + "/");
}

std::int32_t MicrelecDriver::resoSpeciale(const DateTime& data, const std::string& valore,
                                          const std::string& lotteria) {
    nuovoDocumento();
    if (!ctx_.fModoRT) return kNonSupportato;
    const auto giorno = dateText(data);
    if (!giorno || !exactField(lotteria) || !exactField(valore)) return kValoriNonValidi;
    // The four slashes after the date stand for three empty fields, those that hold the closure,
    // the document and the register's number in reso.
    std::string comando = "-/" + *giorno + "////";
    if (!trim(lotteria).empty()) comando += lotteria + "/" + valore + "/";
    return invia(comando);
}

// ---------------------------------------------------------------------------------------
// Closure, reports, journal, reprint

std::int32_t MicrelecDriver::InviaChiusuraFiscale() {
    if (nonPronto()) return kOccupato;
    const std::int32_t r = invia("x/7/0/0/");
    // Here a setting other than 0 is enough, while SalvaLastSco needs one above 0, so a negative
    // setting writes the closure number alone. A failed question is only traced: the result
    // returned is the closure's own.
    if (ctx_.fModoRT && ctx_.cfg.CfgWrStatoRT != 0) {
        // The question after the closure leaves the line the closure's.
        Handshake h(ctx_.delivery);
        if (invia("i/") != 0)
            trace("Errore richiedendo numero ultima chiusura");
        else
            ScriviLastChiusura(ctx_, fourDigits(toInt32(leadingNumber(link_->risposta.campo(2)))));
    }
    return r;
}

std::int32_t MicrelecDriver::InviaGiornaleIVA() { return kNonSupportato; }

std::int32_t MicrelecDriver::InviaRapportoTotali() {
    if (nonPronto()) return kOccupato;
    return invia(profilo_.rapportoTotali);
}

std::int32_t MicrelecDriver::StampaDGFE(std::int32_t, const DateTime& StartData, const DateTime& EndData,
                                        std::int32_t StartNum, std::int32_t EndNum) {
    if (!profilo_.courtesyEDgfe) return kNonSupportato;
    // Both numbers must be positive to select by number, otherwise the dates decide. A start of 5
    // with an end of 0 prints by date.
    if (StartNum > 0 && EndNum > 0) {
        const auto primo = numberField(StartNum);
        const auto ultimo = numberField(EndNum);
        if (!primo || !ultimo) return kValoriNonValidi;
        return invia("@/2/" + *primo + "/" + *ultimo + "/1/9999///1/");
    }
    const auto dal = shortDateText(StartData), al = shortDateText(EndData);
    if (!dal || !al) return kValoriNonValidi;
    return invia("@/3///1/9999/" + *dal + "/" + *al + "/1/");
}

std::int32_t MicrelecDriver::RistampaScontrino(const DateTime&, std::int16_t NumSco) {
    const auto numero = numberField(NumSco);
    if (!numero) return kValoriNonValidi;
    // The same number serves as start and end of the range, so one receipt is reprinted. The date
    // passed by the caller plays no part.
    return invia("@/1/1//" + *numero + "/" + *numero + "///1/");
}

std::int32_t MicrelecDriver::ImpostaReparti(const std::vector<std::string>&) { return kNonSupportato; }

// ---------------------------------------------------------------------------------------
// Display, courtesy lines, drawer, barcode

std::int32_t MicrelecDriver::Display(const std::string& M1, const std::string& M2, std::int16_t) {
    if (nonPronto()) return kOccupato;
    // The ready test comes first, so a model without a display can still answer busy. If it is
    // ready, the call counts as done with nothing sent.
    if (!profilo_.display) return 0;
    const std::int32_t r = invia("7/0/1/" + leftOf(freeText(M1), kRigaDisplay) + "/");
    // A blank second line is not sent. ClearDisplay, which passes two empty texts, therefore sends
    // a single command for the first line.
    if (r != 0 || trim(M2).empty()) return r;
    return invia("7/0/2/" + leftOf(freeText(M2), kRigaDisplay) + "/");
}

std::int32_t MicrelecDriver::ClearDisplay() {
    if (!profilo_.clearDisplayInvia) return 0;
    return Display("", "", 2);
}

std::int32_t MicrelecDriver::InviaVarCourtesy(const std::string& Riga) {
    if (nonPronto()) return kOccupato;
    const std::string testo = freeText(Riga);
    std::string righe[3];
    // Cuts one text into three columns of 32 characters. A text of 80 gives 32, 32 and 16, a short
    // one leaves the later columns empty, and what lies beyond 96 is dropped.
    for (std::size_t i = 0; i < 3; ++i) righe[i] = mid(testo, i * kRigaCortesia, kRigaCortesia);
    return invia("j/" + righe[0] + "/" + righe[1] + "/" + righe[2] + "/0/");
}

std::int32_t MicrelecDriver::InviaCourtesy(const std::vector<std::string>& Righe) {
    if (!profilo_.courtesyEDgfe) return kNonSupportato;
    if (nonPronto()) return kOccupato;
    // An empty list is an error of the call and raises an exception, unlike a list with an empty
    // first line, which is sent. Lines after the third are not used.
    if (Righe.empty()) throw RunError(errnum::SubscriptOutOfRange, "Subscript out of range");
    auto riga = [&](std::size_t i) { return mid(freeText(Righe[i]), 0, kRigaCortesia); };
    // Nine "/" follow the first line in every form: the register reads a fixed number of fields.
    std::string comando = "j/" + riga(0);
    // Missing lines are made up with slashes: three lines have two between them and seven behind,
    // two lines have one and eight.
    if (Righe.size() >= 3) comando += "/" + riga(1) + "/" + riga(2) + "///////1/";
    else if (Righe.size() == 2) comando += "/" + riga(1) + "////////1/";
    else comando += "/////////1/";
    return invia(comando);
}

std::int32_t MicrelecDriver::InviaIntestazione(const std::vector<std::string>&) { return kNonSupportato; }

std::int32_t MicrelecDriver::InviaConferma() { return 0; }

std::int32_t MicrelecDriver::InviaAperturaCassetto() {
    if (nonPronto()) return kOccupato;
    return invia("q/1/");
}

std::int32_t MicrelecDriver::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth,
                                            bool BarcodeInChiaro, const std::string& Barcode) {
    // The code must come back from the register's barcode data as the receipt wrote it.
    const auto dati = barcodeField(Barcode);
    if (!dati) return kValoriNonValidi;
    const std::string& codice = *dati;
    const std::string lunghezza = intero(static_cast<long long>(codice.size()));
    // A QR code has a fixed start, so neither the height nor the choice of readable text has an
    // effect on it.
    if (BarcodeType == "QR") return invia("[/24/0/0/99/" + lunghezza + "/" + codice + "/");

    // The height is kept between 40 and 200: a value of 10 goes out as 40 and 300 as 200.
    const std::string testa = "[/" + intero(std::clamp<std::int16_t>(BarcodeHeigth, 40, 200)) + "/2/" +
                              (BarcodeInChiaro ? "2" : "0");
    // The last digit of an EAN-13 or EAN-8 code is its check digit. It is left off, and the length
    // written in the command is that of the digits without it.
    if (BarcodeType == "EAN13") return invia(testa + "/67/12/" + leftOf(codice, 12) + "/");
    if (BarcodeType == "EAN8") return invia(testa + "/68/7/" + leftOf(codice, 7) + "/");
    // Takes the second to the twelfth character, so a 13-character code loses its first and its
    // last.
    if (BarcodeType == "UPCA") return invia(testa + "/65/11/" + mid(codice, 1, 11) + "/");
    if (BarcodeType == "CODE39") return invia(testa + "/69/" + lunghezza + "/" + codice + "/");
    if (BarcodeType == "CODE128") return invia(testa + "/73/" + lunghezza + "/" + codice + "/");
    // The register has no such symbology: the line is reported, not silently skipped.
    return kNonSupportato;
}

}  // namespace q2::micrelec
