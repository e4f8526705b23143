#include "drivers/olivetti_ela/ela20_link.h"

#include <algorithm>

#include "core/answer.h"
#include "core/context.h"
#include "drivers/olivetti_ela/ela20_protocol.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::olivetti::ela20 {

Link::Link(Context& ctx) : ctx_(ctx) { scritti_.ownFramesNeverAnswers(); }

Link::~Link() { setPort(nullptr); }

void Link::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    // Nothing written on another line can come back on this one.
    scritti_.forget();
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

SerialControl& Link::requirePort() const {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    return *port_;
}

std::int64_t Link::now() const { return ctx_.clock.monotonicMs(); }

std::int32_t Link::InviaComando(std::string_view Comando, int NumCampi, const std::vector<std::string>& Campi) {
    try {
        return scambio(Comando, NumCampi, Campi);
    } catch (const RunError& e) {
        // The line itself failed (the device hung up, an I/O error): the register was not
        // reached, whatever it shows.
        if (lineLost(e)) return kAnswerCodes(Answer::LineLost);
        throw;
    }
}

std::int32_t Link::scambio(std::string_view Comando, int NumCampi, const std::vector<std::string>& Campi) {
    CampoRisposta = {};
    const SerialRequest request = serialRequest(kFrame, Comando, NumCampi, Campi);
    if (request.fault == SerialRequest::Fault::ControlByte || request.fault == SerialRequest::Fault::FieldsDoNotFit)
        return codice::ValoriNonValidi;
    if (request.fault == SerialRequest::Fault::SumTooLarge) {
        // A frame that cannot be built: nothing of it left.
        ctx_.delivery.failed();
        throw RunError(errnum::Overflow, "Overflow");
    }
    // The frame is the line's command, whole only once all of it has left (a port not open, or
    // one that fails before the write, sends none of it); the ACKs after it are the link's.
    ctx_.delivery.expect(request.frame.size());
    SerialControl& port = requirePort();

    // Late bytes of an earlier exchange must not be taken for this one's reply.
    BufferRicezione.clear();
    readError_.reset();
    ended_.reset();
    skipped_ = 0;
    nakDal_.reset();
    ackVisto_ = false;
    dopoNakMs_ = attesaDopoNakMs(port.Settings());
    // A line that keeps sending is left after a bounded amount; the reply it spoils fails below.
    drain(port, ctx_.pump, ctx_.clock, {kMaxScarto, 0, 0});
    // What we wrote before stays awaited: on a line that echoes, the ACK of the last reply
    // comes back just ahead of this frame, and our bytes are skipped only in the order they
    // went out.
    scrivi(request.frame);

    const std::int64_t limit = now() + kLimiteMs;
    for (int finestra = 0; finestra < kFinestre; ++finestra) {
        std::int64_t start = now();
        for (;;) {
            raiseReadError();
            // Also what no receive event announced: a line that has gone raises its failure here.
            prendi();
            const Step step = look(request.frame, start);
            if (step == Step::Complete) return reply(Comando);
            // Noise without end is a flood like any answer without end.
            if (skipped_ > kMaxAnswer) ended_ = Answer::TooLong;
            if (ended_) {
                BufferRicezione.clear();
                return kAnswerCodes(*ended_);
            }
            const std::int64_t end = std::min(start + kFinestraMs, limit);
            if (now() >= end) break;
            // A NAK that nothing has followed yet is looked at again once its time is up.
            ctx_.pump.waitUntil(ctx_.clock, nakDal_ ? std::min(end, *nakDal_ + dopoNakMs_) : end);
        }
        if (now() >= limit) break;
    }
    // Nothing, the start of a reply that never ended, or bytes that were no reply at all.
    if (!BufferRicezione.empty()) return kAnswerCodes(Answer::Cut);
    return kAnswerCodes(skipped_ > 0 ? Answer::Unreadable : Answer::Missing);
}

Link::Step Link::look(const std::string& frame, std::int64_t& windowStart) {
    for (;;) {
        // Our own request or ACK handed back by a line that echoes is no reply.
        if (scritti_.skip(BufferRicezione) == Echo::Partial) return Step::Wait;
        switch (classifyHead(BufferRicezione)) {
            case Head::Empty: return Step::Wait;
            case Head::Ack:
                BufferRicezione.erase(0, 1);
                ackVisto_ = true;
                break;
            case Head::Stx: return BufferRicezione.find(ETX) == std::string::npos ? Step::Wait : Step::Complete;
            case Head::Nak:
                // The register's ACK or reply right behind a NAK, or its ACK already before it,
                // says it took the frame: the NAK was a byte the line spoiled, and the frame
                // never goes again.
                if (ackVisto_ || BufferRicezione.find_first_of(std::string{ACK, STX}, 1) != std::string::npos) {
                    BufferRicezione.erase(0, 1);
                    nakDal_.reset();
                    break;
                }
                // Nothing of the register's behind it yet: what comes within a few bytes' time
                // on the line decides.
                if (!nakDal_) nakDal_ = now();
                if (now() < *nakDal_ + dopoNakMs_) return Step::Wait;
                // The register wants the same frame again; the window goes on.
                nakDal_.reset();
                ackVisto_ = false;
                BufferRicezione.clear();
                scrivi(frame);
                return Step::Wait;
            case Head::Xoff:
                BufferRicezione.erase(0, 1);
                windowStart = now();
                break;
            case Head::Xon: BufferRicezione.erase(0, 1); break;
            case Head::Other: {
                const std::size_t n = noiseAtHead(BufferRicezione);
                BufferRicezione.erase(0, n);
                skipped_ += n;
                break;
            }
        }
    }
}

std::int32_t Link::reply(std::string_view Comando) {
    // The register waits for the ACK whatever its reply holds.
    scriviAck();
    const ReplyRead read = readReply(BufferRicezione);
    if (read.fault != ReplyFault::None) throw RunError(errnum::InvalidCall, "Invalid procedure call or argument");
    // The reply echoes the command it answers: another command's reply is not this one's.
    if (read.reply.echo != Comando) return kAnswerCodes(Answer::Foreign);
    CampoRisposta = read.reply.campo;
    return statusResult(CampoRisposta[0]);
}

void Link::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    try {
        prendi();
    } catch (const RunError& e) {
        readError_ = e;
    }
}

void Link::prendi() {
    for (std::string piece = port_->Ingresso(); !piece.empty(); piece = port_->Ingresso()) {
        // Nothing beyond the longest reply frame is kept: the exchange fails instead.
        if (BufferRicezione.size() + piece.size() > kMaxAnswer) {
            ended_ = Answer::TooLong;
            continue;
        }
        BufferRicezione += piece;
    }
}

void Link::scrivi(const std::string& bytes) {
    requirePort().Uscita(bytes);
    scritti_.wrote(bytes);
}

void Link::scriviAck() {
    Handshake h(ctx_.delivery);
    scrivi(std::string(1, ACK));
}

void Link::raiseReadError() {
    if (!readError_) return;
    const RunError e = *readError_;
    readError_.reset();
    throw e;
}

}  // namespace q2::olivetti::ela20
