// What the three Custom links share: the one entry every command goes through
// (InviaComando), the error frames and their codes, the printer's request for date and
// time, and the state check. Each transport is a subclass that only carries the exchange
// itself (scambia): the event-driven serial link of model 20, the TCP link of model 27
// and the polled serial link of model 40.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "core/echo.h"

namespace q2 {
struct Context;
}

namespace q2::custom {

// The link settings of the model's INI section.
struct LinkTiming {
    std::int16_t timeout = 1;             // TIMOUT: seconds (serial) or hundredths per attempt (TCP)
    std::int16_t maxRetry = 1;            // MAXRETRY: sends after the first, and reply waits
    std::int16_t interMessageDelay = 10;  // INTERMSGDELAY, hundredths
    std::int16_t delayRs232 = 1;          // DELAYRS232 (polled serial), hundredths
};

class Link {
public:
    // Where the exchange stands (StatoLink).
    enum class Stato : std::int32_t {
        Nessuno = 0,
        Inviato = 1,
        TimeoutRisposta = 2,
        AckRicevuto = 3,
        NakRicevuto = 4,
        AttesaFrame = 5,
        FrameRicevuto = 6,
        CaratteriAnomali = 7,
    };

    virtual ~Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    LinkTiming timing;

    // Sends one command and, with `fRisposta`, waits for its reply frame, left cut in BufferRx.
    // `Risposta`, when given and not empty on entry, is replaced by the reply's data
    // (replyData) once the command is done; an empty one stays empty. Results: 0 done, 1
    // failed (MsgRisultato says why; also a port that failed or hung up), 2 no connection
    // (TCP: not reached, or closed under the command), 10 unusable reply (model 20), another
    // command's reply or more than a reply holds, 60 no answer, a cut one or only noise, 70
    // closure needed, 10 or 310 for a value the printer refused, 310 with nothing sent for
    // data holding a control byte. Our own frame echoed by the line is no answer. Never throws.
    std::int32_t InviaComando(std::string_view Gruppo, std::string_view Comando, std::string_view Dati,
                              bool fRisposta, std::string* Risposta = nullptr);
    // InviaComando, then the reply's data compared with `Atteso`: `CodiceErrore` when they differ.
    std::int32_t InviaComandoVerifica(std::string_view Gruppo, std::string_view Comando, std::string_view Dati,
                                      std::string_view Atteso, std::int32_t CodiceErrore);
    // Command 1011: 0 ready ("00"), 200 busy, or the link's result.
    std::int32_t VerificaStato();

    const std::string& BufferRx() const { return buffer_; }
    Stato StatoLink() const { return stato_; }

    // The most a reply may hold, from its ACK to its ETX: more fails the command as an
    // unusable reply (10). The longest reply the commands draw is well under it.
    static constexpr std::size_t kMaxAnswer = 1024;
    // The most of an earlier exchange's late bytes dropped before a frame goes out.
    static constexpr std::size_t kMaxScarto = 64 * kMaxAnswer;

protected:
    Link(Context& ctx, std::int32_t codiceValoreNonValido);

    // The transport's exchange of one built frame. Returns a result, or kChiedeDataOra when the
    // printer answered with error 57.
    virtual std::int32_t scambia(const std::string& frame, bool fRisposta) = 0;
    // Whether a command may go out at all (the TCP link's first connection).
    virtual bool pronto() const { return true; }
    // Error 57 of a command: sets the clock and sends the command once more (serial links).
    virtual std::int32_t richiestaDataOra(const std::string& frame, bool fRisposta);

    // The outcome of a cut reply in BufferRx: 0, or the error table's result; a reply that
    // echoes another command than the one sent is no answer to it (10).
    std::int32_t valutaRisposta();
    // The whole reply in BufferRx names another command than the one under way.
    bool rispostaAdAltroComando() const;
    // Raises AnswerEnded (too long) when BufferRx holds more than a reply can; a transport
    // whose connection closed mid-command raises it too (the line lost): the command ends at once.
    void limitaRisposta() const;
    // The result of a wait that ran out, by what it left in BufferRx: nothing, the start of
    // a reply that never ended, or bytes no reply starts with.
    std::int32_t senzaRisposta() const;
    // The family's result code of what became of an answer.
    static std::int32_t codeOf(Answer answer);
    // A line that echoes hands back every byte we write, ahead of what the printer says: our
    // frame, and our ACKs and NAKs (the one for the last reply, the one to a NAK). Taken off
    // the head of BufferRx when it is all there (no reply of the printer is ever what we
    // wrote); an ACK or NAK alone only on a line seen to echo (OwnWrites).
    Echo skipEcho();
    // Every write to the printer, frames and acknowledgements, for skipEcho().
    void scritto(const std::string& bytes);
    // The serial links' cut of BufferRx.
    bool EstraiRisposta();

    void trace(const std::string& text) const;
    void dump(const std::string& bytes) const;

    static constexpr std::int32_t kChiedeDataOra = -57;

    Context& ctx_;
    std::string buffer_;
    Stato stato_ = Stato::Nessuno;

private:
    // Command 2001 with the date and time, at most three sends while the printer asks again.
    std::int32_t ImpostaDataOra();

    std::int32_t codiceValoreNonValido_;
    std::string comandoInviato_;  // group digit and number of the command under way
    OwnWrites scritti_;  // what we wrote that the line may still echo
    bool scrittoPerComando_ = false;  // a write of the current command went out
    bool impostandoDataOra_ = false;
};

}  // namespace q2::custom
