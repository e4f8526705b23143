/*
 * Plays the register's end of the line: poll() reads the driver's bytes, answers ENQs with
 * numbered messages and hands what lies between ETX and EOT to onFrame(). The two sides meet in
 * number_, took_ and answering_: message() opens a number for one frame, and onFrame() closes it
 * and leaves the command for the next message to answer. Answers pass through at() into out_, or
 * into timed_ when they are late, and poll() writes one entry of out_ per call. Nothing queued
 * moves unless poll() runs, be it from the pump, a thread or the caller.
 */
#include "drivers/framed/enq_register_sim.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace q2::test {

namespace {

constexpr char ETX = '\x03';
constexpr char EOT = '\x04';
constexpr char ENQ = '\x05';

// The sum modulo 4096 is split into two 6-bit halves, each moved up by 32. Both bytes thus fall
// between 0x20 and 0x5F and can't be mistaken for the EOT that ends a frame.
std::string sumOf(const std::string& bytes) {
    unsigned s = 0;
    for (char c : bytes) s += static_cast<unsigned char>(c);
    s %= 4096;
    return {static_cast<char>(s / 64 + 32), static_cast<char>(s % 64 + 32)};
}

}  // namespace

EnqRegisterSim::EnqRegisterSim(CallbackPump* pump) : pump_(pump) {
    if (pump_) pollerId_ = pump_->add([this] { poll(); });
}

// The thread goes first, since it calls poll() on the members about to be destroyed; the pump must
// also drop its callback, which holds this object.
EnqRegisterSim::~EnqRegisterSim() {
    line_.stopThread();
    if (pump_) pump_->remove(pollerId_);
}

void EnqRegisterSim::on(EnqAnswer answer, int times) { scripts_.emplace_back(std::move(answer), times); }

// Builds the next message and makes it the current one, so a frame still carrying the previous
// number no longer passes onFrame().
std::string EnqRegisterSim::message() {
    if (!numbered_) {
        number_ = firstNumber;
        numbered_ = true;
    } else {
        // Computed as an int so that a large step can't wrap before the comparison. With the
        // defaults, 0x7E gives 0x7F, which is past the last number, and 0x31 follows; any
        // overshoot lands on 0x31 too.
        const int next = number_ + numberStep * (1 + skipNumbers);
        skipNumbers = 0;
        number_ = next > lastNumber ? 0x31 : static_cast<unsigned char>(next);
    }
    char st = status;
    if (!statuses.empty()) {
        st = statuses.front();
        statuses.erase(0, 1);
    }
    // A scripted status is used up even when 'E' replaces it. took_ starts out true, so the first
    // message doesn't complain of a missing frame.
    if (!took_) st = kNotTaken;
    took_ = false;
    // SOH, a length byte, the number, the status, EOT.
    beforeLast_ = last_;
    last_ = std::string{'\x01', '\x25', static_cast<char>(number_), st, EOT};
    history_.push_back(last_);
    if (history_.size() > 64) history_.pop_front();
    return last_;
}

void EnqRegisterSim::sendMessage() { line_.write(message()); }

void EnqRegisterSim::sendCopy() { line_.write(last_); }

std::int64_t EnqRegisterSim::nowMs() const {
    if (clock_) return clock_->monotonicMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// While anything is waiting in timed_, even bytes with no delay queue behind it: with a message
// due at 10000, at(0) called at 4000 is also due at 10000. Equal keys in the multimap keep their
// order of insertion.
void EnqRegisterSim::at(std::int64_t ms, const std::string& bytes) {
    if (ms <= 0 && timed_.empty()) {
        out_.push_back(bytes);
        return;
    }
    const std::int64_t due = std::max(nowMs() + ms, lastDue_);
    lastDue_ = due;
    timed_.emplace(due, bytes);
    if (clock_) clock_->wakeAt(due);
}

void EnqRegisterSim::restart(bool sameNumber, bool announce) {
    rx_.clear();
    out_.clear();
    timed_.clear();
    answering_.clear();
    const unsigned char last = number_;
    numbered_ = false;
    // Set so that the first message after the restart doesn't report a frame not taken; message()
    // clears it again, and that message can then take its frame.
    took_ = true;
    message();
    if (sameNumber) {
        number_ = last;
        last_[2] = static_cast<char>(last);
    }
    awaitsFrame_ = true;
    if (announce) out_.push_back(last_);
}

std::vector<std::string> EnqRegisterSim::commands() const {
    std::vector<std::string> out;
    for (const Frame& f : frames)
        if (f.ok && !f.text.empty()) out.push_back(f.text);
    return out;
}

int EnqRegisterSim::emptyFrames() const {
    return static_cast<int>(
        std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.ok && f.text.empty(); }));
}

int EnqRegisterSim::badFrames() const {
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return !f.ok; }));
}

// Frames under 6 bytes have no text and so count in badFrames() but not here.
int EnqRegisterSim::badCommands() const {
    return static_cast<int>(
        std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return !f.ok && !f.text.empty(); }));
}

void EnqRegisterSim::clearRecord() {
    frames.clear();
    enqs = 0;
}

void EnqRegisterSim::poll() {
    if (line_.hungUp()) return;
    rx_ += line_.read();
    while (!rx_.empty()) {
        if (rx_[0] == ENQ) {
            rx_.erase(0, 1);
            ++enqs;
            // A register answering late (answerLateFrom()) is busy until its message is out:
            // the ENQs the link sends meanwhile get nothing, so that the message comes as late
            // after the first ENQ that asked for it.
            if (faults.holdsLateAnswers()) continue;
            EnqAnswer a;
            // The script is used up before the silence, muting and restart checks, so an ENQ that
            // gets no answer, or a repeated first message, still counts against its times.
            if (!scripts_.empty()) {
                a = scripts_.front().first;
                if (--scripts_.front().second <= 0) scripts_.pop_front();
            }
            if (a.kind == EnqAnswer::Kind::Silence || muted) continue;
            if (a.restarts) restart(a.restartSameNumber, false);
            if (awaitsFrame_) {
                out_.push_back(last_);
                continue;
            }
            if (a.shortFirst) at(0, std::string(1, EOT));  // on its own, a message of its own
            // This must come before message(), while last_ and beforeLast_ still refer to earlier
            // messages; the copy behind, further down, needs last_ to be the new one.
            if (a.copyFirst && !last_.empty()) at(0, last_);
            if (a.olderFirst && !beforeLast_.empty()) at(0, beforeLast_);
            if (a.skip) skipNumbers = a.skip;
            std::string before;
            // onFrame() sets the counter to 2: the answer to the command brings it to 1, and the
            // message after that to 0. The new message isn't in history_ yet, so an aheadOld of 1
            // picks the last one sent.
            if (aheadIn_ > 0 && --aheadIn_ == 0) {
                const std::size_t n = static_cast<std::size_t>(aheadOld);
                before = aheadOld <= 0 ? ahead : n <= history_.size() ? history_[history_.size() - n] : std::string();
            }
            std::string own = message();
            // Only the bytes on the line change; last_ keeps the true status for later copies.
            if (a.spoiledStatus) own[3] = a.spoiledStatus;
            const std::string shaped =
                tail.shape(std::exchange(answering_, std::string()), before + a.fillers + own);
            for (const std::string& piece : piecesOf(shaped, a.pieces)) at(a.delayMs, piece);
            if (a.copyBehind) at(a.delayMs + a.copyBehindMs, last_);
            continue;
        }
        if (rx_[0] == ETX) {
            const std::size_t eot = rx_.find(EOT);
            // An unfinished frame stays in rx_ until a later poll() brings its EOT.
            if (eot == std::string::npos) break;
            onFrame(rx_.substr(0, eot + 1));
            // restart() may have emptied rx_ inside onFrame(); erasing from position 0 of an empty
            // string is still valid.
            rx_.erase(0, eot + 1);
            continue;
        }
        rx_.erase(0, 1);  // noise
    }
    while (!timed_.empty() && timed_.begin()->first <= nowMs()) {
        out_.push_back(timed_.begin()->second);
        timed_.erase(timed_.begin());
    }
    // One write per call, so that the pieces of a message arrive separately.
    if (!out_.empty()) {
        line_.write(out_.front());
        out_.pop_front();
    }
    (void)tail.finish(line_.faultLine(), out_.empty());
}

void EnqRegisterSim::onFrame(const std::string& raw) {
    Frame f;
    f.raw = raw;
    // Each target fires once: a match clears the member it was compared with, so the driver's
    // repeat of the same command goes through.
    const auto holds = [&f](std::string& match) {
        const bool hit = !match.empty() && f.text == match;
        if (hit) match.clear();
        return hit;
    };
    // ETX, length, number, two sum bytes and EOT make 6 bytes, the size of an empty frame.
    if (raw.size() >= 6) {
        f.text = raw.substr(3, raw.size() - 6);
        // One frame a message, under the number of its current one.
        f.ok = !took_ && static_cast<unsigned char>(raw[1]) == raw.size() + 32 &&
               static_cast<unsigned char>(raw[2]) == number_ &&
               raw.substr(raw.size() - 3, 2) == sumOf(raw.substr(0, raw.size() - 3));
    }
    if (spoilFrames > 0) {
        --spoilFrames;
        f.ok = false;
    }
    if (holds(restartAt)) {
        f.ok = false;
        frames.push_back(f);
        restart(true, false);
        return;
    }
    if (holds(spoilAt)) f.ok = false;
    // A frame that was not taken leaves aheadAfter set, so it can still match when the command is
    // sent again.
    if (f.ok && holds(aheadAfter)) aheadIn_ = 2;
    if (f.ok) {
        answering_ = f.text;
        took_ = true;
        awaitsFrame_ = false;
        if (!muteAfter.empty() && f.text.find(muteAfter) != std::string::npos) muted = true;
    }
    frames.push_back(f);
}

}  // namespace q2::test
