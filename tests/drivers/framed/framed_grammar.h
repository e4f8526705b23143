// The command languages of the framed registers read back as the registers read them: each
// reader takes one command text (as the simulators record it) and gives its fields, or nothing
// when the text is not one well-formed command of that kind. The driver tests and the fuzz
// targets decode what the link wrote with these and compare it with the fields meant.
#pragma once

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/control_bytes.h"

namespace q2::test::grammar {

inline bool cifre(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A decimal number: an optional minus, digits, and optionally one separator and more digits.
inline bool numero(std::string_view s, bool segno = true) {
    if (segno && !s.empty() && s[0] == '-') s.remove_prefix(1);
    const std::size_t sep = s.find_first_of(".,");
    if (sep == std::string_view::npos) return cifre(s);
    return cifre(s.substr(0, sep)) && cifre(s.substr(sep + 1));
}

// Takes the text up to `fine` (not included) off the front of `s`; nothing without one.
inline std::optional<std::string> finoA(std::string_view& s, char fine) {
    const std::size_t p = s.find(fine);
    if (p == std::string_view::npos) return std::nullopt;
    std::string out(s.substr(0, p));
    s.remove_prefix(p + 1);
    return out;
}

// ---- Models 7 and 14: the "*S" language ----

struct EnqRiga {
    std::string descrizione;
    bool reso = false;  // quantity written after "E"
    std::string quantita, prezzo, reparto;
    std::string rettifica;  // the adjustment's value, empty when none
    char chiave = 0;        // H, I or J
};

// "*SC$" description "$C" ["E"] quantity "A" price "@" department "B" [value H|I|J].
inline std::optional<EnqRiga> rigaEnq(std::string_view s) {
    if (s.substr(0, 4) != "*SC$") return std::nullopt;
    s.remove_prefix(4);
    EnqRiga r;
    auto d = finoA(s, '$');
    if (!d || hasControlByte(*d) || s.substr(0, 1) != "C") return std::nullopt;
    r.descrizione = *d;
    s.remove_prefix(1);
    if (!s.empty() && s[0] == 'E') {
        r.reso = true;
        s.remove_prefix(1);
    }
    auto q = finoA(s, 'A');
    auto p = q ? finoA(s, '@') : std::nullopt;
    auto rep = p ? finoA(s, 'B') : std::nullopt;
    if (!rep || !numero(*q, false) || !numero(*p) || !cifre(*rep)) return std::nullopt;
    r.quantita = *q;
    r.prezzo = *p;
    r.reparto = *rep;
    if (!s.empty()) {
        r.chiave = s.back();
        r.rettifica = std::string(s.substr(0, s.size() - 1));
        if ((r.chiave != 'H' && r.chiave != 'I' && r.chiave != 'J') || !numero(r.rettifica, false))
            return std::nullopt;
    }
    return r;
}

// "*T " text, closed by "~" (model 7) or by the end of the command (model 14); the language
// ends a text line at its first "~", so the text is what stands before it.
inline std::optional<std::string> testoEnq(std::string_view s, bool chiusa) {
    if (s.substr(0, 3) != "*T ") return std::nullopt;
    s.remove_prefix(3);
    const std::size_t tilde = s.find('~');
    if (chiusa ? tilde != s.size() - 1 : tilde != std::string_view::npos) return std::nullopt;
    std::string t(s.substr(0, chiusa ? s.size() - 1 : s.size()));
    if (hasControlByte(t)) return std::nullopt;
    return t;
}

// "*U " and the display line of 14 characters.
inline std::optional<std::string> displayEnq(std::string_view s) {
    if (s.substr(0, 3) != "*U " || s.size() != 17 || s.find('~') != std::string_view::npos ||
        hasControlByte(s))
        return std::nullopt;
    return std::string(s.substr(3));
}

// "*So$" code "$Q".
inline std::optional<std::string> codiceFiscaleEnq(std::string_view s) {
    if (s.substr(0, 4) != "*So$") return std::nullopt;
    s.remove_prefix(4);
    auto c = finoA(s, '$');
    if (!c || s != "Q" || hasControlByte(*c)) return std::nullopt;
    return c;
}

// ---- Model 12: the "%S" language ----

struct FasyRiga {
    bool reso = false;     // "%SB"
    std::string quantita;  // empty when the line has none (exactly one piece)
    std::string prezzo;
    bool conDescrizione = false;
    std::string descrizione, reparto;
    std::string rettifica;  // empty when none
    char chiave = 0;        // '1' to '4' of "@nM"
};

// "%S" ["B"] [quantity "X"] price "@" ["$" description "$"] department "R" [value "@" n "M"].
inline std::optional<FasyRiga> rigaFasy(std::string_view s) {
    if (s.substr(0, 2) != "%S") return std::nullopt;
    s.remove_prefix(2);
    FasyRiga r;
    if (!s.empty() && s[0] == 'B') {
        r.reso = true;
        s.remove_prefix(1);
    }
    const std::size_t x = s.find('X'), at = s.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    if (x != std::string_view::npos && x < at) {
        r.quantita = std::string(s.substr(0, x));
        if (!numero(r.quantita, false)) return std::nullopt;
        s.remove_prefix(x + 1);
    } else if (r.reso) {
        return std::nullopt;
    }
    auto p = finoA(s, '@');
    if (!p || !numero(*p)) return std::nullopt;
    r.prezzo = *p;
    if (!s.empty() && s[0] == '$') {
        s.remove_prefix(1);
        auto d = finoA(s, '$');
        if (!d || hasControlByte(*d)) return std::nullopt;
        r.conDescrizione = true;
        r.descrizione = *d;
    }
    auto rep = finoA(s, 'R');
    if (!rep || !cifre(*rep)) return std::nullopt;
    r.reparto = *rep;
    if (!s.empty()) {
        if (s.size() < 4 || s.substr(s.size() - 3, 1) != "@" || s.back() != 'M') return std::nullopt;
        r.chiave = s[s.size() - 2];
        r.rettifica = std::string(s.substr(0, s.size() - 3));
        if (r.chiave < '1' || r.chiave > '4' || !numero(r.rettifica, false)) return std::nullopt;
    }
    return r;
}

// "%S$" text "$" and its key ('a' a text line, 'I' the tax code).
inline std::optional<std::string> campoFasy(std::string_view s, char chiave) {
    if (s.substr(0, 3) != "%S$") return std::nullopt;
    s.remove_prefix(3);
    auto t = finoA(s, '$');
    if (!t || s != std::string(1, chiave) || hasControlByte(*t)) return std::nullopt;
    return t;
}

// ---- Model 5: the Dataprocess data fields ----

struct DpRiga {
    std::string descrizione, quantita, prezzo, reparto;
};

// "01", 40 blanks, the description in 16, the quantity in 7 digits, "1", the price in 9
// digits (a minus ahead when negative), the department in 2 digits.
inline std::optional<DpRiga> rigaDataprocess(std::string_view d) {
    const bool negativo = d.size() == 78 && d[66] == '-';
    if (d.size() != (negativo ? 78u : 77u) || d.substr(0, 42) != "01" + std::string(40, ' ') || d[65] != '1')
        return std::nullopt;
    DpRiga r{std::string(d.substr(42, 16)), std::string(d.substr(58, 7)),
             std::string(d.substr(66, negativo ? 10 : 9)), std::string(d.substr(negativo ? 76 : 75, 2))};
    if (hasControlByte(r.descrizione) || !cifre(r.quantita) || !cifre(std::string_view(r.prezzo).substr(negativo)) ||
        !cifre(r.reparto))
        return std::nullopt;
    return r;
}

// ---- Model 13: the Compass line command ----

struct CompassRiga {
    bool reso = false;
    std::string reparto, descrizione, prezzo, quantita;  // quantita empty when none
    std::string codice, valore;                          // the adjustment, empty when none
};

// "*l" 0|2 FE "1" FE department TAB description (LF, or 16 characters) price TAB [quantity TAB] [code FE value TAB].
inline std::optional<CompassRiga> rigaCompass(std::string_view s) {
    const char FE = '\xFE', TAB = '\t', LF = '\n';
    if (s.size() < 6 || s.substr(0, 2) != "*l" || (s[2] != '0' && s[2] != '2') || s[3] != FE || s[4] != '1' ||
        s[5] != FE)
        return std::nullopt;
    CompassRiga r;
    r.reso = s[2] == '2';
    s.remove_prefix(6);
    auto rep = finoA(s, TAB);
    // The description ends at its LF, or fills its 16 characters without one.
    std::optional<std::string> d;
    if (rep) {
        const std::size_t lf = s.substr(0, 16).find(LF);
        if (lf == std::string_view::npos && s.size() >= 16) {
            d = std::string(s.substr(0, 16));
            s.remove_prefix(16);
        } else {
            d = finoA(s, LF);
        }
    }
    auto p = d ? finoA(s, TAB) : std::nullopt;
    if (!p || !cifre(*rep) || hasControlByte(*d) || d->find(FE) != std::string::npos || !numero(*p))
        return std::nullopt;
    r.reparto = *rep;
    r.descrizione = *d;
    r.prezzo = *p;
    while (!s.empty()) {
        auto campo = finoA(s, TAB);
        if (!campo) return std::nullopt;
        const std::size_t fe = campo->find(FE);
        if (fe == std::string::npos) {
            if (!r.quantita.empty() || !r.codice.empty() || !cifre(*campo)) return std::nullopt;
            r.quantita = *campo;
        } else {
            if (!r.codice.empty()) return std::nullopt;
            r.codice = campo->substr(0, fe);
            r.valore = campo->substr(fe + 1);
            if (!cifre(r.codice) || !cifre(r.valore)) return std::nullopt;
        }
    }
    return r;
}

// ---- Model 23: the Italiana Macchi commands ----

struct MacchiComando {
    char comando = 0;  // 'R' sale, 'r' return, 'T' payment, 'S' discount, 'p' text, 'f' tax code, 'I' percentage
    std::string tipo;     // the digits after the letter of "T", "p" and "I"
    std::string reparto;  // sale and return
    std::string testo;    // the description, the text line or the code, in its width
    std::string importo;  // 8 digits, or the percentage
};

inline std::optional<MacchiComando> comandoMacchi(std::string_view s) {
    if (s.empty() || hasControlByte(s)) return std::nullopt;
    MacchiComando c;
    c.comando = s[0];
    switch (s[0]) {
        case 'R':
            if (s.size() != 26 || s.substr(15, 3) != "   ") return std::nullopt;
            c.reparto = std::string(s.substr(1, 2));
            c.testo = std::string(s.substr(3, 12));
            c.importo = std::string(s.substr(18));
            break;
        case 'r':
            if (s.size() != 11) return std::nullopt;
            c.reparto = std::string(s.substr(1, 2));
            c.importo = std::string(s.substr(3));
            break;
        case 'T':
            if (s.size() != 11) return std::nullopt;
            c.tipo = std::string(s.substr(1, 2));
            c.importo = std::string(s.substr(3));
            break;
        case 'S':
            if (s.size() != 9) return std::nullopt;
            c.importo = std::string(s.substr(1));
            break;
        case 'p':
            if (s.size() != 28 || s.back() != '0') return std::nullopt;
            c.tipo = std::string(s.substr(1, 2));
            c.testo = std::string(s.substr(3, 24));
            return c;
        case 'f':
            if (s.size() != 17) return std::nullopt;
            c.testo = std::string(s.substr(1));
            return c;
        case 'I': {
            if (s.size() < 5) return std::nullopt;
            c.tipo = std::string(s.substr(1, 2));
            c.importo = std::string(s.substr(3));
            const std::string_view v = s.substr(s[3] == '-' ? 4 : 3);
            if (v.size() != 2 || !cifre(v) || !cifre(c.tipo)) return std::nullopt;
            return c;
        }
        default: return std::nullopt;
    }
    if (!cifre(c.importo) || c.importo.size() != 8 || (!c.reparto.empty() && !cifre(c.reparto)) ||
        (!c.tipo.empty() && !cifre(c.tipo)))
        return std::nullopt;
    return c;
}

}  // namespace q2::test::grammar
