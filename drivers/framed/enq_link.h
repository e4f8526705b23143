// The ENQ-polled frame link of models 7 and 14 over the serial control the facade lends.
//
// An exchange sets the pending command, sends ENQ and waits; the receive handler answers the
// register's messages with one frame each: the command's with the message that carries it,
// the empty frame otherwise (between operations too). A copy of an earlier message gets none,
// or the empty frame when it comes alone (never between the command's frame and its answer).
// A line is done only on the register's own word: its next message of its own after the
// command's frame reads "R", with nothing of ours but ENQ between.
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

// What an exchange takes for the register's answer to its command.
enum class Conferma {
    Pronto,  // the register's next own message reading "R": any other status fails the line
    Stato,   // the register's next own message, whatever its status (the closure's loop reads it)
};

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
    // A message whose number was met lately and that comes alone this long is asked about: the
    // empty frame with it and another ENQ (a register switched off and on sends its first
    // message again until a frame answers it); after the command's frame, ENQ alone first.
    static constexpr std::int64_t kSoloMs = 200;
    // Once more than one ENQ is out, a message of the register's own carries the command only
    // when nothing has followed it this long: a message behind it would be its current one.
    // Longer than kSoloMs, so that the answer to the ENQ sent kSoloMs after another, from a
    // register that takes its time, is not taken for silence.
    static constexpr std::int64_t kQuietoMs = 500;
    // After a frame, with nothing on the line this long, ENQ again (an ENQ or its answer lost).
    static constexpr std::int64_t kRichiestaMs = 2000;

    EnqLink(Context& ctx, EnqTratti tratti);
    ~EnqLink();
    EnqLink(const EnqLink&) = delete;
    EnqLink& operator=(const EnqLink&) = delete;

    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // One exchange with a command text: ENQ, the command's frame with the register's message,
    // and the register's next message of its own after it, which answers the frame whatever its
    // number: the line is done when that message reads "R" (with `Conferma::Stato`, whatever it
    // reads) and nothing of ours but ENQ went to the register between the frame and it. Any
    // other status fails the line at once (Refused): the register refused the frame, or the
    // status byte was spoiled on the line, which cannot be told apart; the register may or may
    // not have taken the line, and the command is never sent again.
    // A message whose number is one of the last kRecenti the link has met is a copy of an
    // earlier message (of the line or of the register), or the first of a register switched off
    // and on: it never carries the command nor answers it. Coming alone for kSoloMs before the
    // frame, it gets the empty frame and the register another ENQ. After the frame it gets ENQ
    // alone (a copy ahead of a register slow to answer is followed by its own message); sent
    // again for that ENQ it is the register asking for a frame to it, as one switched off and on
    // does: it gets the empty frame, so that the next line goes, and the line fails at once
    // (Foreign), since no message after that frame can answer the command. Nothing on the line
    // for kRichiestaMs after the frame, and another ENQ goes; while more than one ENQ may be out
    // (or after an exchange given up, whose ENQ may still be answered), the command goes with
    // the register's message only once kQuietoMs have passed with nothing behind it. None of
    // these restarts the wait.
    // Missing when no message came to carry the command (the command is dropped, never sent
    // later) or none answered it; Foreign when only messages that are no answer came; Cut when
    // a message began and never ended; Unreadable when what came is no message; TooLong when a
    // message overran the longest; LineLost when the line went.
    // A text too long to frame raises RunError before anything is sent.
    Answer scambio(const std::string& testo, Conferma conferma = Conferma::Pronto);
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
        Risposta,  // a message after the one the command went with is awaited
        Fatta,     // the exchange is confirmed
    };

    // The exchange with `testo` (the empty frame for the connection check, which awaits no
    // answer when `conRisposta` is false).
    Answer esegui(const std::string& testo, bool conRisposta);
    // A message met lately came alone after the command's frame: ENQ alone the first time, the
    // empty frame and the line failed when it comes again for that ENQ.
    void ripetutoDopoFrame(unsigned char numero);
    // The line ends unconfirmed with `a`: the register may or may not have taken it. Written to
    // the log whatever the trace level, so that whoever looks at the register knows why.
    void nonConfermato(Answer a, const std::string& motivo);
    // ENQ; false when the line went.
    bool chiedi();
    // The empty frame with the repeated message numbered `numero`, and another ENQ.
    bool sonda(unsigned char numero);
    // The message `m` (in buffer_) as the register's current one: its number and status kept.
    void prendi(const enq::Messaggio& m);
    // The number was met lately.
    bool visto(unsigned char numero) const;
    // `bytes` written as the link's own, not the command.
    void scriviPropria(const std::string& bytes);
    // A frame traced and written: the command's, or (`propria`) one of the link's own.
    void scrivi(const std::string& frame, bool propria);
    // The command's frame with the register's message numbered `numero`, and the ENQ for its
    // answer.
    void porta(unsigned char numero);
    // What waits on the line, into the receive handler; a lost line ends the wait.
    void leggiPorta();
    void ricevi(const std::string& bytes);
    void messaggio(const enq::Messaggio& m);
    // The line went while writing: the wait ends.
    void lineaPersa(const RunError& e);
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
    Conferma conferma_ = Conferma::Pronto;
    // After the frame, the number of the message met lately that was asked about with ENQ alone.
    std::optional<unsigned char> richiesto_;
    std::int64_t scadenza_ = 0;
    // When the line last carried something: a byte from the register or an ENQ of ours.
    std::int64_t ultimo_ = 0;
    unsigned char numero_ = 0;
    char stato_ = ' ';
    std::deque<unsigned char> recenti_;
    std::string buffer_;
    // What ended the current wait before its time (TooLong, LineLost), and whether it saw a
    // message too short to carry a number (no message of the register).
    std::optional<Answer> fine_;
    bool illeggibile_ = false;
    // The current exchange saw a message that answers nothing of it.
    bool estraneo_ = false;
    // The number of the last message met lately that came, while nothing came behind it.
    std::optional<unsigned char> ripetuto_;
    // A message of the register's own that will carry the command if nothing follows it.
    std::optional<unsigned char> candidato_;
    // More than one ENQ may be out: a message may still come behind the one that came.
    bool dubbio_ = false;
    // A message has come, so numero_ is the register's.
    bool numerato_ = false;
    bool impostazioniTracciate_ = false;
    std::string motivo_;
    Answer answer_ = Answer::Confirmed;
};

}  // namespace q2::framed
