// The ENQ-polled frame link of models 7 and 14 over the serial control the facade lends.
//
// An exchange sets the pending command, sends ENQ and waits; the receive handler answers the
// register's messages with one frame each: the command's with the message that carries it,
// the empty frame otherwise (between operations too). A copy of an earlier message gets none.
// The handler runs from the control's receive event, between operations too, and from the
// wait itself. Every write but the command's frame is the link's own (platform Handshake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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
// A command the register never took, however often it went (its frames spoiled on the line):
// a fault of the connection, which no switch passes over.
inline constexpr std::int32_t kNonPresoCode = 2;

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
    static constexpr std::size_t kMaxAnswer = 255 - 32;
    // The register's last numbers a message may repeat and be a copy, not its current message.
    static constexpr std::size_t kRecenti = 4;
    // How often a command the register did not take goes again, and how often a message
    // that repeats a number gets the empty frame, in one exchange.
    static constexpr int kRinvii = 3;
    // After a frame the register did not take, how long a message may still come before the
    // ENQ for the answer.
    static constexpr std::int64_t kRinvioMs = 1000;
    static constexpr int kSonde = 2;

    EnqLink(Context& ctx, EnqTratti tratti);
    ~EnqLink();
    EnqLink(const EnqLink&) = delete;
    EnqLink& operator=(const EnqLink&) = delete;

    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // One exchange with a command text. The command goes only with a message of the
    // register's own, one whose number is none of the last kRecenti the link has met or is the
    // one right after the last message the link framed: a message that repeats one of them is
    // a copy of an earlier message (of the line or of the register), or the first of a
    // register switched off and on. It gets no command, and the wait goes on; when the whole
    // wait brought nothing else, the register holds that message: it gets the empty frame and
    // the register another ENQ (a register switched off and on then moves on to a message of
    // its own). The register's message right after the one the command went with
    // (enq::segue) decides: taken when its status says so, the exchange confirmed; not taken
    // (enq::kNonPreso) and the command goes again with that message, the register's current
    // one. Every other message in that wait answers nothing. Missing when no message came to
    // carry the command (the command is dropped, never sent later) or none answered it;
    // Foreign when only messages that are no answer came; Refused when the register did not
    // take the command kRinvii + 1 times; Cut when a message began and never ended;
    // Unreadable when what came is no message; TooLong when a message overran the longest;
    // LineLost when the line went. A command the register may have taken is never sent again.
    // A text too long to frame raises RunError before anything is sent.
    Answer scambio(const std::string& testo);
    // The connection check: ENQ, and the empty frame with the register's message.
    Answer scambioSenzaComando();

    // What became of the last exchange's answer, and why it failed for the trace (empty
    // after one that was confirmed).
    Answer answer() const { return answer_; }
    const std::string& motivo() const { return motivo_; }

    // The serial control's receive event.
    void mvarCommObj_OnComm();

    // The fourth character of the register's last message the link took for its own.
    char statoRegistratore() const { return stato_; }
    unsigned char numeroMessaggio() const { return numero_; }

private:
    enum class Fase {
        Libero,    // no exchange: a message of the register's own gets the empty frame
        Porta,     // a message to carry the frame is awaited
        Risposta,  // the message after the one the command went with is awaited
        Fatta,     // the exchange is confirmed
        NonPresa,  // the register did not take the command, however often it went
    };

    // The exchange with `testo` (the empty frame for the connection check, which awaits no
    // answer when `conRisposta` is false).
    Answer esegui(const std::string& testo, bool conRisposta);
    // ENQ, and the wait starts again.
    void chiedi();
    // The message `m` (in buffer_) as the register's current one: its number and status kept.
    void prendi(const enq::Messaggio& m);
    // `bytes` written as the link's own, not the command.
    void scriviPropria(const std::string& bytes);
    // A frame traced and written: the command's, or (`propria`) one of the link's own.
    void scrivi(const std::string& frame, bool propria);
    // The command's frame with the register's message numbered `numero`; its answer awaited,
    // asked for at once when `subito`.
    void porta(unsigned char numero, bool subito);
    // What waits on the line, into the receive handler; a lost line ends the wait.
    void leggiPorta();
    void ricevi(const std::string& bytes);
    void messaggio(const enq::Messaggio& m);
    // The exchange ends with `a` (not confirmed), traced with its reason.
    Answer fallisce(Answer a, std::string motivo);
    void trace(const std::string& text) const;
    void dump(const std::string& bytes) const;

    Context& ctx_;
    EnqTratti tratti_;
    SerialControl* port_ = nullptr;
    std::string comando_;
    Fase fase_ = Fase::Libero;
    bool conRisposta_ = false;
    // The number the command's last frame went with.
    unsigned char timbro_ = 0;
    int rinvii_ = 0;
    int sonde_ = 0;
    std::int64_t scadenza_ = 0;
    unsigned char numero_ = 0;
    char stato_ = ' ';
    std::deque<unsigned char> recenti_;
    // The number of the last message the link gave a frame.
    unsigned char incorniciato_ = 0;
    std::string buffer_;
    // What ended the current wait before its time (TooLong, LineLost), and whether it saw a
    // message too short to carry a number (no message of the register).
    std::optional<Answer> fine_;
    bool illeggibile_ = false;
    // The current exchange saw a message that answers nothing of it.
    bool estraneo_ = false;
    // When the ENQ for the answer to a frame sent again goes, if no message comes before.
    std::optional<std::int64_t> enqAlle_;
    // In the wait for a message to carry the command: the last repeated message.
    std::optional<std::string> ripetuto_;
    // A message has come, so numero_ is the register's.
    bool numerato_ = false;
    bool impostazioniTracciate_ = false;
    std::string motivo_;
    Answer answer_ = Answer::Confirmed;
};

}  // namespace q2::framed
