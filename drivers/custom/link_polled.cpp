#include "drivers/custom/link_polled.h"

#include <poll.h>

#include <algorithm>

#include "core/answer.h"
#include "core/context.h"
#include "core/numbers.h"
#include "core/services.h"
#include "drivers/custom/protocol.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::custom {

namespace {

// How long one look at the port may wait for input.
constexpr std::int64_t kSguardoMs = 5;

}  // namespace

PolledLink::PolledLink(Context& ctx) : Link(ctx, codice::Protocollo) {}

void PolledLink::guardaPorta(std::int64_t deadline) {
    const std::int64_t left = std::min(kSguardoMs, deadline - ctx_.clock.monotonicMs());
    if (left <= 0) return;
    std::vector<Clock::Watched> fds;
    if (port_ && port_->descriptor() >= 0) fds.push_back({port_->descriptor(), POLLIN});
    ctx_.clock.waitForInput(fds, left);
}

std::int32_t PolledLink::scambia(const std::string& frame, bool fRisposta) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    SerialControl& port = *port_;
    // "More than TIMOUT" whole-second ticks end as late as TIMOUT + 1 seconds.
    const std::int64_t durata = (static_cast<std::int64_t>(timing.timeout) + 1) * 1000;

    // Late bytes of an earlier exchange are dropped as they come; a line that never stops is
    // left to fail this command's wait.
    stato_ = Stato::Inviato;
    drain(port, ctx_.pump, ctx_.clock, {kMaxScarto, 0, 0});
    buffer_.clear();

    // One budget for the ACK of every send.
    const std::int64_t scadenzaAck = ctx_.clock.monotonicMs() + durata;
    bool accettato = false;
    for (int i = 0; i <= timing.maxRetry && !accettato; ++i) {
        stato_ = Stato::Inviato;
        trace("invio...");
        dump(frame);
        port.Uscita(frame);
        scritto(frame);
        Attendi(ctx_, timing.delayRs232);
        bool eco = false;
        for (;;) {
            // Each read replaces the last, but for the start of the line's echo of the frame,
            // which waits for its rest.
            buffer_ = eco ? buffer_ + port.Ingresso() : port.Ingresso();
            if (ctx_.clock.monotonicMs() >= scadenzaAck) {
                trace("Timeout dopo invio");
                return senzaRisposta();
            }
            eco = skipEcho() == Echo::Partial;
            if (buffer_.empty() || eco) {
                guardaPorta(scadenzaAck);
                continue;
            }
            if (buffer_[0] == ACK) {
                stato_ = Stato::AckRicevuto;
                accettato = true;
                break;
            }
            if (buffer_[0] == NAK) {
                // The printer wants the line quiet and its NAK acknowledged before the frame goes again.
                do {
                    Attendi(ctx_, timing.delayRs232);
                    buffer_ = port.Ingresso();
                } while (!buffer_.empty());
                trace("Ricevuto NAK: ripeto invio n." + signedText(i));
                port.Uscita(std::string(1, ACK));
                scritto(std::string(1, ACK));
                break;
            }
            const std::size_t ack = buffer_.find(ACK);
            if (ack == std::string::npos) {
                stato_ = Stato::CaratteriAnomali;
                trace("ricevuto (senza ack):");
                dump(buffer_);
                ctx_.MsgRisultato = "Ricevuti da ECR caratteri anomali";
                continue;
            }
            buffer_.erase(0, ack);
            stato_ = Stato::AckRicevuto;
            trace("Trovato ack in mezzo, lasciato " + buffer_);
            accettato = true;
            break;
        }
    }
    if (!accettato) {
        trace("Superato Max num. tentativi");
        ctx_.MsgRisultato = "Superato il massimo numero di tentativi";
        return codice::ErroreGenerico;
    }
    if (!fRisposta) {
        port.Uscita(std::string(1, ACK));
        scritto(std::string(1, ACK));
        trace("Ok");
        return 0;
    }

    stato_ = Stato::AttesaFrame;
    for (int i = 0; i <= timing.maxRetry; ++i) {
        const std::int64_t scadenza = ctx_.clock.monotonicMs() + durata;
        for (;;) {
            buffer_ += port.Ingresso();
            limitaRisposta();
            if (buffer_.find(ETX) != std::string::npos) break;
            if (ctx_.clock.monotonicMs() >= scadenza) {
                trace("Timeout");
                return senzaRisposta();
            }
            guardaPorta(scadenza);
        }
        stato_ = Stato::FrameRicevuto;
        trace("Ok");
        dump(buffer_);
        if (!EstraiRisposta()) {
            // Not a reply: the printer is asked for it again.
            port.Uscita(std::string(1, NAK));
            scritto(std::string(1, NAK));
            buffer_.clear();
            trace("invio NAK");
            continue;
        }
        port.Uscita(std::string(1, ACK));
        scritto(std::string(1, ACK));
        if (isErrorReply(buffer_)) {
            trace("ERRORE: " + buffer_);
            return valutaRisposta();
        }
        trace("fine invio comando");
        return valutaRisposta();
    }
    trace("Errore di timeout ed esauriti retry");
    return codeOf(Answer::Unreadable);
}

}  // namespace q2::custom
