/*
 * Plays the cash register's end of a serial line over a pty, so that a driver can be tested
 * without hardware. Each poll takes in what has arrived, cuts it into frames and acknowledgements,
 * records them, and sends at most one queued piece back. A frame's kind selects a scripted answer,
 * which injected faults or a bad check byte can override. Answers pass through one output queue,
 * so echoes and split replies keep their order across polls.
 */
#include "drivers/ditron_serial/ditron_sim.h"

#include <poll.h>


namespace q2::test {

namespace {

constexpr char DLE = '\x10';
constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ACK = '\x06';

}  // namespace

DitronAnswer DitronAnswer::statusReply(int status, int numero) {
    DitronAnswer a;
    a.status = status;
    a.numero = numero;
    return a;
}

DitronAnswer DitronAnswer::serial(std::string text) {
    DitronAnswer a;
    a.kind = Kind::Serial;
    a.text = std::move(text);
    return a;
}

DitronAnswer DitronAnswer::e(int code) {
    DitronAnswer a;
    a.kind = Kind::E;
    a.code = code;
    return a;
}

// The bytes go out as given, with neither framing nor an ACK in front.
DitronAnswer DitronAnswer::rawBytes(std::string bytes) {
    DitronAnswer a;
    a.kind = Kind::Raw;
    a.raw = std::move(bytes);
    return a;
}

DitronAnswer DitronAnswer::silence() {
    DitronAnswer a;
    a.kind = Kind::Silence;
    return a;
}

DitronSim::DitronSim(CallbackPump& pump) : pump_(pump) {
    faults.gives({Fault::Refuse});
    pollerId_ = pump_.add([this] { poll(); });
}

// The thread runs poll() on this object, so it has to stop before anything else is torn down.
DitronSim::~DitronSim() {
    stopThread();
    if (pollerId_) pump_.remove(pollerId_);
}

std::string DitronSim::kindOf(const std::string& p) {
    if (p == "\x05") return "ENQ";
    if (p == "S" || p == "T") return p;
    if (p.size() < 2 || p[0] != 'A') return "other";
    const unsigned char k = static_cast<unsigned char>(p[1]);
    const unsigned char last = static_cast<unsigned char>(p.back());
    if (k == 0x25) return "drawer";
    if (k == 0x45) return "subtotal";
    if (k == 0x11) return "closure";
    if (k == 0x10) return "report";
    if (k == 0x0F) return "end";
    if (k == 0x13) return "text";
    // Tested before the payment range: a description ending in "1" (0x31) would otherwise count as
    // a payment.
    if (p.size() > 2 && p[2] == '\x23') return k == 2 ? "taxcode" : "description";
    if (last >= 0x31 && last <= 0x36) return "payment";
    return "sale";
}

// Has to list every string kindOf() can return.
const std::vector<std::string>& DitronSim::kinds() {
    static const std::vector<std::string> all = {"ENQ",  "S",    "T",       "drawer",      "subtotal", "closure", "report",
                                                 "end",  "text", "taxcode", "description", "payment",  "sale",    "other"};
    return all;
}

// Answers for one kind queue up in order. With times 2 the entry serves two frames and is dropped;
// with 0 or less it stays at the front, so entries queued behind it are not reached.
void DitronSim::on(const std::string& kind, DitronAnswer answer, int times) {
    scripts_[kind].push_back(Script{std::move(answer), times});
}

std::string DitronSim::frame(int seq, const std::string& body) {
    std::string f{DLE, STX};
    const char s = static_cast<char>(seq);
    if (s == DLE) f += DLE;
    f += s;
    f.append(3, '\0');
    // The check byte covers the undoubled bytes: sequence, body and ETX. The three zeros cannot
    // change an XOR. Sequence 5 with body "S", 0, 0 gives 5 ^ 3 ^ 0x53 = 0x55.
    unsigned char x = static_cast<unsigned char>(seq) ^ 0x03;
    for (char c : body) {
        if (c == DLE) f += DLE;
        f += c;
        x ^= static_cast<unsigned char>(c);
    }
    f += DLE;
    f += ETX;
    f += static_cast<char>(x);
    return f;
}

std::vector<std::string> DitronSim::payloads() const {
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back(f.payload);
    return out;
}

// Scripts, queued output and the refusal count survive.
void DitronSim::clearRecord() {
    frames.clear();
    events.clear();
    acks = 0;
}

// Bypasses the output queue, so these bytes can overtake pieces still waiting there.
void DitronSim::inject(const std::string& bytes) { pty_.write(bytes); }

void DitronSim::poll() {
    if (pty_.hungUp()) return;
    receive();
    if (!out_.empty()) {
        pty_.write(out_.front());
        out_.pop_front();
    }
    (void)tail.finish(ptyLine(pty_), out_.empty());
}

void DitronSim::receive() {
    rx_ += pty_.readAvailable();
    while (!rx_.empty()) {
        if (rx_[0] == ACK) {
            rx_.erase(0, 1);
            ++acks;
            events.push_back("ack");
            // A line that echoes hands back every byte, an acknowledgement too.
            if (faults.echoing()) out_.push_back(std::string(1, ACK));
            continue;
        }
        if (rx_.size() < 2) return;
        if (rx_[0] != DLE || rx_[1] != STX) {
            rx_.erase(0, 1);  // line noise from the driver's side
            continue;
        }
        // Undo the doubling up to DLE ETX; the check byte follows it.
        std::string body;
        std::size_t i = 2;
        bool done = false;
        // Stops one byte short, because a DLE at the end of the buffer means nothing until its
        // partner arrives.
        while (i + 1 < rx_.size()) {
            if (rx_[i] == DLE && rx_[i + 1] == DLE) {
                body += DLE;
                i += 2;
            } else if (rx_[i] == DLE && rx_[i + 1] == ETX) {
                done = true;
                break;
            } else {
                body += rx_[i++];
            }
        }
        // Nothing has been erased yet, so the next poll parses the frame again from its start.
        if (!done || i + 2 >= rx_.size()) return;  // the rest is on its way
        const unsigned char check = static_cast<unsigned char>(rx_[i + 2]);
        Frame f;
        f.raw = rx_.substr(0, i + 3);
        rx_.erase(0, i + 3);
        // The undoubled body opens with the sequence byte and three zeros; the payload starts at
        // offset 4.
        if (body.size() >= 4) {
            f.seq = static_cast<unsigned char>(body[0]);
            f.payload = body.substr(4);
            unsigned char x = static_cast<unsigned char>(f.seq) ^ 0x03;
            for (char c : f.payload) x ^= static_cast<unsigned char>(c);
            f.bccOk = x == check && body.substr(1, 3) == std::string(3, '\0');
        }
        onFrame(f);
    }
}

void DitronSim::onFrame(const Frame& f) {
    frames.push_back(f);
    const std::string kind = kindOf(f.payload);
    events.push_back("frame " + kind);
    // A line that echoes hands the frame back before the register has read it.
    if (std::string echo = faults.echo(kind, f.raw); !echo.empty()) out_.push_back(std::move(echo));
    // With naksFirst 2, two intact frames are refused, the third is answered and resets the count,
    // and the cycle starts over.
    if (f.bccOk && refused_ < naksFirst) {
        ++refused_;
        for (std::string& piece : piecesOf(tail.shape(kind, "\x15"), 1)) out_.push_back(std::move(piece));
        return;
    }
    refused_ = 0;
    DitronAnswer a = f.payload == "T" ? DitronAnswer::serial(serialNumber) : DitronAnswer::statusReply();
    // A script for the exact kind wins; "*" applies when that kind has none left.
    for (const std::string& k : {kind, std::string("*")}) {
        auto it = scripts_.find(k);
        if (it == scripts_.end() || it->second.empty()) continue;
        Script& s = it->second.front();
        // Copied first, since pop_front() destroys the entry s refers to.
        a = s.answer;
        if (s.times > 0 && --s.times == 0) it->second.pop_front();
        break;
    }
    // The refusal is a status reply with the error bit (8) and the register's error number;
    // this protocol has no answer for paper out.
    if (faults.registerAnswer(kind, {Fault::Refuse})) a = DitronAnswer::statusReply(8, 1);
    // Comes after the script lookup, so a damaged frame still uses up one turn of its script.
    if (!f.bccOk) a = DitronAnswer::rawBytes("\x15");  // a damaged frame is refused
    std::string bytes = a.noise;
    switch (a.kind) {
        case DitronAnswer::Kind::Status:
            // The brace list keeps zero bytes, so status 0 and number 0 still make a three-byte
            // payload.
            bytes += frame(f.seq, "S" + std::string{static_cast<char>(a.status), static_cast<char>(a.numero)});
            break;
        case DitronAnswer::Kind::Serial: bytes += frame(f.seq, "T" + a.text); break;
        case DitronAnswer::Kind::E: bytes += frame(f.seq, "E" + std::string(1, static_cast<char>(a.code))); break;
        case DitronAnswer::Kind::Raw: bytes += a.raw; break;
        // Leaves before anything is queued, so the answer's noise is dropped too.
        case DitronAnswer::Kind::Silence: return;
    }
    const bool framed = a.kind != DitronAnswer::Kind::Raw;
    // The ACK goes between the noise and the frame.
    if (framed && a.ack) bytes.insert(a.noise.size(), 1, ACK);
    for (std::string& piece : piecesOf(tail.shape(kind, bytes), a.pieces)) out_.push_back(std::move(piece));
}

void DitronSim::runOnThread(std::chrono::milliseconds every, std::chrono::seconds limit) {
    stopThread();
    // The test's pump no longer polls: the thread alone touches the line.
    if (pollerId_) pump_.remove(pollerId_);
    pollerId_ = 0;
    thread_.start([this] { poll(); }, pty_, every, limit);
}

// Does not put poll() back on the pump; after runOnThread() the simulator stays idle until it is
// called again.
void DitronSim::stopThread() { thread_.stop(); }

}  // namespace q2::test
