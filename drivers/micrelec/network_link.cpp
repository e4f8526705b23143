#include "drivers/micrelec/network_link.h"

#include <algorithm>
#include <utility>

#include "core/answer.h"
#include "core/context.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/event_pump.h"

namespace q2::micrelec {

NetworkLink::NetworkLink(Context& ctx, std::function<bool()> senzaOperatore, ImpostazioniLink imp, ImpostazioniRete r)
    : Link(ctx, std::move(senzaOperatore), imp), rete(r) {
    socket_.useWait(ctx.pump, ctx.clock, ctx.delivery);
    socket_.MaxInattivitaLetturaMs = rete.MaxReadIdleMs;
}

bool NetworkLink::ricevi(std::string& buffer, std::int64_t deadline) {
    // No more is read than takes the answer one byte past the longest reply.
    const std::size_t resto = kMaxAnswer + 1 - std::min(buffer.size(), kMaxAnswer);
    if (socket_.DatiDisponibili()) {
        buffer += socket_.RiceviStringa(resto);
        return true;
    }
    const std::int64_t left = deadline - now();
    if (left <= 0 || socket_.Connesso() != 1) return false;
    // The socket's read waits through the program's one wait, at most until the deadline.
    const std::int32_t idle = socket_.MaxInattivitaLetturaMs;
    socket_.MaxInattivitaLetturaMs = static_cast<std::int32_t>(std::min<std::int64_t>(left, 0x7fffffff));
    const std::string pezzo = socket_.RiceviStringa(resto);
    socket_.MaxInattivitaLetturaMs = idle;
    buffer += pezzo;
    return !pezzo.empty();
}

std::string NetworkLink::riceviRisposta(int CampiAttesi, bool& completa) {
    std::string buffer;
    const std::int64_t inviato = now();
    completa = true;
    // A closed connection ends every wait at once; so does an answer longer than any reply.
    auto finita = [&] { return socket_.Connesso() != 1 || buffer.size() > kMaxAnswer; };
    switch (rete.fine) {
        case ImpostazioniRete::Fine::Finestra: {
            const std::int64_t fine = inviato + rete.WaitRx;
            while (now() < fine && buffer.size() <= kMaxAnswer)
                if (!ricevi(buffer, fine) && finita()) break;
            break;
        }
        case ImpostazioniRete::Fine::Campi: {
            const std::size_t servono = static_cast<std::size_t>(CampiAttesi) + (rete.DisableRxCksum ? 0 : 1);
            const std::int64_t fine = inviato + static_cast<std::int64_t>(impostazioni.TimeOut) * 1000 + 1;
            while ((partsOf(buffer) < servono || buffer.empty()) && buffer.size() <= kMaxAnswer) {
                if (!ricevi(buffer, fine) && (now() >= fine || finita())) break;
            }
            completa = !buffer.empty() && partsOf(buffer) >= servono && buffer.size() <= kMaxAnswer;
            break;
        }
        case ImpostazioniRete::Fine::G100: {
            std::int64_t fine = inviato + kAttesaG100Ms;
            while (buffer.size() <= kMaxAnswer) {
                if (ricevi(buffer, fine)) {
                    if (buffer.size() > 3) fine = now() + rete.WaitRx;
                } else if (now() >= fine || finita()) {
                    break;
                }
            }
            break;
        }
    }
    return buffer;
}

bool NetworkLink::collega() {
    // After an exchange that lost its answer, the answer still on its way stays on the
    // connection it was sent to: a new connection carries only answers to new commands.
    if (rete.Resync || sporco_) socket_.Chiudi(1000);
    sporco_ = false;
    if (socket_.Connesso() != 1) {
        socket_.Chiudi(1000);
        if (socket_.Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, kAttesaConnessioneMs) == 0) {
            trace("Connessione fallita: " + socket_.UltimoErrore());
            return false;
        }
        ctx_.pump.doEvents();
    }
    // What waits answers nothing of ours; more than any answer holds is a connection gone wrong.
    if (socket_.Scarta({kMaxAnswer, 0, 0}).capped) {
        trace("Dati estranei sulla connessione: connessione rifatta");
        socket_.Chiudi(1000);
        if (socket_.Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, kAttesaConnessioneMs) == 0) return false;
    }
    return true;
}

std::int32_t NetworkLink::SendComando(const std::string& Comando, int CampiAttesi) {
    const std::int32_t result = scambia(Comando, CampiAttesi);
    // An exchange that lost its answer drops its connection with whatever the register has
    // not taken of the command: a line answered as failed never reaches it once it is back.
    if (sporco_) socket_.Abbandona();
    return result;
}

std::int32_t NetworkLink::scambia(const std::string& Comando, int CampiAttesi) {
    trace("Inizio invio comando");
    trace("Pacchetto di comando:" + Comando);
    risposta = Risposta{};
    const std::string pacchetto = networkPacket(Comando);
    const bool ripetibile = isQuery(Comando);
    // The packet is the command, whatever went before it on the line's behalf.
    ctx_.delivery.expect(pacchetto.size());

    if (!collega()) return kAnswerCodes(Answer::LineLost);

    std::int32_t result = kAnswerCodes(Answer::Missing);
    // The command may have reached the register and its answer did not come whole: it is
    // not sent again (a query is), and the connection is made again before the next one.
    auto senzaRisposta = [&](std::int32_t codiceFallito) {
        sporco_ = true;
        result = codiceFallito;
        return !ripetibile;
    };
    for (int tentativo = 0; tentativo <= impostazioni.MaxRetry; ++tentativo) {
        trace("Invio pacchetto");
        dump(pacchetto);
        if (socket_.InviaStringa(pacchetto) == 0) {
            trace("Invio fallito: " + socket_.UltimoErrore());
            sporco_ = true;
            return kAnswerCodes(Answer::LineLost);
        }
        bool completa = true;
        const std::string buffer = riceviRisposta(CampiAttesi, completa);
        trace("Status: " + buffer);
        dump(buffer);
        if (buffer.size() > kMaxAnswer) {
            trace("Risposta oltre " + std::to_string(kMaxAnswer) + " caratteri");
            // The connection goes at once: the register stops sending to nobody.
            socket_.Chiudi(1000);
            if (senzaRisposta(kAnswerCodes(Answer::TooLong))) return result;
            continue;
        }
        // Every reply ends its last field with "/": one that does not was cut.
        const bool leggibile = rete.fine == ImpostazioniRete::Fine::G100
                                   ? !buffer.empty() && buffer.back() == '/' && readG100NetworkReply(buffer).has_value()
                                   : ediposReplyComplete(buffer);
        if (!completa || !leggibile) {
            // A connection that closed before the answer was whole is a lost connection.
            if (socket_.Connesso() != 1) {
                trace("Connessione chiusa: " + socket_.UltimoErrore());
                sporco_ = true;
                return kAnswerCodes(Answer::LineLost);
            }
            // Nothing, a whole reply of another command's shape (fewer parts than this one's
            // has), the start of a reply that stopped, or bytes no reply starts with.
            const std::size_t controlloAtteso = rete.fine == ImpostazioniRete::Fine::Campi && !rete.DisableRxCksum ? 1 : 0;
            Answer mancata = Answer::Unreadable;
            if (buffer.empty()) mancata = Answer::Missing;
            else if (ediposReplyComplete(buffer) && answersAnotherCommand(Comando, buffer, controlloAtteso))
                mancata = Answer::Foreign;
            else if (replyBeginning(buffer, rete.fine == ImpostazioniRete::Fine::G100)) mancata = Answer::Cut;
            // Where the reply is read by its fields, fewer than it has within the wait is the
            // time-out, whatever came in their place.
            if (!completa) {
                sporco_ = true;
                return kAnswerCodes(mancata == Answer::Unreadable ? Answer::Cut : mancata);
            }
            // A register that sent nothing may still be about to answer.
            trace(buffer.empty() ? "Timeout" : "Risposta non valida");
            if (senzaRisposta(kAnswerCodes(mancata))) return result;
            continue;
        }
        const std::size_t controllo = rete.fine == ImpostazioniRete::Fine::Campi && !rete.DisableRxCksum ? 1 : 0;
        if (answersAnotherCommand(Comando, buffer, controllo)) {
            trace("Risposta a un altro comando");
            sporco_ = true;
            return kAnswerCodes(Answer::Foreign);
        }
        if (rete.fine == ImpostazioniRete::Fine::G100) risposta = *readG100NetworkReply(buffer);
        else risposta = readEdiposNetworkReply(buffer);
        if (risposta.CampiRisposta) trace("LEN: " + std::to_string(buffer.size()));
        traceStato();
        if (giudica(result) == Esito::Fine) return result;
    }
    return result;
}

}  // namespace q2::micrelec
