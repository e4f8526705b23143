#include "drivers/olivetti_rt/link.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "core/answer.h"
#include "core/context.h"
#include "core/echo.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "facade/mouse_pointer.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"
#include "platform/tcp_socket.h"

namespace q2::olivetti {

namespace {

const char* const kTimeoutMessage = "Timeout della comunicazione con ECR";
// A command that failed before anything of it left: the error exit's 1, marked as not sent.
constexpr AnswerCodes kNienteInviato{.notSent = codice::ErroreGenerico};

}  // namespace

Link::Link(Context& ctx) : ctx_(ctx) {}

Link::~Link() = default;

std::int32_t Link::InviaComando(std::string_view Comando, int NumCampi, const std::vector<std::string>& Dati) {
    // Whatever goes wrong with the port or the frame ends this command with 1, never the
    // operation around it.
    try {
        if (!connect()) return notSent(ctx_, kAnswerCodes);
        Campo = {};
        skipped_ = 0;
        const Body body = requestBody(Comando, NumCampi, Dati);
        // A text holding a control byte, or longer than a field holds, is refused, not sent
        // (nor cut): the register would take the byte for the line's own, and a cut code
        // would name another customer, another lottery ticket or another document.
        if (body.fault == FieldFault::ControlByte || body.fault == FieldFault::TooLong)
            return codice::ValoriNonValidi;
        if (body.fault != FieldFault::None) throw RunError(errnum::InvalidCall, "Invalid procedure call or argument");
        const std::optional<std::string> frame = frameOf(body.bytes);
        if (!frame) throw RunError(errnum::Overflow, "Overflow");
        return exchange(Comando, body.bytes, *frame);
    } catch (const RunError& e) {
        // A serial control that failed (the device hung up, an I/O error, the port closed)
        // ends here too; a port not open took nothing of the command.
        trace("Errore:" + e.description());
        if (nothingSent()) return notSent(ctx_, kNienteInviato);
    } catch (const std::exception& e) {
        trace(std::string("Errore:") + e.what());
    }
    return codice::ErroreGenerico;
}

Link::Step Link::look(bool& acked, std::int64_t& attemptStart) {
    for (;;) {
        switch (classifyHead(BufferRx)) {
            case Head::Empty: return Step::Wait;
            case Head::Ack:
                BufferRx.erase(0, 1);
                trace("ACK find");
                acked = true;
                // A reply that came whole with its ACK is taken at once.
                if (classifyHead(BufferRx) == Head::Stx && BufferRx.find(ETX) != std::string::npos) {
                    trace("Send ACK");
                    return Step::Complete;
                }
                break;
            case Head::Nak:
                trace("NAK");
                // A frame the register has taken is never sent again: its reply is still due.
                if (!acked) return Step::EndAttempt;
                BufferRx.erase(0, 1);
                break;
            case Head::Stx:
                // Written when the STX arrives, not only once its frame is whole.
                if (!stxTraced_) trace("rx STX");
                stxTraced_ = true;
                if (BufferRx.find(ETX) == std::string::npos) return Step::Wait;
                return Step::Complete;
            case Head::Xoff:
                trace("XOFF");
                BufferRx.erase(0, 1);
                attemptStart = now();
                break;
            case Head::Xon:
                trace("XON");
                BufferRx.erase(0, 1);
                break;
            case Head::Other: skipNoise(); break;
        }
    }
}

std::int64_t Link::now() const { return ctx_.clock.monotonicMs(); }

std::int64_t Link::exchangeCap(std::int64_t start) const {
    return start + 10LL * kTentativi * std::max<std::int64_t>(Timeout, 0) * 1000;
}

std::int64_t Link::attemptDeadline(std::int64_t attemptStart, std::int64_t cap) const {
    return std::min(attemptStart + std::max<std::int64_t>(Timeout, 0) * 1000, std::max(cap, attemptStart));
}

std::int32_t Link::judge(std::string_view Comando, bool withSum, const char* echoTrace) {
    trace("Esamino i dati ricevuti..:");
    dump(BufferRx);
    const std::optional<std::string> body = replyBody(BufferRx, withSum);
    const std::optional<Reply> reply = body ? splitReply(*body) : std::nullopt;
    // A frame whose fields cannot be split fails the command through the error exit.
    if (!reply) throw RunError(errnum::InvalidCall, "Invalid procedure call or argument");
    // The reply echoes the command it answers: another command's reply is not this one's.
    if (reply->echo != Comando) {
        trace(echoTrace);
        return kAnswerCodes(Answer::Foreign);
    }
    // The register answers again: whatever it was left with went before this reply.
    senzaRisposta = false;
    Campo = reply->campo;
    trace("Esamino i campi: campo1='" + Campo[0] + "'; campo2='" + Campo[1] + "'; campo3='" + Campo[2] +
          "'; campo4='" + Campo[3] + "'; ");

    const Verdict v = judgeStatus(Campo[0], Campo[3], silent, accepts41);
    for (const Notice& n : v.notices) {
        trace(n.trace);
        if (!n.box.empty()) {
            MessageBoxRequest box;
            box.id = "olivetti.status";
            box.text = n.box;
            box.systemModal = fSysModalMsg;
            ctx_.ui.messageBox(box);
        }
    }
    afterVerdict(v);
    // The register holds its management prints until it has been told the paper is back;
    // that exchange judges its own reply, and its outcome changes nothing here.
    if (v.send1099) InviaComando("1099", 0);
    return v.result;
}

void Link::skipNoise() {
    const std::size_t n = noiseAtHead(BufferRx);
    trace("Ricevuti caratteri non previsti [1]");
    dump(BufferRx.substr(0, n));
    BufferRx.erase(0, n);
    skipped_ += n;
}

std::int32_t Link::overflowed() {
    trace("Risposta oltre la lunghezza massima di una risposta");
    dump(BufferRx.substr(0, 64));
    BufferRx.clear();
    return kAnswerCodes(Answer::TooLong);
}

std::int32_t Link::timedOut() {
    trace("Esauriti i tentativi a disposizione");
    trace(kTimeoutMessage);
    // Nothing, the start of a reply that never ended, or bytes that were no reply at all.
    if (!BufferRx.empty()) return kAnswerCodes(Answer::Cut);
    return kAnswerCodes(skipped_ > 0 ? Answer::Unreadable : Answer::Missing);
}

void Link::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void Link::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

// ---------------------------------------------------------------------------------------
// Serial

std::optional<std::string> SerialLink::frameOf(const std::string& body) const { return serialFrame(body); }

SerialControl& SerialLink::requirePort() const {
    if (!port_) throw RunError(91, "Object variable or With block variable not set");
    return *port_;
}

std::int32_t SerialLink::exchange(std::string_view Comando, const std::string&, const std::string& frame) {
    SerialControl& port = requirePort();
    // Late bytes of an earlier exchange must not be taken for this one's reply; a line that
    // keeps sending is left after a bounded amount, and the reply it spoils fails below.
    drain(port, ctx_.pump, ctx_.clock, {kMaxDrain, 0, 0});

    const std::int64_t cap = exchangeCap(now());
    for (int n = 0; n < kTentativi; ++n) {
        BufferRx.clear();
        stxTraced_ = false;
        trace("Ciclo " + signedText(n));
        std::int64_t start = now();
        trace("Invio comando");
        dump(frame);
        port.Uscita(frame);
        own_.wrote(frame);
        trace("... inviato");

        bool acked = false;
        for (;;) {
            // Ingresso raises the failure of a line that has gone once nothing is left to read.
            for (std::string piece = port.Ingresso(); !piece.empty(); piece = port.Ingresso()) {
                BufferRx += piece;
                trace("rx");
                dump(piece);
                if (BufferRx.size() > kMaxAnswer) break;
            }
            // A reply has the layout of our command: our own frame handed back by a line that
            // echoes would pass for one, and our ACK for the register's.
            const Echo echo = own_.skip(BufferRx);
            if (echo == Echo::Whole) trace("eco di quanto inviato");
            const Step step = echo == Echo::Partial ? Step::Wait : look(acked, start);
            if (step == Step::Complete) {
                port.Uscita(std::string(1, ACK));
                own_.wrote(std::string(1, ACK));
                return judge(Comando, true, "Errore di protocollo [2]");
            }
            if (step == Step::EndAttempt) break;
            if (BufferRx.size() > kMaxAnswer || skipped_ > kMaxAnswer) return overflowed();
            const std::int64_t deadline = attemptDeadline(start, cap);
            // A frame the register did not answer may still have been carried out: it is
            // never sent again.
            if (now() >= deadline) {
                senzaRisposta = true;
                return timedOut();
            }
            if (BufferRx.empty()) trace("... attesa risposta");
            ctx_.pump.waitUntil(ctx_.clock, deadline);
        }
    }
    return timedOut();
}

// ---------------------------------------------------------------------------------------
// TCP

TcpLink::TcpLink(Context& ctx, std::int32_t maxReadIdleMs) : Link(ctx), socket_(std::make_unique<TcpSocket>()) {
    socket_->useWait(ctx.pump, ctx.clock, ctx.delivery);
    socket_->MaxInattivitaLetturaMs = maxReadIdleMs;
}

TcpLink::~TcpLink() { socket_->Chiudi(kCloseWaitMs); }

void TcpLink::connectAtCreation(BusyPointer& busy) {
    fConnesso = false;
    for (;;) {
        if (socket_->Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, kConnectWaitMs) == 1) {
            fConnesso = true;
            return;
        }
        // The question is asked with the default pointer, and the retries keep it.
        busy.normal();
        MessageBoxRequest ask;
        ask.id = "olivetti.connect-retry";
        ask.text = "Non riesco a collegarmi al registratore di cassa. Riprovo?";
        ask.buttons = Buttons::YesNo;
        if (ctx_.ui.messageBox(ask) != IDYES) {
            MessageBoxRequest note;
            note.id = "olivetti.connect-given-up";
            note.text = "Quilmera2 prosegue ugualmente, ma potrebbe non essere in grado di emettere scontrini";
            ctx_.ui.messageBox(note);
            busy.busy();
            return;
        }
        Attendi(ctx_, 20);
    }
}

bool TcpLink::connect() {
    if (fConnesso) return true;
    socket_->Chiudi(kCloseWaitMs);
    if (socket_->Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, kConnectWaitMs) != 1) return false;
    fConnesso = true;
    return true;
}

std::optional<std::string> TcpLink::frameOf(const std::string& body) const { return tcpFrame(body); }

void TcpLink::drain() {
    const Drained stale = socket_->Scarta({kMaxDrain, 0, 0});
    if (stale.count > 0) {
        trace("Clean buffer: dati presenti");
        dump(stale.bytes);
    }
}

std::string TcpLink::receive(std::int64_t attemptEnd) {
    const std::int32_t idle = socket_->MaxInattivitaLetturaMs;
    // No read takes more than the longest answer and the byte that shows it too long.
    // A read keeps the socket's own limit, also one begun just before the end of the attempt:
    // what comes within it is taken.
    if (idle > 0) return socket_->RiceviStringa(kMaxAnswer + 1);
    // A socket without a limit would wait for ever on a silent register: its read waits no
    // longer than the attempt, and at its end takes only what has already come.
    const std::int64_t left = attemptEnd - now();
    if (left <= 0 && socket_->DatiDisponibili() == 0) return {};
    if (left > 0) socket_->MaxInattivitaLetturaMs = static_cast<std::int32_t>(std::min<std::int64_t>(left, INT32_MAX));
    std::string piece = socket_->RiceviStringa(kMaxAnswer + 1);
    socket_->MaxInattivitaLetturaMs = idle;
    return piece;
}

std::int32_t TcpLink::exchange(std::string_view Comando, const std::string& body, const std::string& frame) {
    drain();
    const std::int64_t cap = exchangeCap(now());
    for (int n = 0; n < kTentativi; ++n) {
        BufferRx.clear();
        stxTraced_ = false;
        trace("Ciclo " + signedText(n));
        std::int64_t start = now();
        trace("Invio comando");
        dump(body);
        if (socket_->InviaStringa(frame) != 1) return lost();
        trace("... inviato");

        bool acked = false;
        for (;;) {
            // A pass begins only within the attempt, and its read waits the socket's limit: an
            // answer that comes inside a read begun before the attempt's end is this command's.
            // A TIMEOUT of 0 makes each attempt a single pass.
            const std::string piece = receive(Timeout > 0 ? attemptDeadline(start, cap) : now());
            BufferRx += piece;
            trace("rx");
            dump(piece);
            const Step step = look(acked, start);
            if (step == Step::Complete) {
                socket_->InviaStringa(std::string(1, ACK));
                return judge(Comando, false, "Errore di protocollo [2] (Ricevuta risposta fuori sequenza)");
            }
            if (step == Step::EndAttempt) break;
            if (BufferRx.size() > kMaxAnswer || skipped_ > kMaxAnswer) {
                abandon();
                return overflowed();
            }
            // A read that returns nothing at once on a closed connection ends the wait: the
            // rest of the reply can no longer come.
            if (piece.empty() && socket_->Connesso() != 1) return lost();
            // Nothing to look at yet: a short pause before the next read, which never runs
            // past the end of the attempt.
            const std::int64_t deadline = attemptDeadline(start, cap);
            if (BufferRx.empty() && now() < deadline) {
                Attendi(ctx_, static_cast<double>(std::min(kPausaMs, deadline - now())) / 10.0);
                trace("... attesa risposta");
            }
            // No pass begins at the attempt's end. A frame the register did not answer may
            // still have been carried out: it is never sent again.
            if (now() >= deadline) {
                abandon();
                return timedOut();
            }
        }
    }
    abandon();
    return timedOut();
}

bool SerialLink::nothingSent() const { return !port_ || !port_->PortOpen(); }

void TcpLink::abandon() {
    // What the register has not taken of the frame goes with the connection: a command
    // answered as failed never reaches the register once it is back.
    socket_->Abbandona();
    fConnesso = false;
}

// The register's protocol knows no dropped connection, only an exchange that fails: the
// time-out's 60, at once rather than at the end of the wait (nothing more can come).
std::int32_t TcpLink::lost() {
    trace("Connessione chiusa dal registratore di cassa: " + socket_->UltimoErrore());
    fConnesso = false;
    return kTcpCodes(Answer::LineLost);
}

void TcpLink::afterVerdict(const Verdict& v) {
    if (v.dropConnection) fConnesso = false;
}

}  // namespace q2::olivetti
