/*
 * Plays the printer's end of the serial line. Each poll moves the driver's bytes into rx_, cuts
 * them into acknowledgements, frames and stray bytes, and sends at most one piece from out_. A
 * frame is recorded, its checksum tested, and an answer chosen from the scripts or the normal
 * replies, unless the fault switch has one of its own. The same bytes arriving again count as a
 * repeat and get the answer already chosen. Polling belongs either to the test's pump or to the
 * simulator's thread, which takes it over in runOnThread().
 */
#include "drivers/epson/epson_serial_sim.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace q2::test {

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';

// A printer gives up on NAKs once the driver stops acknowledging them; this only bounds it.
constexpr int kMaxNakWhileAwaited = 100;

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The sum runs over unsigned bytes because accented characters may be negative as plain char. For
// the body "01E107401" the sum is 467, so the checksum is 67.
int checksumOf(const std::string& body) {
    unsigned long sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    return static_cast<int>(sum % 100);
}

}  // namespace

EpsonAnswer EpsonAnswer::reply(std::string body) {
    EpsonAnswer a;
    a.body = std::move(body);
    return a;
}

EpsonAnswer EpsonAnswer::error(std::string code) {
    EpsonAnswer a;
    a.kind = Kind::Error;
    a.code = std::move(code);
    return a;
}

EpsonAnswer EpsonAnswer::of(Kind kind) {
    EpsonAnswer a;
    a.kind = kind;
    return a;
}

EpsonAnswer EpsonAnswer::rawBytes(std::string bytes) {
    EpsonAnswer a;
    a.kind = Kind::Raw;
    a.raw = std::move(bytes);
    return a;
}

EpsonSerialSim::EpsonSerialSim(CallbackPump& pump, std::size_t errorCodePosition)
    : pump_(pump), errorCodePosition_(errorCodePosition) {
    faults.gives({Fault::PaperOut, Fault::Refuse});
    pollerId_ = pump_.add([this] { poll(); });
}

// The thread polls these members, so it has to end before they are destroyed.
EpsonSerialSim::~EpsonSerialSim() {
    stopThread();
    pump_.remove(pollerId_);
}

// Scripts of a kind are used in order. One with a count of zero or below never runs out and holds
// back those queued behind it until clearScripts().
void EpsonSerialSim::on(const std::string& kind, EpsonAnswer answer, int times) {
    scripts_[kind].push_back(Script{std::move(answer), times});
}

std::vector<std::string> EpsonSerialSim::commands() const {
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back(f.classe + "/" + f.codice + "/" + f.dati);
    return out;
}

std::vector<std::string> EpsonSerialSim::commandsOf(const std::string& kind) const {
    std::vector<std::string> out;
    for (const Frame& f : frames)
        if (f.classe + f.codice == kind) out.push_back(f.dati);
    return out;
}

void EpsonSerialSim::clearRecord() {
    frames.clear();
    events.clear();
    acks = 0;
}

std::string EpsonSerialSim::replyWith(std::initializer_list<std::pair<std::size_t, std::string>> fields,
                                      std::size_t length) {
    // Index 0 of the body is reply character 2 (the STX is character 1).
    std::string body(length - 1, '0');
    // Position 4 is index 2 of the body, so {4, "02"} gives "0002" and zeros after it. Positions
    // start at 2, and a text that passes the end lengthens the body.
    for (const auto& [position, text] : fields) {
        const std::size_t at = position - 2;
        if (body.size() < at + text.size()) body.resize(at + text.size(), '0');
        body.replace(at, text.size(), text);
    }
    return body;
}

std::string EpsonSerialSim::normalReply(const std::string& kind) const {
    if (kind == "3217") return replyWith({{11, serialLast}, {17, serialMiddle}, {19, serialFirst}});
    if (kind == "1138") return replyWith({{4, rtMode}, {11, typeLetter}});
    if (kind == "2052") return replyWith({{19, closure}});
    if (kind == "1070") return replyWith({{7, nextDocument}});
    if (kind == "1078") return replyWith({{5, voidState}});
    return replyWith({});
}

void EpsonSerialSim::runOnThread(std::chrono::milliseconds every, std::chrono::seconds limit) {
    stopThread();
    // The test's pump no longer polls: the thread alone touches the line.
    pump_.remove(pollerId_);
    pollerId_ = 0;
    thread_.start([this] { poll(); }, *pty_, every, limit);
}

void EpsonSerialSim::stopThread() { thread_.stop(); }

void EpsonSerialSim::inject(const std::string& bytes) { writeNow(bytes); }

// Forgetting lastFrame_ makes a frame repeated on the new line count as a new command. Scripts and
// the record are kept.
void EpsonSerialSim::plugBackIn() {
    pty_ = std::make_unique<PtyPair>();
    rx_.clear();
    out_.clear();
    tail.forget();
    lastFrame_.clear();
}

void EpsonSerialSim::poll() {
    if (pty_->hungUp()) return;
    // Reading comes before sending, so a frame that arrives in this poll can have its first piece
    // answered in the same poll.
    receive();
    if (!out_.empty()) {
        writeNow(out_.front());
        out_.pop_front();
    }
    (void)tail.finish(ptyLine(*pty_), out_.empty());
}

void EpsonSerialSim::receive() {
    rx_ += pty_->readAvailable();

    while (!rx_.empty()) {
        if (rx_[0] == ACK) {
            rx_.erase(0, 1);
            ++acks;
            events.push_back("ack");
            // A line that echoes hands back every byte, an acknowledgement too.
            if (faults.echoing()) out_.push_back(std::string(1, ACK));
            // After AckThenNak each acknowledgement from the driver brings one more NAK, until the
            // count runs out or a different frame resets it.
            if (naksWhileAwaited_ > 0) {
                --naksWhileAwaited_;
                out_.push_back(std::string(1, NAK));
                events.push_back("sent NAK");
            }
            continue;
        }
        if (rx_[0] == STX) {
            const std::size_t etx = rx_.find(ETX);
            if (etx == std::string::npos) break;  // the rest of the frame is still on its way
            const std::string raw = rx_.substr(0, etx + 1);
            rx_.erase(0, etx + 1);
            onFrame(raw);
            continue;
        }
        // The first byte is neither ACK nor STX here, so at least one byte goes. With no such byte
        // in sight the search gives npos and the whole buffer is dropped.
        const std::size_t next = rx_.find_first_of(std::string{ACK, STX});
        events.push_back("junk " + rx_.substr(0, next));
        rx_.erase(0, next);
    }
}

void EpsonSerialSim::onFrame(const std::string& raw) {
    Frame f;
    f.raw = raw;
    const std::string body = raw.substr(1, raw.size() - 2);
    // Two sequence digits, the 'E' and two checksum digits are the least a frame can hold. A
    // shorter one keeps checksumOk false and is answered with NAK.
    if (body.size() >= 5) {
        const std::string payload = body.substr(0, body.size() - 2);
        f.checksumOk = body.substr(body.size() - 2) == twoDigits(checksumOf(payload)) && payload[2] == 'E';
        f.sequence = payload.substr(0, 2);
        const std::string rest = payload.substr(3);
        // Only the opening step of a non-fiscal document comes without a class digit.
        const bool classed = !rest.empty() && rest[0] >= '1' && rest[0] <= '4';
        // "107401" becomes class 1, command 074, data "01"; "04901" has no class digit and becomes
        // command 049 with an empty class, written "/049/01".
        f.classe = classed ? rest.substr(0, 1) : "";
        f.codice = rest.substr(classed ? 1 : 0, 3);
        f.dati = rest.size() > f.classe.size() + 3 ? rest.substr(f.classe.size() + 3) : "";
    }
    frames.push_back(f);
    events.push_back("frame " + f.classe + f.codice + f.dati);
    // A line that echoes hands the frame back before the printer has read it.
    if (std::string echo = faults.echo(f.classe + "/" + f.codice + "/" + f.dati, raw); !echo.empty())
        out_.push_back(std::move(echo));
    if (!f.checksumOk) {
        out_.push_back(std::string(1, NAK));
        events.push_back("sent NAK");
        return;
    }

    const std::string kind = f.classe + f.codice;
    // A repeat skips the choice of an answer, so a resend uses up no script and counts down the
    // NAKs that are left.
    if (raw != lastFrame_) {
        lastFrame_ = raw;
        naksWhileAwaited_ = 0;
        current_ = EpsonAnswer{};
        auto it = scripts_.find(kind);
        if (it != scripts_.end() && !it->second.empty()) {
            Script& s = it->second.front();
            current_ = s.answer;
            if (s.times > 0 && --s.times == 0) it->second.pop_front();
        }
        // Paper out is an error reply with code 01; the refusal is one with code 11, the
        // command out of its sequence.
        if (const auto own = faults.registerAnswer(f.classe + "/" + f.codice + "/" + f.dati))
            current_ = EpsonAnswer::error(*own == Fault::PaperOut ? "01" : "11");
        naksLeft_ = std::max(current_.naks, naksFirst);
    }
    // With two NAKs set, the first and second send are refused and the third gets the answer.
    if (naksLeft_ > 0) {
        --naksLeft_;
        // A refusal the test asked for on every command is an answer like any other.
        if (naksFirst > 0) out_.push_back(tail.shape(f.classe + "/" + f.codice + "/" + f.dati, std::string(1, NAK)));
        else out_.push_back(std::string(1, NAK));
        events.push_back("sent NAK");
        return;
    }
    queueAnswer(current_, kind);
}

void EpsonSerialSim::queueAnswer(const EpsonAnswer& a, const std::string& kind) {
    using Kind = EpsonAnswer::Kind;
    const std::string ack(1, ACK);
    auto frameOf = [](const std::string& body) { return STX + body + ETX; };
    std::string answer;
    switch (a.kind) {
        case Kind::Reply: answer = ack + frameOf(a.body.empty() ? normalReply(kind) : a.body); break;
        // With the code at position 8 and code "03" the body begins "000ERR03"; with position 10
        // two zeros stand between them.
        case Kind::Error: answer = ack + frameOf(replyWith({{5, "ERR"}, {errorCodePosition_, a.code}})); break;
        case Kind::Silence: break;
        case Kind::AckOnly:
        case Kind::AckThenNak:
        case Kind::AckThenAck: answer = ack; break;
        case Kind::ReplyWithoutAck: answer = frameOf(a.body.empty() ? normalReply(kind) : a.body); break;
        case Kind::Raw: answer = a.raw; break;
    }
    // The command as commands() writes it: "<class>/<command>/<data>".
    const Frame& f = frames.back();
    const std::string shaped = tail.shape(f.classe + "/" + f.codice + "/" + f.dati, a.noise + answer);
    for (const std::string& piece : piecesOf(shaped, a.pieces)) out_.push_back(piece);
    if (a.kind == Kind::AckThenNak) {
        out_.push_back(std::string(1, NAK));
        naksWhileAwaited_ = kMaxNakWhileAwaited;
    }
    if (a.kind == Kind::AckThenAck) out_.push_back(ack);
}

void EpsonSerialSim::writeNow(const std::string& bytes) { pty_->write(bytes); }

}  // namespace q2::test
