// The Ditron command language read back the way the register reads a line: a command word,
// then items separated by commas, each a `name=value` or a bare word. A value between
// apostrophes runs to the first single apostrophe (two stand for one) and nothing but blanks
// may follow it inside its item; any other value is the text up to the next comma. Header
// only: the suite and the fuzz targets read with it.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q2::test::ditronlang {

struct Comando {
    std::string nome;  // the first word, lower case ("vend", "chius", "inp", "sconto")
    std::vector<std::pair<std::string, std::string>> campi;  // names lower case, values as read
    std::vector<std::string> parole;                          // bare words, lower case

    // The value of the first item named `n`.
    std::optional<std::string> campo(std::string_view n) const {
        for (const auto& [k, v] : campi)
            if (k == n) return v;
        return std::nullopt;
    }
    bool ha(std::string_view parola) const {
        for (const std::string& p : parole)
            if (p == parola) return true;
        return false;
    }
};

inline std::string minuscolo(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

inline std::string_view spogliato(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// One line without its CR LF; nothing when the line is not well formed (an apostrophe never
// closed, text after a closed value, an apostrophe inside a value that is not quoted, a
// control byte, an item without a name).
inline std::optional<Comando> leggi(std::string_view riga) {
    for (char c : riga)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return std::nullopt;
    Comando out;
    std::string_view resto = spogliato(riga);
    const std::size_t blank = resto.find(' ');
    const std::size_t primaVirgola = resto.find(',');
    // The command word ends at its first blank; a line such as "SUBT" is the word alone.
    const std::size_t fine = std::min(blank, primaVirgola);
    out.nome = minuscolo(resto.substr(0, fine));
    if (out.nome.find_first_of("='") != std::string::npos) return std::nullopt;
    resto = fine == std::string_view::npos ? std::string_view() : resto.substr(fine);
    if (!resto.empty() && resto.front() == ',') resto.remove_prefix(1);

    while (!spogliato(resto).empty()) {
        resto = spogliato(resto);
        // Name up to "=" or "," (a bare word).
        const std::size_t stop = resto.find_first_of("=,'");
        if (stop != std::string_view::npos && resto[stop] == '\'') return std::nullopt;
        if (stop == std::string_view::npos || resto[stop] == ',') {
            const std::string parola = minuscolo(spogliato(resto.substr(0, stop)));
            if (parola.empty()) return std::nullopt;
            out.parole.push_back(parola);
            resto = stop == std::string_view::npos ? std::string_view() : resto.substr(stop + 1);
            continue;
        }
        const std::string nome = minuscolo(spogliato(resto.substr(0, stop)));
        if (nome.empty()) return std::nullopt;
        resto = spogliato(resto.substr(stop + 1));
        std::string valore;
        if (!resto.empty() && resto.front() == '\'') {
            std::size_t i = 1;
            for (;; ++i) {
                if (i >= resto.size()) return std::nullopt;  // never closed
                if (resto[i] != '\'') {
                    valore += resto[i];
                } else if (i + 1 < resto.size() && resto[i + 1] == '\'') {
                    valore += '\'';
                    ++i;
                } else {
                    break;
                }
            }
            resto.remove_prefix(i + 1);
            const std::size_t virgola = resto.find(',');
            if (!spogliato(resto.substr(0, virgola)).empty()) return std::nullopt;
            resto = virgola == std::string_view::npos ? std::string_view() : resto.substr(virgola + 1);
        } else {
            const std::size_t virgola = resto.find(',');
            valore = std::string(spogliato(resto.substr(0, virgola)));
            if (valore.find_first_of("='") != std::string::npos) return std::nullopt;
            resto = virgola == std::string_view::npos ? std::string_view() : resto.substr(virgola + 1);
        }
        out.campi.emplace_back(nome, valore);
    }
    return out;
}

// The lines of a batch text (CR LF ends each; a last empty piece is dropped).
inline std::vector<std::string> righe(std::string_view testo) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = testo.find("\r\n", from)) != std::string_view::npos; from = at + 2)
        out.emplace_back(testo.substr(from, at - from));
    if (from < testo.size()) out.emplace_back(testo.substr(from));
    return out;
}

// Whole numbers with an optional minus sign, nothing else.
inline std::optional<long long> intero(std::string_view s) {
    s = spogliato(s);
    bool meno = false;
    if (!s.empty() && s.front() == '-') {
        meno = true;
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 18) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return meno ? -v : v;
}

// An amount with exactly two decimals, in cents ("-2.50" is -250).
inline std::optional<long long> centesimi(std::string_view s) {
    s = spogliato(s);
    const std::size_t punto = s.find('.');
    if (punto == std::string_view::npos || s.size() - punto != 3) return std::nullopt;
    const auto intera = intero(s.substr(0, punto));
    const auto decimi = intero(s.substr(punto + 1));
    if (!intera || !decimi || s[punto + 1] == '-') return std::nullopt;
    const bool meno = s.front() == '-';
    const long long v = (meno ? -*intera : *intera) * 100 + *decimi;
    return meno ? -v : v;
}

// A quantity in plain decimals, without sign or exponent.
inline std::optional<double> decimale(std::string_view s) {
    s = spogliato(s);
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    if (s.find('.') != s.rfind('.') || s.front() == '.' || s.back() == '.') return std::nullopt;
    return std::stod(std::string(s));
}

}  // namespace q2::test::ditronlang
