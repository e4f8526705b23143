/*
 * Carries out receipts, voids, returns, non-fiscal documents and reports as series of commands
 * over the serial link, with the profile choosing between the printers' variants. An opening call
 * comes first: it sets fNFAperto_ or fResoAnnullo_, and the later line, payment and close calls
 * branch on these flags. totaleDocumento_ gathers what the printer has accepted, for RT refunds
 * and for non-fiscal documents, which are paid as plain text. A lottery code waits in
 * lotteriaPendente_ from the opening to the first payment. The serial number is put together from
 * two replies and kept, since voids and returns must name the printer.
 */
#include "drivers/epson/epson_serial_driver.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/context.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "core/receipt_preview.h"
#include "core/services.h"
#include "core/state_files.h"
#include "drivers/epson/protocol.h"
#include "facade/model_table.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"

namespace q2::epson {

namespace {

// The pause after reading the serial number, before the document command goes out.
constexpr double kPausaMatricola = 10;

// Currency × single-precision factor, as the printer's amounts are computed.
Currency prodotto(Currency importo, double fattore) { return Currency::fromDouble(importo.toDouble() * fattore); }
Currency aCentesimo(Currency importo) { return ArrotondaDecimali(importo, 2); }
// Whole cents as currency units.
Currency daCentesimi(long long centesimi) { return Currency::fromRaw(centesimi * 100); }
// A number already in cents, rounded to a whole one (halves away from zero) as a field pattern does.
long long intero(Currency valore) {
    // raw counts ten-thousandths, and both the division and the remainder keep the sign. 123.4567
    // has a rest of 4567 and stays 123; -123.5 has a rest of -5000 and becomes -124.
    long long whole = valore.raw / 10000;
    const long long rest = valore.raw % 10000;
    if (rest * 2 >= 10000) ++whole;
    if (rest * 2 <= -10000) --whole;
    return whole;
}

std::string testoSemplice(Currency importo) { return layout::storeAmountText(importo); }
std::string importo2(Currency importo) { return layout::formatNumber(importo, "#0.00"); }
std::string importoMigliaia(Currency importo) { return layout::formatNumber(importo, "#,##0.00"); }

}  // namespace

// The adjustment of a fiscal sale line.
struct EpsonSerialDriver::Rettifica {
    std::string testo;
    long long centesimi = 0;
    // '0' is a discount and '5' a surcharge on a sale line; the subtotal uses '1' and '6' instead.
    char tipo = '0';
    // Chooses the sign with which the amount enters the running totals: true subtracts it.
    bool sconto = true;
};

// A payment record of model 46, or why there is none.
struct EpsonSerialDriver::Pagamento {
    std::int32_t rifiuto = codice::Fatto;  // not supported or invalid values: nothing to send
    std::string descrizione;
    std::string codice;
    // The amount of the record: the whole payment, or the value of a single ticket when several
    // are handed in.
    Currency importo{};
};

// link_ is built from profilo_, not from the parameter, which has been moved from by then;
// profilo_ must therefore stay declared before link_.
EpsonSerialDriver::EpsonSerialDriver(Context& ctx, Profilo profilo)
    : BASE(ctx), profilo_(std::move(profilo)), link_(ctx, profilo_.posizioneCodiceErrore) {
    LeggiDebug(ctx_, profilo_.sezione);
    displayOn_ = leggi("DISPLAYON", "0") == "1";
    // A level or drawer mode outside the 16-bit range is a configuration the driver cannot run with.
    livelloPulizia_ = toInt16(leadingNumber(leggi("CLEAN_CHARS_LEVEL", "3")));
    modoCassetto_ = toInt16(leadingNumber(leggi("APRI_CASSETTO", "0")));

    // From here on an unreadable value leaves the preset.
    auto leggiNumero = [this](const char* chiave, const char* predefinito, std::int16_t& valore) {
        try {
            // The assignment comes after the conversion, so when toInt16 throws, as for 40000,
            // valore still holds what it held before.
            valore = toInt16(leadingNumber(leggi(chiave, predefinito)));
        } catch (const RunError&) {
        }
    };
    LinkTiming t;
    leggiNumero("TIMOUT", "10", t.timeoutSeconds);
    leggiNumero("MAXRETRY", "3", t.maxRetry);
    // A timeout or retry count of 0 or less becomes 1, so the link has at least one second and one
    // try.
    t.timeoutSeconds = std::max<std::int16_t>(t.timeoutSeconds, 1);
    t.maxRetry = std::max<std::int16_t>(t.maxRetry, 1);
    leggiNumero("INTERMSGDELAY", "10", t.interMessageDelay);
    // A delay of 0 is accepted as it is; only a negative one is replaced.
    if (t.interMessageDelay < 0) t.interMessageDelay = 1;
    link_.timing = t;

    std::int16_t larghezza = 25;
    leggiNumero("MAXTEXTLEN", "25", larghezza);
    // A width outside 10 to 32 falls back to 25, not to the nearer bound: 40 gives 25, not 32.
    ctx_.MaxTextLen = larghezza < 10 || larghezza > 32 ? 25 : larghezza;

    if (profilo_.rt) {
        try {
            creditoAsCM_ = leadingNumber(leggi("CREDITO_AS_CM", "0")) == 1.0;
        } catch (const RunError&) {
        }
    }
}

EpsonSerialDriver::~EpsonSerialDriver() {
    // The printer object goes on a yield, as the desktop would let its window messages run.
    ctx_.pump.doEvents();
}

const DriverCaps& EpsonSerialDriver::caps() const { return capsOf(profilo_.modello); }

void EpsonSerialDriver::setCommObj(SerialControl* vData) {
    BASE::setCommObj(vData);
    // The commands leave through link_, so it must learn of the new port together with the base
    // class.
    link_.setPort(vData);
}

std::string EpsonSerialDriver::leggi(const char* chiave, const char* predefinito) const {
    return LeggiIni(chiave, predefinito, ctx_.iniPath(), profilo_.sezione);
}

// Each command of this driver passes through here; 0 means it was carried out. A caller that needs
// the reply reads link_.BufferRicezione() directly afterwards, before it sends the next command.
std::int32_t EpsonSerialDriver::comando(std::string_view classe, std::string_view codice, std::string_view dati) {
    return link_.InviaComando(classe, codice, dati);
}

std::int32_t EpsonSerialDriver::MostraDisplay(const std::string& riga1, const std::string& riga2) {
    // A display that is switched off counts as success. The document methods ignore this result
    // anyway, so a display error does not spoil a printed line.
    if (!displayOn_) return 0;
    return comando("1", "062", datiDisplay(riga1, riga2));
}

bool EpsonSerialDriver::WaitRegistratore() { return link_.WaitRegistratore(); }

std::int32_t EpsonSerialDriver::stampanteRisponde() {
    // A printer that was only stuck carries out the command it was left with when it goes
    // on: nothing of a new document may follow it there before the printer answers again,
    // whatever it answers.
    if (!link_.senzaRisposta()) return 0;
    const std::int32_t r = comando("1", "074", "01");
    // The link's flag decides, not r alone: a printer that replies with an error has still
    // replied, and the new document may go on. When no command was left unanswered, the probe is
    // not sent at all.
    return link_.senzaRisposta() ? r : 0;
}

// ---------------------------------------------------------------------------------------
// Connection, identity and queries

std::int32_t EpsonSerialDriver::VerificaRegistratoreConnesso() {
    // With the test switched off the printer counts as connected without being asked.
    if (fNoTest) return 0;
    return comando("1", "074", "01");
}

// Has three outcomes: true for RT mode, false when the printer says it is not in RT mode, and
// nothing when it gave no usable reply. The type letter is kept only in the first case.
std::optional<bool> EpsonSerialDriver::leggiTipoMatricola() {
    try {
        if (comando("1", "138", "01") != 0) {
            tipoMatricola_.clear();
            return std::nullopt;
        }
        const std::string& risposta = link_.BufferRicezione();
        ScriviDebug(ctx_, "IsRT pkt: \r\n" + risposta, ctx_.log());
        // Set for both kinds of answer: a printer outside RT mode has no type letter, and its
        // serial number is complete without one.
        tipoLetto_ = true;
        if (leadingNumber(replyField(risposta, 4, 2)) == 1) {
            tipoMatricola_.clear();
            return false;
        }
        tipoMatricola_ = replyField(risposta, 11, 1);
        return true;
    } catch (const std::exception&) {
        tipoMatricola_.clear();
        return std::nullopt;
    }
}

// Gives an empty string when the command or the reading fails, and leaves matricolaStampante_ as
// it was. An FP printer yields just six characters, which are returned but not stored.
std::string EpsonSerialDriver::leggiMatricola() {
    try {
        if (comando("3", "217", "01") != 0) return "";
        const std::string& r = link_.BufferRicezione();
        if (!profilo_.rt) return replyField(r, 11, 6);
        // The parts stand in the reply in another order than in the serial number. With "12" at
        // 17, "AB" at 19, "345678" at 11 and type letter "C", the result is "ABC12345678", 11
        // characters.
        matricolaStampante_ = replyField(r, 19, 2) + tipoMatricola_ + replyField(r, 17, 2) + replyField(r, 11, 6);
        return matricolaStampante_;
    } catch (const std::exception&) {
        return "";
    }
}

std::string EpsonSerialDriver::GetSerialNo() {
    // An RT serial number carries the type letter: without it the number names another printer.
    if (profilo_.rt && !tipoLetto_) leggiTipoMatricola();
    return leggiMatricola();
}

bool EpsonSerialDriver::readRtMode() {
    if (!profilo_.rt) return false;
    // The type must be read first, because leggiMatricola builds its letter into the number. A
    // type that could not be read counts as not being in RT mode.
    const std::optional<bool> rt = leggiTipoMatricola();
    leggiMatricola();
    return rt.value_or(false);
}

// Keywords are compared exactly, and an unknown one is returned with an error text. For MAT an RT
// printer answers with the "MAT: " prefix, an FP printer with the bare number. LASTSCO reports an
// error on its TOT line in each case, as no total is asked from the printer.
std::string EpsonSerialDriver::Query(const std::string& Comando) {
    if (Comando == "MAT") {
        const std::string matricola = GetSerialNo();
        if (matricola.empty()) return "MAT: ERR ERR NOT_SUPPORTED";
        return profilo_.rt ? "MAT: " + matricola : matricola;
    }
    if (Comando == "LASTSCO") {
        std::string numero = "NUM: ERR NOT_SUPPORTED";
        if (profilo_.rt && comando("1", "070", "01") == 0)
            numero = "NUM: " + replyField(link_.BufferRicezione(), 7, 4);
        return numero + "\r\nTOT: ERR NOT_SUPPORTED";
    }
    return Comando + ": ERR NOT_SUPPORTED";
}

// Returns nothing: when one of the two queries fails the file is left alone, and the document just
// printed still counts as successful.
void EpsonSerialDriver::EpsonWriteRtData() {
    if (comando("2", "052", "") != 0) return;
    // Copied into its own string before 070 goes out, since the next reply arrives in the same
    // buffer.
    const std::string chiusura = replyField(link_.BufferRicezione(), 19, 4);
    if (comando("1", "070", "01") != 0) return;
    // The printer gives the number of the next document; the file names the last one.
    // A field the printer garbled ("9e99") reads as 0, as an unreadable number does elsewhere.
    const long long documento = static_cast<long long>(wholeNumber(replyField(link_.BufferRicezione(), 7, 4))) - 1;
    // Closure "0012" and next document number 346 give "00120345".
    const std::string riga = chiusura + layout::formatNumber(documento, "0000");
    // Only setting 2 makes the driver fetch a missing serial number here; otherwise the one at
    // hand is passed on, even if it is still the placeholder.
    if (ctx_.cfg.CfgWrStatoRT == 2 && !matricolaCompleta()) GetSerialNo();
    ScriviLastSco(ctx_, riga, matricolaStampante_);
}

bool EpsonSerialDriver::matricolaCompleta() const {
    // Both halves are needed: a number read while the type was unknown lacks its letter and would
    // be one character short.
    return matricolaStampante_ != kMatricolaNonLetta && tipoLetto_;
}

// Costs nothing once the number is complete, so the queries and the pause normally burden only the
// first document. With conIsRT the type is asked again even if known; without it, only if it was
// never read. A failed reading is not reported here: callers that must name the printer test
// matricolaCompleta() afterwards.
void EpsonSerialDriver::assicuraMatricola(bool conIsRT) {
    if (matricolaCompleta()) return;
    if (conIsRT)
        readRtMode();
    else
        GetSerialNo();
    Attendi(ctx_, kPausaMatricola);
}

std::int32_t EpsonSerialDriver::matricolaMancante(const char* documento) {
    // A document that names no printer, or a placeholder, would be refused or misfiled by
    // the fiscal records: better not to print it at all.
    ctx_.MsgRisultato = std::string("Matricola della stampante non disponibile: ") + documento + " non eseguito";
    if (clsLogFile* log = ctx_.log()) log->WriteLine(ctx_.MsgRisultato);
    return codice::ErroreGenerico;
}

// ---------------------------------------------------------------------------------------
// Receipt opening and sale lines

std::int32_t EpsonSerialDriver::InviaAperturaScontrino(std::int32_t&) { return apertura(""); }

// A refused lottery code or a silent printer ends the call before any document state is touched.
// The serial number is read next, while no receipt is open yet, and 085 goes out last.
std::int32_t EpsonSerialDriver::apertura(const std::string& lotteria) {
    // The code goes out with the first payment: refused now, before the receipt is opened.
    if (!lotteriaAmmessa(lotteria)) return codice::ValoriNonValidi;
    if (const std::int32_t r = stampanteRisponde()) return r;
    fNFAperto_ = false;
    if (profilo_.rt) {
        fResoAnnullo_ = false;
        assicuraMatricola(false);
        // Overwritten even by an empty code, so that one left over from a receipt that was never
        // paid cannot go out with this one.
        lotteriaPendente_ = lotteria;
        totaleDocumento_ = Currency{};
    }
    MostraDisplay("", "");
    std::int32_t risultato = 0;
    if (profilo_.apertura085) risultato = comando("1", "085", "01");
    // Drawer mode 2 opens the drawer with the receipt, mode 1 at its close; the result of the
    // receipt does not depend on it.
    if (risultato == 0 && modoCassetto_ == 2) InviaAperturaCassetto();
    return risultato;
}

std::int32_t EpsonSerialDriver::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                          const std::string& Descrizione, Currency ScontoValore, float Sconto) {
    // A line whose amounts have no value at all (past the currency's range) is refused
    // before any of its commands: every amount is worked out before the first one goes out.
    try {
        if (profilo_.rt) {
            // rigaRT takes its department from here, as its callers give it only an amount and a
            // type.
            ultimoReparto_ = Reparto;
            importoUltimaRiga_ = prodotto(Prezzo, Qta);
        }
        std::string descrizione = Descrizione;
        descrizione = printableText(PulisciTesto(descrizione, livelloPulizia_, false));
        if (fNFAperto_) return rigaNonFiscale(Qta, Prezzo, descrizione, ScontoValore, Sconto);
        return rigaFiscale(Qta, Prezzo, Reparto, descrizione, ScontoValore, Sconto);
    } catch (const RunError& e) {
        // Only an overflow means that the client's numbers are at fault; other run errors go on to
        // the caller.
        if (e.number() != errnum::Overflow) throw;
        return codice::ValoriNonValidi;
    }
}

// Works out the sale record and at most one adjustment, then sends 080 for a sale or 081 for a
// return, and 083 only after the line was accepted. A percentage wins over an amount: scontoValore
// counts only when sconto is 0.
std::int32_t EpsonSerialDriver::rigaFiscale(float qta, Currency prezzo, std::int16_t reparto,
                                            const std::string& descrizione, Currency scontoValore, float sconto) {
    if (!profilo_.vendite) return 0;
    const std::size_t w = profilo_.larghezzaDescrizione;
    const int larghezzaTesto = std::max<int>(ctx_.MaxTextLen, 0);
    const Currency importoRiga = aCentesimo(prodotto(prezzo, std::fabs(qta)));

    // The FP printers recognise a return line by its quantity, 0 included; on RT printers the open
    // refund document turns its lines into returns. Either way the record then carries the
    // quantity without its sign.
    const bool reso = profilo_.resoDaQuantita ? qta <= 0 : fResoAnnullo_;
    const double quantita = reso ? std::fabs(static_cast<double>(qta)) : static_cast<double>(qta);
    const auto vendita = recordVendita(descrizione, larghezzaTesto, w, quantita, prezzo, reparto);

    std::optional<Rettifica> rettifica;
    // Price times quantity times percentage is already in cents, as the division by 100 and the
    // conversion to cents cancel out: 10.00 x 2 x 15 gives 300, that is 3.00 off.
    if (sconto > 0) {
        rettifica = Rettifica{"Sconto " + asSignedText(sconto) + "%",
                              intero(aCentesimo(prodotto(prezzo, static_cast<double>(qta) * sconto))), '0', true};
    } else if (sconto < 0) {
        // Two minus signs meet here, the one put before the price and that of sconto, so the
        // surcharge comes out positive: -10.00 x 2 x -10 gives 200 cents.
        rettifica = Rettifica{"Magg. " + asSignedText(-sconto) + "%",
                              intero(aCentesimo(prodotto(-prezzo, static_cast<double>(qta) * sconto))), '5', false};
    } else if (scontoValore > Currency{}) {
        rettifica = Rettifica{"Sconto" + asSignedText(scontoValore), centsOf(scontoValore), '0', true};
    } else if (scontoValore < Currency{}) {
        rettifica = Rettifica{"Magg." + asSignedText(-scontoValore), centsOf(-scontoValore), '5', false};
    }
    std::optional<std::string> recordRett;
    if (rettifica) {
        // A printer whose adjustment record does not follow the line's department gets a fixed 1
        // in that field.
        const std::int16_t dip = profilo_.repartoNellaRettifica ? reparto : 1;
        recordRett = recordRettifica(rettifica->testo, w, rettifica->centesimi, rettifica->tipo, dip);
    }
    // Both records must fit before the printer sees either.
    if (!vendita || (rettifica && !recordRett)) return codice::ValoriNonValidi;

    const std::string campo = fitted(descrizione.substr(0, static_cast<std::size_t>(larghezzaTesto)), static_cast<int>(w));
    std::string riga1;
    // Room for the amount is taken from the description: with MaxTextLen at 25, 15 characters of
    // it remain, and at 10 the amount stands alone.
    if (ctx_.MaxTextLen > 10) riga1 = (campo + std::string(20, ' ')).substr(0, static_cast<std::size_t>(ctx_.MaxTextLen - 10));
    riga1 += testoSemplice(importoRiga);
    std::string riga2 = campo;

    std::int32_t risultato = comando("1", reso ? "081" : "080", *vendita);
    if (risultato == 0) {
        // Counted only once the printer has taken the line. If the adjustment is refused
        // afterwards, the sale stays in the total, because it is on the receipt.
        if (profilo_.rt) totaleDocumento_ += importoRiga;
        if (rettifica) {
            risultato = comando("1", "083", *recordRett);
            riga2 = rettifica->testo;
            if (risultato == 0 && profilo_.rt) {
                const Currency unita = daCentesimi(rettifica->centesimi);
                totaleDocumento_ += rettifica->sconto ? -unita : unita;
                importoUltimaRiga_ += rettifica->sconto ? -unita : unita;
            }
        }
    }
    // The display is refreshed whatever the outcome; its second line shows the adjustment if one
    // was sent, otherwise the description.
    MostraDisplay(riga1, riga2);
    return risultato;
}

std::int32_t EpsonSerialDriver::rigaNonFiscale(float qta, Currency prezzo, const std::string& descrizione,
                                               Currency scontoValore, float sconto) {
    // The line goes out as text: quantity and price first, then each adjustment, then the
    // description with the net amount. An error stops it at once, and totaleDocumento_ holds just
    // what was printed before.
    const Currency importoRiga = aCentesimo(prodotto(prezzo, qta));
    struct Riga {
        bool vale;
        std::string testo;
        Currency importo;
    };
    // Unlike on a fiscal line, a percentage and an amount can both apply here, and both
    // percentages are taken from the full line amount. 2 x 5.00 with 10% and 0.50 off adds -1.00
    // and -0.50, and the description shows 8.50. For a surcharge sconto is negative, so the
    // leading minus makes the amount positive.
    const Riga righe[] = {
        {sconto > 0, "Sconto " + layout::singleText(sconto) + "% ",
         -aCentesimo(prodotto(importoRiga, static_cast<double>(sconto) / 100.0))},
        {scontoValore > Currency{}, "Sconto ", -scontoValore},
        {sconto < 0, "Magg. " + layout::singleText(-sconto) + "% ",
         -aCentesimo(prodotto(importoRiga, static_cast<double>(sconto) / 100.0))},
        {scontoValore < Currency{}, "Magg. ", -scontoValore},
    };
    std::int32_t risultato = InviaTesto("n. " + layout::singleText(qta) + " X " + importo2(prezzo));
    if (risultato != 0) return risultato;
    totaleDocumento_ += importoRiga;
    // The description line shows what the line costs after every adjustment printed above it.
    Currency rettifiche{};
    for (const Riga& r : righe) {
        if (!r.vale) continue;
        risultato = InviaTesto(alignedRight(r.testo, importo2(r.importo), 21));
        if (risultato != 0) return risultato;
        totaleDocumento_ += r.importo;
        rettifiche += r.importo;
    }
    return InviaTesto(alignedRight(descrizione.substr(0, 22), importoMigliaia(importoRiga + rettifiche), 32));
}

std::int32_t EpsonSerialDriver::InviaTesto(const std::string& Testo) {
    std::string testo = Testo;
    testo = printableText(PulisciTesto(testo, livelloPulizia_, false));
    // A text of which cleaning leaves only blanks is reported as done without being sent.
    if (trim(testo).empty()) return 0;
    MostraDisplay(testo, "");
    if (fNFAperto_) return comando("1", "064", "011" + trim(testo.substr(0, 40)));
    return comando("1", profilo_.comandoTesto, profilo_.prefissoTesto + trim(testo.substr(0, 32)));
}

std::int32_t EpsonSerialDriver::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    if (hasControlByte(CodiceFiscale)) return codice::ValoriNonValidi;
    // An Italian VAT number has 11 characters and goes out with 060; a personal tax code has 16
    // and goes out with 061.
    return comando("1", CodiceFiscale.size() <= 12 ? "060" : "061", "01" + CodiceFiscale);
}

// ---------------------------------------------------------------------------------------
// Subtotal

std::int32_t EpsonSerialDriver::percentualeSubtotale(float sconto) {
    if (sconto >= 100 || sconto <= -100) return codice::ValoriNonValidi;
    // Hundredths of a percent in four digits: 12.5 becomes "1250". A value such as 99.999 is below
    // 100 but rounds to 10000, does not fit and is refused.
    const auto campo = roundedDigits(std::fabs(static_cast<double>(sconto)) * 100.0, 4);
    if (!campo) return codice::ValoriNonValidi;
    // The field carries no sign, so the command number tells a discount, 026, from a surcharge,
    // 025.
    return comando("1", sconto > 0 ? "026" : "025", "01" + *campo);
}

std::int32_t EpsonSerialDriver::InviaSubtotale(Currency ScontoValore, float Sconto) {
    // The printer keeps no subtotal for a non-fiscal document, so the driver prints its own
    // running total as text; the two adjustment arguments are not used.
    if (fNFAperto_) return InviaTesto(alignedRight("Subtotale", importoMigliaia(totaleDocumento_), 20));

    const bool percentuale = Sconto != 0;
    // Checked here as well as in percentualeSubtotale, because by then the subtotal command has
    // already gone out.
    if (percentuale && std::fabs(Sconto) < 100 && !roundedDigits(std::fabs(static_cast<double>(Sconto)) * 100.0, 4))
        return codice::ValoriNonValidi;
    const Currency valore = ScontoValore < Currency{} ? -ScontoValore : ScontoValore;
    const auto centesimi = centsDigits(valore);
    if (!percentuale && ScontoValore != Currency{} && !centesimi) return codice::ValoriNonValidi;

    if (profilo_.subtotale == SchemaSubtotale::Record083) {
        // An amount adjustment goes out as a 083 record without a subtotal command before it; 086
        // is sent only when there is no amount.
        if (ScontoValore == Currency{}) {
            const std::int32_t r = comando("1", "086", "01000");
            if (r != 0) return r;
        }
        if (percentuale) return percentualeSubtotale(Sconto);
        if (ScontoValore == Currency{}) return 0;
        const bool sconto = ScontoValore > Currency{};
        const std::string testo = (sconto ? "Sconto " : "Magg. ") + importo2(valore);
        // Kinds '1' and '6' apply to the subtotal, not to the last line. The department is a fixed
        // 1, as no single line is meant.
        const auto record = recordRettifica(testo, 25, centsOf(valore), sconto ? '1' : '6', 1);
        if (!record) return codice::ValoriNonValidi;
        return comando("1", "083", *record);
    }

    // In this scheme the subtotal is printed first in each case, and a percentage, if given, is
    // applied in place of the amount.
    const std::int32_t r = comando("1", "051", "01");
    if (r != 0) return r;
    if (percentuale) return percentualeSubtotale(Sconto);
    if (ScontoValore > Currency{}) return comando("1", "024", "01" + *centesimi);
    if (ScontoValore < Currency{}) {
        if (!profilo_.maggiorazione073) return codice::NonSupportato;
        return comando("1", "073", "01" + *centesimi);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Payments and close

OrdineTotali EpsonSerialDriver::GetOrdineTotali() {
    return std::vector<std::string>(profilo_.ordineTotali.begin(), profilo_.ordineTotali.end());
}

// An open non-fiscal document goes before the printer's payment scheme. The helpers take their
// arguments by value, so the client's amount and number come back unchanged.
std::int32_t EpsonSerialDriver::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (fNFAperto_) return pagamentoNonFiscale(Importo, TotType, TotNum);
    return profilo_.pagamento == SchemaPagamento::ComandiFP ? pagamentoFP(Importo, TotType, TotNum)
                                                            : pagamentoRT(Importo, TotType, TotNum);
}

// The printer is sent only a text line: what is still due is kept in totaleDocumento_ and the
// change in restoNF_, which the closing call prints.
std::int32_t EpsonSerialDriver::pagamentoNonFiscale(Currency importo, const std::string& tipo, std::int16_t numero) {
    // The total is shown once per document, before the first payment reduces it.
    if (!fTotaleNFStampato_) {
        if (profilo_.totaleNFInAnteprima) {
            ReceiptPreview& anteprima = frmScontrinoDemo(ctx_);
            anteprima.StampaRiga(alignedRight("TOTALE", importoMigliaia(totaleDocumento_), 32), false);
            anteprima.StampaRiga("", false);
        }
        fTotaleNFStampato_ = true;
    }

    // Worked out on copies first. With 20.00 due, paying 5.00 leaves 15.00; paying 50.00 after
    // that leaves nothing and gives 35.00 in change. An amount of 0 or less pays all that is still
    // due.
    Currency pagato = importo, totale = totaleDocumento_, resto = restoNF_;
    if (importo <= Currency{}) {
        pagato = totale;
        totale = Currency{};
    } else {
        totale -= importo;
        if (totale < Currency{}) {
            resto = -totale;
            totale = Currency{};
        }
    }

    std::string nome;
    // Types without a name of their own are told apart by number: type "3" with number 3 prints
    // "TOTALE 3" on FP printers and "TOTALE 3 3" on RT printers. Number 0 falls back to cash,
    // except for TR on RT printers.
    if (tipo == "C") nome = "CONTANTE";
    else if (tipo == "A") nome = "ASSEGNI";
    else if (tipo == "R") nome = "CARTE.CRED.";
    else if (tipo == "B") nome = "BANCOMAT";
    else if (tipo == "N") nome = "CREDITO";
    else if (profilo_.nomeNFConTipo)
        nome = tipo == "TR" || numero != 0 ? "TOTALE " + printableText(tipo) + " " + std::to_string(numero)
                                           : "CONTANTE";
    else
        nome = numero != 0 ? "TOTALE " + std::to_string(numero) : "CONTANTE";

    const std::int32_t risultato =
        InviaTesto(alignedRight(nome, layout::formatNumber(pagato, "#,###0.00"), 32));
    // A payment line the printer did not print has paid nothing: a retry must find the same total.
    if (risultato == 0) {
        totaleDocumento_ = totale;
        restoNF_ = resto;
    }
    return risultato;
}

std::int32_t EpsonSerialDriver::pagamentoFP(Currency importo, const std::string& tipo, std::int16_t numero) {
    const char* codice = nullptr;
    const char* prefisso = nullptr;
    // The first match wins and numbers count as much as letters: type "A" with number 1 goes out
    // as cash. Number 5, or number 0 with a type not listed, matches nothing.
    if (tipo == "C" || tipo == "B" || numero == 1 || numero > 5) {
        codice = "036";
        prefisso = "01";
    } else if (tipo == "A" || numero == 2) {
        codice = "044";
        prefisso = "01";
    } else if (tipo == "R" || numero == 3) {
        // Card and credit share command 045; only the last two digits of the prefix tell them
        // apart.
        codice = "045";
        prefisso = "0102";
    } else if (tipo == "N" || numero == 4) {
        codice = "045";
        prefisso = "0101";
    }
    // The FP printers have no tender for it: the client must hear that it was not paid.
    if (!codice) return codice::NonSupportato;
    const auto centesimi = centsDigits(importo);
    if (!centesimi) return codice::ValoriNonValidi;

    // A zero amount has the subtotal sent ahead of it. The answer to 051 is not looked at, and the
    // payment follows in any case.
    if (importo == Currency{}) comando("1", "051", "01");
    return comando("1", codice, prefisso + *centesimi);
}

// First chooses description and code and builds the record, so outside a refund an impossible
// payment is refused before anything is sent. Then a waiting lottery code goes out, and last the
// payment itself.
std::int32_t EpsonSerialDriver::pagamentoRT(Currency importo, const std::string& tipo, std::int16_t numero) {
    const bool tr = tipo == "TR";
    Pagamento p{0, "", "", importo};
    auto scegli = [&p](const char* descrizione, const char* codice) {
        p.descrizione = descrizione;
        p.codice = codice;
    };
    // TR is kept out of the tests on numero because there it counts tickets: TR with 3 means three
    // tickets, while 3 with an unnamed type is an electronic payment.
    if (tipo == "C" || (!tr && (numero == 1 || numero > 5))) scegli("CONTANTE", "1001");
    else if (tipo == "A" || (!tr && numero == 2)) scegli("ASSEGNI", "0001");
    else if (tipo == "R" || tipo == "B" || (!tr && (numero == 3 || numero == 5))) scegli("PAGAM.ELETTRONICO", "2011");
    else if (!tr && numero == 4) scegli("TICKET REST.", "3001");
    else if (tipo == "N" && creditoAsCM_) scegli("CREDITO MERCE", "5011");
    else if (tipo == "N") scegli("CREDITO", "2001");
    else if (tipo == "CM") scegli("CREDITO MERCE", "5011");
    else if (tipo == "CS") scegli("CREDITO SERVIZI", "5021");
    else if (tipo == "CF") scegli("SEGUE FATTURA", "5031");
    else if (tipo == "SN") scegli("Serv. Sanitario Naz.", "5051");
    else if (tr && numero == 0) scegli("Ticket rest.", "3001");
    else if (tr && numero > 99) p.rifiuto = codice::ValoriNonValidi;
    else if (tr) {
        // Each ticket is one payment of its own value.
        const auto biglietti = digits(numero, 2);
        if (!biglietti) {
            p.rifiuto = codice::ValoriNonValidi;
        } else {
            scegli("Ticket rest.", "");
            // Four tickets for 20.00 in all give code "4041" and an amount of 5.00, the value of
            // one ticket. The count has two digits, hence the limit of 99.
            p.codice = "4" + *biglietti + "1";
            p.importo = Currency::fromDouble(importo.toDouble() / numero);
        }
    } else {
        p.rifiuto = codice::NonSupportato;
    }
    std::optional<std::string> record;
    if (p.rifiuto == 0) {
        record = recordPagamento(p.descrizione, centsOf(p.importo), p.codice);
        if (!record) p.rifiuto = codice::ValoriNonValidi;
    }
    // A refund or void document is paid in one sum at its close, whatever the payment lines say.
    if (p.rifiuto != 0 && !fResoAnnullo_) return p.rifiuto;

    // Sent at most once per document and ahead of the payment. It is cleared only after the
    // printer has taken it, so a retry after an error sends it again.
    if (!lotteriaPendente_.empty()) {
        const std::int32_t r = comando("1", "135", recordLotteria(lotteriaPendente_));
        if (r != 0) return r;
        lotteriaPendente_.clear();
    }
    // The lottery code of a refund or void still had to go out above; its payment is left to
    // InviaChiusuraScontrino.
    if (fResoAnnullo_) return 0;
    if (importo == Currency{}) comando("1", "051", "01");
    // The record is present on this path: a payment without one has already returned, either with
    // its refusal or as part of a refund.
    return comando("1", "084", *record);
}

// Each step runs only if the one before it succeeded, so an error code tells that the rest of the
// close was not attempted.
std::int32_t EpsonSerialDriver::InviaChiusuraScontrino(std::int32_t) {
    std::int32_t risultato = 0;
    if (profilo_.rt && fResoAnnullo_) {
        // The refund lines have been added up in totaleDocumento_, and the sum is paid in cash
        // here with one record.
        const auto record = recordPagamento("CONTANTE", centsOf(totaleDocumento_), "1001");
        if (!record) return codice::ValoriNonValidi;
        risultato = comando("1", "084", *record);
    }
    // A printer type without 087 is sent no closing command, and the close still counts as
    // successful.
    if (risultato == 0 && profilo_.chiusura087) risultato = comando("1", "087", "01");
    // Must follow the closing command: only then does the printer's next number, less one, name
    // this document.
    if (risultato == 0 && profilo_.rt && ctx_.cfg.CfgWrStatoRT != 0) EpsonWriteRtData();
    if (risultato == 0 && modoCassetto_ == 1) InviaAperturaCassetto();
    return risultato;
}

// ---------------------------------------------------------------------------------------
// RT lines

std::int32_t EpsonSerialDriver::rigaRT(Currency importo, const char* tipo) {
    // Two refusals are kept apart: NonSupportato for a printer that has no such lines, NonAmmessa
    // for an RT printer that is not in RT mode.
    if (!profilo_.rt) return codice::NonSupportato;
    if (!ctx_.fModoRT) return codice::NonAmmessa;
    // The department is that of the last InviaRiga, so a sale line should have come before.
    const auto record = recordRigaRT(centsOf(importo), tipo, ultimoReparto_);
    if (!record) return codice::ValoriNonValidi;
    return comando("1", "090", *record);
}

std::int32_t EpsonSerialDriver::multiUseVoucher(Currency Importo) {
    if (!profilo_.rt) return codice::NonSupportato;
    if (!ctx_.fModoRT) return codice::NonAmmessa;
    // A multi-use voucher travels as a payment record on 084, not as an RT line on 090, and
    // therefore needs no department.
    const auto record = recordPagamento("Buono multiuso", centsOf(Importo), "6011");
    if (!record) return codice::ValoriNonValidi;
    return comando("1", "084", *record);
}

// ---------------------------------------------------------------------------------------
// Voids and returns

// A void or return document is a new fiscal document: its lines are refund lines counted
// from zero, whatever document came before it.
void EpsonSerialDriver::nuovoDocumentoFiscale() {
    fNFAperto_ = false;
    totaleDocumento_ = Currency{};
}

std::int32_t EpsonSerialDriver::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco,
                                                 std::int16_t NumChiusura, Currency, const std::string& LocMatricola) {
    if (!profilo_.rt || !ctx_.fModoRT) return codice::NonSupportato;
    // Built with an empty serial number just to see whether the numbers fit, before time is spent
    // on reading the real one.
    if (!datiAnnullo(NumChiusura, NumSco, DataSco, "")) return codice::ValoriNonValidi;
    if (hasControlByte(LocMatricola) || hasControlByte(ctx_.CodiceLotteriaScontrino)) return codice::ValoriNonValidi;
    assicuraMatricola(true);
    // This call has no lottery parameter; the code comes from the context and waits for the
    // payment like any other.
    lotteriaPendente_ = ctx_.CodiceLotteriaScontrino;

    if (LocMatricola.empty() && !matricolaCompleta()) return matricolaMancante("annullo");
    // A serial number given by the caller is used as it stands; without one, the document is taken
    // to be this printer's own.
    const std::string& matricola = LocMatricola.empty() ? matricolaStampante_ : LocMatricola;
    const std::int32_t risultato = comando("1", "078", *datiAnnullo(NumChiusura, NumSco, DataSco, matricola));
    if (risultato != 0) return risultato;
    // Only a void the printer took turns the following lines into a void document, which
    // starts from nothing: no total and no non-fiscal document carried over.
    fResoAnnullo_ = true;
    nuovoDocumentoFiscale();

    // Taken from the reply to the void itself, so it must be read before EpsonWriteRtData sends
    // its queries.
    const double stato = roundHalfEven(leadingNumber(replyField(link_.BufferRicezione(), 5, 2)));
    // The file describes this printer's documents. A void naming another serial number leaves it
    // alone, and one naming this printer's own counts only with a status above 50.
    if (ctx_.cfg.CfgWrStatoRTOnVoid &&
        (LocMatricola.empty() || (LocMatricola == matricolaStampante_ && stato > 50)))
        EpsonWriteRtData();
    return 0;
}

std::int32_t EpsonSerialDriver::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                         std::int16_t NumChiusura, const std::string& LocMatricola) {
    return reso(DataSco, NumSco, NumChiusura, LocMatricola, "");
}

// Announces the return on 078 with the numbers of the original document. fResoAnnullo_ then makes
// the following lines go out as 081 and the close pay their sum.
std::int32_t EpsonSerialDriver::reso(const DateTime& data, std::int16_t numSco, std::int16_t numChiusura,
                                     const std::string& locMatricola, const std::string& lotteria) {
    if (!profilo_.rt) return codice::NonSupportato;
    if (hasControlByte(locMatricola) || !lotteriaAmmessa(lotteria)) return codice::ValoriNonValidi;
    fResoAnnullo_ = true;
    lotteriaPendente_ = lotteria;
    if (!ctx_.fModoRT) return codice::NonSupportato;
    // The numbers are tried out before the serial number is read; the real record is built at the
    // end, once the serial number is known.
    if (!datiReso(numChiusura, numSco, data, "")) return codice::ValoriNonValidi;
    assicuraMatricola(false);
    nuovoDocumentoFiscale();

    if (locMatricola.empty() && !matricolaCompleta()) return matricolaMancante("reso");
    const std::string& matricola = locMatricola.empty() ? matricolaStampante_ : locMatricola;
    return comando("1", "078", *datiReso(numChiusura, numSco, data, matricola));
}

// The reference replaces closure, number and serial number, so unlike AnnullaDocumento this goes
// on even if the printer's own serial number could not be read.
std::int32_t EpsonSerialDriver::voidByReference(const DateTime& DataSco, const std::string& Valore,
                                                const std::string& CodiceLotteria) {
    if (!profilo_.rt) return codice::NonSupportato;
    if (!ctx_.fModoRT) return codice::NonAmmessa;
    const auto dati = datiAnnulloRiferimento(DataSco, Valore);
    if (!dati || hasControlByte(Valore) || !lotteriaAmmessa(CodiceLotteria)) return codice::ValoriNonValidi;
    assicuraMatricola(false);
    lotteriaPendente_ = CodiceLotteria;
    const std::int32_t risultato = comando("1", "078", *dati);
    // Only a void the printer accepted changes the mode; after a refusal the lines that follow are
    // treated as before.
    if (risultato == 0) {
        fResoAnnullo_ = true;
        nuovoDocumentoFiscale();
    }
    return risultato;
}

// Sends nothing to the printer: it switches the driver to refund lines and sets the total to zero,
// and the first command goes out with the first line.
std::int32_t EpsonSerialDriver::returnByReference(const std::string& CodiceLotteria) {
    if (!profilo_.rt) return codice::NonSupportato;
    if (!lotteriaAmmessa(CodiceLotteria)) return codice::ValoriNonValidi;
    fResoAnnullo_ = true;
    lotteriaPendente_ = CodiceLotteria;
    if (!ctx_.fModoRT) return codice::NonAmmessa;
    nuovoDocumentoFiscale();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Non-fiscal documents and barcodes

std::int32_t EpsonSerialDriver::InviaAperturaScontrinoNF(std::int32_t) {
    // The total and the change start from zero here, before the printer is asked, so the lines
    // that follow are counted from nothing even after a refusal.
    fTotaleNFStampato_ = false;
    totaleDocumento_ = Currency{};
    restoNF_ = Currency{};
    std::int32_t risultato = stampanteRisponde();
    if (risultato == 0) risultato = comando("1", "063", "01");
    // Goes out with an empty command class, unlike the other commands of this driver, and only
    // after 063 was accepted.
    if (risultato == 0) risultato = comando("", "049", "01");
    // The following lines print as text even when the printer refused the opening.
    fNFAperto_ = true;
    return risultato;
}

std::int32_t EpsonSerialDriver::InviaChiusuraScontrinoNF(std::int32_t) {
    if (restoNF_ > Currency{}) {
        const std::string importo = importoMigliaia(restoNF_);
        InviaTesto("RESTO" + layout::blanks(27 - static_cast<int>(importo.size())) + importo);
    }
    // Cleared so that closing again does not print the change a second time.
    restoNF_ = Currency{};
    return comando("1", "065", "01");
}

std::int32_t EpsonSerialDriver::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth,
                                               bool BarcodeInChiaro, const std::string& Barcode) {
    // Refused instead of stripped: a barcode with bytes taken out would be a different code.
    if (hasControlByte(Barcode)) return codice::ValoriNonValidi;
    if (profilo_.barcode == SchemaBarcode::Cifra071) {
        const auto cifra = cifraBarcode(BarcodeType);
        if (!cifra) return codice::NonSupportato;
        // This command has no place for the height or the readable digits, so both settings are
        // ignored.
        return comando("1", "071", std::string(1, *cifra) + Barcode);
    }
    // The bounds keep the height within its three digits, so an empty record below can only mean
    // an unknown type. For a QR the upper bound is 16: a requested 80 becomes 16.
    std::int16_t altezza = std::clamp<std::int16_t>(BarcodeHeigth, 1, 255);
    if (BarcodeType == "QR") altezza = std::clamp<std::int16_t>(altezza, 1, 16);
    const auto dati = datiBarcodeRT(BarcodeType, altezza, BarcodeInChiaro, Barcode);
    if (!dati) return codice::NonSupportato;
    return comando("1", "075", *dati);
}

// ---------------------------------------------------------------------------------------
// Closure, reports, journal and reprint

std::int32_t EpsonSerialDriver::InviaChiusuraFiscale() {
    MostraDisplay("Chiusura fiscale", "in corso...");
    const std::int32_t risultato = comando("3", "002", "01");
    // "terminata" appears only after a closure that succeeded; the two reports below show it
    // whatever the result.
    if (risultato == 0) MostraDisplay("Chiusura fiscale", "terminata");
    return risultato;
}

std::int32_t EpsonSerialDriver::InviaGiornaleIVA() {
    MostraDisplay("Stampa rapporti IVA", "in corso...");
    // Shares command 003 with InviaRapportoTotali; the data chooses the report.
    const std::int32_t risultato = comando("2", "003", "0100");
    MostraDisplay("Stampa rapporti IVA", "terminata");
    return risultato;
}

std::int32_t EpsonSerialDriver::InviaRapportoTotali() {
    MostraDisplay("Stampa rapporto reparti", "in corso...");
    const std::int32_t risultato = comando("2", "003", "00");
    MostraDisplay("Stampa rapporto reparti", "terminata");
    return risultato;
}

std::int32_t EpsonSerialDriver::StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                           std::int32_t StartNum, std::int32_t EndNum) {
    // Numbers from 0 to 6 are valid kinds, but only 2, between two dates, and 4, a range of
    // numbers on one day, can be printed; the others end as NonSupportato.
    if (Tipo < 0 || Tipo > 6) return codice::ValoriNonValidi;
    if (Tipo == 2)
        return comando("3", profilo_.dgfeDateComando, std::string(profilo_.dgfeDatePrima) + dateDdMmYy(StartData) +
                                                          dateDdMmYy(EndData) + profilo_.dgfeDateDopo);
    if (Tipo == 4) {
        const auto primo = digits(StartNum, 4);
        const auto ultimo = digits(EndNum, 4);
        if (!primo || !ultimo) return codice::ValoriNonValidi;
        // Only the start date is used, and first and last number each have four digits, so the
        // range ends at 9999.
        return comando("3", "098", "01" + dateDdMmYy(StartData) + *primo + *ultimo);
    }
    return codice::NonSupportato;
}

// The caller's date and number are not used: this is the request of journal kind 4 for today, with
// both numbers set to 9999.
std::int32_t EpsonSerialDriver::RistampaScontrino(const DateTime&, std::int16_t) {
    if (!profilo_.ristampa) return codice::NonSupportato;
    // The printer reprints the last document of today when asked for number 9999.
    return comando("3", "098", "01" + dateDdMmYy(ctx_.clock.now()) + "99999999");
}

// ---------------------------------------------------------------------------------------
// Display, courtesy line, header and drawer

std::int32_t EpsonSerialDriver::Display(const std::string& M1, const std::string& M2, std::int16_t) {
    return MostraDisplay(M1, M2);
}

std::int32_t EpsonSerialDriver::ClearDisplay() { return MostraDisplay("", ""); }

std::int32_t EpsonSerialDriver::InviaVarCourtesy(const std::string& Riga) {
    return comando("1", "058", datiCortesia(Riga));
}

std::int32_t EpsonSerialDriver::InviaIntestazione(const std::vector<std::string>& Righe) {
    if (!profilo_.rt) return codice::NonSupportato;
    // Every line is built before the first is sent, so a header that does not fit changes nothing
    // on the printer. The line number has two digits, which allows 99 lines.
    std::vector<std::string> dati;
    for (std::size_t i = 0; i < Righe.size(); ++i) {
        auto d = datiIntestazione(static_cast<int>(i) + 1, Righe[i]);
        if (!d) return codice::ValoriNonValidi;
        dati.push_back(*d);
    }

    MostraDisplay("Impostaz. intestaz.", "ECR in corso...");
    for (const std::string& d : dati) {
        const std::int32_t r = comando("3", "016", d);
        if (r != 0) return r;
    }
    // 98 has the printer print the new header for inspection, and 99 confirms it.
    std::int32_t risultato = comando("3", "016", "98");
    // Only a header the printer has printed can be confirmed; the display says the
    // programming is over either way.
    if (risultato == 0) {
        MessageBoxRequest box;
        box.id = "epson.header-confirm";
        box.text = "Intestazione corretta?";
        box.buttons = Buttons::YesNo;
        box.icon = Icon::Question;
        box.defaultAnswer = IDNO;
        // Without a yes no confirmation is sent, but the call still returns 0, because the
        // programming itself went through.
        if (ctx_.ui.messageBox(box) == IDYES) risultato = comando("3", "016", "99");
    }
    MostraDisplay("Impostaz. intestaz.", "ECR terminata");
    return risultato;
}

std::int32_t EpsonSerialDriver::InviaAperturaCassetto() {
    MostraDisplay("Apertura cassetto", "");
    // The answer is ignored and 0 returned, so that a drawer which does not open cannot turn a
    // successful receipt into an error.
    comando("1", "050", "01");
    return 0;
}

}  // namespace q2::epson
