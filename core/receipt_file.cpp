#include "core/receipt_file.h"

#include "platform/types.h"

namespace q2 {

files::LockedFile::Status ReceiptFile::open(const std::string& path) {
    current_ = true;
    pos_ = 0;
    return file_.open(path);
}

void ReceiptFile::release() {
    file_.close();
    current_ = false;
    pos_ = 0;
}

void ReceiptFile::rewind() {
    if (!isOpen()) throw RunError(errnum::BadFileNumber, "Bad file name or number");
    pos_ = 0;
}

bool ReceiptFile::eof() const {
    if (!isOpen()) throw RunError(errnum::BadFileNumber, "Bad file name or number");
    return pos_ >= file_.content().size();
}

std::string ReceiptFile::readLine() {
    if (eof()) throw RunError(errnum::InputPastEnd, "Input past end of file");
    const std::string& content = file_.content();
    const std::size_t end = content.find_first_of("\r\n", pos_);
    if (end == std::string::npos) {
        std::string line = content.substr(pos_);
        pos_ = content.size();
        return line;
    }
    std::string line = content.substr(pos_, end - pos_);
    pos_ = end + (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1);
    return line;
}

}  // namespace q2
