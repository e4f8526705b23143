#include "core/log_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/numbers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/operator_ui.h"

namespace q2 {
namespace {

const std::string kSeparator(79, '-');

// Closes a descriptor that a step left open when the operation gives up.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Writes what is left of `data` from `done` on, at the file's end or (`fromStart`) at
// the same offset in the file; a retried step goes on where it stopped.
void writeRest(int fd, const std::string& data, std::size_t& done, const std::string& path, bool fromStart) {
    while (done < data.size()) {
        ssize_t n = fromStart ? ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done))
                              : ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            files::throwErrno(errno, path);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Releases the descriptor; Linux frees it even when close reports an error, so a retry
// finds nothing left to do.
void closeStep(int& fd, const std::string& path) {
    if (fd < 0) return;
    int r = ::close(fd);
    fd = -1;
    if (r != 0) files::throwErrno(errno, path);
}

void openStep(int& fd, const std::string& path, int flags) {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) files::throwErrno(errno, path);
}

}  // namespace

clsLogFile::clsLogFile(Clock& clock, OperatorUi* ui) : clock_(clock), ui_(ui) {}

bool clsLogFile::guarded(const std::function<void()>& step) {
    for (;;) {
        try {
            step();
            return true;
        } catch (const RunError& e) {
            lastError_ = e;
        }
        bool tryResume = false;
        if (GetError) GetError(tryResume);
        if (tryResume) continue;
        if (Silent || !ui_) return false;
        MessageBoxRequest box;
        box.id = "log.write-failed";
        box.text = "Errore: " + std::to_string(lastError_->number()) + "-" + lastError_->description() + ". Riprovo?";
        box.buttons = Buttons::YesNo;
        if (ui_->messageBox(box) != IDYES) return false;
    }
}

std::string clsLogFile::timeStamp() {
    DateTime d = clock_.now();
    double seconds = clock_.secondsSinceMidnight();
    // "0.0#": one decimal always, the second only when it is not zero.
    std::string secs = fixedText(seconds, 2);
    if (secs.size() > 1 && secs.back() == '0') secs.pop_back();
    for (char& c : secs)
        if (c == '.') c = ',';
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d - ", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
    return buf + secs + " - ";
}

namespace {

// Lines gathered before the first cut go to the file in blocks of this size.
constexpr std::size_t kBlock = 1 << 20;

// The largest file kept in memory as the copy a later cut reads.
constexpr std::size_t kMostCopied = 16u << 20;

std::int64_t modifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Where the kept part of the file begins once the reading has passed over the bytes before
// `from`: after the first CR at or after it (and an LF right after that CR); the end of
// `text` when no CR follows.
std::size_t keptFrom(const std::string& text, std::size_t from) {
    const std::size_t cr = text.find('\r', from);
    if (cr == std::string::npos) return text.size();
    return cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
}

}  // namespace

std::string clsLogFile::line(const std::string& Riga) {
    return (PrintTimeStamp ? timeStamp() + Riga : Riga) + "\r\n";
}

bool clsLogFile::readFrom(off_t from, std::string& bytes) {
    int fd = -1;
    if (!guarded([&] {
            fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno != ENOENT) files::throwErrno(errno, FileName);
        }) ||
        fd < 0)
        return false;
    if (!guarded([&] {
            bytes.clear();
            if (::lseek(fd, from, SEEK_SET) < 0) files::throwErrno(errno, FileName);
            char buf[65536];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    files::throwErrno(errno, FileName);
                }
                if (n == 0) break;
                bytes.append(buf, static_cast<std::size_t>(n));
            }
        })) {
        closeQuietly(fd);
        return false;
    }
    return guarded([&] { closeStep(fd, FileName); });
}

bool clsLogFile::store(const std::string& bytes, bool truncate, std::string* whole) {
    copy_.valid = false;
    int fd = -1;
    std::size_t done = 0;
    // A file rewritten whole is written over from its start, not emptied first: a file emptied
    // and written again is flushed to the disk when it is closed on some file systems (ext4),
    // which made each line of a full log wait for the disk. A file longer than its new content
    // is cut to that length before it is written, never after: written first, it held its old
    // end behind the new content for a moment, past its limit by more than the line just
    // written. One shorter grows as it is written (cut to a greater length it would read as
    // zeros until then).
    if (!guarded([&] { openStep(fd, FileName, O_WRONLY | O_CREAT | (truncate ? 0 : O_APPEND)); }) ||
        (truncate && !guarded([&] {
            struct stat before;
            if (::fstat(fd, &before) != 0) files::throwErrno(errno, FileName);
            if (before.st_size > static_cast<off_t>(bytes.size()) &&
                ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
                files::throwErrno(errno, FileName);
        })) ||
        !guarded([&] { writeRest(fd, bytes, done, FileName, truncate); })) {
        closeQuietly(fd);
        return false;
    }
    struct stat st;
    if (whole && whole->size() <= kMostCopied && ::fstat(fd, &st) == 0 &&
        st.st_size == static_cast<off_t>(whole->size())) {
        copy_.device = st.st_dev;
        copy_.inode = st.st_ino;
        copy_.size = st.st_size;
        copy_.modifiedNs = modifiedNs(st);
        copy_.bytes = std::move(*whole);
        copy_.valid = true;
    }
    if (guarded([&] { closeStep(fd, FileName); })) return true;
    copy_.valid = false;
    return false;
}

bool clsLogFile::write(const std::function<bool(std::string& record)>& next, bool clear) {
    lastError_.reset();
    if (!Active || FileName.empty()) return false;

    // The file's length as it stands; a file that is not there yet has none. A limit that
    // cannot be checked is not applied. `known`: copy_ holds the file's bytes.
    bool limit = !clear && MaxLogLength > 0;
    off_t onDisk = 0;
    bool known = false;
    if (limit && !guarded([&] {
            struct stat st;
            if (::stat(FileName.c_str(), &st) == 0) {
                onDisk = st.st_size;
                known = copy_.valid && st.st_dev == copy_.device && st.st_ino == copy_.inode &&
                        st.st_size == copy_.size && modifiedNs(st) == copy_.modifiedNs;
            } else if (errno != ENOENT) {
                files::throwErrno(errno, FileName);
            } else {
                copy_.bytes.clear();
                known = true;
            }
        }))
        limit = false;
    if (!known) {
        copy_.valid = false;
        copy_.bytes.clear();
    }

    // Until the first cut `text` holds what is added behind the file's bytes; from then on
    // (and when the file is written from empty) the whole file, from `head` on.
    std::string text;
    std::size_t head = 0;
    bool whole = clear;
    const auto length = [&]() -> std::size_t {
        return whole ? text.size() - head : static_cast<std::size_t>(onDisk) + text.size();
    };
    // Writes what is added so far behind the file's bytes, keeping the copy when it is known.
    const auto append = [&]() {
        std::string after;
        if (known) {
            after = std::move(copy_.bytes);
            after += text;
        }
        const bool stored = store(text, false, known ? &after : nullptr);
        known = copy_.valid;
        return stored;
    };

    bool wrote = false;
    std::string record;
    while (next(record)) {
        const std::size_t max = static_cast<std::size_t>(MaxLogLength);
        if (limit && length() > max) {
            // The first length - max + 1 bytes are passed over, then the rest of that line.
            const std::size_t skip = length() - max + 1;
            std::size_t from = head + skip;
            if (!whole) {
                if (known) {
                    text.insert(0, copy_.bytes);
                    whole = true;
                } else {
                    std::string kept;
                    const off_t readAt = static_cast<off_t>(skip);
                    if (readAt < onDisk && !readFrom(readAt, kept)) {
                        // The file keeps its size and the lines are appended.
                        limit = false;
                    } else {
                        from = readAt < onDisk ? 0 : skip - static_cast<std::size_t>(onDisk);
                        text.insert(0, kept);
                        whole = true;
                    }
                }
            }
            if (whole) {
                head = keptFrom(text, from);
                // What was cut away goes once it is the larger part, so each byte moves a bounded number of times.
                if (head > text.size() / 2) {
                    text.erase(0, head);
                    head = 0;
                }
            }
        }
        text += record;
        if (!whole && text.size() >= kBlock) {
            if (!append()) return false;
            wrote = true;
            onDisk += static_cast<off_t>(text.size());
            text.clear();
        }
    }
    if (whole) {
        text.erase(0, head);
        return store(text, true, MaxLogLength > 0 ? &text : nullptr);
    }
    return text.empty() ? wrote : append();
}

bool clsLogFile::WriteLine(const std::string& Riga, bool PrintSeparator, bool ClearFile) {
    bool given = false;
    return write(
        [&](std::string& record) {
            if (given) return false;
            given = true;
            record = (PrintSeparator ? kSeparator + "\r\n" : std::string()) + line(Riga);
            return true;
        },
        ClearFile);
}

bool clsLogFile::WriteLines(const std::function<bool(std::string& Riga)>& next) {
    std::string riga;
    return write(
        [&](std::string& record) {
            if (!next(riga)) return false;
            record = line(riga);
            return true;
        },
        false);
}

}  // namespace q2
