/*
 * Plays the register's side of the line: poll() collects incoming bytes, cuts them into frames and
 * hands each to onFrame(), which records it and picks a scripted, faulty or normal answer. Answers
 * wait in out_, or in timed_ until the clock reaches their moment, and poll() writes them out.
 * Polls come from the pump or from the line's thread, and a late answer needs timeOn() called
 * first.
 */
#include "drivers/framed/compass_register_sim.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace q2::test {

namespace {

constexpr char ESC = '\x1B';

// XORs every byte into 0xFF and prints two hex digits: for "*q", FF ^ 2A ^ 71 = A4.
std::string sumOf(const std::string& text) {
    unsigned char x = 0xFF;
    for (char c : text) x ^= static_cast<unsigned char>(c);
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", x);
    return buf;
}

}  // namespace

CompassRegisterSim::CompassRegisterSim(CallbackPump* pump) : pump_(pump) {
    faults.gives({Fault::Refuse});
    if (pump_) pollerId_ = pump_->add([this] { poll(); });
}

CompassRegisterSim::~CompassRegisterSim() {
    // Both callers of poll() hold this object, so they are detached before its members go.
    line_.stopThread();
    if (pump_) pump_->remove(pollerId_);
}

// Scripts of one kind queue up: each serves its count of commands before the next one takes over.
void CompassRegisterSim::on(const std::string& kind, CompassAnswer answer, int times) {
    scripts_[kind].emplace_back(std::move(answer), times);
}

std::vector<std::string> CompassRegisterSim::commands() const {
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back(f.ok ? f.text : "<bad sum> " + f.text);
    return out;
}

void CompassRegisterSim::poll() {
    if (line_.hungUp()) return;
    rx_ += line_.read();
    for (;;) {
        const std::size_t start = rx_.find(std::string{ESC, 'P'});
        if (start == std::string::npos) break;
        const std::size_t end = rx_.find(std::string{ESC, '\\'}, start + 2);
        // An unfinished frame stays in rx_ for a later poll to complete.
        if (end == std::string::npos) break;
        const std::string raw = rx_.substr(start, end + 2 - start);
        const std::string body = rx_.substr(start + 2, end - start - 2);
        rx_.erase(0, end + 2);
        // Too short to hold the two checksum digits: recorded as bad and left unanswered.
        if (body.size() < 2) {
            frames.push_back({body, false});
            continue;
        }
        const std::string text = body.substr(0, body.size() - 2);
        // A line that echoes hands the frame back before the register has read it.
        if (std::string echo = faults.echo(text, raw); !echo.empty()) out_.push_back(std::move(echo));
        onFrame(text, body.substr(body.size() - 2));
    }
    while (clock_ && !timed_.empty() && timed_.begin()->first <= clock_->monotonicMs()) {
        out_.push_back(timed_.begin()->second);
        timed_.erase(timed_.begin());
    }
    // One piece per poll, so an answer in 4 pieces takes four polls to go out.
    if (!out_.empty()) {
        line_.write(out_.front());
        out_.pop_front();
    }
    (void)tail.finish(line_.faultLine(), out_.empty());
}

void CompassRegisterSim::onFrame(const std::string& text, const std::string& sum) {
    frames.push_back({text, sum == sumOf(text)});
    const std::string kind = text.substr(0, 2);
    CompassAnswer a;
    auto it = scripts_.find(kind);
    if (it != scripts_.end() && !it->second.empty()) {
        // Copied before the count drops, since pop_front() destroys the script.
        a = it->second.front().first;
        if (--it->second.front().second <= 0) it->second.pop_front();
    }
    // The refusal is the answer with an error digit (5) in place of 0; this protocol has no
    // answer for paper out.
    if (faults.registerAnswer(text, {Fault::Refuse})) a = CompassAnswer::of(CompassAnswer::Kind::Error);
    const std::string end = std::string{ESC, '\\'};
    std::string answer;
    switch (a.kind) {
        case CompassAnswer::Kind::Normal: answer = std::string{ESC} + "P#Z" + kind + "0" + end; break;
        case CompassAnswer::Kind::Error: answer = std::string{ESC} + "P#Z" + kind + a.digit + end; break;
        case CompassAnswer::Kind::BadHeader: answer = std::string{ESC} + "P#Y" + kind + "0" + end; break;
        // The echo is fixed, so for a "*t" command this equals the normal answer.
        case CompassAnswer::Kind::WrongEcho: answer = std::string{ESC} + "P#Z" + "*t" + "0" + end; break;
        // Leaves before the shaping and the timing, so a silent script's later bytes are not sent
        // either.
        case CompassAnswer::Kind::Silence: return;
        case CompassAnswer::Kind::Raw: answer = a.raw; break;
    }
    const std::string shaped = tail.shape(text, answer);
    if (a.delayMs <= 0 && a.later.empty()) {
        for (const std::string& piece : piecesOf(shaped, a.pieces)) out_.push_back(piece);
        return;
    }
    if (!clock_) throw std::logic_error("a late answer needs timeOn()");
    // Delays all count from the command's arrival: 1000 and 15500 fall due 14500 ms apart.
    const std::int64_t now = clock_->monotonicMs();
    auto at = [&](std::int64_t ms, const std::string& bytes) {
        timed_.emplace(now + ms, bytes);
        clock_->wakeAt(now + ms);
    };
    for (const std::string& piece : piecesOf(shaped, a.pieces)) at(a.delayMs, piece);
    for (const auto& [ms, bytes] : a.later) at(ms, bytes);
}

}  // namespace q2::test
