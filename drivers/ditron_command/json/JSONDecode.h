// The reader of the JSON objects the register's web service answers with: members that are
// quoted strings, bare values and nested objects, every value kept as the raw text that
// stood in the reply (escapes are not decoded, there is no array syntax).
#pragma once

#include <string>

#include "drivers/ditron_command/json/JSONRecord.h"
#include "platform/types.h"

namespace q2 {

// A failed load: number -999, the origin of the failure and the message with its position.
class JSONError : public RunError {
public:
    JSONError(std::string origine, std::string messaggio) : RunError(-999, std::move(messaggio)), origine_(std::move(origine)) {}
    const std::string& origine() const { return origine_; }

private:
    std::string origine_;
};

class JSONDecode {
public:
    // Reads an object text into the root; `Testo` is left trimmed of spaces. Throws JSONError
    // for a text that is not an object or has a character out of place, and RunError for a
    // key given twice (457) or a text too long for the reader's 16-bit positions (6).
    void Load(std::string& Testo);
    // The record at a dotted path ("" is the root); false, `Result` untouched, when a part
    // is missing.
    bool GetVal(const std::string& Path, const JSONRecord*& Result) const;
    const JSONRecord& root() const { return root_; }

private:
    JSONRecord root_;
};

}  // namespace q2
