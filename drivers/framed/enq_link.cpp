#include "drivers/framed/enq_link.h"

#include <algorithm>
#include <optional>

#include "core/context.h"
#include "core/ini.h"
#include "drivers/framed/enq_protocol.h"
#include "drivers/framed/framed_fields.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/drain.h"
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

Answer EnqLink::scambio(const std::string& testo) {
    if (testo.size() > enq::kMaxTesto)
        throw RunError(errnum::Overflow, "Comando troppo lungo per il registratore (" + std::to_string(testo.size()) +
                                             " caratteri)");
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    motivo_.clear();
    // What waits on the line now came after an exchange gave up: it answers nothing of this one.
    buffer_.clear();
    try {
        const Drained scartati = drain(*port_, ctx_.pump, ctx_.clock, {4 * kMaxAnswer, 0, 0});
        if (scartati.count > 0) {
            trace("Scartati dati arrivati fuori tempo:");
            dump(scartati.bytes);
        }
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        return fallisce(Answer::LineLost, "Linea persa: " + e.description());
    }
    comando_ = testo;
    // The frame is the command; the ENQs before and after it are the link's own, so a line
    // whose frame never went counts as never sent, however the ENQs went.
    ctx_.delivery.expect(enq::componiFrame(0, testo)->size());
    conComando_ = true;
    struct Fine {
        bool& flag;
        ~Fine() { flag = false; }
    } fine{conComando_};
    if (const Answer a = attendi(true); a != Answer::Confirmed)
        return fallisce(a, motivo_ + " (comando " + testo + " non inviato)");
    // The frame went out stamped with the number of the message it answered; the register's
    // next message, with a number of its own, answers it.
    if (const Answer a = attendi(false); a != Answer::Confirmed)
        return fallisce(a, motivo_ + " dopo il comando " + testo);
    answer_ = Answer::Confirmed;
    return answer_;
}

Answer EnqLink::scambioSenzaComando() {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    motivo_.clear();
    if (const Answer a = attendi(true); a != Answer::Confirmed) return fallisce(a, motivo_);
    answer_ = Answer::Confirmed;
    return answer_;
}

Answer EnqLink::fallisce(Answer a, std::string motivo) {
    answer_ = a;
    motivo_ = std::move(motivo);
    trace(motivo_);
    return a;
}

Answer EnqLink::attendi(bool ripetutoValido) {
    inAttesa_ = true;
    fine_.reset();
    illeggibile_ = false;
    copia_ = false;
    ripetutoValido_ = ripetutoValido;
    ripetuto_.reset();
    try {
        std::optional<Handshake> propria;
        if (conComando_) propria.emplace(ctx_.delivery);
        port_->Uscita(std::string(1, enq::ENQ));
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        fine_ = Answer::LineLost;
        motivo_ = "Linea persa: " + e.description();
    }
    // Up once more than the whole wait has passed: exactly 15 s still waits.
    const std::int64_t scadenza = ctx_.clock.monotonicMs() + kAttesaMs + 1;
    Answer esito = Answer::Missing;
    while (!fine_) {
        leggiPorta();
        if (fine_) break;
        if (!inAttesa_) return Answer::Confirmed;
        const std::int64_t ora = ctx_.clock.monotonicMs();
        // A repeated message held, and no message begun behind it.
        const bool tenuto = ripetuto_ && buffer_.empty();
        if (tenuto && ora >= ripetuto_->second + kRipetutoMs && ora < scadenza) {
            // No message with a new number followed: the register numbers its messages anew
            // (switched off and on) or never took our last frame, and waits for this one's.
            trace("Messaggio ripetuto senza seguito: preso come messaggio corrente del registratore");
            buffer_ = std::move(ripetuto_->first);
            ripetuto_.reset();
            try {
                rispondi(enq::leggiMessaggio(buffer_));
            } catch (const RunError& e) {
                if (!lineaGuasta(e)) throw;
                fine_ = Answer::LineLost;
                motivo_ = "Linea persa: " + e.description();
                break;
            }
            return Answer::Confirmed;
        }
        if (ora >= scadenza) {
            // A message begun and never ended, else only a copy of the last message (which
            // answers an earlier frame), else something that is no message, else nothing.
            esito = !buffer_.empty() ? Answer::Cut
                    : copia_         ? Answer::Foreign
                    : illeggibile_   ? Answer::Unreadable
                                     : Answer::Missing;
            motivo_ = esito == Answer::Missing   ? "Nessun messaggio dal registratore"
                      : esito == Answer::Cut     ? "Messaggio del registratore interrotto"
                      : esito == Answer::Foreign ? "Il registratore ha solo ripetuto il suo ultimo messaggio"
                                                 : "Messaggio del registratore illeggibile";
            break;
        }
        ctx_.pump.waitUntil(ctx_.clock, tenuto ? std::min(scadenza, ripetuto_->second + kRipetutoMs) : scadenza);
    }
    if (fine_) esito = *fine_;
    // A late message must not carry the command of an exchange that gave up, nor a piece of
    // a message stand ahead of the next one.
    comando_.clear();
    buffer_.clear();
    inAttesa_ = false;
    ripetutoValido_ = false;
    ripetuto_.reset();
    return esito;
}

void EnqLink::leggiPorta() {
    try {
        ricevi(port_->Ingresso());
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        fine_ = Answer::LineLost;
        motivo_ = "Linea persa: " + e.description();
    }
}

void EnqLink::mvarCommObj_OnComm() {
    if (!port_) return;
    if (tratti_.tracciaEko && ctx_.CfgDebug && !impostazioniTracciate_) {
        impostazioniTracciate_ = true;
        trace("setting:" + port_->Settings());
    }
    if (port_->EventoComm() != 2) return;
    leggiPorta();
}

void EnqLink::ricevi(const std::string& bytes) {
    if (bytes.empty()) return;
    buffer_ += bytes;
    if (!tratti_.tracciaEko) trace("Ricevuto:");
    dump(buffer_.substr(0, kMaxAnswer + 1));
    if (tratti_.togliFiller) {
        for (std::size_t n = enq::togliFiller(buffer_); n > 0; --n) trace("SYN / BEL rx");
        if (buffer_.empty()) return;
    }
    if (buffer_.size() > kMaxAnswer) {
        // No message of the register is this long: what came is no message, and is not kept.
        trace("Messaggio troppo lungo scartato");
        buffer_.clear();
        fine_ = Answer::TooLong;
        motivo_ = "Messaggio del registratore oltre la lunghezza massima";
        return;
    }
    const enq::Messaggio m = enq::leggiMessaggio(buffer_);
    if (m.stato == enq::Messaggio::Stato::Incompleto) return;
    if (m.stato == enq::Messaggio::Stato::TroppoCorto) {
        // No message number to stamp a frame with: wait for the next message.
        trace("Messaggio troppo corto ignorato");
        buffer_.clear();
        illeggibile_ = true;
        return;
    }
    if (!tratti_.tracciaEko) trace("Ricevuto terminatore");
    if (numerato_ && m.numero == numero_) {
        // A copy of the last message (sent twice by the register or the line): it has had its
        // frame, and answers no ENQ of ours. Stamped with its number, the pending command would
        // reach a register that has moved past it, and the message that answers the ENQ would
        // be read as the answer to the command.
        trace("Messaggio ripetuto ignorato");
        // In a wait for a message to carry a command, it may yet be the register's own.
        if (inAttesa_ && ripetutoValido_ && !ripetuto_)
            ripetuto_.emplace(buffer_, ctx_.clock.monotonicMs());
        buffer_.clear();
        copia_ = true;
        return;
    }
    // A message with a new number: a repeated one held before it was a copy.
    ripetuto_.reset();
    rispondi(m);
}

void EnqLink::rispondi(const enq::Messaggio& m) {
    numerato_ = true;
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
    // Taken from the wait first: a frame the line refuses is not pending any more either.
    comando_.clear();
    inAttesa_ = false;
    port_->Uscita(frame);
}

void EnqLink::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void EnqLink::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

}  // namespace q2::framed
