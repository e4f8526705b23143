/*
 * Plays the register's end of the line: the driver's bytes go into feed(), which peels off
 * acknowledgements, frames and junk, and the pieces to send back come out. A frame is checked and
 * recorded by onFrame(), which settles on an answer from a fault, a script or the register's data
 * and leaves its bytes to answer(). The two transports carry bytes between that engine and a pty
 * or a socket. The engine takes no lock itself, so a transport running its own thread holds its
 * mutex while it uses the engine.
 */
#include "drivers/rch/printf_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "drivers/rch/pty_pieces.h"

namespace q2::test {

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';

const char* const kOk = "O00000000";
const char* const kMore = "O00000001";

// The cast keeps a byte above 0x7F from being sign-extended. STX and "01002N=K1" give "38".
std::string hexXor(const std::string& bytes) {
    unsigned v = 0;
    for (char c : bytes) v ^= static_cast<unsigned char>(c);
    char out[3];
    std::snprintf(out, sizeof out, "%02X", v & 0xFF);
    return out;
}

// The modulo keeps the field at three characters whatever the size: 9 gives "009", 1005 gives
// "005".
std::string threeDigits(std::size_t n) {
    char out[8];
    std::snprintf(out, sizeof out, "%03zu", n % 1000);
    return out;
}


}  // namespace

// ---------------------------------------------------------------------------------------
// The frame engine

void PrintfEngine::on(std::string prefix, PrintfAnswer answer, int times) {
    // Scripts are searched from the front, so a later one with the same prefix takes over only
    // once the earlier has used up its times.
    scripts_.push_back(Script{std::move(prefix), std::move(answer), times});
}

// A frame too short to be split has a zero lead, so its entry is a single NUL character.
std::vector<std::string> PrintfEngine::bodies() const {
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back(std::string(1, f.lead) + f.body);
    return out;
}

// Only the record goes. Scripts, a NAK countdown under way and a frame waiting for its ACK stay as
// they are.
void PrintfEngine::clearRecord() {
    frames.clear();
    events.clear();
    acks = 0;
    answerFrames = 0;
}

// The length counts the body alone, not the fixed sequence "0" after it. The check must be taken
// before ETX is added: "EN" gives STX, "01002NEN0", "44", ETX.
std::string PrintfEngine::answerFrame(const std::string& body) {
    std::string f;
    f += STX;
    f += "01" + threeDigits(body.size()) + "N" + body + "0";
    f += hexXor(f);
    f += ETX;
    return f;
}

// Bytes may arrive cut anywhere: rx_ keeps an unfinished frame until a later call brings its ETX,
// and one call may handle several items in order.
std::vector<std::string> PrintfEngine::feed(const std::string& bytes) {
    rx_ += bytes;
    std::vector<std::string> out;
    while (!rx_.empty()) {
        if (rx_[0] == ACK) {
            rx_.erase(0, 1);
            ++acks;
            events.push_back("ack");
            // A line that echoes hands back every byte, an acknowledgement too.
            if (faults.echoing()) out.push_back(std::string(1, ACK));
            // The second frame of a MoreThenOk answer is released here, by the driver's ACK of the
            // first, and is counted only now that it really goes out.
            for (const std::string& piece : afterAck_) out.push_back(piece);
            if (!afterAck_.empty()) ++answerFrames;
            afterAck_.clear();
            continue;
        }
        if (rx_[0] == STX) {
            const std::size_t etx = rx_.find(ETX);
            if (etx == std::string::npos) break;
            const std::string raw = rx_.substr(0, etx + 1);
            rx_.erase(0, etx + 1);
            onFrame(raw, out);
            continue;
        }
        // The first byte is neither ACK nor STX, so at least one byte is removed and the loop
        // advances. With neither in sight, npos takes the whole buffer.
        const std::size_t next = rx_.find_first_of(std::string{ACK, STX});
        events.push_back("junk " + rx_.substr(0, next));
        rx_.erase(0, next);
    }
    return out;
}

// Every frame is recorded and may be echoed, even a bad one, before it is judged. A bad one gets a
// NAK, a good one its scripted NAKs and then its answer.
void PrintfEngine::onFrame(const std::string& raw, std::vector<std::string>& out) {
    Frame f;
    f.raw = raw;
    const std::size_t seqLength = onda_ ? 2 : 1;
    // STX "01" LLL "N" lead body sequence check ETX
    if (raw.size() >= 1 + 2 + 3 + 1 + 1 + seqLength + 2 + 1) {
        // Seven bytes stand before the lead and three after the sequence. The 13-byte frame for
        // "=K" with sequence 1 leaves "=K1".
        const std::string inner = raw.substr(7, raw.size() - 7 - 3);  // lead, body, sequence
        f.lead = inner[0];
        f.sequence = inner.substr(inner.size() - seqLength);
        f.body = inner.substr(1, inner.size() - 1 - seqLength);
        // The Onda sequence takes two characters, but the length counts one of them: "=K 1" is
        // declared as 3, while the plain "=K1" is declared as 2.
        const std::size_t length = inner.size() - seqLength + (onda_ ? 1 : 0);
        const bool sequenceOk = onda_ ? f.sequence[0] == ' ' && std::isdigit(static_cast<unsigned char>(f.sequence[1]))
                                      : std::isdigit(static_cast<unsigned char>(f.sequence[0]));
        f.valid = raw.compare(1, 2, "01") == 0 && raw.substr(3, 3) == threeDigits(length) && raw[6] == 'N' &&
                  sequenceOk && raw.substr(raw.size() - 3, 2) == hexXor(raw.substr(0, raw.size() - 3));
    }
    frames.push_back(f);
    // answer() receives the body without its lead, and the fault tail matches on both.
    lastLead_ = f.lead;
    events.push_back("frame " + std::string(1, f.lead) + f.body);
    // A line that echoes hands the frame back before the register has read it.
    if (std::string echo = faults.echo(std::string(1, f.lead) + f.body, raw); !echo.empty())
        out.push_back(std::move(echo));
    // Returning before lastFrame_ is touched means a damaged frame between two sends does not
    // restart the NAK countdown.
    if (!f.valid) {
        out.push_back(std::string(1, NAK));
        events.push_back("sent NAK");
        return;
    }
    // A repeat of a frame still being NAKed keeps the answer already picked, so a script's times
    // are spent once per request and not once per send. With two NAKs, sends one and two are
    // refused and the third is answered. A register fault replaces the picked answer, but the
    // script's use is already spent.
    if (raw != lastFrame_) {
        lastFrame_ = raw;
        current_ = pick(f.body);
        // Paper out is the "EP" answer; the refusal "EN", the first of the register's errors.
        if (const auto own = faults.registerAnswer(std::string(1, f.lead) + f.body))
            current_ = *own == Fault::PaperOut ? PrintfAnswer::of(PrintfAnswer::Kind::Paper) : PrintfAnswer::error('N');
        naksLeft_ = current_.naks;
        currentBody_ = f.body;
    }
    if (naksLeft_ > 0) {
        --naksLeft_;
        out.push_back(std::string(1, NAK));
        events.push_back("sent NAK");
        return;
    }
    // Once answered, the same bytes sent again count as a new request and pick a script afresh.
    lastFrame_.clear();
    answer(current_, f.body, out);
}

// The prefix is compared with the body without its lead, and an empty one matches every request.
// The answer is copied first because erasing the script destroys it. Only a positive count runs
// down; zero or less lasts until the scripts are cleared.
PrintfAnswer PrintfEngine::pick(const std::string& body) {
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (body.rfind(it->prefix, 0) != 0) continue;
        PrintfAnswer a = it->answer;
        if (it->times > 0 && --it->times == 0) scripts_.erase(it);
        return a;
    }
    return PrintfAnswer{};
}

// The members are read when the answer is built, so a test can change them between requests.
std::string PrintfEngine::normalBody(const std::string& body) const {
    if (body == "</?m") return serialAnswer;
    if (body == "</?i/*3") return rtAnswer;
    if (body == "</?7") return closureAnswer;
    if (body == "</?s") return receiptAnswer;
    return kOk;
}

void PrintfEngine::answer(const PrintfAnswer& a, const std::string& body, std::vector<std::string>& out) {
    using Kind = PrintfAnswer::Kind;
    const std::string ack(1, ACK);
    std::string bytes;
    // Tells whether a complete frame goes out now. The count is meant to be compared with the
    // driver's ACKs, so cut, silent and junk answers must not raise it.
    bool whole = true;
    switch (a.kind) {
        case Kind::Ok: bytes = ack + answerFrame(normalBody(body)); break;
        case Kind::Data: bytes = ack + answerFrame(a.body); break;
        case Kind::Error: bytes = ack + answerFrame(std::string("E") + a.code); break;
        case Kind::Paper: bytes = ack + answerFrame("EP"); break;
        case Kind::Silence: whole = false; break;
        case Kind::WithoutAck: bytes = answerFrame(normalBody(body)); break;
        case Kind::Junk: bytes = "X"; whole = false; break;
        case Kind::AckNoEtx: {
            const std::string f = answerFrame(kOk);
            bytes = ack + f.substr(0, f.size() - 1);
            whole = false;
            break;
        }
        // Only the first frame is sent and counted here; the second waits in afterAck_ for feed()
        // to release it.
        case Kind::MoreThenOk:
            bytes = ack + answerFrame(kMore);
            afterAck_ = {answerFrame(normalBody(body))};
            break;
        case Kind::MoreThenSilence: bytes = ack + answerFrame(kMore); break;
        case Kind::Raw: bytes = a.body; whole = bytes.find(ETX) != std::string::npos; break;
    }
    // An answer the fault tail has changed in any way is no longer counted as a whole frame.
    const std::string shaped = tail.shape(std::string(1, lastLead_) + body, bytes);
    if (shaped != bytes) whole = false;
    if (whole) ++answerFrames;
    for (const std::string& piece : piecesOf(shaped, a.pieces)) out.push_back(piece);
}

// ---------------------------------------------------------------------------------------
// On a pseudo-terminal

PrintfPtySim::PrintfPtySim(CallbackPump& pump, bool onda) : engine(onda), pump_(pump) {
    // The callback holds this object's address, so it has to be removed before the object goes;
    // the pump must outlive the simulator.
    pollerId_ = pump_.add([this] { poll(); });
}

// The thread is joined before any member is destroyed. The id is 0 once runOnThread() has taken
// the poller off the pump, so it is not removed again.
PrintfPtySim::~PrintfPtySim() {
    stopThread();
    if (pollerId_) pump_.remove(pollerId_);
}

// At most one piece leaves per call. The tail is told whether the queue is empty, so it knows if
// pieces of the answer are still to come.
void PrintfPtySim::poll() {
    if (line_.hungUp()) return;
    serveOnePiece(line_, engine, out_);
    (void)engine.tail.finish(ptyLine(line_), out_.empty());
}

// Goes straight to the line: the engine neither records nor counts these bytes.
void PrintfPtySim::inject(const std::string& bytes) { line_.write(bytes); }

// Takes poll() off the pump before the thread starts, so the two never serve the line at once.
// stopThread() leaves stop_ set, hence the reset. Stopping later does not put the poller back.
void PrintfPtySim::runOnThread() {
    stopThread();
    pump_.remove(pollerId_);
    pollerId_ = 0;
    stop_ = false;
    thread_ = std::thread([this] {
        while (!stop_) {
            try {
                std::lock_guard<std::mutex> lock(mutex_);
                poll();
            } catch (const std::exception&) {
                // An exception leaving the thread function would terminate the whole test program,
                // so it ends the serving instead.
                break;
            }
            // Waits with the mutex released, which gives paused() its chance to get in.
            line_.waitForInput(2);
        }
    });
}

void PrintfPtySim::stopThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------------------------------
// On a loopback port

PrintfTcpSim::PrintfTcpSim(int port) {
    // Non-blocking, so the accept in run() returns at once when nobody is connecting.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0)
        throw std::runtime_error("cannot listen");
    // With port 0 the system chooses one, and only the bound socket can tell which. port_ is set
    // before the thread starts.
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

// The thread is joined before the listener is closed, as it may still be polling that descriptor.
// run() closes its own client.
PrintfTcpSim::~PrintfTcpSim() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

// Under the lock because run() accepts under it too; from then on it sees -1 and skips accepting.
// A connection already open goes on.
void PrintfTcpSim::refuse() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

// Each turn polls without the mutex, then serves and accepts while holding it. One client is kept
// at a time, and a new connection replaces the old.
void PrintfTcpSim::run() {
    int client = -1;
    while (!stop_) {
        pollfd p[2];
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (listener_ >= 0) p[n++] = pollfd{listener_, POLLIN, 0};
        }
        // A flood goes on as soon as the driver takes more.
        if (client >= 0) p[n++] = pollfd{client, static_cast<short>(engine.faults.flooding() ? POLLIN | POLLOUT : POLLIN), 0};
        ::poll(p, static_cast<nfds_t>(n), 5);

        // The poll results are not looked at: both sockets are non-blocking, so an idle one simply
        // yields nothing.
        std::lock_guard<std::mutex> lock(mutex_);
        // What the old connection still carries (the last ACK) is read before a new one takes its place.
        serve(client);
        if (listener_ >= 0) {
            const int fresh = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
            if (fresh >= 0) {
                serve(client);  // what came on it just before the new connection
                if (client >= 0) ::close(client);
                client = fresh;
                ++connections_;
                serve(client);
            }
        }
        // Counted last, with the lock still held, so a count seen by settle() means that turn's
        // reading and answering are finished.
        ++turns_;
    }
    if (client >= 0) ::close(client);
}

void PrintfTcpSim::settle() const {
    // The turn under way may have read before the call; the one after it reads everything.
    const int from = turns_;
    const auto hung = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (turns_ < from + 2 && std::chrono::steady_clock::now() < hung)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Drains the socket, feeds the engine and sends its pieces. The client is passed by reference so
// that -1 tells run() the connection is gone.
void PrintfTcpSim::serve(int& client) {
    if (client < 0) return;
    {
        std::string got;
        char buf[4096];
        bool gone = false;
        for (;;) {
            const ssize_t r = ::recv(client, buf, sizeof buf, 0);
            if (r > 0) {
                got.append(buf, static_cast<std::size_t>(r));
                continue;
            }
            // Zero means the driver closed its side; what it sent before is still fed to the
            // engine below. A negative result, such as nothing left to read, just ends the loop.
            if (r == 0) gone = true;
            break;
        }
        if (!got.empty()) {
            const std::vector<std::string> pieces = engine.feed(got);
            for (const std::string& piece : pieces) {
                ::send(client, piece.data(), piece.size(), MSG_NOSIGNAL);
                // The pause helps the pieces of a cut answer reach the driver in separate reads.
                if (pieces.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The flag is spent only when something was sent, so an ACK that draws no reply leaves
            // it set. A NAK counts as an answer here.
            if (closeAfter_ && !pieces.empty()) {
                closeAfter_ = false;
                gone = true;
            }
        }
        if (!gone && !engine.tail.finish(socketLine(client))) return;
        if (gone) {
            ::close(client);
            client = -1;
        }
    }
}

}  // namespace q2::test
