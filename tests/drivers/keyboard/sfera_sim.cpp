/*
 * Plays the register's end of the line, one poll() at a time. A poll reads what has come into rx_,
 * cuts whole frames out of it, lets answer() queue the reply in out_, and then writes at most one
 * piece that is due. Partial frames stay in rx_ for a later poll. These buffers have no lock of
 * their own, so either the pump or the thread polls, and runOnThread() takes the poller off the
 * pump before it starts the thread.
 */
#include "drivers/keyboard/sfera_sim.h"

#include "platform/clock.h"

namespace q2::test {

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';

char bccOf(const std::string& bytes) {
    char bcc = 0;
    for (char c : bytes) bcc = static_cast<char>(bcc ^ c);
    return bcc;
}

}  // namespace

std::string keyFrame(std::initializer_list<int> codes) {
    std::string frame = "K";
    for (int c : codes) frame += static_cast<char>(c);
    return frame;
}

// Cuts as well as pads, without keeping room for a closing NUL; a test of an overlong text has to
// shorten it itself.
std::string printFrame(const std::string& text, std::size_t width) {
    std::string field = text;
    field.resize(width, '\0');
    return "!P" + field + "0000000000000001A";
}

SferaSim::SferaSim(CallbackPump& pump, Clock* clock) : pump_(pump), clock_(clock) {
    if (clock_) tail.useClock(*clock_);
    faults.gives({Fault::Refuse});
    pollerId_ = pump_.add([this] { poll(); });
}

SferaSim::~SferaSim() {
    stopThread();
    pump_.remove(pollerId_);
}

void SferaSim::on(const std::string& prefix, std::vector<Piece> pieces, int times) {
    scripts_[prefix].push_back({std::move(pieces), times});
}

// Unlike the driver's frames this form has no length byte. For "X1" the BCC is 02^58^31^03 = 68h.
std::string SferaSim::dataFrame(const std::string& data) {
    std::string frame = STX + data + ETX;
    return frame + bccOf(frame);
}

std::int64_t SferaSim::nowMs() const {
    if (clock_) return clock_->monotonicMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SferaSim::poll() {
    if (pty_.hungUp()) return;
    receive();
    // Just the front piece is looked at, so pieces leave in the order they were queued, and one
    // already due waits behind an earlier one that is not.
    if (!out_.empty() && out_.front().atMs <= nowMs()) {
        pty_.write(out_.front().bytes);
        out_.pop_front();
    }
    (void)tail.finish(ptyLine(pty_), out_.empty());
}

void SferaSim::receive() {
    pty_.readInto(rx_);
    for (;;) {
        std::size_t i = 0;
        // Bytes before a frame: the driver's ACKs, or noise.
        while (i < rx_.size() && rx_[i] != STX) {
            if (rx_[i] == ACK) ++acks;
            ++i;
        }
        // A line that echoes hands back every byte the driver writes, in order.
        if (i > 0 && faults.echoing()) out_.push_back({rx_.substr(0, i), nowMs()});
        rx_.erase(0, i);
        if (rx_.size() < 2) return;
        const auto length = static_cast<unsigned char>(rx_[1]);
        if (length < 35) {
            ++badFrames;
            // Drops the STX alone: a real frame may begin among the bytes after it, and the loop
            // looks for the next STX there.
            rx_.erase(0, 1);
            pty_.write(std::string(1, NAK));
            continue;
        }
        // With length 37, n is 2 and the frame has 6 bytes: STX, length, two of command and data,
        // ETX, BCC.
        const std::size_t n = length - 35u;
        if (rx_.size() < n + 4) return;
        const std::string body = rx_.substr(0, n + 3);
        const bool good = body.back() == ETX && bccOf(body) == rx_[n + 3];
        if (!good) {
            ++badFrames;
            rx_.erase(0, 1);
            pty_.write(std::string(1, NAK));
            continue;
        }
        const std::string raw = rx_.substr(0, n + 4);
        rx_.erase(0, n + 4);
        const std::string frame = body.substr(2, n);
        frames.push_back(frame);
        if (std::string echo = faults.echo(frame, raw); !echo.empty()) out_.push_back({std::move(echo), nowMs()});
        answer(frame);
    }
}

void SferaSim::answer(const std::string& frame) {
    const std::int64_t now = nowMs();
    // The refusal is the register's error byte (07); this protocol has no answer for paper out.
    if (faults.registerAnswer(frame, {Fault::Refuse})) {
        out_.push_back({std::string(1, '\x07'), now});
        return;
    }
    // With naksFirst at 1, the first send gets a NAK and the second is answered; the count then
    // returns to 0, so the next frame is refused once too.
    if (refused_ < naksFirst) {
        ++refused_;
        if (std::string shaped = tail.shape(frame, std::string(1, NAK)); !shaped.empty()) out_.push_back({shaped, now});
        return;
    }
    refused_ = 0;
    // Used-up queues stay in the map and are passed over. Two prefixes of equal length that both
    // fit one frame would be the same key, so there are no ties.
    auto best = scripts_.end();
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it)
        if (!it->second.empty() && frame.starts_with(it->first) &&
            (best == scripts_.end() || it->first.size() > best->first.size()))
            best = it;
    if (best == scripts_.end()) {
        std::string reply(1, ACK);
        if (frame == "|") reply += dataFrame(serialNumber);
        if (std::string shaped = tail.shape(frame, reply); !shaped.empty()) out_.push_back({shaped, now});
        return;
    }
    Script& s = best->second.front();
    for (const Piece& piece : s.pieces) out_.push_back({piece.bytes, now + piece.afterMs});
    // A count of -1 is never lowered, so scripts queued behind such a one are not reached.
    if (s.times > 0 && --s.times == 0) best->second.pop_front();
}

void SferaSim::runOnThread(std::chrono::seconds limit) {
    stopThread();
    // The test's pump no longer polls: the thread alone touches the line.
    pump_.remove(pollerId_);
    pollerId_ = 0;
    thread_.start([this] { poll(); }, pty_, std::chrono::milliseconds(2), limit);
}

void SferaSim::stopThread() { thread_.stop(); }

}  // namespace q2::test
