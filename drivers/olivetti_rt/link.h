// The exchanges of the Olivetti GES/RT drivers: one InviaComando per command, over the
// serial control the facade lends (SerialLink) or over the driver's own TCP connection
// (TcpLink). Both frame the command, drain stale input, send it up to three times, read
// the register's ACK, NAK, XON, XOFF and reply frame by the same rules, acknowledge the
// reply, and judge it with the one status table of the field frame; what they write to
// the trace along the way is the register's conversation. The result file is the
// receipt's own: the links never write it.
//
// A frame goes out again only after the register's NAK: one it did not answer may have
// been carried out. Bytes that are none of the link's marks, before a reply frame or after
// one, are a noisy line's: they are skipped and the frame is judged; only when nothing but
// such bytes came by the end of the wait is the answer unreadable. What is kept of a reply
// is capped at the longest reply frame; more is a protocol error. A connection that fails
// answers 2, as a register that cannot be reached; a serial control that fails, and a reply
// frame that cannot be split, end through the error exit with 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/answer.h"
#include "core/echo.h"
#include "drivers/olivetti_rt/field_frame.h"

namespace q2 {
class BusyPointer;
struct Context;
class SerialControl;
class TcpSocket;
}  // namespace q2

namespace q2::olivetti {

// The result codes of what became of an answer on these links: the shared ones (no answer
// 60, noise or another command's reply 10, the register not reached 2). A connection the
// register drops under an exchange is that exchange's time-out, 60.
inline constexpr AnswerCodes kAnswerCodes{};
inline constexpr AnswerCodes kTcpCodes{.lineLost = codice::Timeout};

class Link {
public:
    explicit Link(Context& ctx);
    virtual ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Sends `Comando` with its data fields (the first `NumCampi` always, the rest while not
    // empty) and judges the reply: 0 done, 1 device error, a reply frame that cannot be split,
    // the serial control failed or any other failure, 2 key in local position or the
    // connection lost, 10 nothing but unexpected bytes, a foreign or an overlong reply, 30
    // paper end while silent, 60 no reply, 310 a field holding a control byte or longer than a
    // field holds (nothing sent). Never throws.
    // The reply fields are left in Campo.
    std::int32_t InviaComando(std::string_view Comando, int NumCampi, const std::vector<std::string>& Dati = {});

    // Campo1 to Campo4 of the last exchange.
    std::array<std::string, 4> Campo;
    // What the current attempt received.
    std::string BufferRx;

    // Seconds one attempt waits for the reply.
    std::int16_t Timeout = 10;
    // Boxes of the status table are system-modal.
    bool fSysModalMsg = false;
    // Nobody answers a box: paper and cover conditions return at once, without one.
    bool silent = false;
    // Status "41" counts as done.
    bool accepts41 = true;
    // A frame left on the serial line and its reply never came: a register that was only
    // stuck carries it out when it goes on, and until it has answered a command of ours again
    // nothing tells that it has. (Over TCP the frame goes with the dropped connection.)
    bool senzaRisposta = false;

    // Attempts per command (only a NAK makes another).
    static constexpr int kTentativi = 3;
    // Stale bytes a serial drain takes before it sends the frame all the same.
    static constexpr std::size_t kMaxDrain = 4 * kMaxAnswer;

protected:
    // What the head of the received text asks for.
    enum class Step { Wait, EndAttempt, Complete };
    // Takes ACK, XON, XOFF and noise off the head of BufferRx. `acked`: the register took the
    // frame; `attemptStart` moves to now on XOFF. A reply whole behind its ACK is traced
    // "Send ACK"; any other reply "rx STX" once, when its STX is first seen.
    Step look(bool& acked, std::int64_t& attemptStart);
    // The end of an attempt: no more than `Timeout` seconds after its start (or its last
    // XOFF), and never past `cap`, ten times the exchange's normal length.
    std::int64_t attemptDeadline(std::int64_t attemptStart, std::int64_t cap) const;
    std::int64_t exchangeCap(std::int64_t start) const;
    std::int64_t now() const;

    // Splits and judges a complete reply (the ACK already sent).
    std::int32_t judge(std::string_view Comando, bool withSum, const char* echoTrace);
    // Skips the bytes at the head of BufferRx that are none of the link's marks.
    void skipNoise();
    // More than the longest reply frame without its end.
    std::int32_t overflowed();
    std::int32_t timedOut();

    void trace(const std::string& text) const;
    void dump(const std::string& bytes) const;

    // Whatever the transport does before a command: false ends the call with 2.
    virtual bool connect() { return true; }
    // The frame of a body; nothing when it cannot be framed.
    virtual std::optional<std::string> frameOf(const std::string& body) const = 0;
    virtual std::int32_t exchange(std::string_view Comando, const std::string& body, const std::string& frame) = 0;
    // What a judged verdict means to the transport.
    virtual void afterVerdict(const Verdict&) {}
    // Whether a command that failed surely took nothing to the register (a port not open).
    virtual bool nothingSent() const { return false; }

    Context& ctx_;
    // The attempt's "rx STX" is written.
    bool stxTraced_ = false;
    // Bytes skipped in this exchange as no mark of the link; more than the longest reply frame
    // is a flood.
    std::size_t skipped_ = 0;
};

class SerialLink final : public Link {
public:
    using Link::Link;
    void setPort(SerialControl* port) {
        port_ = port;
        own_.forget();
    }
    SerialControl* port() const { return port_; }

private:
    std::optional<std::string> frameOf(const std::string& body) const override;
    std::int32_t exchange(std::string_view Comando, const std::string& body, const std::string& frame) override;
    SerialControl& requirePort() const;
    bool nothingSent() const override;

    SerialControl* port_ = nullptr;
    // Every frame and ACK written, for a line that echoes: what comes back of them is taken
    // off the head of BufferRx before anything there is looked at.
    OwnWrites own_;
};

class TcpLink final : public Link {
public:
    // `maxReadIdleMs`: the socket's read limit from now on.
    TcpLink(Context& ctx, std::int32_t maxReadIdleMs);
    ~TcpLink() override;

    // Connects, asking the operator whether to try again while the register cannot be
    // reached; declining leaves the link unconnected (the first command tries again). The
    // questions and the retries go with the default pointer; `busy` holds the hourglass again
    // once the operator declined.
    void connectAtCreation(BusyPointer& busy);

    bool fConnesso = false;
    TcpSocket& socket() { return *socket_; }

    static constexpr int kConnectWaitMs = 5000;
    static constexpr int kCloseWaitMs = 1000;
    // The pause after a read that left nothing to look at.
    static constexpr std::int64_t kPausaMs = 100;

private:
    bool connect() override;
    std::optional<std::string> frameOf(const std::string& body) const override;
    std::int32_t exchange(std::string_view Comando, const std::string& body, const std::string& frame) override;
    void afterVerdict(const Verdict& v) override;
    void drain();
    // What has come on the connection, waiting for the first bytes up to the socket's read
    // limit, whenever the attempt ends; a socket without a limit waits no longer than
    // `attemptEnd` (monotonic ms), and from then on takes only what is there already.
    std::string receive(std::int64_t attemptEnd);
    // The connection closed or failed: the next command connects again.
    std::int32_t lost();
    // An exchange given up (no whole answer in time, or one too long): the connection is
    // dropped with whatever the register has not taken, and the next command connects again.
    void abandon();

    std::unique_ptr<TcpSocket> socket_;
};

}  // namespace q2::olivetti
