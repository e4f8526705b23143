#include "core/execution_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <unordered_map>

#include "core/files_aside.h"
#include "core/sha256.h"
#include "platform/files.h"
#include "platform/types.h"

namespace q2 {

namespace {

// One line per entry, its fields apart by tabs: state, size, SHA-256 (hex; "-": not known),
// modification time (ns), begun (ns), file system, inode, birth time (ns, 0: not known),
// result, path, message, and last the checksum of the line before it (FNV-1a, 16 hex digits),
// so that a line cut short or damaged is never read as an entry.
constexpr char kSep = '\t';
const char* const kInCorso = "in corso";
const char* const kChiusuraInviata = "chiusura inviata";
const char* const kEseguito = "eseguito";
const char* const kRimosso = "rimosso";
const char* const kRispostaDovuta = "risposta dovuta";
const char* const kTrovatoAllAvvio = "trovato all'avvio";
const char* const kCopiaRiportata = "copia riportata";
const char* const kRiportato = "riportato";
// The bytes of a file that could not be read.
const char* const kNonNoti = "-";
// The first line of a journal written whole.
const std::string kIntestazione = "QUILMERA2 ESECUZIONI 6";
// The earlier forms: the first knew a file by device, inode, size, time and a 64-bit
// checksum; the second by its size and SHA-256 alone; the third by its size, SHA-256 and
// time, without its device and inode; the fourth as the fifth, without its birth time; the
// fifth as this one, with the file's device number where this one has its file system's id.
const std::string kPrimaForma = "QUILMERA2 ESECUZIONI 1";
const std::string kSecondaForma = "QUILMERA2 ESECUZIONI 2";
const std::string kTerzaForma = "QUILMERA2 ESECUZIONI 3";
const std::string kQuartaForma = "QUILMERA2 ESECUZIONI 4";
const std::string kQuintaForma = "QUILMERA2 ESECUZIONI 5";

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

std::optional<ExecutionJournal::State> stateNamed(const std::string& name) {
    if (name == kInCorso) return ExecutionJournal::State::Running;
    if (name == kChiusuraInviata) return ExecutionJournal::State::CloseSent;
    if (name == kEseguito) return ExecutionJournal::State::Done;
    if (name == kRimosso) return ExecutionJournal::State::Removed;
    if (name == kRispostaDovuta) return ExecutionJournal::State::Owed;
    if (name == kTrovatoAllAvvio) return ExecutionJournal::State::Found;
    if (name == kCopiaRiportata) return ExecutionJournal::State::Copied;
    if (name == kRiportato) return ExecutionJournal::State::KnownAside;
    return std::nullopt;
}

std::string checksumOf(const std::string& text) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(ExecutionJournal::firstFormChecksum(text)));
    return hex;
}

// A line of the form `form` of the journal that holds it, each checked by its checksum: this
// one or the fifth (the same fields), or the fourth (no birth time); in a journal of another
// form or of none, a line of any of these or of the third (no device, no inode, no checksum)
// or of the second (no time, no start either). Only a file found at start may have bytes not
// known.
std::optional<ExecutionJournal::Entry> parsed(const std::string& line, int form = 0) {
    const std::vector<std::string> f = fields(line);
    const bool fifth = f.size() == 12, fourth = f.size() == 11, second = f.size() == 6;
    const bool ofItsForm = form == 6 || form == 5 ? fifth
                           : form == 4            ? fourth
                                                  : fifth || fourth || f.size() == 8 || second;
    if (!ofItsForm) return std::nullopt;
    const auto state = stateNamed(f[0]);
    if (!state) return std::nullopt;
    const bool unknownBytes = f[2] == kNonNoti && fifth && *state == ExecutionJournal::State::Found;
    ExecutionJournal::Entry e;
    e.state = *state;
    const bool checked = fifth || fourth;
    if (checked && (line.size() < 17 || checksumOf(line.substr(0, line.size() - 17)) != f.back())) return std::nullopt;
    const std::size_t result = second ? 3 : fifth ? 8 : fourth ? 7 : 5;
    if (!number(f[1], e.receipt.size) || (f[2].size() != 64 && !unknownBytes) || !number(f[result], e.result))
        return std::nullopt;
    if (second) {
        e.begunNs = -1;
    } else if (!number(f[3], e.modifiedNs) || !number(f[4], e.begunNs)) {
        return std::nullopt;
    }
    if (checked && (!number(f[5], e.fileSystem) || !number(f[6], e.inode))) return std::nullopt;
    if (fifth && !number(f[7], e.bornNs)) return std::nullopt;
    if (!unknownBytes) e.receipt.digest = f[2];
    e.path = unescaped(f[result + 1]);
    e.message = unescaped(f[result + 2]);
    return e;
}

// An entry of the first form, and the checksum it kept.
struct FirstFormEntry {
    ExecutionJournal::Entry entry;
    std::uint64_t checksum = 0;
};

std::optional<FirstFormEntry> parsedFirstForm(const std::string& line) {
    const std::vector<std::string> f = fields(line);
    if (f.size() != 9) return std::nullopt;
    const auto state = stateNamed(f[0]);
    if (!state || (*state != ExecutionJournal::State::Running && *state != ExecutionJournal::State::Done))
        return std::nullopt;
    FirstFormEntry out;
    ExecutionJournal::Entry& e = out.entry;
    e.state = *state;
    std::uint64_t device = 0, inode = 0;
    if (!number(f[1], device) || !number(f[2], inode) || !number(f[3], e.receipt.size) ||
        !number(f[4], e.modifiedNs) || !number(f[5], out.checksum, 16) || !number(f[6], e.result))
        return std::nullopt;
    e.begunNs = -1;
    e.fileSystem = device;
    e.inode = inode;
    e.path = unescaped(f[7]);
    e.message = unescaped(f[8]);
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool startsWithLine(const std::string& text, const std::string& line) {
    return text.compare(0, line.size() + 2, line + "\r\n") == 0;
}

const char* nameOf(ExecutionJournal::State state) {
    switch (state) {
        case ExecutionJournal::State::Running: return kInCorso;
        case ExecutionJournal::State::CloseSent: return kChiusuraInviata;
        case ExecutionJournal::State::Done: return kEseguito;
        case ExecutionJournal::State::Removed: return kRimosso;
        case ExecutionJournal::State::Owed: return kRispostaDovuta;
        case ExecutionJournal::State::Found: return kTrovatoAllAvvio;
        case ExecutionJournal::State::Copied: return kCopiaRiportata;
        case ExecutionJournal::State::KnownAside: return kRiportato;
    }
    return kInCorso;
}

std::string line(const ExecutionJournal::Entry& e) {
    std::string out = nameOf(e.state);
    for (const std::string& f :
         {std::to_string(e.receipt.size), e.receipt.known() ? e.receipt.digest : std::string(kNonNoti),
          std::to_string(e.modifiedNs), std::to_string(e.begunNs), std::to_string(e.fileSystem), std::to_string(e.inode), std::to_string(e.bornNs), std::to_string(e.result),
          escaped(e.path), escaped(e.message)})
        out += kSep + f;
    return out + kSep + checksumOf(out) + "\r\n";
}

// The same receipt's entry, recorded again: the same file under the same name (its file
// system and inode too, where both entries know them). The cheap tests first: a record is
// compared with every entry kept.
bool sameReceipt(const ExecutionJournal::Entry& a, const ExecutionJournal::Entry& b) {
    if (a.inode != b.inode && a.inode != 0 && b.inode != 0) return false;
    return a.sameFile(b) && a.path == b.path &&
           (a.inode == 0 || b.inode == 0 || a.onSameInode(b.fileSystem, b.inode, b.bornNs));
}

// A record takes the place of the entry of the same receipt, and is the latest.
void keep(std::vector<ExecutionJournal::Entry>& entries, ExecutionJournal::Entry entry) {
    std::erase_if(entries, [&](const ExecutionJournal::Entry& e) { return sameReceipt(e, entry); });
    entries.push_back(std::move(entry));
}

// What the file holds: its form, whether it vouches, and the latest entry of each receipt.
template <typename Contents>
Contents scan(const std::string& path, std::size_t receiptsKept) {
    Contents c;
    std::string text;
    if (!files::tryReadAll(path, text)) return c;
    c.there = true;
    c.form = startsWithLine(text, kIntestazione)  ? 6
             : startsWithLine(text, kQuintaForma) ? 5
             : startsWithLine(text, kQuartaForma) ? 4
             : startsWithLine(text, kTerzaForma)  ? 3
                                                   : 0;
    const bool whole = c.form != 0;
    // Each record in place of the earlier one of its receipt, found among those of its time.
    std::vector<std::optional<ExecutionJournal::Entry>> recorded;
    std::unordered_multimap<long long, std::size_t> byTime;
    std::size_t start = whole ? text.find('\n') + 1 : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        std::string l = text.substr(start, end - start);
        start = end + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.empty()) continue;
        // A journal of this form, or of the fourth or fifth, holds lines of its form only.
        if (auto e = parsed(l, c.form); e && ended) {
            ++c.records;
            const auto [from, to] = byTime.equal_range(e->modifiedNs);
            for (auto it = from; it != to; ++it)
                if (recorded[it->second] && sameReceipt(*recorded[it->second], *e)) recorded[it->second].reset();
            byTime.emplace(e->modifiedNs, recorded.size());
            recorded.push_back(std::move(*e));
        } else if (start >= text.size()) {
            c.torn = true;
        } else {
            c.sound = false;
        }
    }
    for (auto& e : recorded)
        if (e) c.entries.push_back(std::move(*e));
    if (c.entries.size() > receiptsKept)
        c.entries.erase(c.entries.begin(), c.entries.end() - static_cast<std::ptrdiff_t>(receiptsKept));
    return c;
}

// Whether the file `path` is the entry's file now: its bytes, and its time where the entry
// kept one.
bool holds(const std::string& path, const ExecutionJournal::Entry& e) {
    const auto id = files::identityOf(path);
    if (!id || static_cast<std::uint64_t>(id->size) != e.receipt.size) return false;
    if (e.modifiedNs >= 0 && id->modifiedNs != e.modifiedNs) return false;
    std::string bytes;
    if (!files::tryReadAll(path, bytes)) return false;
    const auto receipt = ExecutionJournal::Receipt::of(bytes);
    return e.modifiedNs < 0 ? receipt == e.receipt : e.names(receipt, id->modifiedNs);
}

// holds, but for the file being removed (`removed`), which may still stand under the name
// while it has its name aside: it is not coming back.
bool holdsOtherThan(const std::string& path, const ExecutionJournal::Entry& e,
                    const std::optional<ExecutionJournal::Entry>& removed) {
    if (removed && removed->inode != 0) {
        const auto id = files::identityOf(path);
        if (id && removed->onSameInode(id->fileSystem, static_cast<std::uint64_t>(id->inode), id->bornNs)) return false;
    }
    return holds(path, e);
}

// A receipt set aside during a deletion is dealt with where it lies later: until then its
// entry still says what was done with it. The file being removed (`removed`, set aside on its
// way out) is not coming back.
bool setAside(const ExecutionJournal::Entry& e, const std::optional<ExecutionJournal::Entry>& removed) {
    for (const std::string& aside : files::setAsideFor(e.path)) {
        if (removed && removed->inode != 0) {
            const auto id = files::identityOf(aside);
            if (id && removed->onSameInode(id->fileSystem, static_cast<std::uint64_t>(id->inode), id->bornNs)) continue;
        }
        // The entry's own file by the file itself (FilesAside): on another inode of the same
        // file system it is another file, and a copy keeps its time only as far as the file
        // system it was copied to does.
        const auto id = files::identityOf(aside);
        std::string bytes;
        if (!id || static_cast<std::uint64_t>(id->size) != e.receipt.size || !files::tryReadAll(aside, bytes)) continue;
        const FilesAside::Seen seen{id->fileSystem, static_cast<std::uint64_t>(id->inode), id->bornNs, id->modifiedNs,
                                    ExecutionJournal::Receipt::of(bytes), files::timeStepOf(aside),
                                    files::folderBornNsOf(aside)};
        if (FilesAside::refusedWhereItLies(e, seen, aside) ||
            (FilesAside::fileAgrees(e, seen) && !FilesAside::nameSaysOtherwise(e, aside)))
            return true;
    }
    return false;
}

}  // namespace

ExecutionJournal::ExecutionJournal(const std::string& programDir, int id, std::size_t receiptsKept)
    : path_(files::join(programDir, "ESECUZIONI" + std::to_string(id) + ".TXT")),
      receiptsKept_(receiptsKept == 0 ? 1 : receiptsKept) {}

ExecutionJournal::Receipt ExecutionJournal::Receipt::of(const std::string& bytes) {
    return Receipt{bytes.size(), sha256Hex(bytes)};
}

std::uint64_t ExecutionJournal::firstFormChecksum(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

ExecutionJournal::Contents& ExecutionJournal::contents() const {
    if (!read_) read_ = scan<Contents>(path_, receiptsKept_);
    return *read_;
}

std::vector<ExecutionJournal::Entry> ExecutionJournal::entries() const { return contents().entries; }

void ExecutionJournal::eachEntry(const std::function<bool(const Entry&)>& look) const {
    for (const Entry& e : contents().entries)
        if (look(e)) return;
}

void ExecutionJournal::writeWhole(std::vector<Entry> entries, bool vouches) {
    if (entries.size() > receiptsKept_)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(receiptsKept_));
    std::string text = vouches ? kIntestazione + "\r\n" : std::string();
    std::size_t lines = 0;
    for (const Entry& e : entries) {
        // An answer owed follows its receipt's "eseguito" line, as when it was appended: a
        // reader that does not know the state (no record to it) still finds the receipt
        // executed, never a journal that vouches with no entry of it.
        if (e.state == State::Owed) {
            Entry eseguito = e;
            eseguito.state = State::Done;
            text += line(eseguito);
            ++lines;
        }
        text += line(e);
        ++lines;
    }
    files::writeDurable(path_, text);
    Contents& c = contents();
    c.there = true;
    c.form = vouches ? 6 : 0;
    c.sound = true;
    c.torn = false;
    c.records = lines;
    c.entries = std::move(entries);
}

bool ExecutionJournal::reliable() const {
    // The third, fourth and fifth forms vouched for every receipt begun as this one does. A
    // last line cut short is a record whose sync never returned: the step it was to vouch for
    // was never taken.
    const Contents& c = contents();
    return c.form != 0 && c.sound;
}

bool ExecutionJournal::truthful() const {
    const Contents& c = contents();
    return c.sound && (c.form == 0 || reliable());
}

void ExecutionJournal::upgrade() {
    Contents& c = contents();
    if (c.form == 6) return;
    std::string text;
    const bool first = c.form == 0 && files::tryReadAll(path_, text) && startsWithLine(text, kPrimaForma);
    const bool second = c.form == 0 && !first && startsWithLine(text, kSecondaForma);
    std::vector<Entry> entries = c.entries;
    for (Entry& e : entries) {
        if (c.form == 3 && e.inode == 0 && e.modifiedNs >= 0) {
            // Known by its bytes and time alone: the file still there with both is named by its
            // file system and inode from now on.
            const auto id = files::identityOf(e.path);
            std::string bytes;
            if (id && id->modifiedNs == e.modifiedNs && static_cast<std::uint64_t>(id->size) == e.receipt.size &&
                files::tryReadAll(e.path, bytes) && Receipt::of(bytes) == e.receipt) {
                e.fileSystem = id->fileSystem;
                e.inode = static_cast<std::uint64_t>(id->inode);
                e.bornNs = id->bornNs;
            }
        } else if (e.inode != 0) {
            // A device number: its file system's id, while the folder is still on that device
            // (a journal of no form may hold lines of this one, whose ids are no device's).
            if (const auto fs = files::fileSystemOnDevice(files::folderOf(e.path), e.fileSystem)) e.fileSystem = *fs;
        }
    }
    // The second, third, fourth and fifth forms vouched for every receipt begun as this one
    // does, the fifth with device numbers, the fourth without the files' birth times, the
    // third without their devices and inodes too, the second without their times either (its
    // entries name bytes, not files); the first, for the files it kept. A journal of no form is
    // made whole by start().
    if (first) {
        for (const std::string& l : linesOf(text)) {
            const auto old = parsedFirstForm(l);
            if (!old) continue;
            // Only a file still there as the entry knew it can be named by its bytes now.
            const auto id = files::identityOf(old->entry.path);
            std::string bytes;
            if (!id || id->modifiedNs != old->entry.modifiedNs ||
                static_cast<std::uint64_t>(id->size) != old->entry.receipt.size ||
                !files::tryReadAll(old->entry.path, bytes) || firstFormChecksum(bytes) != old->checksum)
                continue;
            Entry e = old->entry;
            e.receipt = Receipt::of(bytes);
            if (const auto fs = files::fileSystemOnDevice(files::folderOf(e.path), e.fileSystem)) e.fileSystem = *fs;
            entries.push_back(std::move(e));
        }
    }
    if (c.form == 0 && !first && !second) {
        c.entries = std::move(entries);
        return;
    }
    writeWhole(std::move(entries), true);
}

void ExecutionJournal::start(const std::vector<Entry>& learned) {
    files::removeLeftoverTemporaries(path_);
    upgrade();
    const Contents& c = contents();
    if (reliable() && !c.torn && c.records <= recordsBeforeCompaction()) {
        add(learned);
        return;
    }
    std::vector<Entry> entries = c.entries;
    for (const Entry& e : learned) keep(entries, e);
    writeWhole(std::move(entries), true);
}

bool ExecutionJournal::recordWhole(const std::function<void()>& write) {
    whole_ = true;
    struct Fine {
        bool& flag;
        ~Fine() { flag = false; }
    } fine{whole_};
    try {
        write();
        return true;
    } catch (const RunError&) {
        return false;
    }
}

bool ExecutionJournal::discard() {
    if (!files::discard(path_)) return false;
    // Emptied (or removed): it holds nothing, and vouches for nothing.
    Contents& c = contents();
    c = Contents{};
    c.there = files::exists(path_);
    return true;
}

void ExecutionJournal::add(const std::vector<Entry>& records) {
    if (records.empty()) return;
    // A journal of an earlier form is first written whole in this one.
    if (contents().form != 0 && contents().form != 6) upgrade();
    Contents& c = contents();
    // Appended, each record synced before the step it vouches for, to a journal of this form
    // (or one that no longer vouches, and keeps so) that ends with a whole record and has
    // room; otherwise written whole again, with the latest entries only.
    if (!whole_ && c.there && !c.torn && (c.form == 6 || c.form == 0) &&
        c.records + records.size() <= recordsBeforeCompaction()) {
        std::string text;
        for (const Entry& e : records) text += line(e);
        files::appendDurable(path_, text);
        c.records += records.size();
        for (const Entry& e : records) keep(c.entries, e);
        if (c.entries.size() > receiptsKept_)
            c.entries.erase(c.entries.begin(), c.entries.end() - static_cast<std::ptrdiff_t>(receiptsKept_));
        return;
    }
    std::vector<Entry> entries = c.entries;
    for (const Entry& e : records) keep(entries, e);
    // A journal that missed a record keeps saying so: only start-up makes it vouch again.
    writeWhole(std::move(entries), reliable());
}

void ExecutionJournal::record(const Entry& entry) { add({entry}); }

void ExecutionJournal::forget(const std::string& receiptPath, const std::optional<Entry>& removed,
                              const std::string& asideName) {
    std::vector<Entry> records;
    for (Entry e : contents().entries) {
        if (e.path != receiptPath || e.state == State::Removed) continue;
        // The file the server removes itself is gone, whatever has its bytes and time now.
        const bool gone = removed && e.sameFile(*removed);
        if (!gone && (holdsOtherThan(e.path, e, removed) || setAside(e, removed))) continue;
        e.state = State::Removed;
        // Where it lies until it is unlinked: a kill before that leaves it there, known as
        // this entry's file by that name on any file system.
        if (gone) e.message = asideName;
        records.push_back(std::move(e));
    }
    add(records);
}

}  // namespace q2
