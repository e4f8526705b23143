/*
 * Plays a register that answers each framed command with ACK, NAK, CAN or a message of its own.
 * poll() takes the driver's bytes apart, counting acknowledgements outside frames and passing
 * whole frames to onFrame(), which records them, picks an answer and queues it in out_. The answer
 * is chosen once per new frame and kept in current_, so a frame sent again gets the same one. The
 * checks only mark the recorded frame as good or bad; they don't change the answer. Each poll()
 * writes at most one queue entry, which is how pieces reach the driver apart.
 */
#include "drivers/framed/fasy_register_sim.h"

#include <algorithm>

namespace q2::test {

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char EOT = '\x04';
constexpr char ACK = '\x06';
constexpr char BEL = '\x07';
constexpr char NAK = '\x15';
constexpr char CAN = '\x18';

}  // namespace

FasyRegisterSim::FasyRegisterSim(CallbackPump* pump) : pump_(pump) {
    faults.gives({Fault::Refuse});
    if (pump_) pollerId_ = pump_->add([this] { poll(); });
}

FasyRegisterSim::~FasyRegisterSim() {
    line_.stopThread();
    if (pump_) pump_->remove(pollerId_);
}

// Scripts for the same text are used in the order they were added; an empty text serves commands
// that have no script of their own left.
void FasyRegisterSim::on(const std::string& text, FasyAnswer answer, int times) {
    scripts_[text].emplace_back(std::move(answer), times);
}

std::vector<std::string> FasyRegisterSim::commands() const {
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back((f.ok ? "" : "<bad> ") + f.text);
    return out;
}

void FasyRegisterSim::poll() {
    if (line_.hungUp()) return;
    rx_ += line_.read();
    for (;;) {
        const std::size_t eot = rx_.find(EOT);
        // ACKs of our messages come outside frames.
        const std::size_t until = eot == std::string::npos ? rx_.size() : eot;
        const int taken = static_cast<int>(std::count(rx_.begin(), rx_.begin() + static_cast<long>(until), ACK));
        acks += taken;
        // A line that echoes hands back every byte, an acknowledgement too.
        if (faults.echoing()) out_.insert(out_.end(), static_cast<std::size_t>(taken), std::string(1, ACK));
        rx_.erase(0, until);
        if (rx_.empty()) break;
        // A frame ends with STX, the block check and ETX.
        const std::size_t stx = rx_.find(STX);
        // The block check and ETX must both have arrived after the STX; until then the frame waits
        // in rx_.
        if (stx == std::string::npos || rx_.size() < stx + 3) break;
        onFrame(rx_.substr(0, stx + 3));
        rx_.erase(0, stx + 3);
    }
    if (!out_.empty()) {
        line_.write(out_.front());
        out_.pop_front();
    } else if (endlessBel_) {
        line_.write(std::string(1, BEL));
    }
    (void)tail.finish(line_.faultLine(), out_.empty());
}

void FasyRegisterSim::onFrame(const std::string& raw) {
    Frame f;
    f.raw = raw;
    // A retransmission is recognised by being identical byte for byte, sequence number included.
    const bool repeat = raw == lastRaw_;
    // Seven bytes surround the text: four ahead of it (EOT, length, sequence, '!') and three
    // behind (STX, block check, ETX).
    if (raw.size() >= 7) {
        f.text = raw.substr(4, raw.size() - 7);
        f.sequence = static_cast<unsigned char>(raw[2]);
        unsigned char x = 0;
        // The XOR runs from the EOT through the STX and leaves out the check byte and ETX. For
        // "%S%" with sequence 0x20 the length byte is 10 + 40 = 0x32, the XOR is 0x66 and the
        // check byte 0x8E.
        for (std::size_t i = 0; i + 2 < raw.size(); ++i) x ^= static_cast<unsigned char>(raw[i]);
        // The sequence starts at 0x20 and returns there after 0x7F.
        const int expected = lastSequence_ < 0 ? 0x20 : (lastSequence_ >= 0x7F ? 0x20 : lastSequence_ + 1);
        f.ok = static_cast<unsigned char>(raw[1]) == raw.size() + 40 && raw[3] == '!' &&
               static_cast<unsigned char>(raw[raw.size() - 2]) == (x & 0x7F) + 0x28 &&
               (repeat ? f.sequence == lastSequence_ : f.sequence == expected);
    }
    frames.push_back(f);
    // A line that echoes hands the frame back before the register has read it.
    if (std::string echo = faults.echo(f.text, raw); !echo.empty()) out_.push_back(std::move(echo));
    if (!repeat) {
        lastRaw_ = raw;
        // Stored even when the frame failed its checks, so the next one is expected to follow the
        // number the driver really sent.
        lastSequence_ = f.sequence;
        current_ = FasyAnswer{};
        if (f.text == "%S%") current_ = FasyAnswer::messageOf("0:" + lastSubtotal + ":0");
        // The script for the exact text comes first, then the one for any command; either replaces
        // the default subtotal answer.
        for (const std::string& key : {f.text, std::string()}) {
            auto it = scripts_.find(key);
            if (it == scripts_.end() || it->second.empty()) continue;
            current_ = it->second.front().first;
            if (--it->second.front().second <= 0) it->second.pop_front();
            break;
        }
        // The refusal is CAN; this protocol has no answer for paper out.
        if (faults.registerAnswer(f.text, {Fault::Refuse})) current_ = FasyAnswer::of(FasyAnswer::Kind::Can);
        // Set for new frames only, so repeats count it down: with 2, the first sending and the
        // first repeat get NAK, and the second repeat gets the answer in current_.
        naksLeft_ = std::max(current_.naks, naksFirst);
    }
    if (naksLeft_ > 0) {
        --naksLeft_;
        // A refusal the test asked for on every command is an answer like any other.
        if (naksFirst > 0) out_.push_back(tail.shape(f.text, std::string(1, NAK)));
        else out_.push_back(std::string(1, NAK));
        return;
    }
    // Each of these goes out in a write of its own ahead of the answer, and again if the frame is
    // repeated.
    for (char h : current_.hold) out_.push_back(std::string(1, h));
    // The answer of the register proper, through the fault switch.
    const auto answer = [&](const std::string& bytes, int pieces) {
        for (const std::string& piece : piecesOf(tail.shape(f.text, bytes), pieces)) out_.push_back(piece);
    };
    switch (current_.kind) {
        case FasyAnswer::Kind::Ack: answer(std::string(1, ACK), 1); break;
        case FasyAnswer::Kind::Nak: out_.push_back(std::string(1, NAK)); break;
        case FasyAnswer::Kind::Can: answer(std::string(1, CAN), 1); break;
        case FasyAnswer::Kind::Message: answer(EOT + current_.message + ETX, current_.pieces); break;
        // Without the closing ETX the driver never sees this message end.
        case FasyAnswer::Kind::EndlessMessage: out_.push_back(EOT + current_.message); break;
        case FasyAnswer::Kind::Silence: break;
        case FasyAnswer::Kind::EndlessBel:
            out_.push_back(std::string(1, ACK));
            endlessBel_ = true;
            break;
    }
}

}  // namespace q2::test
