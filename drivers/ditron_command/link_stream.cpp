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

// A reply line from its first character of text on, trimmed.
std::string withoutNoise(const std::string& line) {
    const auto text = [](char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F; };
    std::size_t n = 0;
    while (n < line.size() && !text(line[n])) ++n;
    return trim(std::string_view(line).substr(n));
}

}  // namespace

std::int32_t StreamLink::InviaComandiSocket(const std::string& batch) {
    const std::string testo = ComponiBatch(batch, ModoBatch);
    // Seconds to milliseconds in 32 bits: every configured time-out fits.
    const std::int32_t ms = std::max<std::int32_t>(1, std::int32_t{TimeoutDitron} * 1000);
    TcpSocket socket;
    socket.useWait(ctx_.pump, ctx_.clock, ctx_.delivery);
    // Each batch connects anew, so the next one finds the register again once it is back.
    if (socket.Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, ms) != 1) {
        ScriviDebug(ctx_, "Errore di connessione", ctx_.log());
        ScriviDebug(ctx_, socket.UltimoErrore(), ctx_.log());
        return notSent(ctx_, kStreamCodes);
    }
    if (socket.Connesso() == 0) {
        ScriviDebug(ctx_, "Errore di connessione", ctx_.log());
        return notSent(ctx_, kStreamCodes);
    }
    socket.MaxInattivitaInvioMs = ms;
    socket.MaxInattivitaLetturaMs = ms;
    socket.MaxRicezioneByte = kMaxAnswer;
    // The batch is one command, its lines written one at a time, each with its line end (the
    // last one's added): a batch that ends before its last line left never reached the
    // register whole.
    ctx_.delivery.expect(testo.size() + 2);

    std::size_t from = 0;
    for (;;) {
        const std::size_t at = testo.find(kCrLf, from);
        const std::string riga = testo.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (socket.InviaStringa(riga + kCrLf) != 1) {
            ScriviDebug(ctx_, "Errore durante l'esecuzione del comando: " + riga, ctx_.log());
            ScriviDebug(ctx_, socket.UltimoErrore(), ctx_.log());
            // The line did not go out, whatever the connection's state.
            return codice::ErroreGenerico;
        }
        // The register needs a moment before it answers a line.
        Attendi(ctx_, 10);
        const std::string ricevuta = socket.RiceviRiga();
        if (socket.Traboccato()) {
            ScriviDebug(ctx_, "Risposta troppo lunga dal comando: " + riga, ctx_.log());
            socket.Abbandona();
            return kStreamCodes(Answer::TooLong);
        }
        // A line of nothing but noise is judged as it came: it is no reply.
        std::string risposta = withoutNoise(ricevuta);
        if (risposta.empty()) risposta = trim(ricevuta);
        if (risposta.empty()) {
            // The lines after this one are never sent: the batch ends unconfirmed here.
            ScriviDebug(ctx_, "Nessuna risposta dal comando: " + riga, ctx_.log());
            ScriviDebug(ctx_, socket.UltimoErrore(), ctx_.log());
            if (socket.Connesso() == 0) return kStreamCodes(Answer::LineLost);
            // A line never ended is no line, whatever it began with: the wait for it ran out.
            // What the register has not taken of the line goes with the connection, so that
            // a batch answered as failed never runs once the register is back.
            const std::string parte = socket.DatiDisponibili() ? socket.RiceviStringa() : std::string();
            socket.Abbandona();
            if (parte.empty()) return kStreamCodes(Answer::Missing);
            ScriviDebug(ctx_, parte, ctx_.log());
            return kStreamCodes(Answer::Cut);
        }
        if (upperChar(risposta[0]) != 'R') {
            ScriviDebug(ctx_, "Risposta sconosciuta dal comando: " + riga, ctx_.log());
            ScriviDebug(ctx_, risposta, ctx_.log());
            MessageBoxRequest box;
            box.id = "ditron.stream-error";
            box.text = "Errore: " + std::string(kCrLf) + risposta;
            ctx_.ui.messageBox(box);
            // The register's own refusal ("E...") and a line that is no reply end alike.
            return kStreamCodes(upperChar(risposta[0]) == 'E' ? Answer::Refused : Answer::Unreadable);
        }
        if (at == std::string::npos) return 0;
        from = at + 2;
    }
}

}  // namespace q2::ditroncmd
