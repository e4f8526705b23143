// The ENQ-polled frame link of models 7 and 14 over the serial control the facade lends.
//
// An exchange sets the pending command, sends ENQ and waits; the receive handler answers
// every complete register message with exactly one frame carrying whatever is pending
// (nothing between operations: the empty frame). The handler runs from the control's
// receive event, between operations too, and from the wait itself.
#pragma once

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

    EnqLink(Context& ctx, EnqTratti tratti);
    ~EnqLink();
    EnqLink(const EnqLink&) = delete;
    EnqLink& operator=(const EnqLink&) = delete;

    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // One exchange with a command text: true once its frame went out, false when no complete
    // message came in time (the command is then dropped). A text too long to frame raises
    // RunError before anything is sent.
    bool scambio(const std::string& testo);
    // The connection check: ENQ and the wait, the frame carrying nothing.
    bool scambioSenzaComando();

    // The serial control's receive event.
    void mvarCommObj_OnComm();

    // The fourth character of the register's last complete message.
    char statoRegistratore() const { return stato_; }
    unsigned char numeroMessaggio() const { return numero_; }

private:
    bool attendi();
    void ricevi(const std::string& bytes);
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
    bool impostazioniTracciate_ = false;
};

}  // namespace q2::framed
