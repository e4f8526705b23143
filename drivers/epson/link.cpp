#include "drivers/epson/link.h"

#include <exception>

#include "core/answer.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "drivers/epson/protocol.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::epson {

namespace {

const char* const kErroreStato = "Errore su stato interno [01]: contattare assistenza.";
constexpr AnswerCodes kPortaChiusa{.notSent = codice::ErroreGenerico};

}  // namespace

Link::Link(Context& ctx, std::size_t errorCodePosition) : ctx_(ctx), errorCodePosition_(errorCodePosition) {}

Link::~Link() { setPort(nullptr); }

void Link::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

std::int32_t Link::InviaComando(std::string_view Classe, std::string_view Codice, std::string_view Dati) {
    // A control byte in the data would split the frame: such a command never goes out.
    if (hasControlByte(Classe) || hasControlByte(Codice) || hasControlByte(Dati)) {
        ctx_.MsgRisultato = "Valori non validi";
        trace("dati con caratteri di controllo: comando non inviato");
        return codice::ValoriNonValidi;
    }
    Attendi(ctx_, timing.interMessageDelay);
    // Whatever goes wrong with the port ends this command, never the operation around it.
    try {
        sequenza_ = nextSequence(sequenza_);
        return scambia(buildFrame(sequenza_, Classe, Codice, Dati));
    } catch (const AnswerEnded& e) {
        trace("risposta oltre " + std::to_string(kMaxAnswer) + " caratteri");
        buffer_.clear();
        return resultCode(e.answer);
    } catch (const RunError& e) {
        // A port that fails, hangs up or is not open is the printers' internal error (1), as
        // any error of the serial control; one not open took nothing of the frame.
        erroreInterno(e.description());
        if (!port_ || !port_->PortOpen()) return notSent(ctx_, kPortaChiusa);
    } catch (const std::exception& e) {
        erroreInterno(e.what());
    }
    return kFallito;
}

std::int32_t Link::scambia(const std::string& frame) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    SerialControl& port = *port_;

    // Late bytes of an earlier exchange must not be taken for this one's answer. They are
    // dropped as they come, and a line that never stops is left to fail this command's wait.
    drain(port, ctx_.pump, ctx_.clock, {kMaxScarto, 0, 0});
    buffer_.clear();

    const int invii = timing.maxRetry + 1;
    for (int i = 0; i < invii; ++i) {
        stato_ = Stato::Inviato;
        trace("invio...");
        dump(frame, false);
        scrivi(frame);
        if (WaitRegistratore()) break;
    }

    switch (stato_) {
        case Stato::TimeoutRisposta: return attesaScaduta();
        case Stato::AckRicevuto:
            if (buffer_.find(ETX) != std::string::npos) {
                stato_ = Stato::FrameRicevuto;  // the reply came with the ACK
            } else {
                stato_ = Stato::AttesaFrame;
                for (int i = 0; i < invii; ++i)
                    if (WaitRegistratore()) break;
            }
            break;
        case Stato::FrameRicevuto: break;
        default:
            trace("status scorretto:" + q2::signedText(static_cast<long long>(stato_)));
            ctx_.MsgRisultato = "status scorretto";
            return kFallito;
    }

    switch (stato_) {
        case Stato::TimeoutRisposta: trace("Timeout"); return attesaScaduta();
        case Stato::FrameRicevuto: return rispostaCompleta();
        default:
            // An ACK, or NAKs only, where the reply was due.
            ctx_.MsgRisultato = kErroreStato;
            trace(kErroreStato);
            logLine(std::string("InviaComando ERRORE: ") + kErroreStato);
            return kFallito;
    }
}

std::int32_t Link::rispostaCompleta() {
    // The printer answers again: whatever it was left with went before this reply.
    senzaRisposta_ = false;
    trace("Rx");
    dump(buffer_, true);
    const bool leggibile = cutReply(buffer_);
    // The printer waits for our ACK whatever we make of its reply.
    scrivi(std::string(1, ACK));
    if (!leggibile) {
        buffer_.clear();
        return resultCode(Answer::Unreadable);
    }
    if (!isErrorReply(buffer_)) return kFatto;

    const ErrorOutcome e = decodeError(buffer_, errorCodePosition_);
    ctx_.MsgRisultato = e.message;
    if (e.traced) trace(e.message);
    if (e.unlisted) {
        dump(buffer_, true);
        trace("====");
    }
    return e.result;
}

std::int32_t Link::attesaScaduta() {
    senzaRisposta_ = true;
    // What the wait held when it ran out: nothing, the start of a reply that never ended, or
    // bytes no reply starts with.
    if (buffer_.empty()) return resultCode(Answer::Missing);
    return resultCode(buffer_[0] == STX ? Answer::Cut : Answer::Unreadable);
}

bool Link::WaitRegistratore() {
    classificato_ = false;
    const std::int64_t inizio = ctx_.clock.monotonicMs();
    const std::int64_t limite = static_cast<std::int64_t>(timing.timeoutSeconds) * 1000;
    // The time-out is up once more than TIMOUT seconds have passed.
    const std::int64_t scadenza = inizio + limite + 1;
    for (;;) {
        // A line that has gone raises its failure here at once (Ingresso), rather than
        // letting the wait run out.
        if (port_ && (port_->ByteInAttesa() > 0 || port_->lineLost())) ricevi(port_->Ingresso());
        if (buffer_.size() > kMaxAnswer) throw AnswerEnded{Answer::TooLong};
        if (classificato_) {
            if (stato_ == Stato::NakRicevuto) return false;
            if (stato_ == Stato::AckRicevuto || stato_ == Stato::FrameRicevuto) return true;
        }
        if (ctx_.clock.monotonicMs() >= scadenza) {
            stato_ = Stato::TimeoutRisposta;
            return true;
        }
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
}

void Link::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    ricevi(port_->Ingresso());
}

void Link::ricevi(const std::string& bytes) {
    buffer_ += bytes;
    trace("ricevuto...");
    dump(buffer_, true);
    const Echo echo = scritti_.skip(buffer_);
    if (echo == Echo::Whole) trace("eco di quanto inviato");
    if (echo == Echo::Partial) return;
    switch (classify(buffer_)) {
        case Reception::Ack: stato_ = Stato::AckRicevuto; break;
        case Reception::Nak:
            stato_ = Stato::NakRicevuto;
            // The printer expects its NAK acknowledged before the frame comes again.
            scrivi(std::string(1, ACK));
            break;
        case Reception::Frame: stato_ = Stato::FrameRicevuto; break;
        case Reception::Nothing: return;
    }
    classificato_ = true;
}

void Link::scrivi(const std::string& bytes) {
    port_->Uscita(bytes);
    scritti_.wrote(bytes);
}

void Link::erroreInterno(const std::string& descrizione) {
    logLine("InviaComando ERRORE: " + descrizione);
    ctx_.MsgRisultato = "Errore interno: " + descrizione + ". Contattare assistenza";
}

void Link::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void Link::dump(const std::string& bytes, bool received) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), received); }

void Link::logLine(const std::string& text) const {
    if (clsLogFile* log = ctx_.log()) log->WriteLine(text);
}

}  // namespace q2::epson
