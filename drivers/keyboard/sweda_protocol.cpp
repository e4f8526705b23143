/*
 * Turns sale data into the register's key messages and its answer lines into result codes, holding
 * no port and no changing state. Going out, typedText filters a text, amounts and numbers become
 * digits, the key is added, and messaggio frames the whole. Coming back, leggiRisposta finds the
 * line that decides and risultatoRisposta maps it to a code. The SwedaTraits constants carry what
 * differs between the four classes.
 */
#include "drivers/keyboard/sweda_protocol.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/fields.h"
#include "core/layout.h"
#include "core/services.h"

namespace q2::keyboard {

//                                     clear   minus   m    text   pkt    30s    prefix code1  pause  closure trace                   dump
const SwedaTraits kTraitsSWEDA{"KRCL", "KR- ", 'R', false, true, false, "DE", false, true, true, StileTraccia::DataEOra, false};
// Values bind to SwedaTraits by position, so a bool one place off still compiles and changes
// another rule. Here the code is one character: "DE62" reads as "6", where kTraitsSWEDA reads
// "62".
const SwedaTraits kTraitsSWEDA5000{"KRCL", "KX- ", 'X', true, false, true, "DE", true, false, false, StileTraccia::Nessuna,
                                   false};
const SwedaTraits kTraitsSweda204{"KXCL", "KX- ", 'X', false, true, false, "DE", false, true, false,
                                  StileTraccia::SoloTesto, true};
const SwedaTraits kTraitsSWEDA_MASTER{"KXCL", "KX- ", 'X', false, true, false, "E", false, true, true,
                                      StileTraccia::DataEOra, false};

namespace {

std::string maiuscolo(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Blank and unrecognised lines are passed over. Text without any CR also gives Risposto, so that
// result alone does not show that a line came.
EsitoRisposta leggiRisposta(std::string_view buffer, const SwedaTraits& traits) {
    for (std::size_t fine = buffer.find(CR); fine != std::string_view::npos; fine = buffer.find(CR)) {
        const std::string_view riga = buffer.substr(0, fine);
        buffer.remove_prefix(fine + 1);
        if (!riga.empty() && riga[0] == EOT) break;  // the register has nothing more to say
        if (!riga.empty() && riga[0] == 'A')
            return {maiuscolo(riga.substr(1)) == "EDATA" ? EsitoRisposta::Tipo::RichiestaData
                                                          : EsitoRisposta::Tipo::Attenzione,
                    {}};
        if (riga.starts_with(traits.prefissoErrore)) {
            std::string_view codice = riga.substr(traits.prefissoErrore.size());
            if (traits.codiceUnCarattere) codice = codice.substr(0, 1);
            return {EsitoRisposta::Tipo::Errore, maiuscolo(codice)};
        }
    }
    return {};
}

std::int32_t risultatoErrore(std::string_view codice) {
    if (codice == "6") return codice::Sequenza;
    if (codice == "3") return kSubtotaleRichiesto;
    if (codice == "2") return codice::Carta;
    return codice::ErroreGenerico;
}

std::int32_t risultatoRisposta(const EsitoRisposta& esito) {
    switch (esito.tipo) {
        case EsitoRisposta::Tipo::Risposto: return codice::Fatto;
        case EsitoRisposta::Tipo::Attenzione: return codice::Protocollo;
        case EsitoRisposta::Tipo::RichiestaData: return kRichiestaData;
        case EsitoRisposta::Tipo::Errore: return risultatoErrore(esito.codice);
    }
    return codice::ErroreGenerico;
}

// messaggio('X', "CL") gives "KXCL" and CR. The braces matter: with parentheses the string would
// be 75 copies of posizione, 75 being the ASCII value of 'K'.
std::string messaggio(char posizione, std::string_view tasti) {
    std::string m{'K', posizione};
    m += tasti;
    m += CR;
    return m;
}

std::optional<std::string> typedText(std::string_view text, ControlBytes rule) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!isControlByte(c)) out += c;
        else if (rule == ControlBytes::Refuse) return std::nullopt;
    }
    return out;
}

long long centesimiInteri(Currency importo) {
    const long long raw = importo.raw < 0 ? -importo.raw : importo.raw;
    return raw / 100;
}

// Rounds first, then strips whichever separators the format put in: 0.05 becomes "0.05", then
// "005". A minus sign is not stripped, so tastiVendita turns negative prices away before calling
// this.
std::string formattaImporto(Currency importo) {
    std::string testo = layout::formatNumber(ArrotondaDecimali(importo, 2), "#0.00");
    std::string cifre;
    for (char c : testo)
        if (c != ',' && c != '.' && c != ' ') cifre += c;
    return cifre;
}

std::string testoNumero(float valore) {
    std::string testo = layout::singleText(std::fabs(valore));
    for (char& c : testo)
        if (c == ',') c = '.';
    if (testo.starts_with(".")) testo.insert(0, "0");
    return testo;
}

// "12.345" with decimali 2 gives "12. " in one message and "34" plus the key in the next: the
// decimals are cut, not rounded. With 0 the second message holds the key alone. Without a point
// decimali is not looked at.
std::vector<std::string> messaggiNumero(char modo, std::string_view numero, std::string_view tasto, int decimali) {
    const std::size_t punto = numero.find('.');
    if (punto == std::string_view::npos) return {messaggio(modo, std::string(numero) + std::string(tasto))};
    std::string_view dopo = numero.substr(punto + 1);
    if (decimali >= 0) dopo = dopo.substr(0, static_cast<std::size_t>(decimali));
    return {messaggio(modo, std::string(numero.substr(0, punto)) + ". "),
            messaggio(modo, std::string(dopo) + std::string(tasto))};
}

bool numeroDigitabile(std::string_view numero) {
    // The digit keys type no sign, and the integer part goes out before the point key.
    return !numero.empty() && numero[0] >= '0' && numero[0] <= '9' && plainDecimal(numero);
}

std::optional<std::string> tastoReparto(std::int32_t reparto) {
    if (reparto < 1) return std::nullopt;
    return "R" + std::to_string(reparto);
}

std::string descrizioneDopoReparto(std::string_view descrizione) {
    const bool legge = !descrizione.empty() &&
                       ((descrizione[0] >= '0' && descrizione[0] <= '9') || descrizione[0] == '.' || descrizione[0] == ',');
    return legge ? " " + std::string(descrizione) : std::string(descrizione);
}

// 12.50, department 3 and "2 CAFFE" give "1250R3 2 CAFFE"; without the blank the register would
// read department 32.
std::optional<std::string> tastiVendita(Currency prezzo, std::int32_t reparto, std::string_view descrizione) {
    const std::optional<std::string> tasto = tastoReparto(reparto);
    if (!tasto || prezzo < Currency{}) return std::nullopt;
    return formattaImporto(prezzo) + *tasto + descrizioneDopoReparto(descrizione);
}

// For the two-letter keys just the first two characters are compared, so "CLIENTE" counts as keys
// because of CL. "R2" does too, while "ROSSO" does not.
bool testoLetteComeTasti(std::string_view testo) {
    if (testo.empty()) return true;
    const char primo = testo[0];
    if ((primo >= '0' && primo <= '9') || primo == '-' || primo == '+' || primo == '.' || primo == ',' ||
        primo == '*' || primo == '%')
        return true;
    if (testo.size() < 2) return false;
    const char secondo = testo[1];
    if ((primo == 'R' || primo == 'T') && secondo >= '0' && secondo <= '9') return true;
    static constexpr std::string_view kTasti[] = {"CL", "GE", "ST", "SE", "CF", "FC", "AC"};
    const std::string inizio{primo, secondo};
    return std::any_of(std::begin(kTasti), std::end(kTasti), [&](std::string_view t) { return t == inizio; });
}

std::string dueCifre(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// dueCifre pads but does not shorten, so the year is cut to two digits first: 5 March 2024 gives
// "050324".
std::string dataRichiesta(const DateTime& d) { return dueCifre(d.day) + dueCifre(d.month) + dueCifre(d.year % 100); }

// The type letter wins over the number: "C" with 5 gives T1. With an unlisted type, 5 gives T5 and
// 9 gives T8.
std::string tastoPagamento(std::string_view tipo, std::int16_t numero) {
    if (tipo == "C") return "T1";
    if (tipo == "A") return "T2";
    if (tipo == "R") return "T3";
    if (tipo == "B") return "T4";
    if (tipo == "N") return "T8";
    if (numero >= 1 && numero <= 8) return "T" + std::to_string(numero);
    return "T8";
}

}  // namespace q2::keyboard
