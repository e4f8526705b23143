#include "core/execution_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/sha256.h"
#include "platform/files.h"
#include "platform/types.h"

namespace q2 {

namespace {

// One line per entry, its fields apart by tabs: state, size, SHA-256 (hex), result, path,
// message.
constexpr char kSep = '\t';
const char* const kInCorso = "in corso";
const char* const kChiusuraInviata = "chiusura inviata";
const char* const kEseguito = "eseguito";
const char* const kRimosso = "rimosso";
// The first line of a journal written whole. An earlier version's journal knew receipts by
// their file: it cannot vouch for a receipt known by its bytes.
const std::string kIntestazione = "QUILMERA2 ESECUZIONI 2";

// The path and the message may hold anything; a backslash, a tab or a line end is escaped.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == kSep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// A whole number of the journal; false when the text is not one.
template <typename T>
bool number(const std::string& text, T& value, int base = 10) {
    if (text.empty()) return false;
    char* end = nullptr;
    const bool negative = text[0] == '-';
    errno = 0;
    if (negative) {
        const long long v = std::strtoll(text.c_str(), &end, base);
        value = static_cast<T>(v);
    } else {
        const unsigned long long v = std::strtoull(text.c_str(), &end, base);
        value = static_cast<T>(v);
    }
    return errno == 0 && end && *end == '\0';
}

std::optional<ExecutionJournal::Entry> parsed(const std::string& line) {
    const std::vector<std::string> f = fields(line);
    if (f.size() != 6) return std::nullopt;
    ExecutionJournal::Entry e;
    if (f[0] == kInCorso)
        e.state = ExecutionJournal::State::Running;
    else if (f[0] == kChiusuraInviata)
        e.state = ExecutionJournal::State::CloseSent;
    else if (f[0] == kEseguito)
        e.state = ExecutionJournal::State::Done;
    else if (f[0] == kRimosso)
        e.state = ExecutionJournal::State::Removed;
    else
        return std::nullopt;
    if (!number(f[1], e.receipt.size) || f[2].size() != 64 || !number(f[3], e.result)) return std::nullopt;
    e.receipt.digest = f[2];
    e.path = unescaped(f[4]);
    e.message = unescaped(f[5]);
    return e;
}

const char* nameOf(ExecutionJournal::State state) {
    switch (state) {
        case ExecutionJournal::State::Running: return kInCorso;
        case ExecutionJournal::State::CloseSent: return kChiusuraInviata;
        case ExecutionJournal::State::Done: return kEseguito;
        case ExecutionJournal::State::Removed: return kRimosso;
    }
    return kInCorso;
}

std::string line(const ExecutionJournal::Entry& e) {
    std::string out = nameOf(e.state);
    for (const std::string& f : {std::to_string(e.receipt.size), e.receipt.digest, std::to_string(e.result),
                                 escaped(e.path), escaped(e.message)})
        out += kSep + f;
    return out + "\r\n";
}

// Whether the file `path` holds these bytes now.
bool holds(const std::string& path, const ExecutionJournal::Receipt& receipt) {
    const auto id = files::identityOf(path);
    if (!id || static_cast<std::uint64_t>(id->size) != receipt.size) return false;
    std::string bytes;
    return files::tryReadAll(path, bytes) && ExecutionJournal::Receipt::of(bytes) == receipt;
}

// A receipt set aside during a deletion goes back under its name later: until then its
// entry still says what was done with it.
bool setAside(const ExecutionJournal::Entry& e) {
    for (const std::string& aside : files::setAsideFor(e.path))
        if (holds(aside, e.receipt)) return true;
    return false;
}

}  // namespace

ExecutionJournal::ExecutionJournal(const std::string& programDir, int id)
    : path_(files::join(programDir, "ESECUZIONI" + std::to_string(id) + ".TXT")) {}

ExecutionJournal::Receipt ExecutionJournal::Receipt::of(const std::string& bytes) {
    return Receipt{bytes.size(), sha256Hex(bytes)};
}

std::vector<ExecutionJournal::Entry> ExecutionJournal::read() const {
    std::string text;
    std::vector<Entry> entries;
    if (!files::tryReadAll(path_, text)) return entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (auto e = parsed(text.substr(start, end - start))) entries.push_back(std::move(*e));
        start = end + 1;
    }
    return entries;
}

void ExecutionJournal::write(const std::vector<Entry>& entries, bool whole) const {
    std::string text = whole ? kIntestazione + "\r\n" : std::string();
    for (const Entry& e : entries) text += line(e);
    files::writeDurable(path_, text);
}

bool ExecutionJournal::reliable() const {
    std::string text;
    if (!files::tryReadAll(path_, text)) return false;
    return text.compare(0, kIntestazione.size() + 2, kIntestazione + "\r\n") == 0;
}

void ExecutionJournal::start() {
    files::removeLeftoverTemporaries(path_);
    if (!reliable()) write(read(), true);
}

bool ExecutionJournal::discard() { return files::discard(path_); }

std::optional<ExecutionJournal::Entry> ExecutionJournal::find(const Receipt& receipt) const {
    std::optional<Entry> removed;
    for (Entry& e : read()) {
        if (e.receipt != receipt) continue;
        if (e.state != State::Removed) return std::move(e);
        removed = std::move(e);
    }
    return removed;
}

void ExecutionJournal::record(const Entry& entry) {
    // A journal that missed a record keeps saying so: only start-up, after it has dealt with
    // the receipt found waiting, makes it vouch again.
    const bool whole = reliable();
    std::vector<Entry> kept;
    for (Entry& e : read()) {
        if (e.receipt == entry.receipt || e.state == State::Removed) continue;
        if (holds(e.path, e.receipt) || setAside(e)) kept.push_back(std::move(e));
    }
    kept.push_back(entry);
    write(kept, whole);
}

void ExecutionJournal::forget(const std::string& receiptPath) {
    std::vector<Entry> entries = read();
    bool changed = false;
    for (Entry& e : entries) {
        if (e.path != receiptPath || e.state == State::Removed || setAside(e)) continue;
        e.state = State::Removed;
        changed = true;
    }
    if (changed) write(entries, reliable());
}

}  // namespace q2
