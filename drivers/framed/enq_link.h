// The ENQ-polled frame link of models 7 and 14 over the serial control the facade lends.
//
// An exchange sets the pending command, sends ENQ and waits; the receive handler answers
// every complete register message with exactly one frame carrying whatever is pending
// (nothing between operations: the empty frame). The handler runs from the control's
// receive event, between operations too, and from the wait itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::framed {

// Where the two registers' links differ.
struct EnqTratti {
    bool togliFiller = false;  // SYN and BEL at the front of a message are dropped (Fasy EKO)
    bool tracciaEko = false;   // the Fasy EKO trace lines ("IN : ", "OUT:", "setting:")
};

class EnqLink {
public:
    // The register answers ENQ within this many seconds.
    static constexpr std::int64_t kAttesaMs = 15000;
    // The longest message the register sends: its length byte holds the length plus 32.
    static constexpr std::size_t kMaxMessaggio = 255 - 32;

    EnqLink(Context& ctx, EnqTratti tratti);
    ~EnqLink();
    EnqLink(const EnqLink&) = delete;
    EnqLink& operator=(const EnqLink&) = delete;

    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // One exchange with a command text: true only when the register answered it, that is
    // when, after its frame went out, the register's next message came in time with a number
    // of its own (a message that repeats the number the frame was stamped with did not take
    // the frame). False when no message came to carry the frame (the command is dropped, never
    // sent later), when the frame was not answered (it may have been carried out: the caller
    // fails the line and never sends it again), when a message overran its length, or when
    // the line was lost. A text too long to frame raises RunError before anything is sent.
    bool scambio(const std::string& testo);
    // The connection check: ENQ and the wait, the frame carrying nothing.
    bool scambioSenzaComando();

    // Why the last exchange failed, for the trace (empty after one that succeeded).
    const std::string& motivo() const { return motivo_; }
    // The last exchange found the line gone (the device hung up or failed).
    bool lineaPersa() const { return lineaPersa_; }

    // The serial control's receive event.
    void mvarCommObj_OnComm();

    // The fourth character of the register's last complete message.
    char statoRegistratore() const { return stato_; }
    unsigned char numeroMessaggio() const { return numero_; }

private:
    bool attendi();
    // What waits on the line, into the receive handler; false once the line is lost.
    bool leggiPorta();
    void ricevi(const std::string& bytes);
    void fallisce(std::string motivo);
    void trace(const std::string& text) const;
    void dump(const std::string& bytes) const;

    Context& ctx_;
    EnqTratti tratti_;
    SerialControl* port_ = nullptr;
    std::string comando_;
    bool inAttesa_ = false;
    unsigned char numero_ = 0;
    char stato_ = ' ';
    std::string buffer_;
    bool troppoLungo_ = false;  // a message overran kMaxMessaggio in the current wait
    bool impostazioniTracciate_ = false;
    std::string motivo_;
    bool lineaPersa_ = false;
};

}  // namespace q2::framed
