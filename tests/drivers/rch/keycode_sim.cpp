/*
 * Plays the register's end of the key-code line. Bytes given to feed() gather in rx_, and
 * takeOne() cuts one frame or control byte at a time from its front, notes it in events, and
 * answers with the default reply or one scripted through on(). Flags carried from frame to frame
 * (afterStatus_, afterData_, busyGiven_) decide what a later ACK, EOT or select means, so frames
 * must be fed in line order. KeycodePtySim serves the same engine on a pseudo-terminal, from the
 * callback pump or from its own thread.
 */
#include "drivers/rch/keycode_sim.h"

#include <cstdio>
#include <stdexcept>

#include "drivers/rch/pty_pieces.h"

namespace q2::test {

namespace {

constexpr char SOH = '\x01';
constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char EOT = '\x04';
constexpr char ENQ = '\x05';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';
constexpr char EM = '\x19';

char xorOf(const std::string& bytes) {
    unsigned char v = 0;
    for (char c : bytes) v ^= static_cast<unsigned char>(c);
    return static_cast<char>(v);
}

// One ACK, with or without the high bit the line may set, and nothing beside it but the
// noise of a line (DEL, NUL): the register took what it acknowledged.
bool isAck(const std::string& bytes) {
    // Counted rather than merely found, because two ACKs are no acknowledgement. FF 00 86 cleans
    // to 7F 00 06: two noise bytes and one ACK, so true.
    int acks = 0;
    for (char c : bytes) {
        const char b = static_cast<char>(c & 0x7F);
        if (b == ACK) {
            ++acks;
        } else if (b != '\x7F' && b != '\0') {
            return false;
        }
    }
    return acks == 1;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (char c : bytes) {
        // The cast matters where char is signed: C8 would widen to FFFFFFC8 and be cut to "FFF" by
        // the four-byte buffer.
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
        out += b;
    }
    return out;
}

}  // namespace

std::string KeycodeEngine::statusBlock(char status) {
    // Ten bytes, of which only the status character varies; the one after ETX stays '5' whatever
    // the status.
    return std::string{SOH, '0', '1', '7', '0', STX, status, EM, ETX, '5'};
}
KeycodeEngine::Reply KeycodeEngine::ack() { return {std::string(1, ACK)}; }
KeycodeEngine::Reply KeycodeEngine::nak() { return {std::string(1, NAK)}; }
KeycodeEngine::Reply KeycodeEngine::eot() { return {std::string(1, EOT)}; }
KeycodeEngine::Reply KeycodeEngine::silence() { return {}; }
KeycodeEngine::Reply KeycodeEngine::status(char s) { return {statusBlock(s)}; }
KeycodeEngine::Reply KeycodeEngine::raw(std::string bytes) { return {std::move(bytes)}; }

// Scripts for one step queue up in the order they were added. A times of zero or less never runs
// out.
void KeycodeEngine::on(Step step, Reply reply, int times) { scripts_.push_back({step, std::move(reply), times}); }

KeycodeEngine::Reply KeycodeEngine::pick(Step step, Reply deflt) {
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->step != step) continue;
        Reply r = it->reply;
        // A script added with times 2 serves two replies and is then erased, so the third call
        // falls to the next script for that step or to the default. The reply was copied out first
        // because erasing invalidates the iterator.
        if (it->times > 0 && --it->times == 0) scripts_.erase(it);
        return r;
    }
    return deflt;
}

std::vector<std::string> KeycodeEngine::commands() const {
    std::vector<std::string> out;
    // Busy is tested first. A command that has neither mark is shown by its function alone.
    for (const Command& c : commands_)
        out.push_back(c.busy ? c.function + " (busy)" : c.data ? c.function + " " + c.text : c.function);
    return out;
}

bool KeycodeEngine::awaitingData() const {
    if (commands_.empty() || commands_.back().data || commands_.back().busy) return false;
    // The data frame comes after the select's status exchange (the poll, the status block
    // and its ACK): until something else comes, it may still be on its way.
    const std::string select = "select " + commands_.back().function;
    // Walks back from the newest event: "select 110", "poll", "ack" reaches the select and gives
    // true, while a "test" or "eot" met on the way gives false.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (*it == select) return true;
        if (*it != "poll" && *it != "ack") return false;
    }
    return false;
}

// Clears the record alone: scripts, buffered bytes and the state of the exchange stay as they are.
void KeycodeEngine::clearRecord() {
    events.clear();
    commands_.clear();
}

void KeycodeEngine::answer(const std::string& command, const Reply& reply, std::vector<std::string>& out) {
    // Appends to out, so when one feed() holds several frames their answers come back together in
    // frame order.
    for (const std::string& piece : piecesOf(tail.shape(command, reply.bytes), reply.pieces)) out.push_back(piece);
}

std::vector<std::string> KeycodeEngine::feed(const std::string& bytes) {
    // The register reads its line in 7 bits, as it answers in them.
    for (char c : bytes) rx_ += static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    std::vector<std::string> out;
    // False from takeOne() means the front of rx_ is still incomplete; it stays there for the next
    // feed(). Each true has removed at least one byte, so the loop ends.
    while (!rx_.empty() && takeOne(out)) {
    }
    return out;
}

bool KeycodeEngine::takeOne(std::vector<std::string>& out) {
    const char first = rx_[0];
    if (first == ACK) {
        rx_.erase(0, 1);
        events.push_back("ack");
        // Only the first ACK after a status gets an answer; a further one is recorded and left
        // unanswered.
        if (afterStatus_) {
            afterStatus_ = false;
            answer("ack", pick(Step::StatusAck, eot()), out);
        }
        return true;
    }
    if (first == EOT) {
        if (rx_.size() == 1) {
            // A lone EOT ends an acknowledged data frame; otherwise a frame may be on its way.
            if (!afterData_) return false;
            rx_.clear();
            afterData_ = false;
            events.push_back("eot");
            return true;
        }
        // Tested before the select because a poll is complete at four bytes, while a select needs
        // ten.
        if (rx_.size() >= 4 && rx_.compare(1, 3, std::string("01") + ENQ) == 0) {
            rx_.erase(0, 4);
            afterData_ = false;
            events.push_back("poll");
            // With naksFirst at 2, two polls get a NAK and the third is answered. The early return
            // leaves scripts and the busy count untouched.
            if (pollNaks_ < naksFirst) {
                ++pollNaks_;
                answer("poll", nak(), out);
                return true;
            }
            pollNaks_ = 0;
            const bool busy = busyLeft_ > 0;
            // A busy answer does not call pick(), so a script for the poll is kept until the
            // register is free.
            const Reply r = busy ? status('C') : pick(Step::Poll, status('A'));
            busyGiven_ = busy;
            if (busy) {
                --busyLeft_;
                faults.askedForTime();
                if (!commands_.empty() && !commands_.back().data) commands_.back().busy = true;
            }
            afterStatus_ = true;
            answer("poll", r, out);
            return true;
        }
        if (rx_[1] != '0') {  // EOT then something that is no frame of ours
            // Only the EOT is removed, so a frame directly behind it is read on the next pass.
            rx_.erase(0, 1);
            afterData_ = false;
            events.push_back("eot");
            return true;
        }
        // EOT "01" STX "p" function ETX BCC
        constexpr std::size_t kSelect = 10;
        if (rx_.size() < kSelect) return false;
        const std::string frame = rx_.substr(0, kSelect);
        rx_.erase(0, kSelect);
        afterData_ = false;
        // The check covers STX up to and including ETX. For function "100" that is 02 70 31 30 30
        // 03, whose XOR is 40.
        const std::string checked = frame.substr(3, 6);
        if (frame.compare(1, 2, "01") != 0 || frame[3] != STX || frame[4] != 'p' || frame[8] != ETX ||
            xorOf(checked) != frame[9]) {
            events.push_back("bad bcc " + hex(frame));
            answer("bad select", nak(), out);
            return true;
        }
        const std::string function = frame.substr(5, 3);
        if (function == "000") {
            events.push_back("test");
            const Reply r = pick(Step::TestSelect, status('A'));
            // The connection test gets its status block without a poll, so the ACK that follows
            // must be answered as after a poll.
            afterStatus_ = true;
            answer("test", r, out);
            return true;
        }
        events.push_back("select " + function);
        if (selectNaks_ < naksFirst) {
            ++selectNaks_;
            answer("select " + function, nak(), out);
            return true;
        }
        selectNaks_ = 0;
        // A command selected again after a busy status is the same command.
        if (!busyGiven_) busyLeft_ = busyPolls;
        busyGiven_ = false;
        const Reply r = pick(Step::Select, ack());
        if (isAck(r.bytes)) commands_.push_back({function, "", false});
        answer("select " + function, r, out);
        return true;
    }
    if (first == SOH) {
        // SOH "01" "00" STX text EM ETX BCC
        const std::size_t etx = rx_.find(ETX);
        // The check byte follows ETX, so the frame is complete only when one more byte has come.
        if (etx == std::string::npos || etx + 1 >= rx_.size()) return false;
        const std::string frame = rx_.substr(0, etx + 2);
        rx_.erase(0, etx + 2);
        const std::size_t stx = frame.find(STX);
        const bool shaped = frame.compare(1, 4, "0100") == 0 && stx == 5 && frame[etx - 1] == EM;
        // A command whose data the register did not take is no command.
        const bool pending = !commands_.empty() && !commands_.back().data;
        // The shape is tested first: it guarantees EM behind the STX at 5, so etx is at least 7
        // and the lengths below cannot wrap. Masking to 7 bits does not upset the check, since the
        // XOR of masked bytes equals the masked XOR.
        if (!shaped || xorOf(frame.substr(5, etx - 4)) != frame[etx + 1]) {
            events.push_back("bad bcc " + hex(frame));
            if (pending) commands_.pop_back();
            answer("bad data", pick(Step::Data, nak()), out);
            return true;
        }
        // For "u1066" ETX stands at 12, so the text is the 5 characters from 6, without EM.
        const std::string text = frame.substr(6, etx - 7);
        events.push_back("data " + text);
        Reply r = pick(Step::Data, ack());
        // The refusal is a NAK to the data frame; this protocol has no answer for paper out.
        if (faults.registerAnswer("data " + text, {Fault::Refuse})) r = nak();
        if (isAck(r.bytes)) {
            afterData_ = true;
            if (pending) {
                commands_.back().text = text;
                commands_.back().data = true;
            }
        } else if (pending) {
            commands_.pop_back();
        }
        answer("data " + text, r, out);
        return true;
    }
    // Dropping one byte at a time lets reading resume at the next ACK, EOT or SOH.
    events.push_back("junk " + hex(rx_.substr(0, 1)));
    rx_.erase(0, 1);
    return true;
}

// ---------------------------------------------------------------------------------------
// On a pseudo-terminal

KeycodePtySim::KeycodePtySim(CallbackPump& pump) : pump_(pump) { pollerId_ = pump_.add([this] { poll(); }); }

KeycodePtySim::~KeycodePtySim() {
    // The thread runs poll() on this object's members, so it is stopped before they are destroyed.
    stopThread();
    if (pollerId_) pump_.remove(pollerId_);
}

void KeycodePtySim::poll() {
    if (line_.hungUp()) return;
    serveOnePiece(line_, engine, out_);
    (void)engine.tail.finish(ptyLine(line_), out_.empty());
}

void KeycodePtySim::runOnThread(std::chrono::seconds limit) {
    // Taken off the pump before the thread starts, so that poll() does not run from both on the
    // same engine and out_. The zero id tells the destructor that nothing is left to remove.
    if (pollerId_) pump_.remove(pollerId_);
    pollerId_ = 0;
    thread_.start([this] { poll(); }, line_, std::chrono::milliseconds(2), limit);
}

}  // namespace q2::test
