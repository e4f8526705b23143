// The Fasy link (model 12): one framed command, the register's one-byte answer or message,
// the frame repeated on NAK (five tries, or one), held back while the register sends BEL or
// SYN, every message of the register acknowledged. Keeps the driver's own FASY.LOG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/answer.h"
#include "core/echo.h"
#include "core/log_file.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::framed {

// The Fasy codes: the register refusing (CAN, or NAK to every try) answers 10, and any error
// of the port while exchanging (not open, gone) 40.
inline constexpr AnswerCodes kFasyCodes{.lineLost = 40};

class FasyLink {
public:
    // Each try waits this long for an answer.
    static constexpr std::int64_t kTentativoMs = 5000;
    static constexpr int kTentativi = 5;
    // The longest message of the register kept; more is no answer.
    static constexpr std::size_t kMaxAnswer = 256;

    explicit FasyLink(Context& ctx);
    ~FasyLink();
    FasyLink(const FasyLink&) = delete;
    FasyLink& operator=(const FasyLink&) = delete;

    void setPort(SerialControl* port);

    // Turns FASY.LOG on (in the program's folder) and writes its first line.
    void apriLog();
    // A line of FASY.LOG (nothing while it is off).
    void log(const std::string& riga) const;

    // The result code of what became of the answer (answer()): 0 confirmed, 10 refused (CAN,
    // or NAK to every try), bytes no answer has or a message longer than any, 60 no answer or
    // a message cut short, 40 an error of the port while exchanging. The register's
    // one-byte answers name no frame, so an answer to another frame cannot be told from this
    // one's. A text too long to frame raises RunError before anything is sent.
    std::int32_t InviaComando(const std::string& Testo);
    Answer answer() const { return answer_; }

    void mvarCommObj_OnComm();

    bool fTentativoUnico = false;
    std::int16_t RitardoComando = 0;  // hundredths of a second after each command
    std::string MessaggioRicevuto;
    unsigned char NumSequenza() const { return sequenza_; }
    const std::string& DescrizioneErrore() const { return errore_; }
    bool logAttivo() const { return logFasy_ != nullptr; }

private:
    // What became of one frame's answer; LineLost after an error of the port (its
    // description in DescrizioneErrore).
    Answer TrasmettiFrame(const std::string& frame);
    Answer trasmetti(const std::string& frame);
    void leggiPorta();
    // A line that echoes hands back every byte we write ahead of the register's: our frame
    // (which reads as a message of the register) and our ACKs are taken off first, held while
    // what came may still be the start of one, and count as nothing received.
    void ricevi(const std::string& testo);
    // Every write to the register, frames and ACKs, noted for the echo.
    void scrivi(const std::string& bytes);
    void DumpSeriale(const std::string& etichetta, const std::string& dati) const;
    void abbandonaMessaggio();

    Context& ctx_;
    SerialControl* port_ = nullptr;
    std::unique_ptr<clsLogFile> logFasy_;
    unsigned char sequenza_ = 0x20;
    int tipoRisposta_ = 4;
    bool attesaRisposta_ = false;
    bool messaggioInCorso_ = false;
    bool ricevutoBEL_ = false;
    bool ricevutoSYN_ = false;
    std::string errore_;
    Answer answer_ = Answer::Confirmed;
    OwnWrites scritti_;
    std::string trattenuto_;  // bytes that may be the start of our echo
};

}  // namespace q2::framed
