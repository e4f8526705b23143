// The Dataprocess numeric link (model 5): one frame written, then one wait for the answer
// (ACK, reply frame, or both), every reply frame acknowledged. The port raises no receive
// events for this model: the wait looks at the port each time it wakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "core/echo.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::framed {

// The Dataprocess codes: bytes that are no reply are dropped and the wait goes on, so a wait
// that saw only those ends as a silent one does, with 60.
inline constexpr AnswerCodes kDataprocessCodes{.unreadable = 60};

class DataprocessLink {
public:
    explicit DataprocessLink(Context& ctx);
    ~DataprocessLink();
    DataprocessLink(const DataprocessLink&) = delete;
    DataprocessLink& operator=(const DataprocessLink&) = delete;

    void setPort(SerialControl* port);

    // The longest answer kept: a reply frame with the data of the longest command; more is
    // no answer.
    static constexpr std::size_t kMaxAnswer = 256;

    std::int16_t timeoutSeconds = 10;  // TIMEOUT
    std::int16_t disableAckMs = 0;     // DISABLEACK

    // Writes one frame; false (with the facade's error event) when writing failed.
    bool InviaComando(std::int16_t classe, std::int16_t comando, std::string_view dati);
    // The result code of what became of the answer (answer()): 0 confirmed, 1 the
    // register's error (its text in the trace), 60 no reply in time (nothing, an ACK alone,
    // a frame cut short or only bytes that are no reply), 10 the reply to another command or
    // more than any reply holds, 2 the line lost. Unless confirmed, the command may have
    // been carried out.
    std::int32_t LeggiRisposta();
    Answer answer() const { return answer_; }
    // Both, as every operation does.
    std::int32_t esegui(std::int16_t classe, std::int16_t comando, std::string_view dati);

    std::int16_t Progressivo() const { return progressivo_; }

    void mvarCommObj_OnComm();

private:
    void SvuotaRicezione();
    // Every write to the register, the frame and the ACKs, noted for the echo.
    void scrivi(const std::string& bytes);
    void trace(const std::string& text) const;
    void dump(const std::string& bytes) const;

    Context& ctx_;
    SerialControl* port_ = nullptr;
    std::int16_t progressivo_ = 0;
    std::string buffer_;
    std::string comandoCorrente_;
    Answer answer_ = Answer::Confirmed;
    // A line that echoes hands back every byte we write ahead of the register's: our frame
    // names the command sent where a good reply names it, so it is taken off first, and our
    // ACKs with it.
    OwnWrites scritti_;
};

}  // namespace q2::framed
