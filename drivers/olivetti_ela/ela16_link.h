// The exchange with an Olivetti ELA 1.6 register over the serial control the facade lends.
// A request is written without waiting; the control's receive event collects what the
// register sends (less our own frames and ACKs, should the line hand them back),
// acknowledges every complete frame, takes the one that starts with the echo of the last
// request as its reply and raises the register's complaints on the facade's error event
// (1000 + status). An operation then waits for that reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "core/echo.h"
#include "drivers/olivetti_ela/ela16_protocol.h"
#include "platform/types.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::ela16 {

class Link {
public:
    // A reply is due within more than 10 whole seconds: 11 s at most.
    static constexpr std::int64_t kAttesaMs = 11000;
    // XOFF starts the wait again, but one wait never lasts more than ten times its length.
    static constexpr std::int64_t kAttesaMassimaMs = 10 * kAttesaMs;

    explicit Link(Context& ctx) : ctx_(ctx) { scritti_.ownFramesNeverAnswers(); }
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Keeps the control and takes its receive event.
    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // Drops what is left of earlier replies, frames the request and writes it without
    // waiting: 0 written; 310 a field too long or holding a control byte (nothing is written
    // and nothing changes); 2 the line has gone (the port not open too), 1 another failure of
    // the write (error event 2 raised either way).
    std::int32_t InviaComando(std::string_view comando, const Campi& campi = {});
    // Waits for the reply to the last request, at once when it came already: the result of
    // its status (0, 1, or 2 for the key out of position), 2 the line has gone, 10 more than
    // the longest reply frame came, or (error event 60 raised) when none came in time: 10
    // after noise or another command's reply, 60 after nothing or the start of a reply.
    std::int32_t AttendiRisposta();
    // The control's receive event.
    void mvarCommObj_OnComm();

    const std::string& BufferRicezione() const { return buffer_; }
    const std::string& EcoAtteso() const { return eco_; }
    bool fRispostaRicevuta() const { return risposta_; }

private:
    void analizza();
    void rispostaCompleta();
    // Takes what the port holds and reads it, noting a line that has gone.
    void prendi();
    // Writes to the port, noting what a line that echoes may hand back.
    void scrivi(const std::string& bytes);

    Context& ctx_;
    SerialControl* port_ = nullptr;
    std::string buffer_;   // BufferRicezione
    std::string eco_;      // EcoAtteso
    bool risposta_ = false;
    std::int32_t esito_ = 0;   // the result of the matched reply's status
    std::int64_t inizio_ = 0;  // InizioAttesa, monotonic ms
    // What ended the wait at once: more than the longest reply frame, the line gone.
    std::optional<Answer> ended_;
    // What the wait met in place of the reply, should it run out: noise, another command's reply.
    Answer instead_ = Answer::Missing;
    // Our frames and ACKs, taken off the head of what came before it is read: a line that
    // echoes hands back our own request, which starts like its reply.
    OwnWrites scritti_;
};

}  // namespace q2::ela16
