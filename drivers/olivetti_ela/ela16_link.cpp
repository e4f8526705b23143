#include "drivers/olivetti_ela/ela16_link.h"

#include <algorithm>
#include <exception>

#include "core/answer.h"
#include "core/context.h"
#include "core/services.h"
#include "drivers/olivetti_rt/field_frame.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::ela16 {

namespace {

constexpr std::int32_t kEventoTrasmissione = 2;
constexpr std::int32_t kEventoTimeout = 60;
constexpr std::int32_t kBaseEventoRegistratore = 1000;

}  // namespace

Link::~Link() { setPort(nullptr); }

void Link::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    // Nothing written on another line can come back on this one.
    scritti_.forget();
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

std::int32_t Link::InviaComando(std::string_view comando, const Campi& campi) {
    const std::optional<std::string> bytes = frame(comando, campi);
    if (!bytes) return codice::ValoriNonValidi;
    eco_ = ecoAtteso(comando);
    risposta_ = false;
    esito_ = codice::Fatto;
    ended_.reset();
    instead_ = Answer::Missing;
    std::int32_t esito = codice::ErroreGenerico;
    // The frame is the line's command, whole only once all of it has left (no port, or one
    // that fails before the write, sends none of it); the ACKs after it are the link's.
    ctx_.delivery.expect(bytes->size());
    try {
        if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
        // What an earlier request left on the line answers nothing of this one.
        drain(*port_, ctx_.pump, ctx_.clock, {4 * olivetti::kMaxAnswer, 0, 0});
        buffer_.clear();
        // What we wrote before stays awaited: on a line that echoes, the ACK of the last
        // reply comes back just ahead of this frame, and our bytes are skipped only in the
        // order they went out.
        scrivi(*bytes);
        return codice::Fatto;
    } catch (const RunError& e) {
        // A line that has gone (the device hung up, an I/O error) is a lost connection.
        if (lineLost(e)) esito = resultCode(Answer::LineLost);
    } catch (const std::exception&) {
    }
    SollevaErrore(ctx_, kEventoTrasmissione, "Errore nella trasmissione del comando");
    return esito;
}

std::int32_t Link::AttendiRisposta() {
    inizio_ = ctx_.clock.monotonicMs();
    const std::int64_t limite = inizio_ + kAttesaMassimaMs;
    for (;;) {
        // Also what no receive event announced: a line that has gone shows here.
        prendi();
        if (risposta_) return esito_;
        if (ended_) return resultCode(*ended_);
        const std::int64_t scadenza = std::min(inizio_ + kAttesaMs, limite);
        if (ctx_.clock.monotonicMs() >= scadenza) {
            SollevaErrore(ctx_, kEventoTimeout, "Timeout attendendo risposta");
            // The start of a reply that never ended is a cut one; otherwise what came instead.
            return resultCode(buffer_.empty() ? instead_ : Answer::Cut);
        }
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
}

void Link::prendi() {
    if (!port_) return;
    try {
        const std::string piece = port_->Ingresso();
        if (piece.empty()) return;
        buffer_ += piece;
    } catch (const RunError& e) {
        if (lineLost(e)) ended_ = Answer::LineLost;
        return;
    }
    analizza();
}

void Link::mvarCommObj_OnComm() {
    if (!port_) return;
    try {
        buffer_ += port_->Ingresso();
    } catch (const RunError& e) {
        // A line that fails ends the wait as a lost connection.
        if (lineLost(e)) ended_ = Answer::LineLost;
        return;
    }
    if (port_->EventoComm() != 2) return;
    analizza();
}

void Link::scrivi(const std::string& bytes) {
    port_->Uscita(bytes);
    scritti_.wrote(bytes);
}

void Link::analizza() {
    using olivetti::ETX;
    while (!buffer_.empty()) {
        // Our own request or ACK handed back by a line that echoes is no reply.
        if (scritti_.skip(buffer_) == Echo::Partial) return;
        if (buffer_.empty()) return;
        switch (olivetti::classifyHead(buffer_)) {
            case olivetti::Head::Xoff:
                // The register asks for time: a running wait starts again.
                inizio_ = ctx_.clock.monotonicMs();
                buffer_.erase(0, 1);
                break;
            case olivetti::Head::Xon:
            case olivetti::Head::Ack: buffer_.erase(0, 1); break;
            case olivetti::Head::Stx:
                if (buffer_.find(ETX) == std::string::npos) {
                    // Nothing beyond the longest reply frame is kept: the wait fails instead.
                    if (buffer_.size() > olivetti::kMaxAnswer) {
                        buffer_.clear();
                        ended_ = Answer::TooLong;
                    }
                    return;  // the rest comes with a later event
                }
                rispostaCompleta();
                break;
            default: {
                // Bytes no reply starts with are dropped; should the reply not follow, they were
                // what came in its place.
                if (instead_ == Answer::Missing && olivetti::classifyHead(buffer_) == olivetti::Head::Other)
                    instead_ = Answer::Unreadable;
                const std::size_t stx = buffer_.find(olivetti::STX);
                buffer_.erase(0, stx == std::string::npos ? buffer_.size() : stx);
                break;
            }
        }
    }
}

void Link::rispostaCompleta() {
    const std::size_t etx = buffer_.find(olivetti::ETX);
    const std::string reply = buffer_.substr(0, etx + 1);
    if (!eco_.empty() && reply.rfind(eco_, 0) == 0) {
        const std::int16_t stato = numeroStato(statoRisposta(reply));
        risposta_ = true;
        esito_ = esitoStato(stato);
        // No later frame may count for this request, whatever the box below lets arrive.
        eco_.clear();
        const std::string messaggio = messaggioStato(stato);
        if (!messaggio.empty())
            SollevaErrore(ctx_, kBaseEventoRegistratore + stato, "Ricevuto da ECR:\r\n" + messaggio);
    } else if (!eco_.empty()) {
        // The reply echoes another command (one that came late): dropped, and this request's
        // own is still awaited.
        instead_ = Answer::Foreign;
    }
    buffer_.erase(0, etx + 1);
    try {
        Handshake h(ctx_.delivery);
        scrivi(std::string(1, olivetti::ACK));
    } catch (const std::exception&) {
        // A port that fails here fails the next request too, which reports it.
    }
}

}  // namespace q2::ela16
