#include "drivers/micrelec/network_link.h"

#include <algorithm>

#include "core/context.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/event_pump.h"

namespace q2::micrelec {

NetworkLink::NetworkLink(Context& ctx, const bool& silent, ImpostazioniLink imp, ImpostazioniRete r)
    : Link(ctx, silent, imp), rete(r) {
    socket_.useWait(ctx.pump, ctx.clock);
    socket_.MaxInattivitaLetturaMs = rete.MaxReadIdleMs;
}

bool NetworkLink::ricevi(std::string& buffer, std::int64_t deadline) {
    if (socket_.DatiDisponibili()) {
        buffer += socket_.RiceviStringa();
        return true;
    }
    const std::int64_t left = deadline - now();
    if (left <= 0 || socket_.Connesso() != 1) return false;
    // The socket's read waits through the program's one wait, at most until the deadline.
    const std::int32_t idle = socket_.MaxInattivitaLetturaMs;
    socket_.MaxInattivitaLetturaMs = static_cast<std::int32_t>(std::min<std::int64_t>(left, 0x7fffffff));
    const std::string pezzo = socket_.RiceviStringa();
    socket_.MaxInattivitaLetturaMs = idle;
    buffer += pezzo;
    return !pezzo.empty();
}

std::string NetworkLink::riceviRisposta(int CampiAttesi, bool& completa) {
    std::string buffer;
    const std::int64_t inviato = now();
    completa = true;
    switch (rete.fine) {
        case ImpostazioniRete::Fine::Finestra: {
            const std::int64_t fine = inviato + rete.WaitRx;
            while (now() < fine)
                if (!ricevi(buffer, fine) && socket_.Connesso() != 1) break;
            break;
        }
        case ImpostazioniRete::Fine::Campi: {
            const std::size_t servono = static_cast<std::size_t>(CampiAttesi) + (rete.DisableRxCksum ? 0 : 1);
            const std::int64_t fine = inviato + static_cast<std::int64_t>(impostazioni.TimeOut) * 1000 + 1;
            while (partsOf(buffer) < servono || buffer.empty()) {
                if (!ricevi(buffer, fine) && (now() >= fine || socket_.Connesso() != 1)) break;
            }
            completa = !buffer.empty() && partsOf(buffer) >= servono;
            break;
        }
        case ImpostazioniRete::Fine::G100: {
            std::int64_t fine = inviato + kAttesaG100Ms;
            for (;;) {
                if (ricevi(buffer, fine)) {
                    if (buffer.size() > 3) fine = now() + rete.WaitRx;
                } else if (now() >= fine || socket_.Connesso() != 1) {
                    break;
                }
            }
            break;
        }
    }
    return buffer;
}

std::int32_t NetworkLink::SendComando(const std::string& Comando, int CampiAttesi) {
    trace("Inizio invio comando");
    trace("Pacchetto di comando:" + Comando);
    risposta = Risposta{};
    const std::string pacchetto = networkPacket(Comando);

    if (rete.Resync) socket_.Chiudi(1000);
    if (socket_.Connesso() != 1) {
        socket_.Chiudi(1000);
        if (socket_.Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, kAttesaConnessioneMs) == 0) {
            trace("Connessione fallita: " + socket_.UltimoErrore());
            return codice::Connessione;
        }
        ctx_.pump.doEvents();
    }
    while (socket_.DatiDisponibili()) socket_.RiceviStringa();

    std::int32_t result = codice::Timeout;
    for (int tentativo = 0; tentativo <= impostazioni.MaxRetry; ++tentativo) {
        trace("Invio pacchetto");
        dump(pacchetto);
        socket_.InviaStringa(pacchetto);
        bool completa = true;
        const std::string buffer = riceviRisposta(CampiAttesi, completa);
        if (!completa) return result;
        trace("Status: " + buffer);
        dump(buffer);
        // A register that sent nothing did not take the command.
        if (buffer.empty()) {
            trace("Timeout");
            continue;
        }
        if (rete.fine == ImpostazioniRete::Fine::G100) {
            const auto letta = readG100NetworkReply(buffer);
            if (!letta) {
                trace("Risposta non valida");
                result = codice::Protocollo;
                continue;
            }
            risposta = *letta;
        } else {
            risposta = readEdiposNetworkReply(buffer);
        }
        if (risposta.CampiRisposta) trace("LEN: " + std::to_string(buffer.size()));
        traceStato();
        if (giudica(result) == Esito::Fine) return result;
    }
    return result;
}

}  // namespace q2::micrelec
