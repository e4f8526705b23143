#include "drivers/ditron_command/link_stream.h"

#include "core/answer.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/services.h"
#include "drivers/ditron_command/protocol.h"
#include "platform/cp1252.h"
#include "platform/operator_ui.h"
#include "platform/tcp_socket.h"

namespace q2::ditroncmd {

namespace {

// The reply to a line is "R" and a few words at most; a longer line is no reply. It names
// nothing of its line: the reply to another line cannot be told from this one's.
constexpr std::size_t kMaxAnswer = 1024;

}  // namespace

std::int32_t StreamLink::InviaComandiSocket(const std::string& batch) {
    const std::string testo = ComponiBatch(batch, ModoBatch);
    // Seconds to milliseconds in 32 bits: every configured time-out fits.
    const std::int32_t ms = std::max<std::int32_t>(1, std::int32_t{TimeoutDitron} * 1000);
    TcpSocket socket;
    socket.useWait(ctx_.pump, ctx_.clock);
    // A register that cannot be reached is a lost connection, not a silent register: each
    // batch connects anew, so the next one finds the register again once it is back.
    if (socket.Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, ms) != 1) {
        ScriviDebug(ctx_, "Errore di connessione", ctx_.log());
        ScriviDebug(ctx_, socket.UltimoErrore(), ctx_.log());
        return resultCode(Answer::LineLost);
    }
    if (socket.Connesso() == 0) {
        ScriviDebug(ctx_, "Errore di connessione", ctx_.log());
        return resultCode(Answer::LineLost);
    }
    socket.MaxInattivitaInvioMs = ms;
    socket.MaxInattivitaLetturaMs = ms;
    socket.MaxRicezioneByte = kMaxAnswer;

    std::size_t from = 0;
    for (;;) {
        const std::size_t at = testo.find(kCrLf, from);
        const std::string riga = testo.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (socket.InviaStringa(riga + kCrLf) != 1) {
            ScriviDebug(ctx_, "Errore durante l'esecuzione del comando: " + riga, ctx_.log());
            ScriviDebug(ctx_, socket.UltimoErrore(), ctx_.log());
            return socket.Connesso() == 0 ? resultCode(Answer::LineLost) : codice::ErroreGenerico;
        }
        // The register needs a moment before it answers a line.
        Attendi(ctx_, 10);
        const std::string risposta = trim(socket.RiceviRiga());
        if (socket.Traboccato()) {
            ScriviDebug(ctx_, "Risposta troppo lunga dal comando: " + riga, ctx_.log());
            return resultCode(Answer::TooLong);
        }
        if (risposta.empty()) {
            // The lines after this one are never sent: the batch ends unconfirmed here.
            ScriviDebug(ctx_, "Nessuna risposta dal comando: " + riga, ctx_.log());
            ScriviDebug(ctx_, socket.UltimoErrore(), ctx_.log());
            if (socket.Connesso() == 0) return resultCode(Answer::LineLost);
            // What came of a reply that never ended its line: its start, or no reply at all.
            const std::string parte = socket.DatiDisponibili() ? socket.RiceviStringa() : std::string();
            if (parte.empty()) return resultCode(Answer::Missing);
            ScriviDebug(ctx_, parte, ctx_.log());
            return resultCode(upperChar(parte[0]) == 'R' ? Answer::Cut : Answer::Unreadable);
        }
        if (upperChar(risposta[0]) != 'R') {
            ScriviDebug(ctx_, "Risposta sconosciuta dal comando: " + riga, ctx_.log());
            ScriviDebug(ctx_, risposta, ctx_.log());
            MessageBoxRequest box;
            box.id = "ditron.stream-error";
            box.text = "Errore: " + std::string(kCrLf) + risposta;
            ctx_.ui.messageBox(box);
            return 1;
        }
        if (at == std::string::npos) return 0;
        from = at + 2;
    }
}

}  // namespace q2::ditroncmd
