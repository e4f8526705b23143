#include "drivers/framed/compass_link.h"

#include "core/context.h"
#include "core/ini.h"
#include "drivers/framed/compass_protocol.h"
#include "drivers/framed/framed_fields.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::framed {

CompassLink::CompassLink(Context& ctx) : ctx_(ctx) {}

CompassLink::~CompassLink() { setPort(nullptr); }

void CompassLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

std::int32_t CompassLink::InviaComando(const std::string& Testo, Risposta tipo) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    arrivata_ = false;
    completa_ = false;
    rumoreFinito_ = false;
    fine_.reset();
    tipo_ = tipo;
    const std::string frame = compass::componiFrame(Testo);
    try {
        // A reply that came after its command gave up answers nothing of this one. After an
        // exchange left without its whole reply, the rest of it is waited out first.
        const DrainLimits limiti = sporca_ ? DrainLimits{kMaxScarto, kQuieteMs, kMaxPuliziaMs}
                                           : DrainLimits{kMaxScarto, 0, 0};
        sporca_ = false;
        const Drained vecchi = drain(*port_, ctx_.pump, ctx_.clock, limiti);
        if (vecchi.count > 0) {
            trace("Scartati dati arrivati fuori tempo");
            dump(vecchi.bytes, true);
        }
        risposta_.clear();
        scartati_.clear();
        ricevuti_ = 0;
        trace("Inizio invio dati...");
        dump(frame, false);
        port_->Uscita(frame);
        scritti_.wrote(frame);
        const std::int64_t scadenza = ctx_.clock.monotonicMs() + kAttesaMs;
        while (!completa_ && !fine_) {
            leggi();
            if (completa_ || fine_ || ctx_.clock.monotonicMs() >= scadenza) break;
            ctx_.pump.waitUntil(ctx_.clock, scadenza);
        }
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        return esito(Answer::LineLost, "Linea persa: " + e.description());
    }
    // The register spoke, but its own whole answer did not come: more of it may still come.
    // (A register that said nothing leaves nothing to wait out.)
    sporca_ = arrivata_;
    if (fine_) return esito(*fine_, "Risposta del registratore oltre la lunghezza massima");
    if (!scartati_.empty()) {
        trace("Scartati dati fuori dalla risposta");
        dump(scartati_, true);
    }
    // A probe asks only whether the register is there: anything it said will do.
    if (!completa_ && !(tipo == Risposta::Qualsiasi && arrivata_)) {
        if (!arrivata_) return esito(Answer::Missing, "Nessuna risposta dal registratore");
        // A reply that began and never ended; noise that ended as a reply ends, with its "\",
        // is a reply without the header; noise that never did is no reply at all.
        if (!risposta_.empty()) return esito(Answer::Cut, "Risposta del registratore interrotta");
        if (rumoreFinito_) return esito(Answer::Unreadable, "Ricevuta stringa non corretta da ECR");
        return esito(Answer::Missing, "Nessuna risposta dal registratore, solo caratteri estranei");
    }
    if (tipo != Risposta::Esaminata) {
        sporca_ = !completa_;
        return esito(Answer::Confirmed);
    }
    const compass::Esito e = compass::leggiRisposta(risposta_, Testo);
    // Only the register's own answer to this command leaves nothing more to come.
    sporca_ = e.risposta != Answer::Confirmed && e.risposta != Answer::Refused;
    const std::int32_t r = esito(e.risposta, e.messaggio);
    if (e.risposta != Answer::Confirmed) dump(risposta_, true);
    return r;
}

std::int32_t CompassLink::esito(Answer a, const std::string& perche) {
    answer_ = a;
    if (a == Answer::Confirmed) return codice::Fatto;
    // What the register said, or why its answer failed, stands in the message until the
    // executor gives the line its own; a reply that never came leaves it as it was.
    if (a != Answer::Missing && a != Answer::Cut) ctx_.MsgRisultato = perche;
    trace(perche);
    return resultCode(a, codice::ErroreGenerico);
}

void CompassLink::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    try {
        leggi();
    } catch (const RunError& e) {
        // The wait reads the line again and answers for it.
        if (!lineaGuasta(e)) throw;
    }
}

void CompassLink::leggi() {
    // Ingresso, not only a count of what waits: a line that is gone says so there.
    for (std::string pezzo = port_->Ingresso(); !pezzo.empty(); pezzo = port_->Ingresso()) {
        ricevuti_ += pezzo.size();
        if (ricevuti_ > kMaxAnswer) {
            // No reply, with what a line adds around it, is this long: what came is not kept.
            risposta_.clear();
            scartati_.clear();
            fine_ = Answer::TooLong;
            return;
        }
        risposta_ += pezzo;
        // Our own frame coming back is no reply, nor a sign of the register: what follows it is.
        const std::size_t prima = risposta_.size();
        const Echo eco = scritti_.skip(risposta_);
        ricevuti_ -= prima - risposta_.size();
        if (eco == Echo::Whole) trace("eco di quanto inviato");
        if (eco == Echo::Partial || risposta_.empty()) continue;
        arrivata_ = true;
        // Bytes before the reply's ESC "P" (the tail of an earlier reply, noise) are no part
        // of this command's reply.
        const std::size_t inizio = compass::inizioFrame(risposta_);
        scartati_ += risposta_.substr(0, inizio);
        risposta_.erase(0, inizio);
        if (risposta_.empty() && compass::pezzoFinale(pezzo)) rumoreFinito_ = true;
        if (risposta_.size() < 2) continue;
        // A probe's reply is read to its end too, or its tail would come after the next
        // command and be taken for that command's reply.
        const std::size_t fine = compass::fineFrame(risposta_);
        if (fine != std::string::npos) {
            risposta_.resize(fine);  // what follows the frame is no part of it
            completa_ = true;
            return;
        }
        if (compass::pezzoFinale(pezzo)) {
            completa_ = true;
            return;
        }
    }
}

void CompassLink::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void CompassLink::dump(const std::string& bytes, bool ricevuto) const {
    ScriviDumpHex(ctx_, bytes, ctx_.log(), ricevuto);
}

}  // namespace q2::framed
