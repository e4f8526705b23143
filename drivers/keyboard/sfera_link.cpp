#include "drivers/keyboard/sfera_link.h"

#include <exception>
#include <utility>

#include "core/context.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::keyboard {

namespace {

constexpr std::int16_t kAttempts = 3;
constexpr std::int64_t kReplyWaitMs = 5000;
constexpr double kEscPause = 100;  // hundredths

}  // namespace

SferaLink::SferaLink(Context& ctx) : ctx_(ctx), log_(std::make_unique<clsLogFile>(ctx.clock, &ctx.ui)) {
    log_->FileName = ctx_.programDir + "/SFERA.LOG";
    log_->MaxLogLength = 10000;
    log_->PrintTimeStamp = true;
    log_->Active = true;
    log_->WriteLine("ATTIVAZIONE QUILMERA", true);
}

SferaLink::~SferaLink() {
    setPort(nullptr);
    log("CHIUSURA QUILMERA");
}

void SferaLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (!port_) return;
    port_->setLunghezzaLettura(0);
    port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

void SferaLink::log(const std::string& line) { log_->WriteLine(line); }

void SferaLink::DumpSeriale(std::string_view bytes) {
    const std::vector<std::string> lines = sfera::dumpLines(bytes);
    std::size_t n = 0;
    log_->WriteLines([&](std::string& line) {
        if (n == lines.size()) return false;
        line = lines[n++];
        return true;
    });
}

std::int32_t SferaLink::InviaComando(std::string_view command, std::string_view data, std::int16_t wait) {
    const std::optional<std::string> frame = sfera::buildFrame(command, data);
    if (!frame) {
        log("Comando troppo lungo: " + std::to_string(command.size() + data.size()) + " caratteri");
        return codice::ValoriNonValidi;
    }
    fRispostaCompleta = false;
    NumRetry = kAttempts;
    wantsData_ = command == sfera::kSerialCommand;
    received_.clear();
    std::int32_t result = codice::Fatto;
    const auto judged = [this](Answer a, std::int32_t refused = codice::Protocollo) {
        answer_ = a;
        return kSferaCodes(a, refused);
    };
    do {
        registerError_ = sendAgain_ = lastWasNak_ = accepted_ = false;
        end_.reset();
        log("invio riga NumRetry = " + std::to_string(NumRetry));
        DumpSeriale(*frame);
        bool written = false;
        // The frame is the command, whether or not its write begins; our ACKs are no part of it.
        ctx_.delivery.expect(frame->size());
        try {
            if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
            // An answer come after its command's wait (or a frame half read) must not
            // answer this frame.
            drain(*port_, ctx_.pump, ctx_.clock, {4 * kMaxAnswer, 0, 0});
            reader_ = sfera::ReaderState{};
            echoDue_ = *frame;
            echoHeld_.clear();
            ackEchoesDue_ = 0;
            port_->Uscita(*frame);
            written = true;
        } catch (const RunError& e) {
            log("ERRORE HW:" + e.description());
        } catch (const std::exception& e) {
            log("ERRORE HW:" + std::string(e.what()));
        }
        if (!written) {
            // A frame that never left is no command done.
            result = judged(Answer::LineLost);
            --NumRetry;
            continue;
        }
        bool answered = true;
        if (wait != 0) {
            Attendi(ctx_, wait * 100.0);
            log("Ciclo di attesa");
            // The closure and the reports take longer than the pause: an ACK still to come is
            // waited for as any frame's.
            if (!accepted_ && !sendAgain_ && !registerError_) answered = AttendiRisposta();
        } else {
            answered = AttendiRisposta();
        }
        // A line that showed no echo of this frame is not taken to echo the next one.
        if (!echoDue_.empty()) lineEchoes_ = false;
        // The register's error was acknowledged: the command ends there.
        if (registerError_) return judged(Answer::Refused, codice::ErroreGenerico);
        if (accepted_) {
            if (wait == 0) log("Scontrino inviato");
            if (command == sfera::kSerialCommand) serial_ = received_.substr(0, 10);
            result = judged(Answer::Confirmed);
        } else if (sendAgain_) {
            // NAK or ESC: the register did not take the frame, which may go again.
            result = judged(Answer::Refused);
        } else {
            // No ACK: the frame may have been carried out with its answer lost (or drowned in
            // bytes that are none), so it never goes again.
            const Answer a = answered ? Answer::Missing : unanswered();
            log(a == Answer::TooLong ? "Risposta troppo lunga" : "Errore di connessione?");
            return judged(a);
        }
        --NumRetry;
    } while (NumRetry > 0);
    return result;
}

bool SferaLink::AttendiRisposta() {
    fRispostaCompleta = false;
    const std::int64_t deadline = ctx_.clock.monotonicMs() + kReplyWaitMs;
    bool lastLook = false;
    for (;;) {
        if (end_) return false;
        if (fRispostaCompleta) return true;
        try {
            // The receive event carries bytes only: a line that went says so here.
            if (port_) port_->checkLine();
        } catch (const RunError& e) {
            if (!commerr::lineLost(e.number())) throw;
            log("ERRORE HW:" + e.description());
            end_ = Answer::LineLost;
            return false;
        }
        // What came by the deadline is read before the wait gives up.
        if (ctx_.clock.monotonicMs() >= deadline) {
            if (lastLook) break;
            lastLook = true;
        }
        ctx_.pump.waitUntil(ctx_.clock, deadline);
    }
    if (!echoHeld_.empty()) {
        // The frame never came back whole: the line does not echo it (or no longer does), and
        // what was held for its echo is the register's.
        lineEchoes_ = false;
        echoDue_.clear();
        take(std::exchange(echoHeld_, {}));
        if (fRispostaCompleta && !end_) return true;
    }
    log("TimeOut");
    return false;
}

Answer SferaLink::unanswered() const {
    if (end_) return *end_;
    // A data frame begun and never ended, else bytes that meant nothing, else nothing at all.
    if (reader_.inFrame || reader_.bccPending) return Answer::Cut;
    return reader_.ignored > 0 ? Answer::Unreadable : Answer::Missing;
}

void SferaLink::sendAck() {
    try {
        Handshake h(ctx_.delivery);
        port_->Uscita(std::string(1, sfera::ACK));
        if (lineEchoes_) ++ackEchoesDue_;
    } catch (const RunError& e) {
        log("ERRORE HW:" + e.description());
    } catch (const std::exception& e) {
        log("ERRORE HW:" + std::string(e.what()));
    }
}

std::string SferaLink::withoutEcho(std::string_view chunk) {
    std::string in = std::exchange(echoHeld_, {});
    in += chunk;
    if (!echoDue_.empty()) {
        const std::size_t at = in.find(echoDue_);
        if (at != std::string::npos) {
            // What came before the frame's echo was on the line before the register could
            // read the frame: a late answer, our last ACK coming back.
            log("Eco della riga inviata");
            in.erase(0, at + echoDue_.size());
            echoDue_.clear();
            lineEchoes_ = true;
        } else if (lineEchoes_) {
            // Before the echo nothing is the register's: it is held until the echo comes, or
            // the wait ends without it.
            if (in.size() > kMaxAnswer + echoDue_.size()) {
                end_ = Answer::TooLong;
                return {};
            }
            echoHeld_ = std::move(in);
            return {};
        } else if (in.size() < echoDue_.size() && echoDue_.starts_with(in)) {
            // The start of our frame, or of the register's data frame: the rest tells.
            echoHeld_ = std::move(in);
            return {};
        } else {
            echoDue_.clear();  // this line does not echo
        }
    }
    // Our ACKs coming back: the same byte as the register's, so one of them goes for each.
    for (std::size_t ack = in.find(sfera::ACK); ackEchoesDue_ > 0 && ack != std::string::npos;
         ack = in.find(sfera::ACK, ack)) {
        in.erase(ack, 1);
        --ackEchoesDue_;
    }
    return in;
}

void SferaLink::mvarCommObj_OnComm() {
    if (!port_) return;
    const std::string chunk = port_->Ingresso();
    log("Ricevuto:");
    DumpSeriale(chunk);
    if (port_->EventoComm() != 2) {
        fRispostaCompleta = true;
        return;
    }
    take(withoutEcho(chunk));
}

void SferaLink::take(std::string_view bytes) {
    using Kind = sfera::Reply::Kind;
    for (const sfera::Reply& e : sfera::readChunk(bytes, reader_)) {
        lastWasNak_ = e.kind == Kind::Nak;
        switch (e.kind) {
            case Kind::Ack:
                // Accepted, wherever the ACK stands in its chunk; "|" still wants its data.
                if (!wantsData_) fRispostaCompleta = accepted_ = true;
                NumRetry = 0;
                break;
            case Kind::Nak:
                if (e.last) fRispostaCompleta = true;
                sendAgain_ = true;
                --NumRetry;
                break;
            case Kind::Error:
                fRispostaCompleta = true;
                registerError_ = true;
                sendAck();
                break;
            case Kind::Pause:
                if (e.last) fRispostaCompleta = true;
                sendAgain_ = true;
                Attendi(ctx_, kEscPause);
                --NumRetry;
                break;
            case Kind::DataEnd:
                sendAck();
                // Only "|" is answered with data: a data frame beside another frame's answer
                // is acknowledged and answers nothing.
                if (!wantsData_) break;
                received_ = e.data;
                if (e.last) fRispostaCompleta = accepted_ = true;
                break;
        }
    }
    if (reader_.data.size() > kMaxAnswer || reader_.ignored > kMaxAnswer) {
        reader_ = sfera::ReaderState{};
        end_ = Answer::TooLong;
    }
}

}  // namespace q2::keyboard
