// The exchange of the PRINTF registers: one request frame, the register's ACK or NAK (a
// NAK makes the same frame go again, at most five times in all), the answer frame, our
// one ACK for it, and the judgement of its body. Models 34, 41 and 22 differ only in the
// transport underneath and in the few points of LinkPolicy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "core/echo.h"
#include "drivers/rch/protocol.h"

namespace q2 {
struct Context;
class SerialControl;
class TcpSocket;
}  // namespace q2

namespace q2::rch {

// The line a link talks over.
class Transport {
public:
    virtual ~Transport() = default;
    // Makes sure a connection stands before a command: false when none can be had.
    virtual bool connetti() { return true; }
    // Takes and drops whatever is waiting; each piece goes to `traccia`.
    virtual void svuota(const std::function<void(const std::string&)>& traccia) = 0;
    virtual void invia(const std::string& bytes) = 0;
    // What has come; with nothing there, waits for input up to `deadlineMs` (monotonic)
    // first. Nothing at all (no value) once the line is gone and nothing more can come.
    virtual std::optional<std::string> ricevi(std::int64_t deadlineMs) = 0;
    // The name of the drain in the traces (" clean rs232", " clean TCP").
    virtual const char* nomeSvuota() const = 0;
    // A command given up unanswered: what the line still holds of it never goes out.
    virtual void abbandona() {}
};

// The serial control lent by the facade.
class SerialTransport final : public Transport {
public:
    explicit SerialTransport(Context& ctx) : ctx_(ctx) {}
    void setPort(SerialControl* port) { port_ = port; }
    SerialControl* port() const { return port_; }

    void svuota(const std::function<void(const std::string&)>& traccia) override;
    void invia(const std::string& bytes) override;
    std::optional<std::string> ricevi(std::int64_t deadlineMs) override;
    const char* nomeSvuota() const override { return " clean rs232"; }

private:
    SerialControl& aperta();
    Context& ctx_;
    SerialControl* port_ = nullptr;
};

// The TCP connection model 41 owns. Before every command it closes and opens the
// connection again, unless CRITICALCONNECTION of its section is other than "1" and the
// connection still stands.
class TcpTransport final : public Transport {
public:
    TcpTransport(Context& ctx, std::string sezione);
    ~TcpTransport() override;
    TcpSocket& socket() { return *socket_; }

    bool connetti() override;
    void svuota(const std::function<void(const std::string&)>& traccia) override;
    void invia(const std::string& bytes) override;
    std::optional<std::string> ricevi(std::int64_t deadlineMs) override;
    const char* nomeSvuota() const override { return " clean TCP"; }
    // The connection goes at once, with what the register has not taken.
    void abbandona() override;

    static constexpr int kAttesaConnessioneMs = 5000;
    static constexpr int kAttesaChiusuraMs = 1000;

private:
    Context& ctx_;
    std::string sezione_;
    std::unique_ptr<TcpSocket> socket_;
};

// What sets the links of the three models apart.
struct LinkPolicy {
    FrameKind frame = FrameKind::Printf;
    // A pause of InterPktDelay tenths of a second before a frame goes again after a NAK
    // (the serial registers); the TCP register takes it back at once.
    bool pausaDopoNak = true;
    // The answer frame gets TimeOut seconds of its own from the first answer on (TCP);
    // otherwise it must come within the TimeOut of the first transmission.
    bool frameConTempoProprio = false;
    // The codes of what became of an answer: on TCP a connection that breaks under an
    // exchange is that exchange's time-out (60), on a serial line the line lost (2).
    AnswerCodes codici{};
};

class PrintfLink {
public:
    PrintfLink(Context& ctx, Transport& transport, LinkPolicy policy);

    // Result codes of an exchange.
    static constexpr std::int32_t kFatto = 0;
    static constexpr std::int32_t kFallito = 1;

    // Sends one request and judges its answer: 0 done (the body in UltimaRisposta), 1
    // refused or error, 2 no connection (nothing sent) or the serial line lost, 10 an
    // unreadable, foreign or overlong answer, 30 paper out, 60 no answer, a cut one or a TCP
    // connection broken under the exchange. Never throws: another failure of the port is
    // logged and gives 1.
    std::int32_t InviaComando(char Prefisso, std::string_view CorpoComando);

    const std::string& UltimaRisposta() const { return ultimaRisposta_; }
    std::int16_t Sequenza() const { return sequenza_; }
    std::int32_t StatoLink() const { return statoLink_; }
    const std::string& UltimoFrame() const { return ultimoFrame_; }

    // The most a first answer and its frame hold together: an ACK, then a frame whose body
    // fills its three-digit length. More is no answer of the protocol.
    static constexpr std::size_t kMaxAnswerWithAck = 1 + kMaxAnswer;
    // Frames announced as "more follows" that one answer may carry.
    static constexpr int kMassimiSeguiti = 99;

    std::int16_t TimeOut = 20;       // seconds for the first answer, and for each answer frame
    std::int16_t InterPktDelay = 2;  // tenths of a second before a frame goes again after a NAK
    // Whether nobody answers a box (the driver's): paper out then answers 30 without asking.
    std::function<bool()> senzaOperatore;

private:
    std::int32_t scambia(char prefisso, std::string_view corpo);
    // Collects the answer frame up to `deadline`: true once it is whole (and acknowledged).
    bool attendiFrame(std::int64_t deadline);
    std::int64_t scadenza() const;
    void trace(const std::string& text) const;
    void dump(const std::string& bytes) const;
    // Writes to the line and notes what was written.
    void scrivi(const std::string& bytes);

    Context& ctx_;
    Transport& transport_;
    LinkPolicy policy_;
    std::int32_t statoLink_ = 0;
    std::int16_t sequenza_ = 0;
    std::string ultimoFrame_;
    std::string inBuffer_;
    // What we wrote, that a line which echoes hands back ahead of the answer.
    OwnWrites scritti_;
    std::string ultimaRisposta_;
    bool lineaPersa_ = false;
};

}  // namespace q2::rch
