// The ENQ-polled frame link of models 7 and 14 over the serial control the facade lends.
//
// An exchange sets the pending command, sends ENQ and waits; the receive handler answers
// every complete register message with exactly one frame carrying whatever is pending
// (nothing between operations: the empty frame); a copy of the message before, which has had
// its frame, gets none. The handler runs from the control's receive event, between
// operations too, and from the wait itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/answer.h"
#include "drivers/framed/enq_protocol.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::framed {

// The codes of models 7 and 14: an exchange that got no complete message in time answers 2.
inline constexpr AnswerCodes kEnqCodes{.missing = 2, .late = 2, .cut = 2};

// Where the two registers' links differ.
struct EnqTratti {
    bool togliFiller = false;  // SYN and BEL at the front of a message are dropped (Fasy EKO)
    bool tracciaEko = false;   // the Fasy EKO trace lines ("IN : ", "OUT:", "setting:")
};

class EnqLink {
public:
    // The register answers ENQ within this many seconds.
    static constexpr std::int64_t kAttesaMs = 15000;
    // A copy and the message behind it come back to back; a repeated number alone this long
    // is the register's current message.
    static constexpr std::int64_t kRipetutoMs = 1000;
    // The longest message the register sends: its length byte holds the length plus 32.
    static constexpr std::size_t kMaxAnswer = 255 - 32;

    EnqLink(Context& ctx, EnqTratti tratti);
    ~EnqLink();
    EnqLink(const EnqLink&) = delete;
    EnqLink& operator=(const EnqLink&) = delete;

    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // One exchange with a command text. Confirmed only when the register answered it, that
    // is when, after its frame went out, the register's next message came in time with a
    // number of its own. A message that repeats the number of the last one is a copy of it:
    // it carries no frame, answers nothing, and the wait goes on (Foreign when nothing but
    // copies came: the register not seen to take the frame). Only the register's numbers
    // are known, not how it counts: one switched off and on numbers its messages from the
    // start again, and its first may carry the number we hold. So in the wait for a message
    // to carry the command, a repeated number that no message with a new one follows within
    // kRipetutoMs is the register's own message and gets the frame. Missing when no
    // message came to carry the frame (the command is dropped, never sent later) or none
    // answered it; Cut when a message began and never ended; Unreadable when what came is no
    // message; TooLong when a message overran the longest; LineLost when the line went. A
    // command that may have been carried out is never sent again. A text too long to frame
    // raises RunError before anything is sent.
    Answer scambio(const std::string& testo);
    // The connection check: ENQ and the wait, the frame carrying nothing.
    Answer scambioSenzaComando();

    // What became of the last exchange's answer, and why it failed for the trace (empty
    // after one that was confirmed).
    Answer answer() const { return answer_; }
    const std::string& motivo() const { return motivo_; }

    // The serial control's receive event.
    void mvarCommObj_OnComm();

    // The fourth character of the register's last complete message.
    char statoRegistratore() const { return stato_; }
    unsigned char numeroMessaggio() const { return numero_; }

private:
    // ENQ and the wait for the register's message: Confirmed when one came (and the pending
    // frame went out in answer to it). `ripetutoValido`: a repeated number alone may be the
    // register's message (never in the wait for the answer to a frame).
    Answer attendi(bool ripetutoValido);
    // What waits on the line, into the receive handler; a lost line ends the wait.
    void leggiPorta();
    void ricevi(const std::string& bytes);
    // The register's message `m` (in buffer_) answered with the pending frame.
    void rispondi(const enq::Messaggio& m);
    // The exchange ends with `a` (not confirmed), traced with its reason.
    Answer fallisce(Answer a, std::string motivo);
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
    // What ended the current wait before its time (TooLong, LineLost), and whether it saw a
    // message too short to carry a number (no message of the register).
    std::optional<Answer> fine_;
    bool illeggibile_ = false;
    // The current wait saw a copy of the last message.
    bool copia_ = false;
    // In a wait that may take it: the repeated message held while a new one may follow, its
    // bytes and when it came.
    bool ripetutoValido_ = false;
    std::optional<std::pair<std::string, std::int64_t>> ripetuto_;
    // An exchange with a command is under way: its ENQs are not the command's bytes.
    bool conComando_ = false;
    // A message has come, so numero_ is the register's.
    bool numerato_ = false;
    bool impostazioniTracciate_ = false;
    std::string motivo_;
    Answer answer_ = Answer::Confirmed;
};

}  // namespace q2::framed
