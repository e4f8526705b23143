/*
 * Turns receipt data into the text of the register's commands, wraps such a text in its frame, and
 * finds and judges the reply. The builders check every field before they join any, so a command
 * comes out complete or not at all. Its text then goes through componiFrame, and the first two
 * characters of that same text are what leggiRisposta looks for in the answer. Nothing is kept
 * between calls: payment totals live in the caller's Pagamenti.
 */
#include "drivers/framed/compass_protocol.h"

#include <cmath>

#include "core/fields.h"
#include "drivers/framed/framed_fields.h"

namespace q2::framed::compass {

namespace {

// A float times a factor, rounded to a whole number (halves away from zero); nothing when the
// value is no number an amount can hold.
std::optional<std::string> intero(double valore, double fattore) {
    // The test comes before the rounding because llround has no defined result for a NaN or an
    // infinity. A value of 1.5 with factor 1000 gives "1500".
    if (!comeImporto(valore)) return std::nullopt;
    return std::to_string(std::llround(valore * fattore));
}

}  // namespace

std::string checksum(std::string_view testo) {
    // For "*t": 0xFF with 0x2A gives 0xD5, and that with 0x74 gives 0xA1, so the result is "A1".
    // The ESC "P" and the closing ESC "\" are not counted in.
    unsigned char x = 0xFF;
    for (char c : testo) x ^= static_cast<unsigned char>(c);
    static const char* const kHex = "0123456789ABCDEF";
    return {kHex[x >> 4], kHex[x & 0x0F]};
}

std::string componiFrame(std::string_view testo) {
    std::string frame{ESC, 'P'};
    frame += testo;
    frame += checksum(testo);
    frame += ESC;
    frame += '\\';
    return frame;
}

std::size_t inizioFrame(std::string_view arrivati) {
    const std::size_t at = arrivati.find(std::string_view("\x1BP"));
    if (at != std::string_view::npos) return at;
    // A read can split the pair. Keeping a last lone ESC lets the "P" of the next read complete
    // it; dropping it would lose the whole reply.
    if (!arrivati.empty() && arrivati.back() == ESC) return arrivati.size() - 1;
    return arrivati.size();
}

std::size_t fineFrame(std::string_view frame) {
    // The search starts after the opening ESC "P". In ESC "P#Z*l0" ESC "\" the closing ESC is at
    // 7, so the result is 9, the length of the whole frame.
    const std::size_t at = frame.find(std::string_view("\x1B\\"), 2);
    return at == std::string_view::npos ? at : at + 2;
}

bool pezzoFinale(std::string_view pezzo) { return !pezzo.empty() && pezzo.back() == '\\'; }

// The order of the checks keeps each substr within the reply: the header proves four characters,
// the echo two more. This needs a command of at least two characters.
Esito leggiRisposta(std::string_view risposta, std::string_view testo) {
    if (risposta.substr(0, 4) != inizioRisposta()) return {Answer::Unreadable, "Ricevuta stringa non corretta da ECR"};
    if (risposta.substr(4, 2) != testo.substr(0, 2))
        return {Answer::Foreign, "Ricevuto risposta a comando fuori sequenza"};
    const std::string_view cifra = risposta.substr(6, 1);
    // Anything but "0" is a refusal, a missing digit included; the message then ends without one.
    if (cifra == "0") return {};
    return {Answer::Refused, "Ricevuto da ECR codice di errore " + std::string(cifra)};
}

std::string centesimi(Currency importo) { return std::to_string(centsOf(importo)); }
std::optional<std::string> millesimi(float quantita) {
    // The sign is dropped here; comandoRiga carries it in the digit after "*l". So -1.5 becomes
    // "1500" behind a '2'.
    return intero(std::fabs(static_cast<double>(quantita)), 1000.0);
}
std::optional<std::string> centesimiPercento(float percentuale) {
    return intero(static_cast<double>(percentuale), 100.0);
}

std::optional<std::string> campoCliente(std::string_view testo) {
    for (char c : testo) {
        // Where char is signed, an accented letter's byte is negative and would pass for a control
        // byte; as unsigned it stays above 0x20 and is accepted.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == SEP) return std::nullopt;
    }
    return std::string(testo);
}

std::optional<std::string> preparaDescrizione(std::string_view testo, std::size_t lunghezza) {
    std::string campo;
    for (char c : withoutControlBytes(testo))
        if (c != SEP) campo += c;
    // The LF ends a short field; a long one is its first `lunghezza` characters, which fill
    // the register's field without it.
    campo += LF;
    // With a length of 16, fifteen characters keep their LF, while sixteen make 17 with it and
    // lose it. An empty text gives the LF alone.
    if (campo.size() > lunghezza) campo.resize(lunghezza);
    return campo;
}

bool campoValido(std::string_view testo) { return campoCliente(testo).has_value(); }

std::optional<std::string> comandoIntestazione(std::string_view codiceFiscale) {
    if (codiceFiscale.empty()) return std::string("*t");
    const std::optional<std::string> campo = campoCliente(codiceFiscale);
    if (!campo) return std::nullopt;
    return "*t" + *campo + LF;
}

// Two pieces at 1.50 in department 3, "PANE", give "*l0" SEP "1" SEP "3" TAB "PANE" LF "150" TAB
// "2000" TAB.
std::optional<std::string> comandoRiga(float Qta, Currency Prezzo, std::int16_t Reparto, std::string_view Descrizione,
                                       Currency ScontoValore, float Sconto) {
    const std::optional<std::string> descrizione = preparaDescrizione(Descrizione, 16);
    const std::optional<std::string> quantita = millesimi(Qta);
    const std::optional<std::string> percento = centesimiPercento(std::fabs(Sconto));
    // Both discounts are judged before either is chosen: a percentage that cannot be written stops
    // the line even when an amount would have been sent in its place.
    if (!descrizione || !quantita || !percento || Reparto < 0) return std::nullopt;
    std::string t = "*l";
    t += Qta < 0 ? '2' : '0';
    t += SEP;
    t += '1';
    t += SEP;
    t += std::to_string(Reparto) + TAB + *descrizione + centesimi(Prezzo) + TAB;
    // Only exactly one piece goes without a quantity field; -1 still sends "1000".
    if (Qta != 1.0f) t += *quantita + TAB;
    const Currency zero{};
    // At most one discount is sent, and an amount wins over a percentage. The code carries the
    // sign, so the value is written positive: -0.50 gives "103" SEP "50", and 10 percent alone
    // gives "102" SEP "1000".
    if (ScontoValore > zero) t += std::string("101") + SEP + centesimi(ScontoValore) + TAB;
    else if (ScontoValore < zero) t += std::string("103") + SEP + centesimi(-ScontoValore) + TAB;
    else if (Sconto > 0) t += std::string("102") + SEP + *percento + TAB;
    else if (Sconto < 0) t += std::string("104") + SEP + *percento + TAB;
    return t;
}

// The pointer leads into the caller's p, so adding through it changes the totals that
// comandoChiusura writes. Test it for null first; the match is case-sensitive.
Currency* perTipo(Pagamenti& p, const std::string& TotType) {
    if (TotType == "C") return &p.C;
    if (TotType == "A") return &p.A;
    if (TotType == "R") return &p.R;
    if (TotType == "B") return &p.B;
    if (TotType == "N") return &p.N;
    return nullptr;
}

Currency* perNumero(Pagamenti& p, std::int16_t TotNum) {
    switch (TotNum) {
        case 1:
        case -3: return &p.C;
        case 2: return &p.A;
        case 3: return &p.R;
        case 4: return &p.B;
        case 5: return &p.N;
        default: return nullptr;
    }
}

std::string comandoChiusura(const Pagamenti& p) {
    return "*e" + centesimi(p.C) + TAB + "0" + SEP + "0" + TAB + centesimi(p.A) + TAB + centesimi(p.R) + TAB +
           centesimi(p.B) + TAB + centesimi(p.N) + TAB;
}

}  // namespace q2::framed::compass
