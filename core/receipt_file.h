// The current receipt file of the poll cycle, read whole under an exclusive lock.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/files.h"

namespace q2 {

class ReceiptFile {
public:
    // A receipt is current from open() until release(), whatever the open's outcome:
    // a file that could not be opened is tried again on the next tick.
    bool isCurrent() const { return current_; }
    bool isOpen() const { return file_.isOpen(); }

    // Makes a receipt current and opens `path` under the lock; on success the reading
    // position is the first line. A file written in UTF-8 is read as its CP1252 text
    // (see textFromFile); `settled` and `untouched` as for LockedFile::open.
    files::LockedFile::Status open(const std::string& path,
                                   const std::optional<files::Identity>& settled = std::nullopt,
                                   const std::function<bool()>& untouched = {});
    int openError() const { return file_.error(); }
    // What the last open found: its type bits, and the identity of the file it read.
    mode_t openMode() const { return file_.mode(); }
    const files::Identity& identity() const { return file_.identity(); }
    // The bytes read at the open, as they are in the file.
    const std::string& content() const { return file_.content(); }
    // The text the lines are read from: the bytes, or their CP1252 text for a UTF-8 file.
    const std::string& text() const { return text_; }
    // Empty, or the message that refuses a UTF-8 file with a character CP1252 lacks: it
    // names the line.
    const std::string& textError() const { return textError_; }
    // Closes the file; the receipt stays current.
    void close();
    // No receipt current any more (closes the file if open).
    void release();

    // Reading: lines end with CR LF, a CR alone or a LF alone; a last line without an end
    // is a line too. All of these throw RunError(BadFileNumber) when the file is not
    // open; readLine at the end throws RunError(62, "Input past end of file").
    void rewind();
    bool eof() const;
    std::string readLine();

private:
    files::LockedFile file_;
    std::string text_;
    std::string textError_;
    bool current_ = false;
    std::size_t pos_ = 0;
};

}  // namespace q2
