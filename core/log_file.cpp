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

// Writes what is left of `data` from `done` on; a retried step goes on where it stopped.
void writeRest(int fd, const std::string& data, std::size_t& done, const std::string& path) {
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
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

void clsLogFile::applySizeLimit() {
    if (MaxLogLength == 0) return;

    bool missing = false;
    off_t length = 0;
    if (!guarded([&] {
            struct stat st;
            if (::stat(FileName.c_str(), &st) == 0) {
                length = st.st_size;
            } else if (errno == ENOENT) {
                missing = true;
            } else {
                files::throwErrno(errno, FileName);
            }
        }))
        return;
    if (missing || length <= MaxLogLength) return;

    // Pass over the first L - Max + 1 bytes, then the rest of the line the reading
    // stands in (up to its CR and an LF right after it); what follows is kept.
    const off_t skip = length - static_cast<off_t>(MaxLogLength) + 1;
    int fd = -1;
    std::string tail;
    if (!guarded([&] {
            fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno != ENOENT) files::throwErrno(errno, FileName);
        }) ||
        fd < 0)
        return;
    if (!guarded([&] {
            tail.clear();
            if (::lseek(fd, skip, SEEK_SET) < 0) files::throwErrno(errno, FileName);
            char buf[65536];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    files::throwErrno(errno, FileName);
                }
                if (n == 0) break;
                tail.append(buf, static_cast<std::size_t>(n));
            }
        })) {
        closeQuietly(fd);
        return;
    }
    if (!guarded([&] { closeStep(fd, FileName); })) return;

    std::string kept;
    std::size_t cr = tail.find('\r');
    if (cr != std::string::npos) {
        std::size_t from = cr + 1;
        if (from < tail.size() && tail[from] == '\n') ++from;
        kept = tail.substr(from);
    }

    std::size_t done = 0;
    if (!guarded([&] { openStep(fd, FileName, O_WRONLY | O_TRUNC); }) ||
        !guarded([&] { writeRest(fd, kept, done, FileName); })) {
        closeQuietly(fd);
        return;
    }
    guarded([&] { closeStep(fd, FileName); });
}

bool clsLogFile::WriteLine(const std::string& Riga, bool PrintSeparator, bool ClearFile) {
    lastError_.reset();
    if (!Active || FileName.empty()) return false;

    int flags = O_WRONLY | O_CREAT;
    if (ClearFile) {
        flags |= O_TRUNC;
    } else {
        applySizeLimit();
        flags |= O_APPEND;
    }

    int fd = -1;
    if (!guarded([&] { openStep(fd, FileName, flags); })) return false;

    auto writeLine = [&](const std::string& line) {
        std::size_t done = 0;
        return guarded([&] { writeRest(fd, line, done, FileName); });
    };
    if (PrintSeparator && !writeLine(kSeparator + "\r\n")) {
        closeQuietly(fd);
        return false;
    }
    std::string line = PrintTimeStamp ? timeStamp() + Riga : Riga;
    if (!writeLine(line + "\r\n")) {
        closeQuietly(fd);
        return false;
    }
    return guarded([&] { closeStep(fd, FileName); });
}

}  // namespace q2
