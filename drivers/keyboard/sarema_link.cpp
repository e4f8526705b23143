#include "drivers/keyboard/sarema_link.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/services.h"
#include "drivers/keyboard/sarema_protocol.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::keyboard {

const SaremaTraits kTraitsSAREMA{.goesOnAtLimit = true, .pauseAfterCommand = true, .outTrace = true,
                                 .othersClear = false};
const SaremaTraits kTraitsClsKube{.goesOnAtLimit = false, .pauseAfterCommand = false, .outTrace = false,
                                  .othersClear = true};
const SaremaTraits kTraitsXON_XOFF_RT{.goesOnAtLimit = true, .pauseAfterCommand = true, .outTrace = true,
                                      .othersClear = false};

SaremaLink::SaremaLink(Context& ctx, const SaremaTraits& traits) : ctx_(ctx), traits_(traits) {}

SaremaLink::~SaremaLink() { setPort(nullptr); }

void SaremaLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

std::int32_t SaremaLink::OutSarema(const std::string& T) {
    const std::string line = T + sarema::CR + sarema::LF;
    if (traits_.outTrace) ScriviDebug(ctx_, "Out->", ctx_.log());
    ScriviDumpHex(ctx_, line, ctx_.log(), false);
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    // The line is one command, typed a byte at a time: one stopped short of its end (the
    // register busy past the limit) never reached the register as a command.
    ctx_.delivery.expect(line.size());
    for (char c : line) {
        try {
            port_->Uscita(std::string(1, c));
        } catch (const RunError& e) {
            // The line is gone (unplugged, hung up): the connection is lost, and what was
            // typed of the command so far is no command done.
            if (!commerr::lineLost(e.number())) throw;
            if (clsLogFile* log = ctx_.log()) log->WriteLine("Connessione persa: " + e.description());
            answer_ = Answer::LineLost;
            return resultCode(answer_);
        }
        if (!AttendiPronto(busyLimitSeconds)) {
            answer_ = Answer::Missing;
            return resultCode(answer_);
        }
    }
    if (traits_.pauseAfterCommand && pauseHundredths > 0) Attendi(ctx_, pauseHundredths);
    answer_ = Answer::Confirmed;
    return resultCode(answer_);
}

bool SaremaLink::AttendiPronto(std::int16_t limitSeconds) {
    // The register's second-granular limit ends once the clock's second has moved on past
    // it: at most one second beyond the limit, which is how long we wait.
    const std::int64_t deadline =
        ctx_.clock.monotonicMs() + (static_cast<std::int64_t>(limitSeconds) + 1) * 1000;
    for (;;) {
        ctx_.pump.doEvents();
        take();
        if (!busy_) return true;
        if (ctx_.clock.monotonicMs() >= deadline) break;
        ctx_.pump.waitUntil(ctx_.clock, deadline);
    }
    busy_ = false;
    return traits_.goesOnAtLimit || discardTimeout;
}

void SaremaLink::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    take();
}

void SaremaLink::take() {
    // A line that never stops sending is read a bounded piece at a time: the wait that
    // called goes on to its own limit.
    std::size_t taken = 0;
    while (port_ && taken < kMaxPresa && port_->ByteInAttesa() > 0) {
        const std::string received = port_->Ingresso();
        if (received.empty()) break;
        taken += received.size();
        if (!traits_.othersClear) {
            ScriviDumpHex(ctx_, received, ctx_.log(), false);
        } else {
            for (char c : received)
                if (sarema::holdsOtherBytes(std::string_view(&c, 1))) ScriviDumpHex(ctx_, received, ctx_.log(), false);
        }
        busy_ = sarema::busyAfter(busy_, received, traits_.othersClear);
    }
}

}  // namespace q2::keyboard
