#include "drivers/custom/link_tcp.h"

#include <algorithm>

#include "core/answer.h"
#include "core/context.h"
#include "core/numbers.h"
#include "core/services.h"
#include "drivers/custom/protocol.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"
#include "platform/types.h"

namespace q2::custom {

namespace {

constexpr int kAttesaConnessioneMs = 5000;
constexpr double kPausaPrimaConnessione = 20;

}  // namespace

const char* const TcpLink::kTestoDataOra = "Il registratore di cassa richiede l'immissione di data ed ora. "
                                           "Impossibile proseguire.";

TcpLink::TcpLink(Context& ctx) : Link(ctx, codice::ValoriNonValidi) {
    socket_.useWait(ctx.pump, ctx.clock, ctx.delivery);
}

TcpLink::~TcpLink() { socket_.Chiudi(1000); }

bool TcpLink::connetti() {
    if (socket_.Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, kAttesaConnessioneMs) != 1) {
        (void)socket_.UltimoErrore();
        return false;
    }
    fConnesso_ = true;
    return true;
}

void TcpLink::connettiAllaCreazione() {
    if (connetti()) Attendi(ctx_, kPausaPrimaConnessione);
}

std::string TcpLink::ricevi(std::int64_t deadline) {
    const std::int64_t left = deadline - ctx_.clock.monotonicMs();
    if (left <= 0) return {};
    // The socket's own idle limit still bounds each read.
    socket_.MaxInattivitaLetturaMs =
        static_cast<std::int32_t>(maxReadIdleMs > 0 ? std::min<std::int64_t>(maxReadIdleMs, left) : left);
    // No read takes more than the longest answer and the byte that shows it too long.
    std::string got = socket_.RiceviStringa(kMaxAnswer + 1);
    socket_.MaxInattivitaLetturaMs = maxReadIdleMs;
    // A connection that has gone gives nothing more: the command ends now, and the connection
    // is opened again at the next one.
    if (got.empty() && socket_.Connesso() != 1) throw AnswerEnded{Answer::LineLost};
    return got;
}

std::int32_t TcpLink::scambia(const std::string& frame, bool fRisposta) {
    // An answer that did not come whole within its exchange may still come on the connection
    // its command went out on, where it would pass for the next command's whenever the two
    // commands are the same (a reply names only its command): the next command goes out on a
    // new connection, which carries only answers to new commands.
    if (resync || sporco_) socket_.Chiudi(1000);
    sporco_ = false;
    if (socket_.Connesso() != 1) {
        socket_.Chiudi(1000);
        if (!connetti()) return codeOf(Answer::LineLost);
        ctx_.pump.doEvents();
    }

    // Late bytes of an earlier exchange are dropped as they come; a connection that never
    // stops sending is left to fail this command's wait.
    socket_.Scarta({kMaxScarto, 0, 0});
    buffer_.clear();
    // Until the answer is read whole (a flood or a lost connection ends the exchange by throwing).
    sporco_ = true;

    // An attempt lasts TIMOUT hundredths rounded up to whole seconds, as a clock read to the
    // second would let it.
    const std::int64_t durata = (static_cast<std::int64_t>(timing.timeout) + 99) / 100 * 1000;
    const std::string ack(1, ACK);
    bool accettato = false;
    for (int i = 0; i <= timing.maxRetry; ++i) {
        // Only a frame the printer refused (NAK) goes again: one it took, or may have taken
        // without a word, might be carried out twice.
        bool rifiutato = false;
        if (!accettato) {
            trace("invio...");
            dump(frame);
            socket_.InviaStringa(frame);
            scritto(frame);
        }
        const std::int64_t scadenza = ctx_.clock.monotonicMs() + durata;
        while (ctx_.clock.monotonicMs() < scadenza) {
            const std::string got = ricevi(scadenza);
            if (got.empty()) continue;
            buffer_ += got;
            limitaRisposta();
            // The echo of the frame comes before the printer's ACK.
            if (!accettato && skipEcho() == Echo::Partial) continue;
            if (!accettato && buffer_.find(NAK) != std::string::npos) {
                buffer_.clear();
                rifiutato = true;
                Attendi(ctx_, timing.interMessageDelay);
                continue;
            }
            const std::size_t a = buffer_.find(ACK);
            if (!accettato && a != std::string::npos) {
                buffer_.erase(0, a + 1);
                socket_.InviaStringa(ack);
                scritto(ack);
                accettato = true;
                if (!fRisposta) {
                    sporco_ = false;
                    return 0;
                }
            }
            std::string reply = buffer_;
            if (cutReplyWithEtx(reply)) {
                buffer_ = reply;
                trace("Rx:");
                dump(buffer_);
                // Another command's reply: this command's own may still come.
                sporco_ = rispostaAdAltroComando();
                return valutaRisposta();
            }
        }
        trace("Timeout su tentativo invio n." + signedText(i));
        if (accettato || !rifiutato) break;
    }
    trace("Errore di timeout ed esauriti retry");
    return senzaRisposta();
}

std::int32_t TcpLink::richiestaDataOra(const std::string&, bool) {
    // The printer cannot be given its date here: the operator is told, and the command fails
    // without ending the program.
    MessageBoxRequest box;
    box.id = "custom.data-ora";
    box.text = kTestoDataOra;
    ctx_.ui.messageBox(box);
    ctx_.MsgRisultato = kTestoDataOra;
    return codice::ErroreGenerico;
}

}  // namespace q2::custom
