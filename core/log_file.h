// The log file class: appends lines, optionally time-stamped, under a size limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

#include "platform/types.h"

namespace q2 {

class Clock;
class OperatorUi;

class clsLogFile {
public:
    // `ui` asks the operator on a failure when the log is not silent; may be null.
    explicit clsLogFile(Clock& clock, OperatorUi* ui = nullptr);

    // Bytes; 0 = no limit. Before each line is appended, a file longer than this loses its
    // oldest part at a line end and keeps fewer than this many bytes, so it passes its limit
    // by at most one line. A file this object wrote last and nobody changed since is not
    // read again for a cut: its bytes are kept in memory, so a full log written line by line
    // (a traced flood) costs one write of the kept part per line.
    std::int32_t MaxLogLength = 0;
    bool Silent = false;
    bool Active = false;
    std::string FileName;
    bool PrintTimeStamp = false;

    // Raised when a step fails; a handler that sets TryResume retries the step at once.
    std::function<void(bool& TryResume)> GetError;

    const std::optional<RunError>& LastError() const { return lastError_; }

    // Writes one line (CR LF ended). False when nothing was written.
    bool WriteLine(const std::string& Riga, bool PrintSeparator = false, bool ClearFile = false);
    // Writes the lines `next` gives (it answers false after the last one) with the file
    // ending exactly as that many WriteLine calls would leave it, the size limit applied
    // before each line. The length is tracked in memory instead of asked of the file, so the
    // lines cost their own length: the file is read at most once, for the part a cut may
    // keep, and rewritten at most once. False when nothing was written.
    bool WriteLines(const std::function<bool(std::string& Riga)>& next);

private:
    // Runs one file step; on a failure asks GetError, then the operator unless silent.
    // False when the step finally gave up.
    bool guarded(const std::function<void()>& step);
    // Appends the records `next` gives, applying the size limit before each one (or, with
    // `clear`, writing the file from empty instead).
    bool write(const std::function<bool(std::string& record)>& next, bool clear);
    // The file's bytes from `from` to its end; false when the read gave up or found no file.
    bool readFrom(off_t from, std::string& bytes);
    // Writes `bytes` to the file as its whole content (`truncate`) or at its end. `whole`, when given,
    // is what the whole file holds once written: it is moved into the copy a later cut reads.
    bool store(const std::string& bytes, bool truncate, std::string* whole = nullptr);
    std::string line(const std::string& Riga);
    std::string timeStamp();

    // What the file held after this object's last write, and how the file looked then; the
    // copy stands for the file only while the file still looks the same.
    struct Copy {
        bool valid = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNs = 0;
        std::string bytes;
    };
    Copy copy_;

    Clock& clock_;
    OperatorUi* ui_;
    std::optional<RunError> lastError_;
};

}  // namespace q2
