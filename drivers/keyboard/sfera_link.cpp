#include "drivers/keyboard/sfera_link.h"

#include <exception>

#include "core/context.h"
#include "core/services.h"
#include "platform/clock.h"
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
        registerError_ = sendAgain_ = lastWasNak_ = false;
        end_.reset();
        log("invio riga NumRetry = " + std::to_string(NumRetry));
        DumpSeriale(*frame);
        bool written = false;
        try {
            if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
            // An answer come after its command's wait (or a frame half read) must not
            // answer this frame.
            drain(*port_, ctx_.pump, ctx_.clock, {4 * kMaxAnswer, 0, 0});
            reader_ = sfera::ReaderState{};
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
        } else if (wait != 0) {
            Attendi(ctx_, wait * 100.0);
            log("Ciclo di attesa");
            result = judged(Answer::Confirmed);
            // The closure and the reports take longer than the pause: only a refusal has
            // them written again, never a missing ACK, or they would be run twice.
            if (!sendAgain_) NumRetry = 0;
        } else if (!AttendiRisposta()) {
            const Answer a = unanswered();
            log(a == Answer::TooLong ? "Risposta troppo lunga" : "Errore di connessione?");
            // The frame may have been carried out with its answer lost: it never goes again.
            if (a == Answer::TooLong) return judged(a);
            result = judged(a);
            NumRetry = 0;
        } else {
            log("Scontrino inviato");
            if (command == sfera::kSerialCommand) serial_ = received_.substr(0, 10);
            result = judged(Answer::Confirmed);
        }
        // The register's error was acknowledged: the command ends there.
        if (registerError_) return judged(Answer::Refused, codice::ErroreGenerico);
        if (lastWasNak_) result = judged(Answer::Refused);
        --NumRetry;
    } while (NumRetry > 0);
    return result;
}

bool SferaLink::AttendiRisposta() {
    fRispostaCompleta = false;
    const std::int64_t deadline = ctx_.clock.monotonicMs() + kReplyWaitMs;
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
        if (ctx_.clock.monotonicMs() >= deadline) break;
        ctx_.pump.waitUntil(ctx_.clock, deadline);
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
        port_->Uscita(std::string(1, sfera::ACK));
    } catch (const RunError& e) {
        log("ERRORE HW:" + e.description());
    } catch (const std::exception& e) {
        log("ERRORE HW:" + std::string(e.what()));
    }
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
    using Kind = sfera::Reply::Kind;
    for (const sfera::Reply& e : sfera::readChunk(chunk, reader_)) {
        lastWasNak_ = e.kind == Kind::Nak;
        switch (e.kind) {
            case Kind::Ack:
                // Accepted, wherever the ACK stands in its chunk; "|" still wants its data.
                if (!wantsData_) fRispostaCompleta = true;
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
                received_ = e.data;
                if (e.last) fRispostaCompleta = true;
                break;
        }
    }
    if (reader_.data.size() > kMaxAnswer || reader_.ignored > kMaxAnswer) {
        reader_ = sfera::ReaderState{};
        end_ = Answer::TooLong;
    }
}

}  // namespace q2::keyboard
