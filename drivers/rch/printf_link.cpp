#include "drivers/rch/printf_link.h"

#include <exception>

#include "core/answer.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"
#include "platform/tcp_socket.h"

namespace q2::rch {

namespace {

// A line that keeps talking must not hold the drain for ever.
constexpr std::size_t kMaxScarto = 16 * kMaxAnswer;

}  // namespace

// ---------------------------------------------------------------------------------------
// Serial line

SerialControl& SerialTransport::aperta() {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    return *port_;
}

void SerialTransport::svuota(const std::function<void(const std::string&)>& traccia) {
    traccia(drain(aperta(), ctx_.pump, ctx_.clock, {kMaxScarto, 0, 0}).bytes);
}

void SerialTransport::invia(const std::string& bytes) { aperta().Uscita(bytes); }

std::optional<std::string> SerialTransport::ricevi(std::int64_t deadlineMs) {
    std::string s = aperta().Ingresso();
    if (!s.empty() || ctx_.clock.monotonicMs() >= deadlineMs) return s;
    ctx_.pump.waitUntil(ctx_.clock, deadlineMs);
    return aperta().Ingresso();
}

// ---------------------------------------------------------------------------------------
// TCP connection

TcpTransport::TcpTransport(Context& ctx, std::string sezione)
    : ctx_(ctx), sezione_(std::move(sezione)), socket_(std::make_unique<TcpSocket>()) {
    socket_->useWait(ctx.pump, ctx.clock, ctx.delivery);
}

TcpTransport::~TcpTransport() = default;

bool TcpTransport::connetti() {
    const bool connesso = socket_->Connesso() == 1;
    const std::string critica = LeggiIni("CRITICALCONNECTION", "1", ctx_.iniPath(), sezione_);
    if (critica != "1" && connesso) return true;
    socket_->Chiudi(kAttesaChiusuraMs);
    const std::int32_t porta = ctx_.cfg.CfgTcpPort;
    if (porta < 1 || porta > 65535) return false;
    return socket_->Connetti(ctx_.cfg.CfgIP, porta, 0, kAttesaConnessioneMs) == 1;
}

void TcpTransport::svuota(const std::function<void(const std::string&)>&) {
    // What waits before the send is dropped unseen: it belongs to no command of ours.
    socket_->Scarta({kMaxScarto, 0, 0});
}

void TcpTransport::invia(const std::string& bytes) { socket_->InviaStringa(bytes); }

void TcpTransport::abbandona() { socket_->Abbandona(); }

std::optional<std::string> TcpTransport::ricevi(std::int64_t deadlineMs) {
    // No read takes more than one answer and the byte that shows it too long.
    constexpr std::size_t fetta = PrintfLink::kMaxAnswerWithAck + 1;
    if (socket_->DatiDisponibili() != 0) return socket_->RiceviStringa(fetta);
    if (socket_->Connesso() != 1) return std::nullopt;
    const std::int64_t restano = deadlineMs - ctx_.clock.monotonicMs();
    if (restano <= 0) return std::string();
    // The socket's own read wait, bounded by what is left of ours.
    const std::int32_t inattivita = socket_->MaxInattivitaLetturaMs;
    socket_->MaxInattivitaLetturaMs = static_cast<std::int32_t>(restano);
    std::string s = socket_->RiceviStringa(fetta);
    socket_->MaxInattivitaLetturaMs = inattivita;
    if (s.empty() && socket_->Connesso() != 1) return std::nullopt;
    return s;
}

// ---------------------------------------------------------------------------------------
// The exchange

PrintfLink::PrintfLink(Context& ctx, Transport& transport, LinkPolicy policy)
    : ctx_(ctx), transport_(transport), policy_(policy) {}

std::int32_t PrintfLink::InviaComando(char Prefisso, std::string_view CorpoComando) {
    std::int32_t esito = kFallito;
    try {
        esito = scambia(Prefisso, CorpoComando);
    } catch (const RunError& e) {
        if (clsLogFile* log = ctx_.log()) log->WriteLine("InviaComando ERRORE: " + e.description());
        // The port itself failed (the device hung up, a read or write error): the link, not
        // the register, lost the command.
        if (lineLost(e)) esito = policy_.codici(Answer::LineLost);
    } catch (const std::exception& e) {
        if (clsLogFile* log = ctx_.log()) log->WriteLine(std::string("InviaComando ERRORE: ") + e.what());
    }
    // A command left without its whole answer may still sit on the line: it must never
    // reach the register once that is back.
    if (esito == codice::Timeout) transport_.abbandona();
    statoLink_ = 0;
    return esito;
}

std::int64_t PrintfLink::scadenza() const {
    const std::int64_t secondi = TimeOut > 0 ? TimeOut : 0;
    return ctx_.clock.monotonicMs() + secondi * 1000;
}

std::int32_t PrintfLink::scambia(char prefisso, std::string_view corpo) {
    // A body the frame cannot carry whole goes nowhere: cut, it would end inside a field.
    if (!fitsFrame(corpo, policy_.frame)) return codice::ValoriNonValidi;
    if (!transport_.connetti()) return notSent(ctx_, policy_.codici);

    sequenza_ = nextSequence(sequenza_);
    if (statoLink_ != 0) {
        trace("Stato errato : " + signedText(statoLink_));
        return kFallito;
    }

    ultimoFrame_ = *buildFrame(prefisso, corpo, sequenza_, policy_.frame);
    trace("Comando:");
    dump(ultimoFrame_);

    statoLink_ = 3;
    trace(transport_.nomeSvuota());
    transport_.svuota([this](const std::string& s) { trace(s); });
    trace(" end clean");

    int contaNak = 0;
    std::int64_t limite = scadenza();
    lineaPersa_ = false;
    for (;;) {
        trace(" invio comando");
        inBuffer_.clear();
        scrivi(ultimoFrame_);

        // The first answer: at least one look, then until the deadline.
        for (;;) {
            const std::optional<std::string> arrivato = transport_.ricevi(limite);
            if (!arrivato) {
                lineaPersa_ = true;
                break;
            }
            inBuffer_ += *arrivato;
            // Our own frame, or an acknowledgement of ours, coming back is no answer: what
            // follows it is.
            const Echo eco = scritti_.skip(inBuffer_);
            if (eco == Echo::Whole) trace("eco di quanto inviato");
            if (eco != Echo::Partial && !inBuffer_.empty()) {
                trace("Ricevuto:");
                dump(inBuffer_);
                break;
            }
            if (ctx_.clock.monotonicMs() >= limite) break;
        }

        if (inBuffer_.empty()) {
            if (lineaPersa_) {
                trace("Connessione persa");
                return policy_.codici(Answer::LineLost);
            }
            trace("Timeout 01");
            return policy_.codici(Answer::Missing);
        }
        if (inBuffer_[0] == ACK) {
            inBuffer_.erase(0, 1);
            break;
        }
        if (inBuffer_[0] == NAK) {
            trace("NAK");
            if (contaNak > 3) {
                trace("Uscita su retry");
                return kFallito;
            }
            ++contaNak;
            if (policy_.pausaDopoNak) Attendi(ctx_, InterPktDelay * 10.0);
            continue;
        }
        if (inBuffer_.find(STX) != std::string::npos) break;  // an answer frame without its ACK
        trace(" Err 1");
        return policy_.codici(Answer::Unreadable);
    }

    statoLink_ = 4;
    if (policy_.frameConTempoProprio) limite = scadenza();
    int seguiti = 0;
    for (;;) {
        if (!attendiFrame(limite)) {
            if (inBuffer_.size() > kMaxAnswerWithAck) {
                // No answer of the protocol is this long: what comes is no answer of ours.
                trace("Risposta troppo lunga");
                return policy_.codici(Answer::TooLong);
            }
            if (lineaPersa_) {
                trace("Connessione persa");
                return policy_.codici(Answer::LineLost);
            }
            trace("TIMEOUT");
            return policy_.codici(inBuffer_.empty() ? Answer::Missing : Answer::Cut);
        }
        const std::string body = answerBody(inBuffer_);
        trace("Analisi risposta: InBuffer");
        dump(inBuffer_);
        trace("Analisi risposta: sTemp");
        dump(body);

        bool attendeAncora = false;
        switch (judge(body)) {
            case Verdict::Done:
                ultimaRisposta_ = body;
                trace("Uscita InviaComando");
                return kFatto;
            case Verdict::Data:
                // Only a query is answered with data: a command or a programming line so
                // answered got the answer of another request.
                if (prefisso != kInterrogazione) {
                    trace("Risposta non attesa " + body);
                    return policy_.codici(Answer::Foreign);
                }
                ultimaRisposta_ = body;
                trace("Riporta " + body);
                trace("Uscita InviaComando");
                return kFatto;
            case Verdict::MoreFollows:
                // An answer that announces more for ever is no answer either.
                if (++seguiti > kMassimiSeguiti) {
                    trace("Troppi messaggi di seguito");
                    return policy_.codici(Answer::TooLong);
                }
                trace("Attende seguito messaggio");
                attendeAncora = true;
                break;
            case Verdict::ErrorN: trace("Errore 001"); return kFallito;
            case Verdict::ErrorG: trace("Errore 002"); return kFallito;
            case Verdict::ErrorS: trace("Errore 003"); return kFallito;
            case Verdict::ErrorOther: trace("Errore 004"); return kFallito;
            case Verdict::PaperOut: {
                trace("Fine carta");
                if (senzaOperatore && senzaOperatore()) return codice::Carta;
                MessageBoxRequest box;
                box.id = "rch.paper-out";
                box.text = "Controllare carta!";
                box.buttons = Buttons::RetryCancel;
                box.icon = Icon::Exclamation;
                if (ctx_.ui.messageBox(box) != IDRETRY) {
                    trace("Fine carta (Display)");
                    return codice::Carta;
                }
                attendeAncora = true;
                break;
            }
        }
        if (!attendeAncora) return kFallito;
        // The frame just judged is done with; what came after it belongs to the next one,
        // which has a TimeOut of its own and must come whole.
        const std::size_t stx = inBuffer_.find(STX);
        inBuffer_.erase(0, inBuffer_.find(ETX, stx) + 1);
        trace("Fine do");
        limite = scadenza();
    }
}

bool PrintfLink::attendiFrame(std::int64_t limite) {
    for (;;) {
        if (frameComplete(inBuffer_)) {
            scrivi(std::string(1, ACK));
            trace("inviato ACK");
            statoLink_ = 6;
            return true;
        }
        if (inBuffer_.size() > kMaxAnswerWithAck) return false;
        if (lineaPersa_ || ctx_.clock.monotonicMs() >= limite) return false;
        const std::optional<std::string> arrivato = transport_.ricevi(limite);
        if (!arrivato) {
            lineaPersa_ = true;
            continue;
        }
        inBuffer_ += *arrivato;
        if (scritti_.skip(inBuffer_) == Echo::Whole) trace("eco di quanto inviato");
    }
}

void PrintfLink::scrivi(const std::string& bytes) {
    transport_.invia(bytes);
    scritti_.wrote(bytes);
}

void PrintfLink::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void PrintfLink::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

}  // namespace q2::rch
