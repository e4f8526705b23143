#include "web_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "platform/cp1252.h"

namespace q2::test {

namespace {

using Steady = std::chrono::steady_clock;

constexpr auto kRequestWait = std::chrono::seconds(2);
constexpr auto kCloseWait = std::chrono::seconds(5);
constexpr auto kPiecePause = std::chrono::milliseconds(15);

// The length the request announces, and where its body starts; npos while the head is not in.
std::size_t expectedSize(const std::string& got, std::size_t& bodyStart, std::size_t& bodyLength) {
    const std::size_t headEnd = got.find("\r\n\r\n");
    if (headEnd == std::string::npos) return std::string::npos;
    bodyStart = headEnd + 4;
    bodyLength = 0;
    const std::size_t at = got.find("Content-Length:");
    if (at != std::string::npos && at < headEnd) bodyLength = std::strtoul(got.c_str() + at + 15, nullptr, 10);
    return bodyStart + bodyLength + 2;  // the request ends with one more CR LF
}

// Waits for the client to close its end; true when it did within the limit.
bool waitForClose(int fd, const std::atomic<bool>& stop) {
    const auto end = Steady::now() + kCloseWait;
    char buf[512];
    while (!stop && Steady::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
    return false;
}

}  // namespace

WebReply WebReply::soap(const std::string& success, const std::string& code, const std::string& inner,
                        const std::string& prefix, const std::string& version) {
    // The "soapenv" answers are laid out on lines as the printer writes them; the "s" ones
    // come on one line.
    const std::string nl = prefix == "soapenv" ? "\n" : "";
    const std::string p = prefix + ":";
    const std::string envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + nl + "<" + p +
                                 "Envelope xmlns:" + prefix + "=\"http://schemas.xmlsoap.org/soap/envelope/\">" + nl +
                                 "<" + p + "Body>" + nl + "<response success=\"" + success + "\" code=\"" + code +
                                 "\" status=\"2\">" + inner + "</response>" + nl + "</" + p + "Body>" + nl + "</" + p +
                                 "Envelope>" + nl;
    return raw(version + " 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
               std::to_string(envelope.size()) + "\r\nConnection: close\r\n\r\n" + envelope);
}

WebReply WebReply::data(const std::string& responseData) {
    return ok("<addInfo><responseData>" + responseData + "</responseData></addInfo>");
}

WebReply WebReply::split(std::size_t size) const {
    std::string all;
    for (const std::string& p : pieces) all += p;
    WebReply out = *this;
    out.pieces.clear();
    for (std::size_t i = 0; i < all.size(); i += size) out.pieces.push_back(all.substr(i, size));
    return out;
}

EpsonWebSim::EpsonWebSim(WebSimOptions options) : options_(options) {
    faults.gives({Fault::Refuse});
    rules_.push_back({"command=\"1138\"", {WebReply::data("01X04" + std::string(18, '0'))}});
    rules_.push_back({"command=\"3217\"", {WebReply::data("01123456AB77")}});
    rules_.push_back({"", {WebReply::ok()}});

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

EpsonWebSim::~EpsonWebSim() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

void EpsonWebSim::on(const std::string& key, std::vector<WebReply> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.insert(rules_.begin(), Rule{key, std::move(replies)});
}

std::vector<EpsonWebSim::Request> EpsonWebSim::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> EpsonWebSim::commands() const {
    std::vector<std::string> out;
    for (const Request& r : requests()) out.push_back(r.command);
    return out;
}

void EpsonWebSim::clear() {
    settle();
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void EpsonWebSim::settle() const {
    const auto end = Steady::now() + kCloseWait;
    while (busy_ > 0 && Steady::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

WebReply EpsonWebSim::replyFor(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Rule& rule : rules_) {
        if (command.find(rule.key) == std::string::npos) continue;
        const std::size_t i = std::min(rule.used, rule.replies.size() - 1);
        ++rule.used;
        return rule.replies[i];
    }
    return WebReply::ok();
}

void EpsonWebSim::run() {
    const auto end = Steady::now() + options_.maxLife;
    for (int served = 0; !stop_ && served < options_.maxConnections && Steady::now() < end;) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++busy_;
        tail_.forget();
        serve(fd);
        if (fd >= 0) ::close(fd);
        --busy_;
        ++served;
    }
}

void EpsonWebSim::serve(int& fd) {
    std::string got;
    std::size_t bodyStart = 0, bodyLength = 0;
    const auto end = Steady::now() + kRequestWait;
    char buf[4096];
    while (!stop_ && Steady::now() < end) {
        const std::size_t need = expectedSize(got, bodyStart, bodyLength);
        if (need != std::string::npos && got.size() >= need) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }

    // The command is the fourth line of the envelope.
    std::string command;
    if (expectedSize(got, bodyStart, bodyLength) != std::string::npos) {
        std::size_t at = bodyStart;
        for (int line = 0; line < 3 && at != std::string::npos; ++line) {
            at = got.find("\r\n", at);
            if (at != std::string::npos) at += 2;
        }
        if (at != std::string::npos) command = cp(got.substr(at, got.find("\r\n", at) - at));
    }
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({got, command});
        index = requests_.size() - 1;
    }

    // The switch stays fired once it struck: what this request's answer became is told by
    // whether it struck now.
    const bool struckBefore = faults.fired();
    WebReply reply = replyFor(command);
    // The refusal is a negative answer (success "false"), whole like any other, late where
    // the register is; the service has no answer of its own for paper out.
    const bool refused = faults.registerAnswer(command, {Fault::Refuse}).has_value();
    if (refused) reply = WebReply::fail("REFUSED");
    bool closed = false;
    std::string whole;
    for (const std::string& piece : reply.pieces) whole += piece;
    const std::string shaped = reply.silent ? std::string() : tail_.shape(command, whole);
    const bool spoiled = !struckBefore && !refused && faults.fired();
    // Held by a register answering every command late (AnswerFault::answerLateFrom).
    const bool heldLate = !spoiled && faults.nextDue().has_value();
    // Nothing spoiled and nothing held, yet nothing to send: the register is away.
    const bool away = !reply.silent && !spoiled && !heldLate && shaped.empty() && !whole.empty();
    if ((spoiled || heldLate) && !reply.silent && shaped != whole) {
        ::send(fd, shaped.data(), shaped.size(), MSG_NOSIGNAL);
        // The connection closes now if the answer said so; a flood goes on while the client
        // reads; a late answer comes when due and ends the connection.
        auto end = Steady::now() + kCloseWait;
        if (heldLate) end = std::max(end, *faults.nextDue() + kCloseWait);
        while (!stop_ && Steady::now() < end) {
            const bool lateWaits = faults.nextDue().has_value();
            if (!tail_.finish(socketLine(fd))) break;
            if (lateWaits && !faults.nextDue()) break;
            if (faults.flooding()) {
                // Until the client takes more, or has gone.
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLERR | POLLHUP))) break;
                continue;
            }
            if (!faults.nextDue() && waitForClose(fd, stop_)) {
                closed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else if (away) {
        // It answers nothing, and keeps the connection until the client gives up on it.
        while (!stop_ && !closed) closed = waitForClose(fd, stop_);
    } else if (reply.silent) {
        closed = waitForClose(fd, stop_);
    } else {
        for (std::size_t i = 0; i < reply.pieces.size() && !stop_; ++i) {
            if (i > 0) std::this_thread::sleep_for(kPiecePause);
            ::send(fd, reply.pieces[i].data(), reply.pieces[i].size(), MSG_NOSIGNAL);
        }
        if (reply.waitForClientClose) closed = waitForClose(fd, stop_);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    requests_[index].clientClosed = closed;
}

}  // namespace q2::test
