// The exchanges with a Ditron register over the serial control the facade lends. Every
// request is one frame and one wait for a framed reply; the two kinds of link differ in
// how the reply is read: from the control's receive event (models 1, 10, 29) or polled
// by the sender (model 17).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "core/echo.h"
#include "drivers/ditron_serial/protocol.h"
#include "platform/types.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::ditron {

// What both links share: the port, the sequence number, the frame builder with its trace,
// and the register's complaints raised to the operator.
class Link {
public:
    // A framed reply must come within more than 10 whole seconds: 11 s at most.
    static constexpr std::int64_t kAttesaMs = 11000;

    Link(Context& ctx, bool traccia) : ctx_(ctx), traccia_(traccia) { scritti_.ownFramesNeverAnswers(); }
    virtual ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    virtual void setPort(SerialControl* port) { port_ = port; }
    SerialControl* port() const { return port_; }

    // Sends `payload` in a new frame and waits for the reply: 0 a reply, 1 a status reply
    // with an error, 2 the line lost, 10 a reply the register should not give, only another
    // frame's reply or more than a reply holds, 40 an "E" reply or a data error, 60 no reply
    // in time, a cut one or only noise. Our own frame echoed by the line is no reply. A port
    // that cannot be used gives 1 with MsgRisultato.
    std::int32_t richiesta(std::string_view payload);

    std::int16_t NumeroSequenza() const { return sequenza_; }
    const std::string& UltimoPacchetto() const { return ultimo_; }
    const std::string& MatricolaRicevuta() const { return matricola_; }

protected:
    virtual std::int32_t scambia(const std::string& frame) = 0;
    // Raises the register's complaint (error 10 on the facade's event) and returns how long
    // the operator's box kept it.
    std::int64_t solleva(const std::string& testo);
    void trace(const std::string& text) const;
    void dump(const std::string& bytes) const;
    // Drops what the port holds now from an earlier exchange.
    void scartaIngresso();
    // Notes bytes ahead of a frame start in the buffer: no part of any reply.
    void guardaRumore();
    // A line that echoes hands back every byte we write ahead of the register's: our frame
    // and our ACKs are taken off the head of the buffer when they are all there (no reply of
    // the register is ever our frame; an ACK alone only on a line seen to echo), so that our
    // own ACK coming back is never acknowledged again.
    Echo skipEcho();
    // Every write to the register, frames and ACKs, noted for skipEcho().
    void scrivi(const std::string& bytes);
    // Our ACK: the link's handshake, no byte of the command. An ACK that comes after it, before
    // our next frame, may be its echo.
    void scriviAck();
    // The result of a wait that ran out: what came in place of the reply (another frame's
    // reply, noise), else the start of a frame that never ended, else nothing.
    std::int32_t senzaRisposta() const;

    Context& ctx_;
    bool traccia_;
    SerialControl* port_ = nullptr;
    std::int16_t sequenza_ = 0;
    std::string ultimo_;
    std::string buffer_;  // BufferRicezione
    std::string matricola_;
    OwnWrites scritti_;
    bool ackDato_ = false;             // an ACK of ours has gone out since our last frame
    Answer invece_ = Answer::Missing;  // what came in place of this request's reply
};

// The reply handler run from the control's receive event (models 10, 29 and 1), with the
// differences of the three classes as options.
class EventLink final : public Link {
public:
    struct Opzioni {
        bool leggePrimaDelTest = true;  // reads the control before it looks at the event code
        bool rispondeAck = true;        // answers a leading ACK with an ACK (once a frame)
        std::size_t minimoFrame = 0;    // a buffer this short waits for more before a frame is looked for
        bool ignoraBel = false;         // a BEL is not raised
        bool mostraE = false;           // "E" replies are traced by code; code 3 is shown to the operator
        std::int16_t ritardoRisposta = 0;  // pause after a reply, hundredths of a second
    };

    EventLink(Context& ctx, Opzioni opzioni) : Link(ctx, true), opz_(opzioni) {}
    ~EventLink() override;

    void setPort(SerialControl* port) override;
    // The control's receive event.
    void mvarCommObj_OnComm();

    bool fRispostaRicevuta() const { return risposta_; }

private:
    std::int32_t scambia(const std::string& frame) override;
    void analizza();
    void rispostaCompleta(const Risposta& r);

    Opzioni opz_;
    bool risposta_ = false;
    std::int32_t esito_ = 0;
    std::int64_t inBox_ = 0;  // time the operator's boxes held the handler during this wait
};

// Model 17: the sender polls the control for the answer, writing the frame again after a
// lone NAK, up to four times.
class PolledLink final : public Link {
public:
    explicit PolledLink(Context& ctx) : Link(ctx, false) {}
    // A line that keeps sending while the old input is dropped is given up after this long.
    static constexpr std::int32_t kScartoMassimoMs = 1000;
    static constexpr int kTentativi = 4;

private:
    std::int32_t scambia(const std::string& frame) override;
    // One attempt: nullopt when a lone NAK asks for the frame again.
    std::optional<std::int32_t> tentativo(const std::string& frame);
    bool scartaFinoAlSilenzio();
};

}  // namespace q2::ditron
