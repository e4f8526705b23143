/*
 * Keeps one non-blocking TCP connection and offers blocking operations with time limits on it.
 * Received bytes pass through readAvailable into pending_, the shared buffer from which
 * RiceviStringa, RiceviRiga and Scarta take their share, so what one leaves is there for the next.
 * When the socket is not ready, waitFor holds the caller through waitReady, which polls directly
 * or runs the event pump once useWait has supplied one. A failure while reading or sending is
 * noted in lastError_ but does not close the descriptor; that is left to Chiudi, Abbandona, a new
 * Connetti or the destructor.
 */
#include "platform/tcp_socket.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/event_pump.h"

namespace q2 {

namespace {

using SteadyClock = std::chrono::steady_clock;
std::string systemText(int err) { return std::strerror(err); }

// Milliseconds left before `deadline` for poll(); -1 (wait without end) when there is none.
int msLeft(const std::optional<SteadyClock::time_point>& deadline) {
    if (!deadline) return -1;
    // The cast cuts off fractions, so less than one millisecond left counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::optional<SteadyClock::time_point> deadlineAfter(int ms) {
    if (ms <= 0) return std::nullopt;
    return SteadyClock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

TcpSocket::TcpSocket() = default;

TcpSocket::~TcpSocket() { closeSocket(); }

void TcpSocket::fail(const std::string& op, const std::string& why) { lastError_ = op + ": " + why; }

// Can be called repeatedly, as fd_ is -1 after the first close. Bytes not yet handed out are
// discarded, so a new connection does not start with the old one's answer; lastError_ stays.
void TcpSocket::closeSocket() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
    pending_.clear();
}

int TcpSocket::Connetti(const std::string& host, int port, int flag, int maxWaitMs) {
    closeSocket();
    const std::string op = "Connetti " + host + ":" + std::to_string(port);
    if (flag != 0 || port < 1 || port > 65535) {
        fail(op, flag != 0 ? "secured connections are not supported" : "invalid port number");
        if (delivery_) delivery_->failed();
        return 0;
    }
    const auto deadline = deadlineAfter(maxWaitMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM only says that the cause is in errno; the other codes have their own texts.
        fail(op, rc == EAI_SYSTEM ? systemText(errno) : ::gai_strerror(rc));
        if (delivery_) delivery_->failed();
        return 0;
    }

    int lastErr = ETIMEDOUT;
    for (addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next) {
        // Non-blocking, so connect returns at once and the wait below can respect the deadline.
        // fd_ stays -1 until an attempt has succeeded.
        const int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            lastErr = errno;
            continue;
        }
        int err = 0;
        if (::connect(s, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            // An interrupted connect goes on in the background, like one in progress, so it is
            // waited for rather than called again.
            while (err == EINPROGRESS || err == EINTR) {
                const int left = msLeft(deadline);
                if (left == 0) {
                    err = ETIMEDOUT;
                    break;
                }
                const int ready = waitReady(s, POLLOUT, left);
                if (ready < 0) {
                    if (errno != EINTR) err = errno;
                    continue;
                }
                if (ready == 0) {
                    err = ETIMEDOUT;
                    break;
                }
                // Writable means only that the attempt has ended. SO_ERROR tells how: 0 leaves the
                // loop connected, another value such as ECONNREFUSED leaves it failed.
                socklen_t len = sizeof err;
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
        if (err != 0) {
            lastErr = err;
            ::close(s);
            // The addresses share one deadline, so the next is tried only while time remains;
            // without a limit msLeft gives -1 and the loop goes on.
            if (msLeft(deadline) == 0) break;
            continue;
        }
        // The registers' frames are short and each waits for its answer: send them at once.
        const int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fd_ = s;
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) {
        fail(op, systemText(lastErr));
        if (delivery_) delivery_->failed();
        return 0;
    }
    return 1;
}

void TcpSocket::Chiudi(int /*maxWaitMs*/) { closeSocket(); }

// No shutdown comes first, unlike in closeSocket, since that would begin an orderly close. The
// unacknowledged count has to be read while the descriptor is still open.
void TcpSocket::Abbandona() {
    if (fd_ >= 0) {
        // What the peer has not acknowledged of the last sends never reached it, and goes
        // with the reset.
        int unacknowledged = 0;
        if (delivery_ && ::ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0)
            delivery_->dropped(static_cast<std::size_t>(unacknowledged));
        // A zero linger makes the close reset the connection, discarding the send queue.
        const linger subito{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &subito, sizeof subito);
        ::close(fd_);
        fd_ = -1;
    }
    pending_.clear();
}

// Looks without waiting, and a poll that fails counts as not gone. A peer that has closed its
// sending side is reported gone even if bytes from it are still unread. The descriptor stays open.
bool TcpSocket::peerGone(const char* op) {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & POLLERR) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        // Reading SO_ERROR also clears it, so it can be 0 here if it was read before.
        fail(op, err ? systemText(err) : "connection failed");
        return true;
    }
    if (p.revents & (POLLRDHUP | POLLHUP)) {
        fail(op, "connection closed by the peer");
        return true;
    }
    return false;
}

int TcpSocket::Connesso() { return fd_ >= 0 && !peerGone("Connesso") ? 1 : 0; }

int TcpSocket::waitReady(int fd, short events, int timeoutMs) {
    if (!pump_ || !clock_) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, timeoutMs);
        return n > 0 ? 1 : n;
    }
    // A wait without limit still ends now and then on the program's clock.
    constexpr std::int64_t kLongestWaitMs = 24LL * 3600 * 1000;
    const std::int64_t end = clock_->monotonicMs() + (timeoutMs >= 0 ? timeoutMs : kLongestWaitMs);
    ScopedWatch watch(*pump_, fd, events);
    for (;;) {
        // Readiness is tested before the clock, so a descriptor ready just at the limit counts as
        // ready.
        if (anyReady({{fd, events}})) return 1;
        if (clock_->monotonicMs() >= end) return 0;
        pump_->waitUntil(*clock_, end);
    }
}

TcpSocket::Wait TcpSocket::waitFor(short events, int timeoutMs, const char* op) {
    const auto now = [this] {
        if (clock_) return clock_->monotonicMs();
        return static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count());
    };
    // A limit of 0 or less means none, marked by -1. The end is fixed once, so interrupted waits
    // do not extend the total.
    const std::int64_t end = timeoutMs > 0 ? now() + timeoutMs : -1;
    for (;;) {
        const int left = end < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, end - now()));
        const int ready = waitReady(fd_, events, left);
        if (ready > 0) return Wait::Ready;  // errors and hang-ups show on the next read or send
        if (ready == 0) {
            // waitReady can return 0 for a wait without limit, once its day has run out; the wait
            // then starts over.
            if (end >= 0 && now() >= end) {
                fail(op, "no activity for " + std::to_string(timeoutMs) + " ms");
                return Wait::TimedOut;
            }
            continue;
        }
        if (errno != EINTR) {
            fail(op, systemText(errno));
            return Wait::Failed;
        }
    }
}

int TcpSocket::InviaStringa(const std::string& text) {
    // done refers into the report itself, so the count is up to date at whichever return ends the
    // send.
    WriteReport sent(delivery_, text.size());
    std::size_t& done = sent.done;
    if (fd_ < 0) {
        fail("InviaStringa", "not connected");
        return 0;
    }
    // A peer that has closed takes no more frames, though the first send would still succeed.
    if (peerGone("InviaStringa")) return 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a
        // signal that would by default end the process.
        const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The limit starts afresh for each wait: a slow peer that keeps taking bytes may need
            // far longer in total.
            if (waitFor(POLLOUT, MaxInattivitaInvioMs, "InviaStringa") != Wait::Ready) return 0;
            continue;
        }
        fail("InviaStringa", systemText(errno));
        return 0;
    }
    return 1;
}

int TcpSocket::DatiDisponibili() {
    if (!pending_.empty()) return 1;
    if (fd_ < 0) return 0;
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? 1 : 0;
}

bool TcpSocket::readAvailable(const char* op, std::size_t upTo) {
    char buf[4096];
    // A peer that sends without pause is read in bounded pieces, never until it stops.
    for (std::size_t taken = 0; taken < kMaxLettura;) {
        if (MaxRicezioneByte > 0 && pending_.size() >= MaxRicezioneByte) {
            overflow_ = true;
            fail(op, "answer longer than " + std::to_string(MaxRicezioneByte) + " bytes");
            return false;
        }
        if (pending_.size() >= upTo) return true;
        // room is at least 1 here, as it must be: a recv of 0 bytes would return 0 and look like a
        // close. With upTo 5000 and 4096 bytes pending it is 904, so the rest stays with the
        // system.
        const std::size_t room = std::min({sizeof buf, kMaxLettura - taken, upTo - pending_.size()});
        const ssize_t n = ::recv(fd_, buf, room, MSG_DONTWAIT);
        if (n > 0) {
            std::string piece(buf, static_cast<std::size_t>(n));
            pending_ += piece;
            taken += piece.size();
            if (TextData) TextData(piece);
            continue;
        }
        if (n == 0) {
            fail(op, "connection closed by the peer");
            return false;
        }
        if (errno == EINTR) continue;
        // Running out of data is the normal end, true even when nothing was read.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        fail(op, systemText(errno));
        return false;
    }
    return true;
}

std::string TcpSocket::RiceviStringa(std::size_t alPiu) {
    overflow_ = false;
    const std::size_t fetta = std::clamp<std::size_t>(alPiu, 1, kMaxLettura);
    // A peer that sends without end is handed out a slice at a time: what is not taken yet
    // stays in the system's buffer (and DatiDisponibili still says so), never all in ours.
    if (fd_ >= 0) {
        const bool alive = readAvailable("RiceviStringa", fetta);
        // Waits just when nothing is pending and the connection still works. The second read's
        // result is not needed: whatever reached pending_ is handed out below, and a failure has
        // already left its text.
        if (alive && pending_.empty() &&
            waitFor(POLLIN, MaxInattivitaLetturaMs, "RiceviStringa") == Wait::Ready)
            readAvailable("RiceviStringa", fetta);
    } else if (pending_.empty()) {
        fail("RiceviStringa", "not connected");
    }
    // A line read may have left more than a slice pending: the rest stays for the next read.
    std::string out;
    if (pending_.size() <= fetta) {
        out.swap(pending_);
    } else {
        out = pending_.substr(0, fetta);
        pending_.erase(0, fetta);
    }
    return out;
}

Drained TcpSocket::Scarta(const DrainLimits& limits) {
    static SystemClock realClock;
    Clock& clock = clock_ ? *clock_ : realClock;
    const DrainSource source{
        [this] {
            if (DatiDisponibili() == 0) return std::string();
            // Nothing is read past what is pending: RiceviStringa does not wait here.
            if (pending_.empty() && fd_ >= 0) readAvailable("Scarta", kMaxLettura);
            // Reaching the receive limit while discarding says nothing about the next answer, so
            // the mark is not kept.
            overflow_ = false;
            const std::size_t n = std::min(pending_.size(), kMaxLettura);
            std::string out = pending_.substr(0, n);
            pending_.erase(0, n);
            return out;
        },
        [this, &clock](std::int64_t deadline) {
            const std::int64_t left = deadline - clock.monotonicMs();
            // The check for time left matters, since waitFor takes 0 as no limit at all.
            if (fd_ >= 0 && left > 0) waitFor(POLLIN, static_cast<int>(left), "Scarta");
        },
        clock};
    // A drain that met nothing is no failure of the connection.
    const std::string lastError = lastError_;
    Drained out = drain(source, limits);
    lastError_ = lastError;
    return out;
}

std::string TcpSocket::RiceviRiga() {
    overflow_ = false;
    for (;;) {
        const auto lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (fd_ < 0) {
            fail("RiceviRiga", "not connected");
            return {};
        }
        // No line is that long: what came is dropped, as a line the peer never ended.
        if (pending_.size() >= kMaxLettura) {
            pending_.clear();
            fail("RiceviRiga", "line longer than " + std::to_string(kMaxLettura) + " bytes");
            return {};
        }
        const std::size_t before = pending_.size();
        const bool alive = readAvailable("RiceviRiga");
        // Growth sends the loop back to the search before a failure counts, so a last line that
        // arrived together with the peer's close is still returned.
        if (pending_.size() != before) continue;
        if (!alive) return {};
        if (waitFor(POLLIN, MaxInattivitaLetturaMs, "RiceviRiga") != Wait::Ready) return {};
    }
}

}  // namespace q2
