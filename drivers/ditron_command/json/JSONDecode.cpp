/*
 * Turns the text of one JSON object into a tree of records and finds records in it by dotted path.
 * Load empties the root, trims and checks the text, then hands it to ParseOggetto, which walks it
 * character by character and calls itself for a nested object. Both levels share the text, and the
 * position passed by reference tells the outer one where to resume. Members enter the tree through
 * aggiungi, which refuses repeated keys. Member records found by GetVal belong to the tree and are
 * destroyed by the next Load.
 */
#include "drivers/ditron_command/json/JSONDecode.h"

#include <cstddef>

#include "platform/cp1252.h"

namespace q2 {

JSONRecord* JSONRecord::membro(const std::string& chiave) const {
    const std::string cercata = lower(chiave);
    for (const auto& m : membri_)
        if (lower(m->Nome) == cercata) return m.get();
    return nullptr;
}

// The check ignores letter case, so "Code" after "code" throws. The returned reference stays good
// while further members are added, since the vector moves pointers, not records.
JSONRecord& JSONRecord::aggiungi(std::unique_ptr<JSONRecord> nuovo) {
    if (membro(nuovo->Nome)) throw RunError(457, "This key is already associated with an element of this collection");
    membri_.push_back(std::move(nuovo));
    return *membri_.back();
}

namespace {

constexpr std::size_t kMaxLength = 32767;  // positions are 16-bit

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `i` counts from 0 in the trimmed text and the message from 1: a fault at offset 7 is reported as
// position 8.
[[noreturn]] void fail(const std::string& testo, std::size_t i) {
    throw JSONError("JSONParse", "JSON Malformato: " + testo + " alla posizione " + " " + std::to_string(i + 1));
}
[[noreturn]] void failChar(char c, std::size_t i) { fail(std::string("carattere '") + c + "' fuori sequenza", i); }

const char* const kGraffaAperta = "'{' fuori sequenza";
const char* const kGraffaChiusa = "'}' fuori sequenza";
const char* const kEscape = "escape fuori sequenza";
const char* const kDuePunti = "':' fuori sequenza";
const char* const kControllo = "carattere di controllo (NL, CR o TAB) fuori sequenza";

void store(JSONRecord& obj, const std::string& key, std::string value) {
    auto rec = std::make_unique<JSONRecord>();
    rec->Crea(key, value);
    obj.aggiungi(std::move(rec));
}

// Reads the members of one object from `pos` (just after its "{"); leaves `pos` just after
// its "}", or at the end of the text when the text ran out first.
void ParseOggetto(const std::string& t, std::size_t& pos, JSONRecord& obj) {
    enum { Chiave0, Chiave1, DopoChiave, Valore3, Nudo, Virgolette, DopoValore } state = Chiave0;
    std::string key;
    std::size_t start = 0;
    for (std::size_t i = pos; i < t.size(); ++i) {
        const char c = t[i];
        switch (state) {
            case Chiave0:
                // Reached by "{}" and also after a trailing comma, as in {"a":1,}, so the flag
                // does not prove that the object has no members.
                if (c == '}') { obj.ValoreNullo = true; pos = i + 1; return; }
                if (blank(c) || c == ',') break;
                if (c == '{') fail(kGraffaAperta, i);
                if (c == '\\') fail(kEscape, i);
                if (c == ':') fail(kDuePunti, i);
                if (c != '"') failChar(c, i);
                start = i + 1;
                state = Chiave1;
                break;
            case Chiave1:
                if (c == '}') fail(kGraffaChiusa, i);
                if (c == '\t' || c == '\n' || c == '\r') fail(kControllo, i);
                if (c == '{') fail(kGraffaAperta, i);
                if (c == '\\') fail(kEscape, i);
                // GetVal splits paths at dots, so a key holding one could never be found.
                if (c == ',' || c == ':' || c == '.') failChar(c, i);
                if (c == '"') { key = t.substr(start, i - start); state = DopoChiave; }
                break;
            case DopoChiave:
                if (blank(c)) break;
                if (c != ':') failChar(c, i);
                state = Valore3;
                break;
            case Valore3:
                if (c == '}') fail(kGraffaChiusa, i);
                if (blank(c)) break;
                if (c == ',' || c == '\\' || c == ':') failChar(c, i);
                if (c == '{') {
                    auto nested = std::make_unique<JSONRecord>();
                    nested->Nome = key;
                    // The child joins its parent before its own members are read, so a repeated
                    // key fails at once.
                    JSONRecord& child = obj.aggiungi(std::move(nested));
                    std::size_t inner = i + 1;
                    ParseOggetto(t, inner, child);
                    if (inner >= t.size()) { pos = t.size(); return; }
                    // The loop's own increment follows: in {"a":{},"b":1} the nested call leaves
                    // `inner` at 7, `i` becomes 6, and the next character read is the comma at 7.
                    i = inner - 1;
                    state = DopoValore;
                } else if (c == '"') {
                    start = i + 1;
                    state = Virgolette;
                } else {
                    start = i;
                    state = Nudo;
                }
                break;
            case Nudo:
                if (c == '}') { store(obj, key, t.substr(start, i - start)); pos = i + 1; return; }
                // A blank ends a bare value, so in "1 2" the 2 is refused by DopoValore.
                if (blank(c)) { store(obj, key, t.substr(start, i - start)); state = DopoValore; break; }
                if (c == ',') { store(obj, key, t.substr(start, i - start)); state = Chiave0; break; }
                if (c == '{' || c == '\\' || c == ':' || c == ';' || c == '"') failChar(c, i);
                break;
            case Virgolette:
                // Up to the next quote everything is value text, braces, commas and line ends
                // included.
                if (c == '"') { store(obj, key, t.substr(start, i - start)); state = DopoValore; }
                break;
            case DopoValore:
                if (c == ',') { state = Chiave0; break; }
                if (blank(c)) break;
                if (c == '}') { pos = i + 1; return; }
                failChar(c, i);
        }
    }
    // A value still being read when the text ends is not stored: {"a":1,"b":2 yields only "a",
    // without an error.
    pos = t.size();
}

}  // namespace

void JSONDecode::Load(std::string& Testo) {
    root_.svuota();
    std::size_t b = 0, e = Testo.size();
    while (b < e && Testo[b] == ' ') ++b;
    while (e > b && Testo[e - 1] == ' ') --e;
    // The caller's string is changed even when a check below throws. Only spaces were trimmed, so
    // a leading line end fails the brace test.
    Testo = Testo.substr(b, e - b);
    if (Testo.empty() || Testo[0] != '{') throw JSONError("JSONDecode", "Errore oggetto JSON: non inizia per '{'");
    if (Testo.size() > kMaxLength) throw RunError(errnum::Overflow, "Overflow");
    std::size_t pos = 1;
    ParseOggetto(Testo, pos, root_);
}

bool JSONDecode::GetVal(const std::string& Path, const JSONRecord*& Result) const {
    const JSONRecord* at = &root_;
    if (!Path.empty()) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t dot = Path.find('.', from);
            // For "a.b" the first pass looks up "a" in the root, the second "b" in that record. A
            // plain value has no members, so a path going beyond it returns false.
            at = at->membro(Path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
            if (!at) return false;
            if (dot == std::string::npos) break;
            from = dot + 1;
        }
    }
    Result = at;
    return true;
}

}  // namespace q2
