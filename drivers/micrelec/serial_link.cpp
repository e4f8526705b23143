#include "drivers/micrelec/serial_link.h"

#include <utility>

#include "core/answer.h"
#include "core/context.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::micrelec {

namespace {

// What the line may hold that belongs to no answer of ours before it counts as flooded.
constexpr std::size_t kScartoMassimo = 16 * kMaxAnswer;
// After an exchange that ended without its answer, the line must stay silent this long
// before the next command, and the wait for that lasts at most kQuieteMassimaMs.
constexpr std::int32_t kQuieteMs = 500;
constexpr std::int32_t kQuieteMassimaMs = 3000;

}  // namespace

SerialLink::SerialLink(Context& ctx, std::function<bool()> senzaOperatore, ImpostazioniLink imp)
    : Link(ctx, std::move(senzaOperatore), imp) {}

bool SerialLink::svuota() { return !drain(*port_, ctx_.pump, ctx_.clock, {kScartoMassimo, 0, 0}).capped; }

bool SerialLink::attendiQuiete() {
    const Drained d = drain(*port_, ctx_.pump, ctx_.clock,
                            {kScartoMassimo, kQuieteMs, kQuieteMassimaMs});
    if (d.count > 0) trace("Scartato: " + d.bytes);
    return !d.capped;
}

bool SerialLink::primoArrivo(std::string& buffer, std::int64_t deadline) {
    for (;;) {
        // The line's events first: a line that has gone is then known before any wait, and
        // taking what is there raises for it.
        ctx_.pump.doEvents();
        const std::string s = port_->Ingresso();
        if (!s.empty()) {
            buffer += s;
            return true;
        }
        if (now() >= deadline) return false;
        ctx_.pump.waitUntil(ctx_.clock, deadline);
    }
}

std::int32_t SerialLink::SendComando(const std::string& Comando, int) {
    if (!port_) throw RunError(91, "Object variable or With block variable not set");
    try {
        return scambio(Comando);
    } catch (const RunError& e) {
        if (!lineLost(e)) throw;
        // The device hung up or failed: the link, not the register, failed the command.
        trace("Linea persa: " + e.description());
        risposta = Risposta{};
        sporco_ = true;
        return kAnswerCodes(Answer::LineLost);
    }
}

std::int32_t SerialLink::scambio(const std::string& Comando) {
    SerialControl& port = *port_;
    trace("Inizio invio comando");
    trace("Pacchetto di comando:" + Comando);
    risposta = Risposta{};
    const bool ripetibile = isQuery(Comando);
    const std::string frame = buildFrame(Comando);
    // The frame is the command; the CAN, the ENQ and our ACK around it are the link's own.
    // A frame the register refused with NAK never reached it as a command: the command is
    // declared again, and it is whole only once a later frame of it has left.
    ctx_.delivery.expect(frame.size());
    const auto handshake = [&](char c) {
        Handshake h(ctx_.delivery);
        port.Uscita(std::string(1, c));
    };

    trace("Pulizia ser. ECR");
    handshake(CAN);
    trace("Pulizia seriale pgm");
    // After an exchange that lost its answer, that answer may still be coming: it is let
    // pass and thrown away before anything is asked.
    if (!(sporco_ ? attendiQuiete() : svuota())) {
        trace("Linea occupata da dati estranei");
        sporco_ = true;
        return kAnswerCodes(Answer::TooLong);
    }
    sporco_ = false;

    std::int32_t result = kAnswerCodes(Answer::Missing);
    std::int64_t occupatoDa = -1;
    std::string buffer;
    // The frame may have reached the register and its answer did not come whole: the
    // command is not sent again, and what is still coming is thrown away before the next.
    auto senzaRisposta = [&](std::int32_t codiceFallito) {
        sporco_ = true;
        result = codiceFallito;
        return !ripetibile;
    };
    for (int tentativo = 0; tentativo <= impostazioni.MaxRetry;) {
        buffer.clear();
        trace("Invio ENQ");
        handshake(ENQ);
        impostazioni.TimeOut = kSecondiAttesa;
        // "More than TimeOut seconds" is up one millisecond after the limit.
        const std::int64_t limite = static_cast<std::int64_t>(impostazioni.TimeOut) * 1000 + 1;
        if (!primoArrivo(buffer, now() + limite)) {
            trace("Timeout");
            result = kAnswerCodes(Answer::Missing);
            ++tentativo;
            continue;
        }
        // A noisy line's bytes before the register's ACK are no answer of its own.
        buffer.erase(0, noiseAtHead(buffer));
        if (!buffer.empty() && buffer[0] == NAK) trace("Ricevuto NAK");
        // Only a lone ACK lets the frame go; whatever else came answers nothing of ours.
        if (buffer != std::string(1, ACK)) {
            if (buffer.size() > 1 && !svuota()) sporco_ = true;
            ++tentativo;
            continue;
        }
        trace("Ricevuto ACK");
        buffer.clear();

        trace("Invio pacchetto");
        dump(frame);
        port.Uscita(frame);
        const std::int64_t scadenza = now() + limite;
        std::string arrivo;
        if (primoArrivo(arrivo, scadenza)) trace("Attesa ack - Ricevuto " + arrivo);
        buffer += arrivo;
        // Bytes that are none of the link's marks before the answer are a noisy line's: they
        // are skipped, and only when nothing else comes is the answer unreadable.
        std::size_t rumore = noiseAtHead(buffer);
        buffer.erase(0, rumore);

        if (buffer.find(ETX) == std::string::npos) {
            trace("no ETX, cerco ACK");
            if (buffer.empty() && rumore == 0) {
                trace("Timeout");
                if (senzaRisposta(kAnswerCodes(Answer::Missing))) return result;
                ++tentativo;
                continue;
            }
            if (buffer == std::string(1, NAK)) {
                // The register refused the frame: it did not take the command.
                ctx_.delivery.expect(frame.size());
                buffer.clear();
                trace("Ricevuto NAK");
                ++tentativo;
                continue;
            }
            if (!buffer.empty() && buffer[0] == NAK) {
                trace("ricevuto carattere non previsto");
                dump(buffer);
                sporco_ = true;
                return kAnswerCodes(Answer::Unreadable);
            }
            if (!buffer.empty() && buffer[0] == ACK) {
                trace("ACK 2: " + buffer);
                buffer.erase(0, 1);
            }
            trace("In WaitReply");
            bool completa = buffer.find(ETX) != std::string::npos;
            while (!completa && buffer.size() <= kMaxAnswer && rumore <= kMaxAnswer) {
                std::string pezzo;
                if (!primoArrivo(pezzo, scadenza)) break;
                trace("Ricevuto: " + pezzo);
                buffer += pezzo;
                // Noise between the ACK and the reply frame.
                if (buffer[0] != STX) {
                    const std::size_t n = noiseAtHead(buffer);
                    rumore += n;
                    buffer.erase(0, n);
                }
                completa = buffer.find(ETX) != std::string::npos;
            }
            if (!completa && buffer.size() <= kMaxAnswer && rumore <= kMaxAnswer) {
                trace("Timeout");
                // Nothing, the start of a reply that stopped, or bytes that were no answer.
                const Answer mancata =
                    !buffer.empty() ? Answer::Cut : rumore > 0 ? Answer::Unreadable : Answer::Missing;
                if (senzaRisposta(kAnswerCodes(mancata))) return result;
                ++tentativo;
                continue;
            }
        }
        if (buffer.size() > kMaxAnswer || rumore > kMaxAnswer) {
            // No reply of the language is this long: an endless answer is not read on.
            trace("Risposta oltre " + std::to_string(kMaxAnswer) + " caratteri");
            if (senzaRisposta(kAnswerCodes(Answer::TooLong))) return result;
            ++tentativo;
            continue;
        }
        // The reply frame, without the ACK that came with it and the bytes a noisy line put
        // beside it.
        if (const std::optional<std::string> cornice = frameWithin(buffer)) buffer = *cornice;
        else if (buffer[0] == ACK) buffer.erase(0, 1);

        trace("Invia ACK");
        handshake(ACK);
        trace("Status: " + buffer);
        dump(buffer);

        const auto testo = serialFrameText(buffer);
        if (!testo || !ediposReplyComplete(*testo)) {
            trace("Risposta non valida");
            if (senzaRisposta(kAnswerCodes(Answer::Unreadable))) return result;
            ++tentativo;
            continue;
        }

        if (isBusyCode(std::string_view(buffer).substr(1, 2))) {
            if (occupatoDa < 0) occupatoDa = now();
            else if (now() - occupatoDa >= kLimiteOccupatoMs) return codice::Occupato;
            if (!svuota()) sporco_ = true;
            buffer.clear();
            Attendi(ctx_, 100);
            trace("Retry su BUSY");
            continue;
        }
        if (answersAnotherCommand(Comando, *testo)) {
            trace("Risposta a un altro comando");
            sporco_ = true;
            return kAnswerCodes(Answer::Foreign);
        }

        risposta = readSerialReply(buffer);
        if (buffer.size() >= 14) trace("LEN: " + std::to_string(buffer.size()));
        traceStato();
        if (giudica(result) == Esito::Fine) return result;
        ++tentativo;
    }
    return result;
}

}  // namespace q2::micrelec
