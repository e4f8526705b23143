#include "core/execution_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/types.h"

namespace q2 {

namespace {

// One line per entry, its fields apart by tabs:
// state, device, inode, size, modification (ns), hash (hex), result, path, message.
constexpr char kSep = '\t';
const char* const kInCorso = "in corso";
const char* const kEseguito = "eseguito";
// The first line of a journal written whole.
const std::string kIntestazione = "QUILMERA2 ESECUZIONI 1";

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
    if (f.size() != 9) return std::nullopt;
    ExecutionJournal::Entry e;
    if (f[0] == kInCorso)
        e.state = ExecutionJournal::State::Running;
    else if (f[0] == kEseguito)
        e.state = ExecutionJournal::State::Done;
    else
        return std::nullopt;
    if (!number(f[1], e.file.device) || !number(f[2], e.file.inode) || !number(f[3], e.file.size) ||
        !number(f[4], e.file.modifiedNs) || !number(f[5], e.hash, 16) || !number(f[6], e.result))
        return std::nullopt;
    e.path = unescaped(f[7]);
    e.message = unescaped(f[8]);
    return e;
}

std::string line(const ExecutionJournal::Entry& e) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(e.hash));
    std::string out = e.state == ExecutionJournal::State::Running ? kInCorso : kEseguito;
    for (const std::string& f :
         {std::to_string(e.file.device), std::to_string(e.file.inode), std::to_string(e.file.size),
          std::to_string(e.file.modifiedNs), std::string(hash), std::to_string(e.result), escaped(e.path),
          escaped(e.message)})
        out += kSep + f;
    return out + "\r\n";
}

}  // namespace

ExecutionJournal::ExecutionJournal(const std::string& programDir, int id)
    : path_(files::join(programDir, "ESECUZIONI" + std::to_string(id) + ".TXT")) {}

std::uint64_t ExecutionJournal::hashOf(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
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

void ExecutionJournal::write(const std::vector<Entry>& entries) const {
    std::string text = kIntestazione + "\r\n";
    for (const Entry& e : entries) text += line(e);
    files::writeDurable(path_, text);
}

bool ExecutionJournal::reliable() const {
    std::string text;
    if (!files::tryReadAll(path_, text)) return false;
    return text.compare(0, kIntestazione.size() + 2, kIntestazione + "\r\n") == 0;
}

void ExecutionJournal::start() {
    if (!reliable()) write(read());
}

bool ExecutionJournal::discard() { return files::discard(path_); }

std::optional<ExecutionJournal::Entry> ExecutionJournal::find(const files::Identity& file, std::uint64_t hash) const {
    for (Entry& e : read())
        if (e.file == file && e.hash == hash) return std::move(e);
    return std::nullopt;
}

namespace {

// A receipt set aside during a deletion goes back under its name later: until then its
// entry still says what was done with it.
bool setAside(const ExecutionJournal::Entry& e) {
    for (const std::string& aside : files::setAsideFor(e.path))
        if (files::identityOf(aside) == e.file) return true;
    return false;
}

}  // namespace

void ExecutionJournal::record(const Entry& entry) {
    std::vector<Entry> kept;
    for (Entry& e : read()) {
        const bool stillThere = e.path != entry.path && files::identityOf(e.path) == e.file;
        if (stillThere || (e.file != entry.file && setAside(e))) kept.push_back(std::move(e));
    }
    kept.push_back(entry);
    write(kept);
}

void ExecutionJournal::forget(const std::string& receiptPath) {
    std::vector<Entry> entries = read();
    std::vector<Entry> kept;
    for (Entry& e : entries)
        if (e.path != receiptPath || setAside(e)) kept.push_back(std::move(e));
    if (kept.size() != entries.size()) write(kept);
}

}  // namespace q2
