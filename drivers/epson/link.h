// The exchange with an Epson serial fiscal printer over the serial control the facade
// lends to the driver: one request frame, the printer's ACK or NAK (a NAK is answered with
// ACK and the same frame goes again), then its reply frame, which is acknowledged and
// decoded. Every command of the two serial Epson drivers goes through InviaComando.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/echo.h"
#include "platform/types.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::epson {

// The INI settings of the link (TIMOUT, MAXRETRY, INTERMSGDELAY).
struct LinkTiming {
    std::int16_t timeoutSeconds = 1;       // wait for an answer, at least 1
    std::int16_t maxRetry = 1;             // repetitions after a NAK, at least 1
    std::int16_t interMessageDelay = 10;   // pause before each command, hundredths of a second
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
    };

    // Result codes of the exchange.
    static constexpr std::int32_t kFatto = codice::Fatto;
    static constexpr std::int32_t kFallito = codice::ErroreGenerico;

    // The most a reply may hold, from its ACK to its ETX: more fails the command as an
    // unreadable reply (10). The longest reply the commands draw is well under it.
    static constexpr std::size_t kMaxAnswer = 1024;
    // The most of an earlier exchange's late bytes dropped before a frame goes out.
    static constexpr std::size_t kMaxScarto = 64 * kMaxAnswer;

    // `errorCodePosition`: where the printer puts the two-digit code of an error reply.
    Link(Context& ctx, std::size_t errorCodePosition);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // The serial control lent through CommObj (nullptr: none). Its receive event reaches
    // mvarCommObj_OnComm while the link holds it.
    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    LinkTiming timing;

    // Sends one command and waits for its reply: 0 done (the reply in BufferRicezione), 1
    // refused or failed (MsgRisultato says why; the port failing, hanging up or not open
    // included, "Errore interno: ... . Contattare assistenza", the wait ending at once; a port
    // not open is marked as nothing sent), 10 unreadable or overlong reply, 20 sequence error,
    // 60 time-out, 300 printer not fiscalised, 310 wrong value or text (with nothing sent when
    // the data holds a control byte). Never throws.
    std::int32_t InviaComando(std::string_view Classe, std::string_view Codice, std::string_view Dati);

    // Waits for the next classification of what arrives, at most TIMOUT seconds: true on
    // ACK, a whole reply or the time-out, false on NAK.
    bool WaitRegistratore();

    // The serial control's receive event.
    void mvarCommObj_OnComm();

    // The cut reply after a successful exchange (STX as its first character).
    const std::string& BufferRicezione() const { return buffer_; }
    std::int16_t NumeroSequenza() const { return sequenza_; }
    Stato StatoLink() const { return stato_; }

    // A frame left and its reply never came: a printer that was only stuck carries it out
    // when it goes on, and until it has answered again nothing tells that it has. Cleared by
    // the next reply frame that comes whole.
    bool senzaRisposta() const { return senzaRisposta_; }

private:
    std::int32_t scambia(const std::string& frame);
    std::int32_t rispostaCompleta();
    // The result of a wait that ran out, by what it left in the buffer.
    std::int32_t attesaScaduta();
    // Appends received bytes and classifies what the buffer now holds. A line that echoes
    // hands back every byte we write ahead of the printer's: our frame and our ACKs are taken
    // off first (OwnWrites), so that our own frame is never read as the printer's reply nor
    // our ACK as its acknowledgement.
    void ricevi(const std::string& bytes);
    // Every write to the printer, the frame and the ACKs, noted for the echo.
    void scrivi(const std::string& bytes);
    void erroreInterno(const std::string& descrizione);
    void trace(const std::string& text) const;
    void dump(const std::string& bytes, bool received) const;
    void logLine(const std::string& text) const;

    Context& ctx_;
    std::size_t errorCodePosition_;
    SerialControl* port_ = nullptr;
    std::int16_t sequenza_ = 0;
    std::string buffer_;
    OwnWrites scritti_;
    Stato stato_ = Stato::Nessuno;
    bool classificato_ = false;  // the reception was classified since the wait began
    bool senzaRisposta_ = false;
};

}  // namespace q2::epson
