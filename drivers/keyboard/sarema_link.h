// The Sarema keystroke link over the serial control the facade lends: a command line and
// CR LF are typed one byte per write, and after each byte the link waits while the
// register says it is busy (CR or XOFF) until it says ready (VT or XON) or the busy limit
// passes. The register answers nothing else, so a command is done once its last byte is
// typed, and nothing of an answer can name the command it answers. The three classes that
// use it differ in a few points; SaremaTraits holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/answer.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::keyboard {

struct SaremaTraits {
    // At the busy limit the command goes on (SAREMA, XON_XOFF_RT); otherwise the class's
    // DISCARD_TO decides (clsKube).
    bool goesOnAtLimit;
    bool pauseAfterCommand;  // INTERPKT_DELAY after the line end
    bool outTrace;           // "Out->" before the line's dump
    // Bytes other than the flow-control ones clear the busy flag, and only reads that hold
    // such bytes are dumped (once for each of them); otherwise every read is dumped.
    bool othersClear;
};

extern const SaremaTraits kTraitsSAREMA;
extern const SaremaTraits kTraitsClsKube;
extern const SaremaTraits kTraitsXON_XOFF_RT;

class SaremaLink {
public:
    SaremaLink(Context& ctx, const SaremaTraits& traits);
    ~SaremaLink();
    SaremaLink(const SaremaLink&) = delete;
    SaremaLink& operator=(const SaremaLink&) = delete;

    // CommObj: keeps the control and handles its receive event, while typing and between
    // commands alike (a busy byte received between two commands holds the next one).
    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    std::int16_t busyLimitSeconds = 10;  // SAREMA_DELAY or TIMOUT
    std::int16_t pauseHundredths = 0;    // INTERPKT_DELAY
    bool discardTimeout = false;         // DISCARD_TO (clsKube)

    // Types `T` and CR LF; the result code of what became of it (answer()): 0 typed, 60 when
    // the register stayed busy past the limit (its ready never came), 2 when the line is gone
    // (the rest is not typed). Other errors of the serial control are passed on.
    std::int32_t OutSarema(const std::string& T);
    Answer answer() const { return answer_; }

    bool busy() const { return busy_; }
    void mvarCommObj_OnComm();

private:
    // The most one look at the line takes of what the register sent.
    static constexpr std::size_t kMaxPresa = 4096;
    bool AttendiPronto(std::int16_t limitSeconds);
    void take();

    Context& ctx_;
    const SaremaTraits& traits_;
    SerialControl* port_ = nullptr;
    bool busy_ = false;
    Answer answer_ = Answer::Confirmed;
};

}  // namespace q2::keyboard
