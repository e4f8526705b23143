/*
 * Plays the register's end of a framed request and reply protocol, over a pseudo-terminal or a
 * loopback TCP socket, so that a driver can be tested against it. Each poll() takes a waiting
 * connection, reads bytes into rx_, cuts them into acknowledgements and frames, then sends at most
 * one queued piece. A good frame is recorded, matched to a scripted or normal answer and turned
 * into pieces in out_; a bad one gets a NAK. The pump drives poll() until runOnThread() hands that
 * work to a thread of its own.
 */
#include "drivers/olivetti_rt/olivetti_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>


namespace q2::test {

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';

// A field is one length byte, 32 plus the size, then the text: "1064" becomes "$1064" and an empty
// field a single space. The text can be at most 223 bytes long for its length to fit that byte.
std::string fieldOf(const std::string& text) { return std::string(1, static_cast<char>(32 + text.size())) + text; }

// Adds the bytes as unsigned values, so one above 0x7F does not subtract, and keeps the low 16
// bits. For "$1064" that is 36+49+48+54+52 = 239, written "00EF".
std::string sumOf(const std::string& body) {
    unsigned long sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04lX", sum & 0xFFFF);
    return digits;
}

// Without this, accept() with nobody waiting and the read loop in receive() would stall poll().
void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// The scripted mark makes queueAnswer() send these fields as they are, even an empty list, in
// place of normalReply().
OlivettiAnswer OlivettiAnswer::reply(std::vector<std::string> fields) {
    OlivettiAnswer a;
    a.fields = std::move(fields);
    a.scripted = true;
    return a;
}

// The two empty strings keep campo4 in fourth place, since fields are told apart by position
// alone.
OlivettiAnswer OlivettiAnswer::status(std::string campo1, std::string campo4) {
    return reply({std::move(campo1), "", "", std::move(campo4)});
}

OlivettiAnswer OlivettiAnswer::of(Kind kind) {
    OlivettiAnswer a;
    a.kind = kind;
    return a;
}

OlivettiAnswer OlivettiAnswer::rawBytes(std::string bytes) {
    OlivettiAnswer a;
    a.kind = Kind::Raw;
    a.raw = std::move(bytes);
    return a;
}

OlivettiSim::OlivettiSim(CallbackPump& pump, Transport transport, Pause pause, int port)
    : pump_(pump), transport_(transport), pause_(std::move(pause)), port_(port) {
    if (transport_ == Transport::Serial) pty_ = std::make_unique<PtyPair>();
    else acceptConnections();
    // These are the two faults that onFrame() can turn into a status answer of its own.
    faults.gives({Fault::PaperOut, Fault::Refuse});
    pollerId_ = pump_.add([this] { poll(); });
}

// The thread is joined first because its loop still uses the descriptors closed below.
OlivettiSim::~OlivettiSim() {
    stopThread();
    pump_.remove(pollerId_);
    for (int fd : {listener_, conn_})
        if (fd >= 0) ::close(fd);
}

// Does nothing while already listening. After refuseConnections() it binds the same number again,
// as port_ is kept.
void OlivettiSim::acceptConnections() {
    if (listener_ >= 0) return;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    // With port 0 the system picks a free port, so the real number is read back here.
    port_ = ntohs(a.sin_port);
    ::listen(listener_, 4);
    nonBlocking(listener_);
}

void OlivettiSim::refuseConnections() {
    dropConnection();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

// Both buffers go with the connection, so half a frame or an unsent answer cannot leak into the
// next one.
void OlivettiSim::dropConnection() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
    rx_.clear();
    out_.clear();
}

// Gives -1 on TCP while no driver is connected; callers test for that before using it.
int OlivettiSim::ioFd() const { return pty_ ? pty_->master() : conn_; }

// The kind is a command, or a command and its first field as in "1302/1". Answers of one kind are
// used in order. One with times of 0 or less is never used up, so those queued behind it are not
// reached.
void OlivettiSim::on(const std::string& kind, OlivettiAnswer answer, int times) {
    scripts_[kind].push_back(Script{std::move(answer), times});
}

std::vector<std::string> OlivettiSim::commands() const {
    std::vector<std::string> out;
    for (const Frame& f : frames) {
        std::string line = f.command;
        for (const std::string& field : f.fields) line += "|" + field;
        out.push_back(line);
    }
    return out;
}

// repliesAwaitingAck is left alone, so the ACK of a reply sent before the clear still counts as
// expected and not as extra.
void OlivettiSim::clearRecord() {
    frames.clear();
    events.clear();
    acks = extraAcks = 0;
}

std::vector<std::string> OlivettiSim::normalReply(const Frame& f) const {
    // A field the driver left out reads as empty, so short frames fall through to the plain "0"
    // answer.
    const auto field = [&](std::size_t i) { return i < f.fields.size() ? f.fields[i] : std::string(); };
    if (f.command == "1064") return {"0", rtProbe};
    if (f.command == "5300") return {"0", "", rtLevel};
    if (f.command == "1302") {
        if (field(0) == "1") return {"0", "", matricola};
        if (field(1) == "40") return {"0", "", "", closure};
        if (field(1) == "30") return {"0", "", "", receipt};
        if (field(1) == "1") return {"0", "", "", total};
    }
    const bool check = f.command == "1062" || f.command == "1069" || f.command == "5368" || f.command == "5369";
    if (check && field(0) == "4") return {"0", verdict};
    return {"0"};
}

// The checksum is sent on the serial line only and covers the body without STX and ETX. Echo
// "1064" with the field "0" gives the body "$1064!0", whose sum is 320, so "0140" follows it.
std::string OlivettiSim::frameBytes(const std::string& echo, const std::vector<std::string>& fields) const {
    std::string body = fieldOf(echo);
    for (const std::string& f : fields) body += fieldOf(f);
    return STX + body + (transport_ == Transport::Serial ? sumOf(body) : "") + ETX;
}

// Goes round out_, so these bytes overtake any pieces still queued.
void OlivettiSim::inject(const std::string& bytes) { writeNow(bytes); }

void OlivettiSim::runOnThread(std::chrono::seconds limit) {
    stopThread();
    // From here only the thread may call poll(); leaving the pump's entry in place would run it
    // from two sides on the same buffers.
    pump_.remove(pollerId_);
    pollerId_ = 0;
    // Must come after stopThread(), which sets the flag, or the new loop would end at once.
    stopThread_ = false;
    thread_ = std::thread([this, limit] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!stopThread_ && std::chrono::steady_clock::now() < end) {
            int fd = -1;
            short events = POLLIN;
            {
                std::lock_guard<std::mutex> lock(threadMutex_);
                try {
                    poll();
                } catch (const std::exception&) {
                    // An exception leaving the thread function would terminate the whole program,
                    // so it ends the loop instead.
                    break;
                }
                // Without a connection the thread waits on the listener; with no descriptor at all
                // the wait below is just a 2 ms sleep. It happens outside the lock, so others can
                // take the mutex meanwhile.
                fd = ioFd() >= 0 ? ioFd() : listener_;
                // A flood on the connection goes on as soon as the driver takes more (a pty's
                // is left to the next look: see PtyPair::waitForInput()).
                if (!pty_ && ioFd() >= 0 && faults.flooding()) events |= POLLOUT;
            }
            pollfd p{fd, events, 0};
            ::poll(&p, fd >= 0 ? 1 : 0, 2);
        }
    });
}

void OlivettiSim::stopThread() {
    stopThread_ = true;
    if (thread_.joinable()) thread_.join();
}

void OlivettiSim::poll() {
    if (transport_ == Transport::Tcp && listener_ >= 0) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd >= 0) {
            // A new connection replaces the current one, along with its unread and unsent bytes.
            dropConnection();
            conn_ = fd;
            nonBlocking(conn_);
            // Each write goes at once, as a register's would: held back behind an earlier
            // byte the driver has not acknowledged yet, an XOFF would reach the driver only
            // after a fake-clock wait it should have ended.
            const int one = 1;
            ::setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++connections;
        }
    }
    if (pty_ && pty_->hungUp()) return;
    receive();
    if (!out_.empty() && ioFd() >= 0) {
        // The piece is copied and removed before the pause and the write, so a pause_ callback
        // that re-entered poll() would not send it twice.
        Piece p = out_.front();
        out_.pop_front();
        if (p.pauseMs > 0) {
            if (pause_) pause_(p.pauseMs);
            else std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseMs));
        }
        writeNow(p.bytes);
        // Counted only once the last piece of a reply is out; receive() sets incoming ACKs against
        // this number.
        if (p.reply) ++repliesAwaitingAck;
        if (p.close) {
            if (pty_) pty_->hangUp();
            else dropConnection();
            return;
        }
    }
    sendFaults();
}

void OlivettiSim::sendFaults() {
    if (ioFd() < 0) return;
    // Built anew on each call, because conn_ changes from one connection to the next.
    FaultLine line = pty_ ? ptyLine(*pty_) : socketLine(conn_);
    line.write = [this](const std::string& bytes) { writeNow(bytes); };
    // What the line took of the flood is counted; what it did not take was never sent.
    line.writeSome = [this, some = line.writeSome](const std::string& bytes) {
        const std::size_t took = some(bytes);
        flooded += took;
        return took;
    };
    (void)tail.finish(line);
}

void OlivettiSim::receive() {
    if (pty_) rx_ += pty_->readAvailable();
    const int fd = pty_ ? -1 : conn_;
    char buf[4096];
    while (fd >= 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            rx_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && transport_ == Transport::Tcp) {
            // The driver closed its side: the next connection starts afresh.
            ::close(conn_);
            conn_ = -1;
        }
        break;
    }
    // The first byte decides: ACK, the start of a frame, or junk. Bytes read just before the
    // driver closed are still handled.
    while (!rx_.empty()) {
        if (rx_[0] == ACK) {
            rx_.erase(0, 1);
            ++acks;
            events.push_back("ack");
            // A line that echoes hands back every byte, an acknowledgement too.
            if (faults.echoing()) out_.push_back(Piece{std::string(1, ACK)});
            // After one reply, two ACKs give acks 2 and extraAcks 1.
            if (repliesAwaitingAck > 0) --repliesAwaitingAck;
            else ++extraAcks;
            continue;
        }
        if (rx_[0] == STX) {
            const std::size_t etx = rx_.find(ETX);
            // The frame is not complete yet; its start stays in rx_ until a later read brings the
            // ETX.
            if (etx == std::string::npos) break;
            const std::string raw = rx_.substr(0, etx + 1);
            rx_.erase(0, etx + 1);
            onFrame(raw);
            continue;
        }
        // Junk runs to the next ACK or STX, or to the end of the buffer, and is recorded as one
        // event.
        const std::size_t next = rx_.find_first_of(std::string{ACK, STX});
        events.push_back("junk " + rx_.substr(0, next));
        rx_.erase(0, next == std::string::npos ? rx_.size() : next);
    }
}

void OlivettiSim::onFrame(const std::string& raw) {
    Frame f;
    f.raw = raw;
    const bool serial = transport_ == Transport::Serial;
    std::string body = raw.substr(1, raw.size() - 2);
    if (serial) {
        if (body.size() >= 4) {
            const std::string sum = body.substr(body.size() - 4);
            body.resize(body.size() - 4);
            f.sumOk = sum == sumOf(body);
        }
    } else {
        f.sumOk = true;
    }
    std::size_t at = 0;
    bool first = true;
    f.parsed = true;
    while (at < body.size()) {
        // For a byte below 32 this subtraction wraps round, so the next line tests the byte itself
        // before relying on length. "$1064!4" gives length 4, then 1: command "1064" and one field
        // "4".
        const std::size_t length = static_cast<unsigned char>(body[at]) - 32u;
        if (static_cast<unsigned char>(body[at]) < 32 || at + 1 + length > body.size()) {
            f.parsed = false;
            break;
        }
        const std::string text = body.substr(at + 1, length);
        if (first) f.command = text;
        else f.fields.push_back(text);
        first = false;
        at += 1 + length;
    }
    // Recorded before the checks below, so tests also see the frames that were refused.
    frames.push_back(f);
    events.push_back("frame " + f.command);
    // A line that echoes hands the frame back before the register has read it.
    {
        std::string command = f.command;
        for (const std::string& field : f.fields) command += "|" + field;
        if (std::string echo = faults.echo(command, raw); !echo.empty()) out_.push_back(Piece{std::move(echo)});
    }
    // Returns before the scripts are looked up, so a refused frame uses none of them up.
    if (!f.sumOk || !f.parsed) {
        out_.push_back(Piece{std::string(1, NAK)});
        return;
    }

    OlivettiAnswer answer;
    // The narrower key is tried first: "1302/1" wins over "1302", and a kind whose answers are
    // used up falls through to the next.
    for (const std::string& kind : {f.command + "/" + (f.fields.empty() ? "" : f.fields[0]), f.command}) {
        auto it = scripts_.find(kind);
        if (it == scripts_.end() || it->second.empty()) continue;
        Script& s = it->second.front();
        answer = s.answer;
        // s refers to the front entry, which pop_front() destroys; the answer has to be copied out
        // before this. With times 2, the second use removes it.
        if (s.times > 0 && --s.times == 0) it->second.pop_front();
        break;
    }
    // Paper out is the status "7"; the refusal a status the register gives for no condition
    // of its own, which the driver takes as a generic error.
    std::string command = f.command;
    for (const std::string& field : f.fields) command += "|" + field;
    // A fault replaces the scripted answer, though that script's use has already been spent.
    if (const auto own = faults.registerAnswer(command))
        answer = OlivettiAnswer::status(*own == Fault::PaperOut ? "7" : "99");
    queueAnswer(answer, f);
}

void OlivettiSim::queueAnswer(const OlivettiAnswer& a, const Frame& f) {
    using Kind = OlivettiAnswer::Kind;
    const std::string frame = frameBytes(a.echo.empty() ? f.command : a.echo, a.scripted ? a.fields : normalReply(f));
    const std::string ack(1, ACK);
    if (!a.before.empty()) out_.push_back(Piece{a.before, a.pauseMs});
    // Only the first piece waits, and only the last is marked as a reply, so a split frame expects
    // a single ACK. When there are bytes to send before it, they wait pauseMs as well.
    auto queueFrame = [&](const std::string& lead) {
        const std::vector<std::string> pieces = piecesOf(lead + frame + a.after, a.pieces);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            out_.push_back(Piece{pieces[i], i == 0 ? a.pauseMs : 0, i + 1 == pieces.size()});
    };
    switch (a.kind) {
        case Kind::Reply: {
            // Anything set on the answer bypasses the fault switch; only a plain normal reply goes
            // through it.
            if (a.scripted || !a.before.empty() || !a.ahead.empty() || !a.after.empty() || a.pieces != 1 ||
                a.pauseMs != 0) {
                queueFrame(a.ahead + ack);
                break;
            }
            // The normal answer, through the fault switch.
            std::string command = f.command;
            for (const std::string& field : f.fields) command += "|" + field;
            const AnswerFault::Out shaped = faults.shape(command, ack + frame);
            // A complete frame, its own or another's, is acknowledged by the driver.
            const bool whole = shaped.now.find(ETX) != std::string::npos;
            // An empty result that closes still needs a piece, since poll() hangs up while
            // handling one; an empty result without a close sends nothing.
            if (!shaped.now.empty() || shaped.close) out_.push_back(Piece{shaped.now, 0, whole, shaped.close});
            break;
        }
        case Kind::AckThenReply:
            // As a piece of its own, the ACK leaves in an earlier poll() than the frame.
            out_.push_back(Piece{ack});
            queueFrame("");
            break;
        case Kind::ReplyWithoutAck: queueFrame(""); break;
        case Kind::Nak: out_.push_back(Piece{std::string(1, NAK)}); break;
        case Kind::Silence: break;
        case Kind::AckOnly: out_.push_back(Piece{ack}); break;
        case Kind::Raw:
            // Here each piece waits, and none is marked as a reply, so an ACK for raw bytes does
            // not count as expected on their account.
            for (const std::string& piece : piecesOf(a.raw, a.pieces)) out_.push_back(Piece{piece, a.pauseMs});
            break;
    }
}

void OlivettiSim::writeNow(const std::string& bytes) {
    if (pty_) return pty_->write(bytes);
    std::size_t done = 0;
    while (conn_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal that would
        // end the process. A full socket buffer is tried again until the driver reads or goes
        // away.
        const ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN) return;  // the driver has gone
    }
}

}  // namespace q2::test
