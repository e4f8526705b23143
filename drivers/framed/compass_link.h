// The Compass register's exchange (model 13): one frame out, then the reply collected by the
// receive handler from its ESC "P" to its end (a probe is satisfied by anything, but its
// reply is read to its end all the same). Bytes around the reply's frame are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/answer.h"
#include "core/echo.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::framed {

class CompassLink {
public:
    // What completes a reply (TipoRisposta).
    enum class Risposta : std::int32_t { Esaminata = 0, Qualsiasi = 1, Completa = 2 };
    static constexpr std::int64_t kAttesaMs = 15000;
    // The longest reply kept: the header, the echo, the digit and the frame's end leave room
    // for any text the register adds; more is no reply (a protocol error, 10).
    static constexpr std::size_t kMaxAnswer = 256;
    // The most thrown away before a command of what earlier replies left.
    static constexpr std::size_t kMaxScarto = 4 * kMaxAnswer;
    // After an exchange whose reply began but did not end as its own, the rest may still be
    // coming: the line is cleared until it has been quiet this long, for this long at the
    // most.
    static constexpr std::int32_t kQuieteMs = 1000;
    static constexpr std::int32_t kMaxPuliziaMs = 3000;

    explicit CompassLink(Context& ctx);
    ~CompassLink();
    CompassLink(const CompassLink&) = delete;
    CompassLink& operator=(const CompassLink&) = delete;

    void setPort(SerialControl* port);

    // The result code of what became of the answer (answer()): 0 confirmed, 1 the
    // register's error, 10 a reply without the header (noise whose piece ends in "\"
    // included), with another command's echo, or more than any reply, 60 no reply, one cut
    // short, or only noise that never ends as a reply does, 2 the line lost. Other failures
    // of the port raise RunError.
    std::int32_t InviaComando(const std::string& Testo, Risposta tipo = Risposta::Esaminata);
    Answer answer() const { return answer_; }

    void mvarCommObj_OnComm();

private:
    void leggi();
    void trace(const std::string& text) const;
    void dump(const std::string& bytes, bool ricevuto) const;

    Context& ctx_;
    SerialControl* port_ = nullptr;
    // Sets the answer, traces why it failed; its result code.
    std::int32_t esito(Answer a, const std::string& perche = {});

    std::string risposta_;   // from the reply's ESC "P" on (or an ESC that may begin it)
    std::string scartati_;   // what came before it
    std::size_t ricevuti_ = 0;
    bool arrivata_ = false;  // something came
    bool completa_ = false;  // the reply's frame has ended
    // No frame began, but a piece of noise ended with "\", as a reply ends.
    bool rumoreFinito_ = false;
    // The last exchange's reply began but did not end as its own: more of it may still come.
    bool sporca_ = false;
    // The wait ended before its time without a reply: one longer than any.
    std::optional<Answer> fine_;
    Risposta tipo_ = Risposta::Esaminata;
    Answer answer_ = Answer::Confirmed;
    // What we wrote, that a line which echoes hands back ahead of the reply.
    OwnWrites scritti_;
};

}  // namespace q2::framed
