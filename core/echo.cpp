#include "core/echo.h"

namespace q2 {

Echo dropEcho(std::string& received, std::string_view sent) {
    if (received.empty() || sent.empty()) return Echo::None;
    if (received.size() < sent.size()) {
        return sent.substr(0, received.size()) == received ? Echo::Partial : Echo::None;
    }
    if (std::string_view(received).substr(0, sent.size()) != sent) return Echo::None;
    received.erase(0, sent.size());
    return Echo::Whole;
}

}  // namespace q2
