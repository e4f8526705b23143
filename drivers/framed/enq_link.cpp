#include "drivers/framed/enq_link.h"

#include "core/context.h"
#include "core/ini.h"
#include "drivers/framed/enq_protocol.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::framed {

EnqLink::EnqLink(Context& ctx, EnqTratti tratti) : ctx_(ctx), tratti_(tratti) {}

EnqLink::~EnqLink() { setPort(nullptr); }

void EnqLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (!port_) return;
    port_->setLunghezzaLettura(0);
    port_->setRThreshold(1);
    port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

bool EnqLink::scambio(const std::string& testo) {
    if (testo.size() > enq::kMaxTesto)
        throw RunError(errnum::Overflow, "Comando troppo lungo per il registratore (" + std::to_string(testo.size()) +
                                             " caratteri)");
    comando_ = testo;
    return attendi();
}

bool EnqLink::scambioSenzaComando() { return attendi(); }

bool EnqLink::attendi() {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    inAttesa_ = true;
    port_->Uscita(std::string(1, enq::ENQ));
    // Up once more than the whole wait has passed: exactly 15 s still waits.
    const std::int64_t scadenza = ctx_.clock.monotonicMs() + kAttesaMs + 1;
    for (;;) {
        if (port_->ByteInAttesa() > 0) ricevi(port_->Ingresso());
        if (!inAttesa_) return true;
        if (ctx_.clock.monotonicMs() >= scadenza) break;
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
    // A late message must not carry the command of an exchange that gave up.
    comando_.clear();
    inAttesa_ = false;
    return false;
}

void EnqLink::mvarCommObj_OnComm() {
    if (!port_) return;
    if (tratti_.tracciaEko && ctx_.CfgDebug && !impostazioniTracciate_) {
        impostazioniTracciate_ = true;
        trace("setting:" + port_->Settings());
    }
    if (port_->EventoComm() != 2) return;
    ricevi(port_->Ingresso());
}

void EnqLink::ricevi(const std::string& bytes) {
    if (bytes.empty()) return;
    buffer_ += bytes;
    if (!tratti_.tracciaEko) trace("Ricevuto:");
    dump(buffer_);
    if (tratti_.togliFiller) {
        for (std::size_t n = enq::togliFiller(buffer_); n > 0; --n) trace("SYN / BEL rx");
        if (buffer_.empty()) return;
    }
    const enq::Messaggio m = enq::leggiMessaggio(buffer_);
    if (m.stato == enq::Messaggio::Stato::Incompleto) return;
    if (m.stato == enq::Messaggio::Stato::TroppoCorto) {
        // No message number to stamp a frame with: wait for the next message.
        trace("Messaggio troppo corto ignorato");
        buffer_.clear();
        return;
    }
    if (!tratti_.tracciaEko) trace("Ricevuto terminatore");
    numero_ = m.numero;
    stato_ = m.statoRegistratore;
    if (tratti_.tracciaEko) {
        trace("IN : " + buffer_ + " Message number: " + std::to_string(numero_));
        dump(buffer_);
    }
    buffer_.clear();
    // The pending text is at most kMaxTesto long (scambio checked it).
    const std::string frame = enq::componiFrame(numero_, comando_).value_or(std::string());
    if (tratti_.tracciaEko) {
        trace("OUT:" + frame);
    } else {
        trace("Invio comando");
        dump(frame);
    }
    port_->Uscita(frame);
    comando_.clear();
    inAttesa_ = false;
}

void EnqLink::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void EnqLink::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

}  // namespace q2::framed
