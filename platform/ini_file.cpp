#include "platform/ini_file.h"

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/cp1252.h"
#include "platform/files.h"

namespace q2::ini {

namespace {

constexpr std::string_view kNewLine = "\r\n";

bool sameName(std::string_view a, std::string_view b) {
    a = trimBlanks(a);
    b = trimBlanks(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperChar(a[i]) != upperChar(b[i])) return false;
    return true;
}

// One line of the file: its text without the line end, and where the next line starts.
struct Line {
    std::size_t begin = 0;
    std::string_view text;
    std::size_t next = 0;
    bool terminated() const { return next > begin + text.size(); }
};

std::vector<Line> splitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t lf = content.find('\n', pos);
        const std::size_t stop = lf == std::string_view::npos ? content.size() : lf;
        std::size_t textEnd = stop;
        if (lf != std::string_view::npos && textEnd > pos && content[textEnd - 1] == '\r') --textEnd;
        const std::size_t next = lf == std::string_view::npos ? content.size() : lf + 1;
        lines.push_back(Line{pos, content.substr(pos, textEnd - pos), next});
        pos = next;
    }
    return lines;
}

// The name of a section line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const std::size_t close = t.find(']');
    return t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

// The key and value of an entry line; comments and lines without "=" are no entries.
std::optional<Entry> entryOf(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    if (t.empty() || t.front() == ';') return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Entry{trimBlanks(t.substr(0, eq)), trimBlanks(t.substr(eq + 1))};
}

// Where a section and a key are in the file; the first matching section and the first
// matching key in it are the ones that count.
struct Found {
    std::optional<std::size_t> section;  // index of the section line
    std::size_t sectionEnd = 0;          // index of the line after the section
    std::optional<std::size_t> key;      // index of the entry line
};

Found locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Found f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i].text)) {
            if (f.section) {
                f.sectionEnd = i;
                return f;
            }
            if (sameName(*name, section)) f.section = i;
        } else if (f.section && !f.key) {
            if (const auto entry = entryOf(lines[i].text); entry && sameName(entry->key, key)) f.key = i;
        }
    }
    f.sectionEnd = lines.size();
    return f;
}

// The file's bytes; an empty text for a missing file, nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path) {
    std::string content;
    if (files::tryReadAll(path, content)) return content;
    if (errno == ENOENT) return std::string();
    return std::nullopt;
}

}  // namespace

std::string getProfileString(const std::string& section, const std::string& key, const std::string& deflt,
                             const std::string& path) {
    const std::optional<std::string> content = readFile(path);
    if (!content) return deflt;
    const std::vector<Line> lines = splitLines(*content);
    const Found f = locate(lines, section, key);
    if (!f.key) return deflt;
    std::string_view value = entryOf(lines[*f.key].text)->value;
    // Surrounding double quotes are not part of the value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& path) {
    if (trimBlanks(key).empty()) {
        errno = EINVAL;
        return false;
    }
    const std::optional<std::string> read = readFile(path);
    if (!read) return false;
    const std::string& content = *read;
    const std::vector<Line> lines = splitLines(content);
    const Found f = locate(lines, section, key);

    std::string out;
    out.reserve(content.size() + key.size() + value.size() + section.size() + 8);
    if (f.key) {
        // Same line, same line end; the key keeps the spelling the file gave it.
        const Line& line = lines[*f.key];
        out.append(content, 0, line.begin);
        out.append(entryOf(line.text)->key).append("=").append(value);
        out.append(content, line.begin + line.text.size(), std::string::npos);
    } else if (f.section) {
        // After the section's last line that is not blank, so that blank lines that
        // separate it from the next section stay where they are.
        std::size_t last = *f.section;
        for (std::size_t i = last + 1; i < f.sectionEnd; ++i)
            if (!trimBlanks(lines[i].text).empty()) last = i;
        const Line& after = lines[last];
        out.append(content, 0, after.next);
        if (!after.terminated()) out.append(kNewLine);
        out.append(trimBlanks(key)).append("=").append(value).append(kNewLine);
        out.append(content, after.next, std::string::npos);
    } else {
        out = content;
        if (!out.empty() && out.back() != '\n') out.append(kNewLine);
        out.append("[").append(trimBlanks(section)).append("]").append(kNewLine);
        out.append(trimBlanks(key)).append("=").append(value).append(kNewLine);
    }
    // A value stored already leaves the file alone: no rewrite and no sync for nothing.
    if (out == *read) return true;
    return files::tryWriteAtomic(path, out);
}

}  // namespace q2::ini
