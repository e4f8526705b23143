/*
 * Loads a receipt whole when it is opened, then hands out its lines from memory. When a character
 * cannot be converted, open still returns Opened and leaves the reason in textError_, so callers
 * must test that before they use the lines. rewind, eof and readLine share the one position pos_.
 */
#include "core/receipt_file.h"

#include "platform/cp1252.h"
#include "platform/types.h"

namespace q2 {

files::LockedFile::Status ReceiptFile::open(const std::string& path, const std::optional<files::Identity>& settled,
                                            const std::function<bool()>& untouched) {
    current_ = true;
    pos_ = 0;
    text_.clear();
    textError_.clear();
    const auto status = file_.open(path, settled, untouched);
    if (status != files::LockedFile::Status::Opened) return status;
    std::size_t bad = 0;
    if (!textFromFile(file_.content(), text_, bad)) {
        std::size_t from = 0;
        int number = 1;
        // Finds the number and start of the line holding offset bad. For A CR LF B? with bad at 4,
        // the CR makes number 2, the LF leaves it, and from ends at 3.
        for (std::size_t p = text_.find_first_of("\r\n"); p != std::string::npos && p < bad;
             p = text_.find_first_of("\r\n", p + 1)) {
            // CR LF counts once.
            if (!(text_[p] == '\n' && p > 0 && text_[p - 1] == '\r')) ++number;
            from = p + 1;
        }
        const std::size_t end = text_.find_first_of("\r\n", from);
        const std::string line = text_.substr(from, end == std::string::npos ? std::string::npos : end - from);
        textError_ = "Carattere senza equivalente in Windows-1252 (file in UTF-8) alla riga " +
                     std::to_string(number) + ": '" + trim(line) + "'";
    }
    return status;
}

void ReceiptFile::release() {
    file_.close();
    text_.clear();
    textError_.clear();
    current_ = false;
    pos_ = 0;
}

// pos_ keeps its old value here; the reading methods throw until open resets it.
void ReceiptFile::close() {
    file_.close();
    text_.clear();
    textError_.clear();
}

void ReceiptFile::rewind() {
    if (!isOpen()) throw RunError(errnum::BadFileNumber, "Bad file name or number");
    pos_ = 0;
}

bool ReceiptFile::eof() const {
    if (!isOpen()) throw RunError(errnum::BadFileNumber, "Bad file name or number");
    return pos_ >= text_.size();
}

std::string ReceiptFile::readLine() {
    if (eof()) throw RunError(errnum::InputPastEnd, "Input past end of file");
    const std::string& content = text_;
    const std::size_t end = content.find_first_of("\r\n", pos_);
    if (end == std::string::npos) {
        std::string line = content.substr(pos_);
        pos_ = content.size();
        return line;
    }
    std::string line = content.substr(pos_, end - pos_);
    // For A CR LF B, end is 1 and pos_ becomes 3. After a final line end pos_ equals the size, so
    // no empty last line follows.
    pos_ = end + (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1);
    return line;
}

}  // namespace q2
