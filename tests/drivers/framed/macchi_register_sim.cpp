/*
 * Plays the register's end of the line: poll() gathers bytes, cuts them into frames from STX to
 * ETX and hands each to onFrame(), which checks and records it and queues an answer. Queued
 * answers leave one per poll, in order. A script replaces the built-in answer, and a refusal set
 * in `faults` replaces both. A frame that gets no answer is still on record.
 */
#include "drivers/framed/macchi_register_sim.h"

#include <cstdio>

namespace q2::test {

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';

std::string xorHex(const std::string& bytes) {
    unsigned char x = 0;
    for (char c : bytes) x ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", x);
    return hex;
}

}  // namespace

MacchiRegisterSim::MacchiRegisterSim(CallbackPump* pump) : pump_(pump) {
    faults.gives({Fault::Refuse});
    if (pump_) pollerId_ = pump_->add([this] { poll(); });
}

MacchiRegisterSim::~MacchiRegisterSim() {
    // The thread's poll uses the members, so it is stopped before they are taken down.
    line_.stopThread();
    if (pump_) pump_->remove(pollerId_);
}

void MacchiRegisterSim::on(const std::string& first, std::string bytes, int times) {
    scripts_[first].emplace_back(std::move(bytes), times);
}

std::vector<std::string> MacchiRegisterSim::commands() const {
    std::vector<std::string> out;
    // The mark makes a list of expected commands differ when a frame had a wrong number or
    // checksum.
    for (const Frame& f : frames) out.push_back((f.ok ? "" : "<bad> ") + f.text);
    return out;
}

void MacchiRegisterSim::poll() {
    if (line_.hungUp()) return;
    rx_ += line_.read();
    for (;;) {
        const std::size_t stx = rx_.find(STX);
        if (stx == std::string::npos) {
            rx_.clear();
            break;
        }
        const std::size_t etx = rx_.find(ETX, stx);
        // An unfinished frame stays in rx_ for the next poll.
        if (etx == std::string::npos) break;
        onFrame(rx_.substr(stx, etx - stx + 1));
        rx_.erase(0, etx + 1);
    }
    if (!out_.empty()) {
        line_.write(out_.front());
        out_.pop_front();
    }
    (void)tail.finish(line_.faultLine(), out_.empty());
}

void MacchiRegisterSim::onFrame(const std::string& raw) {
    Frame f;
    f.raw = raw;
    const int number = counter_;
    // Bad frames move the counter too, which goes from 999 back to 0.
    counter_ = (counter_ + 1) % 1000;
    if (raw.size() >= 4) {
        const std::string body = raw.substr(1, raw.size() - 4);
        const bool unlock = body == "F";
        char expected[4];
        std::snprintf(expected, sizeof expected, "%03d", number);
        f.text = unlock ? body : body.substr(std::min<std::size_t>(3, body.size()));
        // The checksum covers STX and the body: for "F", 02 XOR 46 gives 44. The number is checked
        // apart.
        f.ok = raw.substr(raw.size() - 3, 2) == xorHex(raw.substr(0, raw.size() - 3)) &&
               (unlock || body.compare(0, 3, expected) == 0);
    }
    frames.push_back(f);
    // A line that echoes hands the frame back before the register has read it.
    if (std::string echo = faults.echo(f.text, raw); !echo.empty()) out_.push_back(std::move(echo));
    std::string answer(1, ACK);
    if (f.text == "G") answer += std::string(1, STX) + "MATR: " + serial + "XYZ" + ETX;
    auto it = scripts_.find(f.text.substr(0, 1));
    if (it != scripts_.end() && !it->second.empty()) {
        answer = it->second.front().first;
        if (--it->second.front().second <= 0) it->second.pop_front();
    }
    // The refusal is NAK; this protocol has no answer for paper out.
    if (faults.registerAnswer(f.text, {Fault::Refuse})) answer = std::string(1, NAK);
    if (answer.empty()) return;
    if (std::string shaped = tail.shape(f.text, answer); !shaped.empty()) out_.push_back(shaped);
}

}  // namespace q2::test
