// The log file class: appends lines, optionally time-stamped, under a size limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/types.h"

namespace q2 {

class Clock;
class OperatorUi;

class clsLogFile {
public:
    // `ui` asks the operator on a failure when the log is not silent; may be null.
    explicit clsLogFile(Clock& clock, OperatorUi* ui = nullptr);

    std::int32_t MaxLogLength = 0;  // bytes; 0 = no limit
    bool Silent = false;
    bool Active = false;
    std::string FileName;
    bool PrintTimeStamp = false;

    // Raised when a step fails; a handler that sets TryResume retries the step at once.
    std::function<void(bool& TryResume)> GetError;

    const std::optional<RunError>& LastError() const { return lastError_; }

    // Writes one line (CR LF ended). False when nothing was written.
    bool WriteLine(const std::string& Riga, bool PrintSeparator = false, bool ClearFile = false);

private:
    // Runs one file step; on a failure asks GetError, then the operator unless silent.
    // False when the step finally gave up.
    bool guarded(const std::function<void()>& step);
    // Cuts the oldest part of the file at a line boundary when it exceeds MaxLogLength.
    void applySizeLimit();
    std::string timeStamp();

    Clock& clock_;
    OperatorUi* ui_;
    std::optional<RunError> lastError_;
};

}  // namespace q2
