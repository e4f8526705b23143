#include "drivers/micrelec/serial_link.h"

#include "core/context.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::micrelec {

SerialLink::SerialLink(Context& ctx, const bool& silent, ImpostazioniLink imp) : Link(ctx, silent, imp) {}

void SerialLink::svuota() {
    while (port_->ByteInAttesa() > 0) port_->Ingresso();
}

bool SerialLink::primoArrivo(std::string& buffer, std::int64_t deadline) {
    for (;;) {
        if (port_->ByteInAttesa() > 0) {
            buffer += port_->Ingresso();
            return true;
        }
        if (now() >= deadline) return false;
        ctx_.pump.waitUntil(ctx_.clock, deadline);
    }
}

std::int32_t SerialLink::SendComando(const std::string& Comando, int) {
    if (!port_) throw RunError(91, "Object variable or With block variable not set");
    SerialControl& port = *port_;
    trace("Inizio invio comando");
    trace("Pacchetto di comando:" + Comando);
    risposta = Risposta{};
    const std::string frame = buildFrame(Comando);

    trace("Pulizia ser. ECR");
    port.Uscita(std::string(1, CAN));
    trace("Pulizia seriale pgm");
    svuota();

    std::int32_t result = codice::Timeout;
    std::int64_t occupatoDa = -1;
    std::string buffer;
    for (int tentativo = 0; tentativo <= impostazioni.MaxRetry;) {
        buffer.clear();
        trace("Invio ENQ");
        port.Uscita(std::string(1, ENQ));
        impostazioni.TimeOut = kSecondiAttesa;
        // "More than TimeOut seconds" is up one millisecond after the limit.
        const std::int64_t limite = static_cast<std::int64_t>(impostazioni.TimeOut) * 1000 + 1;
        if (!primoArrivo(buffer, now() + limite)) {
            trace("Timeout");
            result = codice::Timeout;
            ++tentativo;
            continue;
        }
        if (buffer[0] == NAK) trace("Ricevuto NAK");
        if (buffer[0] != ACK) {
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

        if (buffer.find(ETX) != std::string::npos) {
            // The ACK came with the reply; a reply that came without it keeps its STX.
            if (buffer[0] == ACK) buffer.erase(0, 1);
        } else {
            trace("no ETX, cerco ACK");
            if (buffer.empty()) {
                trace("Timeout");
                result = codice::Timeout;
                ++tentativo;
                continue;
            }
            if (buffer[0] == NAK) {
                buffer.clear();
                trace("Ricevuto NAK");
                ++tentativo;
                continue;
            }
            if (buffer[0] != ACK) {
                trace("ricevuto carattere non previsto");
                dump(buffer);
                return codice::ErroreGenerico;
            }
            trace("ACK 2: " + buffer);
            buffer.erase(0, 1);
            trace("In WaitReply");
            bool completa = buffer.find(ETX) != std::string::npos;
            while (!completa) {
                std::string pezzo;
                if (!primoArrivo(pezzo, scadenza)) break;
                trace("Ricevuto: " + pezzo);
                buffer += pezzo;
                completa = buffer.find(ETX) != std::string::npos;
            }
            if (!completa) {
                trace("Timeout");
                result = codice::Timeout;
                ++tentativo;
                continue;
            }
        }

        trace("Invia ACK");
        port.Uscita(std::string(1, ACK));
        trace("Status: " + buffer);
        dump(buffer);

        if (buffer.size() >= 3 && isBusyCode(std::string_view(buffer).substr(1, 2))) {
            if (occupatoDa < 0) occupatoDa = now();
            else if (now() - occupatoDa >= kLimiteOccupatoMs) return codice::Occupato;
            svuota();
            buffer.clear();
            Attendi(ctx_, 100);
            trace("Retry su BUSY");
            continue;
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
