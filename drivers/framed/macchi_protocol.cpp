/*
 * Builds the numbered frames and fixed-width command texts of model 23 and picks the reply text
 * out of what was received. MacchiLink holds the frame number and the receive buffer: it frames a
 * text, moves the number on, then strips noise before it looks at an answer. Printed texts lose
 * their control bytes, while a fiscal code holding one is refused.
 */
#include "drivers/framed/macchi_protocol.h"

#include <cmath>
#include <cstdio>

#include "core/fields.h"
#include "core/layout.h"

namespace q2::framed::macchi {

std::string componiFrame(std::int16_t numero, std::string_view testo) {
    std::string frame(1, STX);
    if (testo != "F") frame += digits(numero % 1000, 3).value_or("000");
    frame += testo;
    unsigned char x = 0;
    // The check runs from STX to the last byte of the text: "F", which goes without a number,
    // gives 0x02 ^ 0x46 = 0x44, so STX, "F44", ETX.
    for (char c : frame) x ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", x);
    return frame + hex + ETX;
}

std::int16_t prossimoNumero(std::int16_t numero) { return static_cast<std::int16_t>((numero + 1) % 1000); }

std::optional<std::string> testoRisposta(std::string_view frame) {
    const std::size_t etx = frame.find(ETX);
    // The position is unsigned: below 4, etx - 4 would wrap to a huge count. At 4 the text is
    // empty.
    if (etx == std::string_view::npos || etx < 4) return std::nullopt;
    return std::string(frame.substr(1, etx - 4));
}

void saltaRumore(std::string& ricevuto) {
    // What is left is empty or begins with one of these five bytes. MacchiLink's loop has a branch
    // for each; a byte added here without one there would keep it looping.
    const std::size_t inizio = ricevuto.find_first_of(std::string_view("\x02\x06\x0A\x0D\x15", 5));
    ricevuto.erase(0, inizio == std::string::npos ? ricevuto.size() : inizio);
}

std::optional<std::string> campoTesto(std::string_view testo, int larghezza) {
    std::string campo = fitted(testo, larghezza);
    for (char c : campo) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;
    }
    return campo;
}

std::string campoStampato(std::string_view testo, int larghezza) {
    // Stripped before fitting: the other order could leave the field short and shift what follows
    // it.
    return fitted(withoutControlBytes(testo), larghezza);
}

std::optional<std::string> comandoTesto(bool nonFiscale, std::string_view testo) {
    return std::string(nonFiscale ? "p02" : "p00") + campoStampato(testo, 24) + "0";
}

std::optional<std::string> comandoCodiceFiscale(std::string_view codice) {
    const std::optional<std::string> campo = campoTesto(codice, 16);
    if (!campo) return std::nullopt;
    return "f" + *campo;
}

std::optional<std::string> comandoVendita(std::int16_t Reparto, std::string_view descrizione, Currency importo) {
    const std::optional<std::string> dipartimento = reparto(Reparto);
    const std::optional<std::string> valore = centesimi(importo);
    if (!dipartimento || !valore) return std::nullopt;
    return "R" + *dipartimento + campoStampato(descrizione, 12) + "   " + *valore;
}

std::optional<std::string> comandoReso(std::int16_t Reparto, Currency importo) {
    const std::optional<std::string> dipartimento = reparto(Reparto);
    const std::optional<std::string> valore = centesimi(importo);
    if (!dipartimento || !valore) return std::nullopt;
    return "r" + *dipartimento + *valore;
}

std::optional<std::string> centesimi(Currency valore) { return digits(centsOf(valore), 8); }

std::optional<std::string> reparto(std::int16_t valore) { return digits(valore, 2); }

// Halves round away from zero, so 2.5 gives "03"; "00" is a minimum width, and 100 gives three
// digits.
std::string dueCifre(double valore) { return layout::formatNumber(std::llround(valore), "00"); }

}  // namespace q2::framed::macchi
