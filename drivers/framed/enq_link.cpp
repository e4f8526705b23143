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
    // The frame is the command, whatever number it goes with; the ENQs and empty frames
    // around it are the link's own, so a line whose frame never went counts as never sent.
    ctx_.delivery.expect(enq::componiFrame(0, testo)->size());
    return esegui(testo, true);
}

Answer EnqLink::scambioSenzaComando() {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    motivo_.clear();
    ctx_.delivery.expect(enq::componiFrame(0, "")->size());
    return esegui(std::string(), false);
}

Answer EnqLink::fallisce(Answer a, std::string motivo) {
    answer_ = a;
    motivo_ = std::move(motivo);
    trace(motivo_);
    return a;
}

Answer EnqLink::esegui(const std::string& testo, bool conRisposta) {
    comando_ = testo;
    conRisposta_ = conRisposta;
    fase_ = Fase::Porta;
    rinvii_ = 0;
    sonde_ = 0;
    enqAlle_.reset();
    fine_.reset();
    illeggibile_ = false;
    estraneo_ = false;
    ripetuto_.reset();
    // A late message must not carry the command of an exchange that gave up, nor a piece of
    // a message stand ahead of the next one.
    struct Fine {
        EnqLink& link;
        ~Fine() {
            link.comando_.clear();
            link.buffer_.clear();
            link.fase_ = Fase::Libero;
            link.ripetuto_.reset();
            link.enqAlle_.reset();
        }
    } fine{*this};
    chiedi();
    Answer esito = Answer::Missing;
    while (!fine_) {
        leggiPorta();
        // The register's answer decides, whatever became of the link's own frame behind it.
        if (fase_ == Fase::Fatta) {
            answer_ = Answer::Confirmed;
            return answer_;
        }
        if (fine_) break;
        if (fase_ == Fase::NonPresa)
            return fallisce(Answer::Refused, "Il registratore non ha preso il comando " + testo);
        const std::int64_t ora = ctx_.clock.monotonicMs();
        if (enqAlle_ && ora >= *enqAlle_ && buffer_.empty()) {
            enqAlle_.reset();
            chiedi();
            continue;
        }
        if (ora >= scadenza_) {
            if (fase_ == Fase::Porta && ripetuto_ && buffer_.empty() && sonde_ < kSonde) {
                // The whole wait brought nothing of the register's own, only a number met
                // lately: the register's answer to the ENQ, so the message it holds (one
                // switched off and on sends its first again until it gets a frame). It gets the
                // empty frame, and the register another ENQ; the command goes with a message
                // of its own.
                trace("Messaggio ripetuto senza seguito: frame vuoto e nuova richiesta");
                ++sonde_;
                const unsigned char numero = enq::leggiMessaggio(*ripetuto_).numero;
                incorniciato_ = numero;
                ripetuto_.reset();
                try {
                    scriviPropria(enq::componiFrame(numero, "").value_or(std::string()));
                } catch (const RunError& e) {
                    if (!lineaGuasta(e)) throw;
                    fine_ = Answer::LineLost;
                    motivo_ = "Linea persa: " + e.description();
                    break;
                }
                chiedi();
                continue;
            }
            // A message begun and never ended, else only messages that answer nothing of this
            // exchange, else something that is no message, else nothing.
            esito = !buffer_.empty() ? Answer::Cut
                    : estraneo_      ? Answer::Foreign
                    : illeggibile_   ? Answer::Unreadable
                                     : Answer::Missing;
            motivo_ = esito == Answer::Missing   ? "Nessun messaggio dal registratore"
                      : esito == Answer::Cut     ? "Messaggio del registratore interrotto"
                      : esito == Answer::Foreign ? "Il registratore ha solo ripetuto messaggi gia' ricevuti"
                                                 : "Messaggio del registratore illeggibile";
            break;
        }
        // A message under way is waited for whole before an ENQ goes out.
        ctx_.pump.waitUntil(ctx_.clock, enqAlle_ && buffer_.empty() ? std::min(scadenza_, *enqAlle_) : scadenza_);
    }
    if (fase_ == Fase::Fatta) {
        answer_ = Answer::Confirmed;
        return answer_;
    }
    if (fine_) esito = *fine_;
    if (!conRisposta) return fallisce(esito, motivo_);
    return fallisce(esito, fase_ == Fase::Porta ? motivo_ + " (comando " + testo + " non inviato)"
                                                : motivo_ + " dopo il comando " + testo);
}

void EnqLink::chiedi() {
    try {
        scriviPropria(std::string(1, enq::ENQ));
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        fine_ = Answer::LineLost;
        motivo_ = "Linea persa: " + e.description();
    }
    // Up once more than the whole wait has passed: exactly 15 s still waits.
    scadenza_ = ctx_.clock.monotonicMs() + kAttesaMs + 1;
}

void EnqLink::scriviPropria(const std::string& bytes) {
    Handshake propria(ctx_.delivery);
    port_->Uscita(bytes);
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
    messaggio(m);
}

void EnqLink::messaggio(const enq::Messaggio& m) {
    // A number met lately is a message that has had its frame, unless it is the one right after
    // the last message the link framed: the register moved on from that one (one switched off
    // and on goes through numbers met before its restart).
    const bool visto = numerato_ && std::find(recenti_.begin(), recenti_.end(), m.numero) != recenti_.end() &&
                       m.numero != static_cast<unsigned char>(incorniciato_ + 1);
    switch (fase_) {
        case Fase::Porta:
            if (visto) {
                // A copy of a message before (sent twice by the register or the line), which has
                // had its frame: with the command it would reach a register that has moved past
                // it, and the register's next message would seem to answer it.
                trace("Messaggio ripetuto ignorato");
                ripetuto_ = buffer_;
                buffer_.clear();
                estraneo_ = true;
                return;
            }
            ripetuto_.reset();
            prendi(m);
            if (!conRisposta_) {
                // The connection check's frame carries nothing and awaits no answer.
                scrivi(enq::componiFrame(m.numero, "").value_or(std::string()), false);
                fase_ = Fase::Fatta;
                return;
            }
            porta(m.numero, true);
            return;
        case Fase::Risposta:
            if (!enq::segue(timbro_, m.numero)) {
                // The message the frame went with again, an older one, or one that does not
                // follow it: none of them tells what became of the frame.
                trace("Messaggio che non risponde al comando ignorato");
                buffer_.clear();
                estraneo_ = true;
                return;
            }
            prendi(m);
            if (m.statoRegistratore != enq::kNonPreso) {
                fase_ = Fase::Fatta;
                scrivi(enq::componiFrame(m.numero, "").value_or(std::string()), true);
                return;
            }
            // The register did not take the frame its last message had: the command goes with
            // this one, the register's current message.
            if (rinvii_ >= kRinvii) {
                fase_ = Fase::NonPresa;
                scrivi(enq::componiFrame(m.numero, "").value_or(std::string()), true);
                return;
            }
            ++rinvii_;
            trace("Comando non preso dal registratore: inviato di nuovo");
            porta(m.numero, false);
            return;
        case Fase::Libero:
        case Fase::Fatta:
        case Fase::NonPresa:
            if (visto) {
                trace("Messaggio ripetuto ignorato");
                buffer_.clear();
                return;
            }
            prendi(m);
            scrivi(enq::componiFrame(m.numero, "").value_or(std::string()), true);
            return;
    }
}

void EnqLink::prendi(const enq::Messaggio& m) {
    numerato_ = true;
    numero_ = m.numero;
    stato_ = m.statoRegistratore;
    incorniciato_ = m.numero;
    std::erase(recenti_, m.numero);
    recenti_.push_back(m.numero);
    if (recenti_.size() > kRecenti) recenti_.pop_front();
    if (tratti_.tracciaEko) {
        trace("IN : " + buffer_ + " Message number: " + std::to_string(numero_));
        dump(buffer_);
    }
    buffer_.clear();
}

void EnqLink::porta(unsigned char numero, bool subito) {
    timbro_ = numero;
    fase_ = Fase::Risposta;
    // The pending text is at most kMaxTesto long (scambio checked it).
    scrivi(enq::componiFrame(numero, comando_).value_or(std::string()), false);
    // The register's next message answers the frame: asked for at once, or, after a frame it
    // did not take, once no message has come for a while. A message the register sent before
    // the frame reached it (the answer to an ENQ whose message came late) then comes first,
    // and the frame goes again with it, rather than each frame reaching a register one
    // message further on.
    if (subito)
        chiedi();
    else
        enqAlle_ = ctx_.clock.monotonicMs() + kRinvioMs;
}

void EnqLink::scrivi(const std::string& frame, bool propria) {
    if (tratti_.tracciaEko) {
        trace("OUT:" + frame);
    } else {
        trace("Invio comando");
        dump(frame);
    }
    if (propria)
        scriviPropria(frame);
    else
        port_->Uscita(frame);
}

void EnqLink::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void EnqLink::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

}  // namespace q2::framed
