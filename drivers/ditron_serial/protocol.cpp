/*
 * Builds request frames, turns texts and numbers into key bytes and parses replies, keeping no
 * state between calls. Payload pieces come from campoStringa() and tasti(); CreaPacchetto() frames
 * them and is the one place that doubles DLE, so payload code works with single ones. Received
 * bytes go through tagliaRisposta(), which edits the caller's buffer in place and undoes the
 * doubling. leggiStato() then reads the resulting Risposta and testoStato() words it.
 */
#include "drivers/ditron_serial/protocol.h"

#include <cmath>

#include "core/numbers.h"
#include "platform/types.h"

namespace q2::ditron {

// The mask wraps the count: 255 + 1 = 256, and 256 & 0xFF = 0.
std::uint8_t nextSequence(std::int16_t n) { return static_cast<std::uint8_t>((n + 1) & 0xFF); }

// Takes the payload before its DLE bytes are doubled. For sequence 1 and payload "S" (0x53): 0x01
// ^ 0x03 = 0x02, then 0x02 ^ 0x53 = 0x51.
std::uint8_t bcc(std::uint8_t seq, std::string_view payload) {
    std::uint8_t x = seq ^ static_cast<std::uint8_t>(ETX);
    for (char c : payload) x ^= static_cast<std::uint8_t>(c);
    return x;
}

std::string CreaPacchetto(std::uint8_t seq, std::string_view payload) {
    std::string f{DLE, STX};
    if (static_cast<char>(seq) == DLE) f += DLE;
    f += static_cast<char>(seq);
    f.append(3, '\0');
    for (char c : payload) {
        if (c == DLE) f += DLE;
        f += c;
    }
    f += DLE;
    f += ETX;
    // The check byte is not doubled even when it equals DLE, because it stands after the closing
    // DLE ETX.
    f += static_cast<char>(bcc(seq, payload));
    return f;
}

std::optional<std::string> campoStringa(std::string_view testo, Controlli regola, std::string_view prima) {
    std::string pulito;
    pulito.reserve(testo.size());
    for (char c : testo) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) pulito += c;
        else if (regola == Controlli::Rifiuta) return std::nullopt;
    }
    // Counts the cleaned text, so dropped bytes do not use up the limit of 255. A length of 16
    // equals DLE and is doubled later by CreaPacchetto().
    const std::size_t lunghezza = prima.size() + pulito.size();
    if (lunghezza > 255) throw RunError(errnum::Overflow, "Overflow: testo troppo lungo non digitabile");
    std::string campo{static_cast<char>(tasto::Stringa), static_cast<char>(lunghezza)};
    return campo + std::string(prima) + pulito;
}

std::string formatta(double value, Formato formato) {
    const double v = std::fabs(value);
    switch (formato) {
        case Formato::Intero: return fixedText(v, 0);
        case Formato::InteroOpzionale: {
            std::string s = fixedText(v, 0);
            return s == "0" ? std::string() : s;
        }
        case Formato::Importo: return fixedText(v, 2);
        case Formato::Quantita: return fixedText(v, 3);
    }
    return {};
}

std::string DigitaNumero(std::string_view testo) {
    std::string keys;
    for (char c : testo) {
        if (c >= '1' && c <= '9') keys += static_cast<char>(c - '0');
        else if (c == '0') keys += static_cast<char>(tasto::Zero);
        else if (c == ',' || c == '.') keys += static_cast<char>(tasto::Virgola);
    }
    return keys;
}

// 12.5 as Importo becomes "12.50" and then the keys 1, 2, 13, 5, 10.
std::string tasti(double value, Formato formato) { return DigitaNumero(formatta(value, formato)); }

std::optional<unsigned char> Risposta::byte(std::size_t posizione) const {
    if (posizione == 0 || posizione > corpo.size()) return std::nullopt;
    return static_cast<unsigned char>(corpo[posizione - 1]);
}

std::optional<Risposta> tagliaRisposta(std::string& buffer) {
    for (;;) {
        const std::size_t p = buffer.find(std::string{DLE, STX});
        if (p == std::string::npos) {
            // Keep a last DLE: it may be the first half of a frame start.
            if (!buffer.empty() && buffer.back() == DLE) buffer = std::string(1, DLE);
            else buffer.clear();
            return std::nullopt;
        }
        // An unfinished frame stays in the buffer with its DLE bytes still doubled, so the next
        // call walks it again from its start.
        buffer.erase(0, p);
        // Walk the frame undoing the doubled DLE bytes, up to its DLE ETX.
        Risposta r;
        r.corpo = {DLE, STX};
        bool restart = false;
        for (std::size_t i = 2; i < buffer.size(); ++i) {
            if (buffer[i] != DLE) {
                r.corpo += buffer[i];
                continue;
            }
            if (i + 1 >= buffer.size()) return std::nullopt;  // the rest has not come yet
            const char next = buffer[i + 1];
            if (next == DLE) {
                r.corpo += DLE;
                ++i;
            } else if (next == ETX) {
                buffer.clear();
                return r;
            } else {
                // A frame start inside a frame: the first one was broken off; take the new one.
                buffer.erase(0, i);
                // The search resumes at this DLE; if no STX follows it, a later frame start is
                // looked for.
                restart = true;
                break;
            }
        }
        if (!restart) return std::nullopt;
    }
}

Stato leggiStato(const Risposta& r) {
    Stato s;
    const auto stato = r.byte(8);
    if (!stato) {
        s.livello = Stato::Livello::Incompleto;
        return s;
    }
    // Bits 0x04 and 0x08 report a complaint, and 0x04 wins when both are set: status 0x0C with
    // byte 9 equal to 5 gives Critico number 5.
    if ((*stato & 0x0C) == 0) return s;
    const auto numero = r.byte(9);
    if (!numero) {
        s.livello = Stato::Livello::Incompleto;
        return s;
    }
    s.numero = *numero;
    s.livello = (*stato & 0x04) ? Stato::Livello::Critico : Stato::Livello::Errore;
    return s;
}

std::string testoStato(const Stato& s) {
    switch (s.livello) {
        case Stato::Livello::Critico: return "Errore critico registratore n. " + std::to_string(s.numero);
        case Stato::Livello::Errore: return "Errore registratore n. " + std::to_string(s.numero);
        default: return {};
    }
}

}  // namespace q2::ditron
