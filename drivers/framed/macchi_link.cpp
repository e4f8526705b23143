#include "drivers/framed/macchi_link.h"

#include <exception>

#include "core/context.h"
#include "drivers/framed/framed_fields.h"
#include "drivers/framed/macchi_protocol.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::framed {

MacchiLink::MacchiLink(Context& ctx) : ctx_(ctx) {}

std::int32_t MacchiLink::InviaComando(const std::string& testo, bool attendiDati) {
    const std::string frame = macchi::componiFrame(numero_, testo);
    numero_ = macchi::prossimoNumero(numero_);
    std::int32_t rifiuto = codice::ErroreGenerico;
    try {
        answer_ = scambia(frame, attendiDati, rifiuto);
    } catch (const std::exception&) {
        // A port that is not open, a line that is gone: the exchange ends here.
        answer_ = Answer::LineLost;
    }
    return kMacchiCodes(answer_, rifiuto);
}

bool MacchiLink::leggi(std::string& buffer) {
    // Ingresso, not only a count of what waits: a line that is gone says so there.
    for (std::string pezzo = port_->Ingresso(); !pezzo.empty(); pezzo = port_->Ingresso()) {
        buffer += pezzo;
        if (buffer.size() > kMaxAnswer) {
            // No answer is this long: what came is not kept.
            buffer.clear();
            return false;
        }
    }
    return true;
}

Answer MacchiLink::scambia(const std::string& frame, bool attendiDati, std::int32_t& rifiuto) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    // What waits on the line came after an earlier command gave up: it answers nothing of this one.
    drain(*port_, ctx_.pump, ctx_.clock, {4 * kMaxAnswer, 0, 0});
    port_->Uscita(frame);
    scritti_.wrote(frame);
    // Over once more than EOT_DELAY seconds have passed.
    const std::int64_t scadenza = ctx_.clock.monotonicMs() + static_cast<std::int64_t>(eotDelay) * 1000 + 1;
    std::string buffer;
    const auto rifiutato = [&rifiuto](std::int32_t codice) {
        rifiuto = codice;
        return Answer::Refused;
    };
    for (;;) {
        if (!leggi(buffer)) return Answer::TooLong;
        macchi::saltaRumore(buffer);
        // What may still be our frame coming back waits for the rest of it.
        const bool forseEco = scritti_.skip(buffer) == Echo::Partial;
        for (macchi::saltaRumore(buffer); !forseEco && !buffer.empty(); macchi::saltaRumore(buffer)) {
            const char primo = buffer[0];
            if (primo == macchi::STX) {
                const std::size_t etx = buffer.find(macchi::ETX);
                if (etx == std::string::npos) break;
                const std::optional<std::string> testo = macchi::testoRisposta(buffer);
                if (!testo) return Answer::Unreadable;
                risposta_ = *testo;
                buffer.erase(0, etx + 1);
                macchi::saltaRumore(buffer);
                if (buffer.empty()) return Answer::Confirmed;
                continue;
            }
            if (primo == macchi::ACK) {
                buffer.erase(0, 1);
                if (!attendiDati) return Answer::Confirmed;
                continue;
            }
            if (primo == macchi::LF) {
                // The register's error notice: the rest follows, or the line is lost.
                buffer.erase(0, 1);
                const std::int64_t fine = ctx_.clock.monotonicMs() + static_cast<std::int64_t>(sbloccoDelay) * 1000;
                for (;;) {
                    if (!buffer.empty() || port_->ByteInAttesa() > 0) {
                        std::string resto;
                        (void)leggi(resto);
                        return rifiutato(codice::Protocollo);
                    }
                    if (ctx_.clock.monotonicMs() >= fine) return Answer::Cut;
                    ctx_.pump.waitUntil(ctx_.clock, fine);
                }
            }
            if (primo == macchi::CR) return rifiutato(codice::Occupato);
            if (primo == macchi::NAK) return rifiutato(codice::Hardware);
        }
        if (ctx_.clock.monotonicMs() >= scadenza) break;
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
    // A data frame begun and never ended, else nothing (noise was skipped).
    return buffer.empty() ? Answer::Missing : Answer::Cut;
}

}  // namespace q2::framed
