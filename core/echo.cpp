#include "core/echo.h"

#include <algorithm>
#include <cstddef>
#include <utility>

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

void OwnWrites::wrote(std::string bytes) {
    if (bytes.empty()) return;
    if (bytes.size() > 1) lastFrame_ = bytes;
    if (awaited_.size() >= kMaxAwaited) awaited_.pop_front();
    awaited_.push_back(std::move(bytes));
}

Echo OwnWrites::skip(std::string& received) {
    Echo taken = skipAwaited(received);
    if (!garbled_ || taken == Echo::Partial) return taken;
    while (!received.empty() && !lastFrame_.empty()) {
        const Echo last = compare(received, lastFrame_);
        if (last == Echo::Partial) return Echo::Partial;
        if (last == Echo::None) break;
        received.erase(0, lastFrame_.size());
        echoes_ = true;
        taken = Echo::Whole;
        if (skipAwaited(received) == Echo::Partial) return Echo::Partial;
    }
    return taken;
}

Echo OwnWrites::skipAwaited(std::string& received) {
    Echo taken = Echo::None;
    for (bool again = true; again && !received.empty() && !awaited_.empty();) {
        again = false;
        bool frameMissed = false;
        for (std::size_t from = 0; from < awaited_.size(); ++from) {
            // Our writes from `from` on come back in the order written: how many are whole at
            // the head, and what stopped the count.
            std::size_t length = 0;
            std::size_t whole = 0;
            bool frame = false;
            Echo stop = Echo::Whole;      // all of them came
            bool stoppedAtFrame = false;  // a frame of ours was due where something else came
            for (std::size_t j = from; j < awaited_.size(); ++j) {
                const std::string& write = awaited_[j];
                stop = compare(std::string_view(received).substr(std::min(length, received.size())), write);
                if (stop != Echo::Whole) {
                    stoppedAtFrame = stop == Echo::None && write.size() > 1;
                    break;
                }
                length += write.size();
                ++whole;
                frame = frame || write.size() > 1;
            }
            if (whole == 0) {
                // The start of one of our frames: more must come to tell.
                if (stop == Echo::Partial && awaited_[from].size() > 1) return Echo::Partial;
                frameMissed = frameMissed || awaited_[from].size() > 1;
                continue;
            }
            // Our bytes alone prove nothing on a line not seen to echo; and where one of our
            // frames was due behind them, they were the register's.
            if ((!frame && !echoes_) || stoppedAtFrame) continue;
            received.erase(0, length);
            awaited_.erase(awaited_.begin(), awaited_.begin() + static_cast<std::ptrdiff_t>(from + whole));
            echoes_ = true;
            if (stop == Echo::Partial && !awaited_.empty() && awaited_.front().size() > 1) return Echo::Partial;
            taken = Echo::Whole;
            again = true;
            frameMissed = false;
            break;
        }
        if (frameMissed) quiet();
    }
    return taken;
}

void OwnWrites::quiet() {
    awaited_.clear();
    echoes_ = false;
}

Echo OwnWrites::compare(std::string_view head, const std::string& write) const {
    if (head.empty()) return Echo::Partial;
    const std::size_t n = std::min(head.size(), write.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (head[i] != write[i]) ++changed;
    if (changed == 0) return head.size() < write.size() ? Echo::Partial : Echo::Whole;
    // A changed byte is told only once the whole frame is there: the start of an answer may
    // differ from our frame's start by a byte, and must be read as it comes.
    const bool garbled = garbled_ && write.size() > 1 && changed == 1 && head[0] == write[0];
    return garbled && head.size() >= write.size() ? Echo::Whole : Echo::None;
}

void OwnWrites::forget() {
    quiet();
    lastFrame_.clear();
}

}  // namespace q2
