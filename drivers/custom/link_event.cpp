#include "drivers/custom/link_event.h"

#include "core/answer.h"
#include "core/context.h"
#include "core/services.h"
#include "drivers/custom/protocol.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::custom {

namespace {

const char* const kErroreStato = "Errore su stato interno [01]: contattare assistenza.";

}  // namespace

EventLink::EventLink(Context& ctx) : Link(ctx, codice::Protocollo) {}

EventLink::~EventLink() { setPort(nullptr); }

void EventLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

std::int32_t EventLink::scambia(const std::string& frame, bool fRisposta) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    SerialControl& port = *port_;
    const std::string ack(1, ACK);

    // Late bytes of an earlier exchange must not be taken for this one's answer.
    // They are dropped as they come, and a line that never stops is left to fail this
    // command's wait.
    trace("Clean SOCKET");
    dump(drain(port, ctx_.pump, ctx_.clock, {kMaxScarto, 0, 0}).bytes);
    buffer_.clear();

    for (int i = 0; i <= timing.maxRetry; ++i) {
        stato_ = Stato::Inviato;
        trace("invio...");
        dump(frame);
        port.Uscita(frame);
        scritto(frame);
        Attendi(ctx_, 1);
        if (WaitRegistratore()) break;
    }

    switch (stato_) {
        case Stato::TimeoutRisposta: trace("Timeout attesa risposta"); return senzaRisposta();
        case Stato::AckRicevuto:
            if (!fRisposta) {
                trace("Ok");
                port.Uscita(ack);
                scritto(ack);
                return 0;
            }
            break;
        case Stato::FrameRicevuto: trace("Ricevuto ETX"); break;
        default:
            trace("Superato Max num. tentativi");
            ctx_.MsgRisultato = "Superato il massimo numero di tentativi";
            return codice::ErroreGenerico;
    }

    if (buffer_.find(ETX) != std::string::npos) {
        stato_ = Stato::FrameRicevuto;
    } else {
        stato_ = Stato::AttesaFrame;
        for (int i = 0; i <= timing.maxRetry; ++i) {
            Attendi(ctx_, 1);
            if (WaitRegistratore()) break;
        }
    }
    switch (stato_) {
        case Stato::TimeoutRisposta: return senzaRisposta();
        case Stato::FrameRicevuto: break;
        default:
            // A further ACK, or a NAK, where the reply was due.
            ctx_.MsgRisultato = kErroreStato;
            return codice::ErroreGenerico;
    }

    trace("Ok");
    dump(buffer_);
    const bool leggibile = EstraiRisposta();
    // The printer waits for our ACK whatever we make of its reply.
    port.Uscita(ack);
    scritto(ack);
    // A reply it cannot cut is answered 10 on this printer, at once.
    if (!leggibile) {
        buffer_.clear();
        return codice::Protocollo;
    }
    return valutaRisposta();
}

bool EventLink::WaitRegistratore() {
    // "More than TIMOUT" on a clock that counts whole seconds ends as late as TIMOUT + 1 seconds.
    const std::int64_t scadenza = ctx_.clock.monotonicMs() + (static_cast<std::int64_t>(timing.timeout) + 1) * 1000;
    for (;;) {
        // A line that has gone ends the wait at once, as does more than a reply can hold.
        if (port_) port_->checkLine();
        limitaRisposta();
        if (stato_ == Stato::AckRicevuto || stato_ == Stato::FrameRicevuto) return true;
        if (stato_ == Stato::NakRicevuto) return false;
        if (ctx_.clock.monotonicMs() >= scadenza) {
            stato_ = Stato::TimeoutRisposta;
            return true;
        }
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
}

void EventLink::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    // Each piece is traced as it comes, once: the whole buffer again at every event made a
    // line that keeps sending cost the square of what it sent.
    const std::string pezzo = port_->Ingresso();
    buffer_ += pezzo;
    trace("ricevuto...");
    dump(pezzo);
    // The line's echo of what we wrote comes before the printer's answer to it.
    if (skipEcho() == Echo::Partial) return;
    if (buffer_.empty()) return;
    if (buffer_[0] == ACK) {
        stato_ = Stato::AckRicevuto;
        buffer_.erase(0, 1);
    } else if (buffer_[0] == NAK) {
        stato_ = Stato::NakRicevuto;
        buffer_.erase(0, 1);
        // The printer expects its NAK acknowledged before the frame comes again.
        port_->Uscita(std::string(1, ACK));
        scritto(std::string(1, ACK));
    } else if (buffer_.find(ETX) != std::string::npos) {
        stato_ = Stato::FrameRicevuto;
    }
}

}  // namespace q2::custom
