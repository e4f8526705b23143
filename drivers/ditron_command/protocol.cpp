/*
 * Turns amounts, quantities, dates and texts into the command lines of a batch, as functions that
 * keep no state between calls. The row builders end their lines with CR LF, while ComandoBarcode,
 * RigaDisplay and RigaInfo return text without one. ComponiTesto then puts a record's collected
 * lines in sending order, and ComponiBatch can wrap the result. A value that a field cannot hold
 * comes back as nullopt, whereas an empty string means there is no line to add.
 */
#include "drivers/ditron_command/protocol.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/fields.h"
#include "core/numbers.h"

namespace q2::ditroncmd {

namespace {

// Appends the CR LF, so the text passed in must not bring its own.
std::string line(std::string_view text) { return std::string(text) + kCrLf; }

// A percentage the aliq field takes: up to 100 either way (a discount or a surcharge of
// more would be no percentage of the amount it applies to).
bool percentualeNelCampo(float perc) { return !(std::fabs(perc) > 100.0f); }

bool isReceiptFrame(Tipo t) { return t == Tipo::Scontrino || t == Tipo::ResoProprio || t == Tipo::ResoAltro; }

// Ten-thousandths as "<int>.<dddd>" without sign.
std::string fourDecimals(std::int64_t raw) {
    // Adding 1 before negating keeps the lowest 64-bit value from overflowing: for -5 it gives 4,
    // then 5. The sign is lost here, and ImportoCompatto puts it back.
    const std::uint64_t a = raw < 0 ? static_cast<std::uint64_t>(-(raw + 1)) + 1 : static_cast<std::uint64_t>(raw);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.%04llu", static_cast<unsigned long long>(a / 10000),
                  static_cast<unsigned long long>(a % 10000));
    return buf;
}

}  // namespace

// Comandi, RigheChiusura and Allegato are copied as they stand, so each must already end its last
// line with CR LF or the next command would run into it.
std::string ComponiTesto(const FileComandiDitron& r, bool annulloConClear) {
    std::string t;
    if (isReceiptFrame(r.Stato)) {
        const bool scontrino = r.Stato == Tipo::Scontrino;
        t += line("CLEAR") + line("CHIAVE REG");
        if (scontrino) t += line("inp term = TSAPRITRA");
        // The code was checked when it came; one that could not be carried is left out whole.
        if (const std::optional<std::string> cf = quotedText(r.CodFiscale); cf && !cf->empty())
            t += line("INP TERM=TSCODFIS") + line("INP ALFA='" + *cf + "', TERM=49");
        t += r.Comandi;
        // The attachment is announced before the closing lines, but its text follows them. Both
        // steps test the same field, so "alleg ON" and "alleg fine" come together or not at all.
        if (!r.Allegato.empty()) t += line("alleg ON");
        t += r.RigheChiusura;
        if (scontrino) t += line("inp term = TSCHIUTRA");
        if (!r.Allegato.empty()) t += r.Allegato + line("alleg fine");
        return t;
    }
    switch (r.Stato) {
        case Tipo::NonFiscale:
        case Tipo::Matricola: return line("CLEAR") + line("CHIAVE REG") + r.Comandi;
        case Tipo::Annullo: return annulloConClear ? line("CLEAR") + r.Comandi : r.Comandi;
        case Tipo::Comando: return line("CLEAR") + r.Comandi;
        // Nulla and Verifica end here: a connection check sends "CLEAR" alone, whatever Comandi
        // holds.
        default: return line("CLEAR");
    }
}

std::string ComponiBatch(std::string testo, bool modoBatch) {
    if (!modoBatch) return testo;
    // The size test comes first because size() - 2 would wrap round on a shorter text. An empty
    // text becomes one blank line between the two markers.
    if (testo.size() < 2 || testo.compare(testo.size() - 2, 2, kCrLf) != 0) testo += kCrLf;
    return line("BATCHSTART") + testo + line("BATCHEND");
}

std::string PriceToStr(Currency importo) {
    // Cents, halves away from zero; the magnitude held unsigned, so the widest amounts too.
    const std::int64_t raw = importo.raw;
    const std::uint64_t a = raw < 0 ? static_cast<std::uint64_t>(-(raw + 1)) + 1 : static_cast<std::uint64_t>(raw);
    // The raw value is in ten-thousandths: 12350 gives 123 with a remainder of 50, so 124 cents
    // and "1.24".
    const std::uint64_t cents = a / 100 + (a % 100 >= 50 ? 1 : 0);
    char buf[48];
    // The minus is dropped when the amount rounds to nothing: raw -49 gives "0.00", raw -50 gives
    // "-0.01".
    std::snprintf(buf, sizeof buf, "%s%llu.%02llu", (raw < 0 && cents != 0) ? "-" : "",
                  static_cast<unsigned long long>(cents / 100), static_cast<unsigned long long>(cents % 100));
    return buf;
}

std::string QtaToStr(float qta) {
    char buf[48];
    // Seven significant digits hide the float's binary tail, so 0.1f prints as "0.1". From
    // 10000000 up, or below 0.0001, the format switches to an exponent, which campoQuantita has to
    // catch.
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(qta));
    return buf;
}

std::optional<std::string> campoQuantita(float qta) {
    if (!std::isfinite(qta)) return std::nullopt;
    // The sign is dropped because RigaVendita expresses a negative quantity with "reso".
    const std::string t = QtaToStr(std::fabs(qta));
    if (!plainDecimal(t)) return std::nullopt;
    return t;
}

std::string PercToStr(float perc) { return PriceToStr(Currency::fromDouble(static_cast<double>(perc))); }

std::string ImportoCompatto(Currency importo) {
    // The point stops the loop, so zeros of the whole part survive: "10.0000" becomes "10." and
    // then "10".
    std::string t = fourDecimals(importo.raw);
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    // The size test is what keeps a zero amount as "0", while "0.5" becomes ".5".
    if (t.size() > 1 && t[0] == '0' && t[1] == '.') t.erase(0, 1);
    // The sign goes on last, since the leading-zero test above looks at the first character: raw
    // -5000 gives "-.5".
    return importo.raw < 0 ? "-" + t : t;
}

std::string RaddoppiaApici(std::string_view testo) {
    std::string out;
    out.reserve(testo.size());
    for (char c : testo) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::optional<std::string> DataBreve(const DateTime& d) {
    const std::optional<std::string> gg = digits(d.day, 2), mm = digits(d.month, 2);
    // A negative year is refused before the remainder is taken, because -100 % 100 is 0 and would
    // pass as "00".
    const std::optional<std::string> aa = d.year < 0 ? std::nullopt : digits(d.year % 100, 2);
    if (!gg || !mm || !aa) return std::nullopt;
    return *gg + *mm + *aa;
}

std::optional<std::string> TimbroArchivio(const DateTime& n) {
    std::string out;
    // The order of the pairs is the order in the stamp; with fixed widths, sorting stamps as text
    // also sorts them by time.
    for (const auto& [valore, cifre] : {std::pair{n.year, 4}, {n.month, 2}, {n.day, 2}, {n.hour, 2}, {n.minute, 2},
                                        {n.second, 2}}) {
        const std::optional<std::string> parte = digits(valore, cifre);
        if (!parte) return std::nullopt;
        out += *parte;
    }
    return out;
}

std::optional<std::string> QuattroCifre(std::int32_t numero) { return digits(numero, 4); }

// Closure 12 and number 345 give "00120345"; the padding is what lets the two halves be told
// apart.
std::optional<std::string> RiferimentoDocumento(std::int32_t chiusura, std::int32_t numero) {
    const std::optional<std::string> c = QuattroCifre(chiusura);
    const std::optional<std::string> n = QuattroCifre(numero);
    if (!c || !n) return std::nullopt;
    return *c + *n;
}

bool rigaSingola(std::string_view testo) { return testo.find_first_of("\r\n") == std::string_view::npos; }

// An empty text gives an empty string, not nullopt, so a caller that wants no field for it must
// test for both, as ComponiTesto does with the fiscal code.
std::optional<std::string> quotedText(std::string_view testo) {
    for (char c : testo)
        if (isControlByte(c)) return std::nullopt;
    return RaddoppiaApici(testo);
}

std::string blankControls(std::string_view testo) { return controlBytesBlanked(testo); }

std::string senzaRitorni(std::string_view testo) {
    std::string out;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        // Only a full CR LF pair is dropped, with nothing put in its place: "A", CR LF, "B" gives
        // "AB". A lone CR or LF is kept.
        if (testo[i] == '\r' && i + 1 < testo.size() && testo[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += testo[i];
    }
    return out;
}

std::optional<std::string> RigaVendita(std::int16_t reparto, Currency prezzo, float qta,
                                       const std::string& descrizione) {
    const std::optional<std::string> quantita = campoQuantita(qta);
    if (reparto < 1 || !quantita) return std::nullopt;
    std::string r = "vend rep=" + signedText(reparto) + ", pre=" + PriceToStr(prezzo);
    // The quantity is left out only when it is exactly 1. For -1 the row carries both a quantity
    // of 1 and "reso".
    if (qta != 1.0f) r += ", qty=" + *quantita;
    if (!descrizione.empty()) r += ", des='" + descrizione + "'";
    if (qta < 0) r += ", reso";
    return line(r);
}

std::string ScontoValoreRiga(Currency v) {
    if (v.raw > 0) return line("Sconto val=" + PriceToStr(v));
    // A negative value is a surcharge, keyed in as a positive amount: -0.50 is sent as "inp num =
    // 0.50".
    if (v.raw < 0) return line("inp num = " + PriceToStr(-v) + ", term = TSPIU");
    return "";
}

std::optional<std::string> ScontoPercentualeRiga(float sconto, bool conDescrizione) {
    if (!percentualeNelCampo(sconto)) return std::nullopt;
    if (sconto > 0) {
        // One formatted text serves both the field and its label, so the printed percentage is the
        // one applied.
        const std::string p = PercToStr(sconto);
        return line("perca aliq=" + p + (conDescrizione ? ", descr='Sconto " + p + "%'" : ""));
    }
    if (sconto < 0) {
        const std::string p = PercToStr(-sconto);
        return line("percb aliq=" + p + (conDescrizione ? ", descr='Magg. " + p + "%'" : ""));
    }
    return "";
}

// The value takes precedence: when it is not zero, the percentage is neither used nor checked.
std::optional<std::string> RigaSubtotale(Currency v, float sconto) {
    if (v.raw > 0) return line("Sconto val=" + PriceToStr(v) + ",SUBT");
    // A surcharge by value needs the subtotal on a line of its own first; the other forms carry
    // SUBT within their single line.
    if (v.raw < 0) return line("SUBT") + line("inp num=" + PriceToStr(-v) + ", term=TSPIU");
    if (!percentualeNelCampo(sconto)) return std::nullopt;
    if (sconto > 0) {
        const std::string p = PercToStr(sconto);
        return line("perca aliq=" + p + ", descr='Sconto " + p + "%',SUBT");
    }
    if (sconto < 0) {
        const std::string p = PercToStr(-sconto);
        return line("percb aliq=" + p + ", descr='Maggioraz. " + p + "%',SUBT");
    }
    return line("SUBT");
}

// A d of 1 fills the OPE pair, 2 the CLI pair and 3 both; the pair not chosen is sent empty. The
// texts go between apostrophes unchanged, so they must already be quoted.
std::string RigaDisplay(const std::string& m1, const std::string& m2, std::int16_t d) {
    const std::string ope = (d == 1 || d == 3) ? "OPE1='" + m1 + "', OPE2='" + m2 + "'," : "OPE1='',OPE2='',";
    const std::string cli = (d == 2 || d == 3) ? " CLI1= '" + m1 + "', CLI2='" + m2 + "'" : " CLI1='', CLI2=''";
    return "VIS " + ope + cli;
}

std::string ComandoBarcode(const std::string& tipo, bool barcode100, std::int16_t altezza) {
    std::string cmd;
    if (tipo == "EAN13" || tipo == "EAN8")
        cmd = barcode100 ? "barcode=113, ALLINEAMENTO=1" : "barcode=1";
    else if (tipo == "CODE39")
        cmd = barcode100 ? "barcode=108, ALLINEAMENTO=1" : "barcode=3";
    else if (tipo == "CODE128")
        cmd = barcode100 ? "barcode=120, ALLINEAMENTO=1" : "barcode=5";
    else if (tipo == "UPCA" && barcode100)
        cmd = "barcode=134, ALLINEAMENTO=1";
    else if (tipo == "UPCE" && barcode100)
        cmd = "barcode=137, ALLINEAMENTO=1";
    else
        return "";
    // The height matters only with barcode100, and any value above 1 gives the same scale of 2.
    if (barcode100 && altezza > 1) cmd += ", SCALA=2";
    return cmd;
}

std::string RigaBarcode(const std::string& prefisso, const std::string& barcode, const std::string& comando,
                        bool inChiaro) {
    // The closing apostrophe is added here, so prefisso must contain the opening one.
    return line(prefisso + barcode + "', " + comando + (inChiaro ? "" : ", NASCONDITESTO=1"));
}

std::string ComandiIntestazione(const std::string& righe) {
    return line("PROG") + line("inp num = 4, term = 147") + line("inp term = 145") + righe + line("inp term = 146") +
           line("inp term = 147") + line("inp term = 145") + line("inp term = 146") + line("FINEPROG");
}

std::string RigaInfo(int codice, const std::string& path) {
    return "INFO CODICE=" + std::to_string(codice) + ", FILE='" + RaddoppiaApici(path) + "'";
}

std::string RigaPagamento(Currency importo, const std::string& totType, std::int16_t totNum,
                          const TenderNumbers& tot, bool creditoFull) {
    std::string r;
    if (totNum >= 1 && totNum <= 5) {
        // This form returns at once, so it carries no amount even when one was given.
        if (totNum == 2 && creditoFull) return line("CHIUS T=2");
        r = "CHIUS T=" + std::to_string(totNum);
    } else if (totNum >= 6) {
        r = "CHIUS T=" + std::to_string(totNum);
    } else {
        struct Voce { const char* tipo; std::int16_t numero; const char* fissa; };
        const Voce voci[] = {{"C", tot.TotContante, "1"},  {"A", tot.TotAssegni, "3"}, {"R", tot.TotCarte, "5"},
                             {"B", tot.TotBancomat, "5"},  {"N", tot.TotNonPagato, "2"}, {"CM", tot.TotCM, "5"},
                             {"CS", tot.TotCS, "11"},      {"CF", tot.TotCF, "13"},    {"SN", tot.TotSN, "12"},
                             {"TR", tot.TotTR, "14"},      {"SP", tot.TotSP, "30"},    {"BM", tot.TotBM, "4"}};
        // A type that is not in the table keeps total 1.
        r = "CHIUS T=1";
        for (const Voce& v : voci) {
            if (totType != v.tipo) continue;
            // A configured number above 0 replaces the fixed one: "A" gives 3 when TotAssegni is
            // 0, and 4 when it is 4.
            r = v.numero > 0 ? "CHIUS T=" + signedText(v.numero) : std::string("CHIUS T=") + v.fissa;
            break;
        }
    }
    if (importo.raw > 0) r += ",IMP=" + PriceToStr(importo);
    return line(r);
}

std::string RigaPagamentoMinuscola(Currency importo, const std::string& totType, std::int16_t totNum,
                                   const TenderNumbers& tot) {
    std::string r = "chius t=1";
    bool conImporto = true;
    if (totNum >= 1) {
        // A number above 5 keeps the default total 1, with its amount; 2 goes without one.
        if (totNum <= 5) r = "chius t=" + std::to_string(totNum);
        conImporto = totNum != 2;
    } else {
        struct Voce { const char* tipo; std::int16_t numero; const char* fissa; };
        const Voce voci[] = {{"C", tot.TotContante, "1"}, {"A", tot.TotAssegni, "3"}, {"R", tot.TotCarte, "5"},
                             {"B", tot.TotBancomat, "5"}, {"N", tot.TotNonPagato, "2"}};
        for (const Voce& v : voci) {
            if (totType != v.tipo) continue;
            r = v.numero > 0 ? "chius t=" + signedText(v.numero) : std::string("chius t=") + v.fissa;
            // The type decides here, not the number: "N" carries no amount even when TotNonPagato
            // maps it to a total other than 2.
            conImporto = totType != "N";
            break;
        }
    }
    if (conImporto && importo.raw > 0) r += ",imp=" + PriceToStr(importo);
    return line(r);
}

}  // namespace q2::ditroncmd
