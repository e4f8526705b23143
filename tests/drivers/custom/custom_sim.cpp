/*
 * Plays the printer's end of a framed serial protocol for driver tests, over a pty or a loopback
 * TCP socket. Incoming bytes gather in rx_, where take() cuts out acknowledgements and frames;
 * onFrame() records each frame, checks it and picks a scripted answer, a fault or the normal
 * reply. queueAnswer() puts the bytes in out_, and each poll writes one entry of it. Polling runs
 * on the test's pump or on a thread of the simulator, so scripts, records and line buffers are
 * shared under mutex_.
 */
#include "drivers/custom/custom_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

// Holds for 0 to 99 only, the range checksumOf() returns: 7 gives "07".
std::string twoDigits(int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); }

// Sums the bytes as unsigned, so a character above 127 adds to the sum instead of lowering it, and
// keeps the last two decimal digits. For "0001009" the sum is 346, so the checksum is 46.
int checksumOf(const std::string& body) {
    unsigned long sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    return static_cast<int>(sum % 100);
}

// Pads with zeros on the left: 12 gives "000000012". A longer number is not cut, and in a reply it
// would run into the field that follows.
std::string nineDigits(long long v) {
    std::string s = std::to_string(v);
    return std::string(s.size() < 9 ? 9 - s.size() : 0, '0') + s;
}

}  // namespace

CustomAnswer CustomAnswer::reply(std::string body) {
    CustomAnswer a;
    a.body = std::move(body);
    return a;
}

CustomAnswer CustomAnswer::error(std::string code) {
    CustomAnswer a;
    a.kind = Kind::Error;
    a.code = std::move(code);
    return a;
}

CustomAnswer CustomAnswer::of(Kind kind) {
    CustomAnswer a;
    a.kind = kind;
    return a;
}

CustomAnswer CustomAnswer::rawBytes(std::string bytes) {
    CustomAnswer a;
    a.kind = Kind::Raw;
    a.raw = std::move(bytes);
    return a;
}

// On a pty the simulator has no thread at first: it reads and answers only when the pump runs its
// callbacks, until runOnThread() takes over.
CustomSim::CustomSim(CallbackPump& pump) : pump_(&pump), pty_(std::make_unique<PtyPair>()) {
    faults.gives({Fault::PaperOut, Fault::Refuse});
    pollerId_ = pump_->add([this] { poll(); });
}

CustomSim::CustomSim(Tcp) {
    faults.gives({Fault::PaperOut, Fault::Refuse});
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero here, so the system picks a free one; getsockname()
    // below reads it back for port_.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0)
        throw std::runtime_error("listen failed");
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, since the loop uses the listening socket at once.
    thread_ = std::thread([this] { tcpLoop(); });
}

CustomSim::~CustomSim() {
    // The thread must have ended before the descriptors it polls are closed.
    stopThread();
    if (pump_ && pollerId_) pump_->remove(pollerId_);
    for (int fd : {listen_, client_})
        if (fd >= 0) ::close(fd);
}

// Answers for the same command number queue up and are used in the order they were added. A count
// above zero is the number of commands the answer serves; with zero or less it stays at the front
// for good, and later entries are not reached.
void CustomSim::on(const std::string& kind, CustomAnswer answer, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[kind].push_back(Script{std::move(answer), times});
}

void CustomSim::clearScripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
    // The next frame is a new command, whatever it repeats.
    lastDone_ = true;
    naksLeft_ = 0;
    unreadableLeft_ = 0;
    // With no held reply, a later NAK from the driver is recorded but brings no answer.
    heldReply_.clear();
}

// Returns a copy made under the lock, so the test can walk it while the simulator goes on
// recording.
std::vector<CustomSim::Frame> CustomSim::frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

// Gives number, slash and data, so a 1009 without data reads "1009/". Frames refused for a bad
// checksum are listed too, as onFrame() records before it checks.
std::vector<std::string> CustomSim::commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Frame& f : frames_) out.push_back(f.kind + "/" + f.dati);
    return out;
}

std::vector<std::string> CustomSim::commandsOf(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Frame& f : frames_)
        if (f.kind == kind) out.push_back(f.dati);
    return out;
}

std::vector<std::string> CustomSim::events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

int CustomSim::acks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acks_;
}

// Waits for about a second at most, 500 tries of 2 ms. The count is the total since the last
// clearRecord(), not the new ones. Nothing is polled here, so the acknowledgements must be read on
// another thread meanwhile.
bool CustomSim::awaitAcks(int count) {
    for (int i = 0; i < 500; ++i) {
        if (acks() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void CustomSim::clearRecord() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
    events_.clear();
    acks_ = 0;
}

// Builds a reply body without STX and ETX: zeros, the command number at index 3, then the fields
// in the order given, a later one overwriting an earlier one where they overlap. Positions count
// from the STX as 1, so position 9 is index 7, the first place after a four-digit number.
std::string CustomSim::replyWith(const std::string& kind,
                                 std::initializer_list<std::pair<std::size_t, std::string>> fields,
                                 std::size_t length) {
    // Index 0 of the body is reply character 2 (the STX is character 1).
    std::string body(length - 1, '0');
    body.replace(3, kind.size(), kind);
    for (const auto& [position, text] : fields) {
        const std::size_t at = position - 2;
        // A field that passes the end lengthens the body, with zeros in any gap.
        if (body.size() < at + text.size()) body.resize(at + text.size(), '0');
        body.replace(at, text.size(), text);
    }
    // The two closing digits are fixed, not computed as they are for a command.
    return body + "00";
}

// The answer when no script or fault supplies one. Values come from the public fields a test may
// set; a command not named here gets zeros around its own number.
std::string CustomSim::normalReply(const std::string& kind, const std::string& dati) const {
    if (kind == "1009") return replyWith(kind, {{9, stato1009}});
    if (kind == "1011") return replyWith(kind, {{9, stato1011}});
    if (kind == "1008") return replyWith(kind, {{9, matricola}});
    if (kind == "1003") return replyWith(kind, {{45, subtotale}, {65, numeroScontrino}});
    if (kind == "1104") return replyWith(kind, {{9, chiusura}});
    if (kind == "1004") return replyWith(kind, {{9, ultimoScontrino}});
    // Nine digits each, so the first fills positions 9 to 17 and the second starts right after at
    // 18.
    if (kind == "8006") return replyWith(kind, {{9, nineDigits(primaRiga)}, {18, nineDigits(fineRighe)}});
    if (kind == "8004") {
        const long long line = std::stoll(dati.empty() ? "0" : dati);
        auto it = giornale.find(line);
        std::string text = it != giornale.end() ? it->second : "RIGA " + std::to_string(line);
        // The text field has a fixed width: shorter lines are filled with blanks, longer ones cut
        // at 32.
        text.resize(32, ' ');
        return replyWith(kind, {{9, text}});
    }
    if (kind == "1017") return replyWith(kind, {{19, numero1017}, {23, totale1017}});
    if (kind == "7101") return replyWith(kind, {{9, esitoVerifica}});
    if (kind == "3004" || kind == "3005" || kind == "3006" || kind == "3007") return replyWith(kind, {{9, daPagare}});
    return replyWith(kind, {});
}

void CustomSim::poll() {
    std::lock_guard<std::mutex> lock(mutex_);
    pollLocked();
}

// Expects mutex_ to be held already. tcpLoop() holds it when it calls this, and going through
// poll() there would lock it twice.
void CustomSim::pollLocked() {
    // While the pty is hung up nothing is read, and queued answers stay in out_.
    if (pty_ && pty_->hungUp()) return;
    if (pty_) {
        take(pty_->readAvailable());
    } else if (client_ >= 0) {
        char buf[4096];
        // Reads until the socket has no more, without blocking, because the mutex is held. A
        // result of zero means the driver closed its end.
        for (;;) {
            const ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                take(std::string(buf, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                ::close(client_);
                client_ = -1;
            }
            break;
        }
    }
    // One entry for each poll, so an answer cut in three pieces takes three polls and reaches the
    // driver in separate writes.
    if (!out_.empty()) {
        writeNow(out_.front());
        out_.pop_front();
    }
    if (pty_) (void)tail.finish(ptyLine(*pty_), out_.empty());
    else if (client_ >= 0) (void)tail.finish(tcpLine(), out_.empty() && pending_.empty());
}

// Only the first byte of rx_ decides what comes next, so an ACK or NAK value inside a frame is
// taken as part of that frame. An incomplete frame stays in rx_ until a later call brings its ETX.
void CustomSim::take(const std::string& bytes) {
    rx_ += bytes;
    while (!rx_.empty()) {
        if (rx_[0] == ACK || rx_[0] == NAK) {
            const char mark = rx_[0];
            rx_.erase(0, 1);
            if (mark == ACK) ++acks_;
            events_.push_back(mark == ACK ? "ack" : "nak");
            // A driver asking again for a reply it could not read gets the next one.
            if (mark == NAK && !heldReply_.empty()) {
                // A lone ETX stands for the unreadable reply. With unreadableFirst at 2, the
                // command gets the first, one NAK the second, and the next NAK the held reply.
                std::string next(1, ETX);
                if (unreadableLeft_ > 0) {
                    --unreadableLeft_;
                } else {
                    next = heldReply_;
                    heldReply_.clear();
                    lastDone_ = true;
                }
                out_.push_back(tail.shape(heldCommand_, next));
            }
            // A line that echoes hands back every byte, an acknowledgement too.
            if (faults.echoing()) out_.push_back(std::string(1, mark));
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
        // Stray bytes are dropped up to the next one that can start something, or all of them if
        // there is none. The first byte is none of these three, so the loop always advances.
        const std::size_t next = rx_.find_first_of(std::string{ACK, STX, NAK});
        events_.push_back("junk " + rx_.substr(0, next));
        rx_.erase(0, next);
    }
}

void CustomSim::onFrame(const std::string& raw) {
    Frame f;
    f.raw = raw;
    const std::string body = raw.substr(1, raw.size() - 2);
    // Nine is the shortest whole command: "000", four digits of number and two of checksum, as in
    // "000100946". Below that the number and data stay empty.
    if (body.size() >= 9) {
        const std::string payload = body.substr(0, body.size() - 2);
        f.checksumOk = body.substr(body.size() - 2) == twoDigits(checksumOf(payload)) && payload.substr(0, 3) == "000";
        f.kind = payload.substr(3, 4);
        f.dati = payload.substr(7);
    }
    frames_.push_back(f);
    events_.push_back("frame " + f.kind + f.dati);
    // A line that echoes hands the frame back before the printer has read it.
    if (std::string echo = faults.echo(f.kind + "/" + f.dati, raw); !echo.empty()) out_.push_back(std::move(echo));
    // A refused frame leaves lastFrame_ and the scripts untouched, so it uses up no scripted
    // answer.
    if (!f.checksumOk) {
        out_.push_back(std::string(1, NAK));
        events_.push_back("sent NAK");
        return;
    }
    // The same bytes while the last command is unfinished are a retry: the chosen answer and the
    // counts below carry on, and no further script is used. With two NAKs asked for, the first
    // sending and the first retry are refused and the second retry gets the answer.
    if (raw != lastFrame_ || lastDone_) {
        lastFrame_ = raw;
        current_ = CustomAnswer{};
        auto it = scripts_.find(f.kind);
        if (it != scripts_.end() && !it->second.empty()) {
            Script& s = it->second.front();
            // Copied before the entry may be removed on the next line.
            current_ = s.answer;
            if (s.times > 0 && --s.times == 0) it->second.pop_front();
        }
        // The printer tells of its paper only when asked for its state (1009, 1011): state 01
        // in place of 00. The refusal is an error frame, code 99, one the drivers do not name.
        const std::string command = f.kind + "/" + f.dati;
        const bool state = f.kind == "1009" || f.kind == "1011";
        // Decided after the script, so a fault replaces a scripted answer that has already been
        // counted as used.
        const auto own = state ? faults.registerAnswer(command) : faults.registerAnswer(command, {Fault::Refuse});
        if (own == Fault::PaperOut) current_ = CustomAnswer::reply(replyWith(f.kind, {{9, "01"}}));
        if (own == Fault::Refuse) current_ = CustomAnswer::error("99");
        naksLeft_ = std::max(current_.naks, naksFirst);
        unreadableLeft_ = unreadableFirst;
    }
    lastDone_ = false;
    if (naksLeft_ > 0) {
        --naksLeft_;
        // A refusal the test asked for on every command is an answer like any other.
        if (naksFirst > 0) out_.push_back(tail.shape(f.kind + "/" + f.dati, std::string(1, NAK)));
        else out_.push_back(std::string(1, NAK));
        events_.push_back("sent NAK");
        return;
    }
    queueAnswer(current_, f.kind, f.dati);
}

// Turns the chosen answer into bytes for out_; an empty body means the normal reply. Kinds that
// set lastDone_ end the command, so the same frame sent again is a new one. Silence and AckOnly
// leave it unset, and a retry meets the same treatment again.
void CustomSim::queueAnswer(const CustomAnswer& a, const std::string& kind, const std::string& dati) {
    using Kind = CustomAnswer::Kind;
    const std::string ack(1, ACK);
    auto frameOf = [](const std::string& body) { return STX + body + ETX; };
    std::string answer;
    switch (a.kind) {
        case Kind::Reply:
            // The drawer command is answered with the ACK alone.
            answer = kind == "7008" && a.body.empty() ? ack : ack + frameOf(a.body.empty() ? normalReply(kind, dati) : a.body);
            lastDone_ = true;
            break;
        case Kind::Error:
            answer = ack + frameOf("000ERR" + a.code + "00");
            lastDone_ = true;
            break;
        case Kind::Silence: break;
        case Kind::AckOnly: answer = ack; break;
        case Kind::ReplyWithoutAck:
            answer = frameOf(a.body.empty() ? normalReply(kind, dati) : a.body);
            lastDone_ = true;
            break;
        case Kind::Raw:
            answer = a.raw;
            lastDone_ = true;
            break;
    }
    // The reply held back behind unreadable ones: the ACK and the first of them go now.
    if (unreadableLeft_ > 0 && lastDone_ && answer.size() > 1 && answer[0] == ACK) {
        --unreadableLeft_;
        // Kept without its ACK, which goes out now. lastDone_ is cleared below, so a driver that
        // repeats the command instead of sending NAK also continues the same count.
        heldReply_ = answer.substr(1);
        heldCommand_ = kind + "/" + dati;
        answer = ack + ETX;
        lastDone_ = false;
    }
    for (const std::string& piece : piecesOf(tail.shape(kind + "/" + dati, a.noise + answer), a.pieces))
        out_.push_back(piece);
}

void CustomSim::writeNow(const std::string& bytes) {
    if (pty_) {
        pty_->write(bytes);
        return;
    }
    if (client_ < 0) return;
    // New bytes join behind any still unsent, which keeps the stream in order.
    pending_ += bytes;
    flush();
}

// Sends what the socket takes and keeps the rest in pending_. MSG_NOSIGNAL turns a vanished driver
// into an error return instead of a SIGPIPE that would end the test program.
void CustomSim::flush() {
    while (client_ >= 0 && !pending_.empty()) {
        const ssize_t n = ::send(client_, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            pending_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // the driver is not reading now: the rest goes later
        } else {
            pending_.clear();  // the driver has gone
            return;
        }
    }
}

// Needs a connected client and the mutex held. The original writeSome is captured before it is
// replaced, so the wrapper can still call it.
FaultLine CustomSim::tcpLine() {
    FaultLine line = socketLine(client_);
    line.write = [this](const std::string& bytes) { writeNow(bytes); };
    // A flood goes on only once what waits before it has gone.
    line.writeSome = [this, some = line.writeSome](const std::string& bytes) -> std::size_t {
        return pending_.empty() ? some(bytes) : 0;
    };
    return line;
}

// Written at once, ahead of answers still waiting in out_.
void CustomSim::inject(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeNow(bytes);
}

void CustomSim::dropConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0) {
        // The peer hears of it at once, even while the thread's poll still holds the socket.
        ::shutdown(client_, SHUT_RDWR);
        ::close(client_);
    }
    client_ = -1;
    // Otherwise the rest of an old answer would reach the next connection. The listening socket
    // stays open, so the driver can connect again.
    out_.clear();
    pending_.clear();
}

int CustomSim::connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

void CustomSim::tcpLoop() {
    while (!stop_) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {-1, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // With no client this is -1, an entry ::poll ignores. The wait itself runs without the
            // mutex, so the test can use the simulator meanwhile; client_ is read afresh
            // afterwards because it may have changed.
            p[1].fd = client_;
            // Also as soon as the driver takes more of what waits or of a flood.
            if (!pending_.empty() || faults.flooding()) p[1].events |= POLLOUT;
        }
        ::poll(p, 2, static_cast<int>(every_.count()));
        std::lock_guard<std::mutex> lock(mutex_);
        if (p[0].revents & POLLIN) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // One driver at a time: a new connection replaces the old and starts with empty
                // buffers. lastFrame_ and lastDone_ are kept, so an unfinished command repeated on
                // the new connection still counts as a retry.
                if (client_ >= 0) ::close(client_);
                client_ = fd;
                rx_.clear();
                out_.clear();
                pending_.clear();
                ++connections_;
                // A flood or a late answer belonged to the connection the driver left.
                if (faults.flooding() || faults.nextDue()) faults.disarm();
            }
        }
        // Resumes a send that stopped on a full socket, even when no new answer is queued.
        flush();
        pollLocked();
    }
}

// Moves polling from the pump to a thread, for tests that block while the driver waits for its
// answer. Only for the pty form, since the loop waits on pty_.
void CustomSim::runOnThread(std::chrono::milliseconds every) {
    stopThread();
    if (pump_ && pollerId_) pump_->remove(pollerId_);
    // Zero marks the poller as gone, so the destructor does not remove it a second time.
    pollerId_ = 0;
    every_ = every;
    // stopThread() has just set this, and the new loop would end at once if it stayed so.
    stop_ = false;
    thread_ = std::thread([this] {
        while (!stop_) {
            try {
                poll();
            } catch (const std::exception&) {
                break;  // the line is gone: the driver will find a silent printer
            }
            pty_->waitForInput(static_cast<int>(every_.count()));
        }
    });
}

// Does nothing harmful when no thread runs, so it can be called before every start. The loop sees
// the flag only after its current wait, so joining can take about one polling interval.
void CustomSim::stopThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace q2::test
