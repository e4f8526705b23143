#include "drivers/ditron_serial/link.h"

#include <exception>

#include "core/answer.h"
#include "core/context.h"
#include "core/echo.h"
#include "core/ini.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/cp1252.h"
#include "platform/delivery.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"

namespace q2::ditron {

namespace {

constexpr std::int32_t kErroreRegistratore = 10;  // the number the complaints are raised with

// The register's result codes for what became of an answer. Whatever the wait ends on
// without a framed reply of this frame's own (nothing, a frame start without its end,
// characters without any frame start) is a time-out.
constexpr AnswerCodes kCodici{.unreadable = codice::Timeout};

// A command with no port to go out on: the generic error, marked as not sent.
constexpr AnswerCodes kSenzaPorta{.notSent = codice::ErroreGenerico};

// A framed reply of a kind no command draws, or a status reply too short to hold its status:
// not the confirmation the command waits for.
constexpr std::int32_t kRispostaIgnota = codice::Protocollo;

// The longest reply frame is a serial number's, some twenty bytes: a frame start that has
// gathered more than this without its end is no reply.
constexpr std::size_t kMaxAnswer = 256;

// The reply answers the frame with sequence byte `sequenza` (the register repeats it).
bool rispostaA(const Risposta& r, std::int16_t sequenza) {
    return r.corpo.size() > 2 && static_cast<unsigned char>(r.corpo[2]) == static_cast<unsigned char>(sequenza);
}

// Bytes ahead of a frame start: no part of any reply (a trailing DLE may begin one). The
// register's own signals (ACK, NAK, BEL, ESC) are no noise.
bool rumoreInTesta(std::string_view buffer) {
    while (!buffer.empty() && (buffer[0] == ACK || buffer[0] == NAK || buffer[0] == BEL || buffer[0] == ESC))
        buffer.remove_prefix(1);
    const char inizioFrame[] = {DLE, STX};
    const std::size_t inizio = buffer.find(std::string_view(inizioFrame, 2));
    if (inizio != std::string::npos) return inizio > 0;
    return buffer.size() > (!buffer.empty() && buffer.back() == DLE ? 1u : 0u);
}

const char* const kTestoNak = "Il registratore ha ritornato NAK";
const char* const kTestoBel =
    "Il registratore ha restituito un errore di ricezione dati. Questo potrebbe essere causato da errori nei "
    "dati o da problemi di collegamento";
const char* const kTestoEsc =
    "Il registratore ha restituito una segnalazione di SKIP. Questo significa che \xE8 occupato o ha problemi "
    "di collegamento";

std::string testoE(unsigned char codice) {
    switch (codice) {
        case 0: return "data-error generico (comando sconosciuto o errato sintatticamente";
        case 1: return "comando non eseguibile";
        case 2: return "errore di sequenza";
        case 3: return "em. tastiera disabilitata";
        default: return {};
    }
}

}  // namespace

Link::~Link() = default;

std::int32_t Link::richiesta(std::string_view payload) {
    try {
        if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
        sequenza_ = nextSequence(sequenza_);
        invece_ = Answer::Missing;
        ultimo_ = CreaPacchetto(static_cast<std::uint8_t>(sequenza_), payload);
        trace("Out");
        dump(ultimo_);
        // The frame is the line's command; the ACKs around it are the link's.
        ctx_.delivery.expect(ultimo_.size());
        return scambia(ultimo_);
    } catch (const RunError& e) {
        if (lineLost(e)) {
            ctx_.MsgRisultato = "Connessione persa: " + e.description();
            if (clsLogFile* log = ctx_.log()) log->WriteLine(ctx_.MsgRisultato);
            return kCodici(Answer::LineLost);
        }
        ctx_.MsgRisultato = "Errore interno: " + e.description() + ". Contattare assistenza";
    } catch (const std::exception& e) {
        ctx_.MsgRisultato = std::string("Errore interno: ") + e.what() + ". Contattare assistenza";
    }
    if (clsLogFile* log = ctx_.log()) log->WriteLine(ctx_.MsgRisultato);
    // Without a port nothing of the frame left: no switch may pass the line over.
    if (!port_) return notSent(ctx_, kSenzaPorta);
    return codice::ErroreGenerico;
}

std::int64_t Link::solleva(const std::string& testo) {
    const std::int64_t prima = ctx_.clock.monotonicMs();
    SollevaErrore(ctx_, kErroreRegistratore, testo);
    return ctx_.clock.monotonicMs() - prima;
}

void Link::trace(const std::string& text) const {
    if (traccia_) ScriviDebug(ctx_, text, ctx_.log());
}

void Link::dump(const std::string& bytes) const {
    if (traccia_) ScriviDumpHex(ctx_, bytes, ctx_.log(), false);
}

void Link::guardaRumore() {
    if (invece_ == Answer::Missing && rumoreInTesta(buffer_)) invece_ = Answer::Unreadable;
}

std::int32_t Link::senzaRisposta() const {
    if (invece_ != Answer::Missing) return kCodici(invece_);
    if (rumoreInTesta(buffer_)) return kCodici(Answer::Unreadable);
    // The start of a frame that never ended is a cut reply.
    return kCodici(buffer_.empty() ? Answer::Missing : Answer::Cut);
}

Echo Link::skipEcho() {
    const Echo echo = scritti_.skip(buffer_);
    if (echo == Echo::Whole) trace("Eco del pacchetto inviato");
    return echo;
}

void Link::scrivi(const std::string& bytes) {
    port_->Uscita(bytes);
    scritti_.wrote(bytes);
    ackDato_ = bytes.size() == 1 && bytes[0] == ACK;
}

void Link::scriviAck() {
    Handshake h(ctx_.delivery);
    scrivi(std::string(1, ACK));
}

void Link::scartaIngresso() {
    drain(*port_, ctx_.pump, ctx_.clock, {4 * kMaxAnswer, 0, 0});
    buffer_.clear();
}

// ---------------------------------------------------------------------------------------
// Models 10, 29 and 1

EventLink::~EventLink() { setPort(nullptr); }

void EventLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    Link::setPort(port);
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

std::int32_t EventLink::scambia(const std::string& frame) {
    // A late reply to an earlier command must not answer this one.
    scartaIngresso();
    risposta_ = false;
    esito_ = codice::Fatto;
    inBox_ = 0;
    scrivi(frame);
    const std::int64_t inizio = ctx_.clock.monotonicMs();
    for (;;) {
        if (risposta_) {
            Attendi(ctx_, opz_.ritardoRisposta);
            return esito_;
        }
        // A line that has gone raises no receive event: asking the control finds it out.
        // Asking moves what the device holds into the control, where no wait sees it: the
        // control's receive dispatch then raises the event for it, and what came after
        // the question is taken in order.
        if (port_->ByteInAttesa() > 0) port_->poll();
        if (risposta_) continue;
        // What the event left in the control (a line that failed announces nothing more),
        // then, with nothing left, the line's failure itself.
        if (const std::string adesso = port_->Ingresso(); !adesso.empty()) {
            buffer_ += adesso;
            analizza();
            if (risposta_) continue;
        }
        // The time the operator's boxes held the handler is not the register's.
        const std::int64_t scadenza = inizio + kAttesaMs + inBox_;
        if (ctx_.clock.monotonicMs() >= scadenza) {
            trace("Timeout");
            return senzaRisposta();
        }
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
}

void EventLink::mvarCommObj_OnComm() {
    if (!port_) return;
    // Each piece is traced once, as it comes: the whole buffer at every event made a line
    // that keeps sending cost the square of what it sent.
    std::string pezzo;
    if (opz_.leggePrimaDelTest) pezzo = port_->Ingresso();
    const bool ricezione = port_->EventoComm() == 2;
    if (ricezione && !opz_.leggePrimaDelTest) pezzo = port_->Ingresso();
    buffer_ += pezzo;
    if (!ricezione && pezzo.empty()) return;
    trace("Rx");
    dump(pezzo);
    if (ricezione) analizza();
}

void EventLink::analizza() {
    while (!buffer_.empty()) {
        // What we wrote coming back, our ACKs too, is neither answered nor read as a reply.
        const Echo echo = skipEcho();
        if (echo == Echo::Partial) return;
        if (echo == Echo::Whole) continue;
        switch (buffer_[0]) {
            case ACK:
                // The register acknowledges each frame once. An ACK after one of ours may be
                // ours coming back (a line that echoes, its echo spoiled or come late):
                // answered, it would come back to be answered again, without end.
                if (opz_.rispondeAck && !ackDato_) {
                    trace("out ACK");
                    scriviAck();
                }
                break;
            case NAK:
                trace("NAK");
                inBox_ += solleva(kTestoNak);
                break;
            case BEL:
                trace("ERROR");
                if (!opz_.ignoraBel) inBox_ += solleva(kTestoBel);
                break;
            case ESC:
                trace("SKIP");
                inBox_ += solleva(kTestoEsc);
                break;
            default: {
                if (buffer_.size() <= opz_.minimoFrame) return;
                guardaRumore();
                const std::optional<Risposta> r = tagliaRisposta(buffer_);
                if (r) {
                    rispostaCompleta(*r);
                } else if (buffer_.size() > kMaxAnswer) {
                    trace("Risposta troppo lunga");
                    buffer_.clear();
                    esito_ = kCodici(Answer::TooLong);
                    risposta_ = true;
                }
                return;
            }
        }
        buffer_.erase(0, 1);
        // Bytes that came while a box was open are read now, once and in order.
        if (port_->ByteInAttesa() > 0) buffer_ += port_->Ingresso();
    }
}

void EventLink::rispostaCompleta(const Risposta& r) {
    trace("Pacchetto ricevuto");
    dump(r.corpo);
    if (!rispostaA(r, sequenza_)) {
        // The reply to an earlier frame (come late): the register has its ACK, and this
        // frame still waits for its own reply.
        trace("Risposta a un altro pacchetto");
        scriviAck();
        buffer_.clear();
        invece_ = Answer::Foreign;
        return;
    }
    esito_ = codice::Fatto;
    switch (r.tipo()) {
        case 'S': {
            const Stato s = leggiStato(r);
            if (s.livello == Stato::Livello::Critico || s.livello == Stato::Livello::Errore) {
                trace((s.livello == Stato::Livello::Critico ? "Critical Error " : "Error ") +
                      std::to_string(s.numero));
                inBox_ += solleva(testoStato(s));
                esito_ = codice::ErroreGenerico;
            }
            break;
        }
        case 'E': {
            const unsigned char code = r.byte(8).value_or(0xFF);
            if (opz_.mostraE) {
                trace("ricevuto messaggio E: " + testoE(code));
                if (code == 3) {
                    MessageBoxRequest box;
                    box.id = "ditron.keyboard-emulation-off";
                    box.text = "Verificare ECR: emulazione tastier disattivata";
                    const std::int64_t prima = ctx_.clock.monotonicMs();
                    ctx_.ui.messageBox(box);
                    inBox_ += ctx_.clock.monotonicMs() - prima;
                }
            }
            esito_ = codice::Hardware;
            break;
        }
        case 'T': matricola_ = r.matricola(); break;
        default:
            // No reply the register gives to a command: the command is not confirmed.
            trace("Status non supportato");
            dump(r.corpo);
            esito_ = kRispostaIgnota;
            break;
    }
    trace("out ACK");
    scriviAck();
    buffer_.clear();
    risposta_ = true;
}

// ---------------------------------------------------------------------------------------
// Model 17

std::int32_t PolledLink::scambia(const std::string& frame) {
    for (int i = 0; i < kTentativi; ++i) {
        if (const auto r = tentativo(frame)) return *r;
    }
    return codice::Protocollo;
}

bool PolledLink::scartaFinoAlSilenzio() {
    buffer_.clear();
    return !drain(*port_, ctx_.pump, ctx_.clock, {4 * kMaxAnswer, 0, kScartoMassimoMs}).capped;
}

std::optional<std::int32_t> PolledLink::tentativo(const std::string& frame) {
    if (!scartaFinoAlSilenzio()) return codice::Timeout;
    std::int32_t pendente = codice::Fatto;
    scrivi(frame);
    const std::int64_t scadenza = ctx_.clock.monotonicMs() + kAttesaMs;
    for (;;) {
        buffer_ += port_->Ingresso();
        while (!buffer_.empty()) {
            const Echo echo = skipEcho();
            if (echo == Echo::Partial) break;
            if (echo == Echo::Whole) continue;
            const char c = buffer_[0];
            if (c == ACK) {
                pendente = codice::Fatto;
                buffer_.erase(0, 1);
            } else if (c == NAK) {
                pendente = codice::Protocollo;
                if (buffer_.size() == 1) {
                    Attendi(ctx_, 10);
                    return std::nullopt;
                }
                buffer_.erase(0, 1);
            } else if (c == BEL) {
                if (buffer_.size() == 1) return codice::Hardware;
                pendente = codice::Hardware;
                buffer_.erase(0, 1);
            } else if (c == ESC) {
                pendente = codice::Timeout;
                if (buffer_.size() == 1) {
                    Attendi(ctx_, 150);
                    break;
                }
                buffer_.erase(0, 1);
            } else {
                guardaRumore();
                const std::optional<Risposta> r = tagliaRisposta(buffer_);
                if (!r) {
                    if (buffer_.size() > kMaxAnswer) return kCodici(Answer::TooLong);
                    break;
                }
                Attendi(ctx_, 10);
                scriviAck();
                // The reply to an earlier frame: acknowledged, and this one's still awaited.
                if (!rispostaA(*r, sequenza_)) {
                    invece_ = Answer::Foreign;
                    continue;
                }
                switch (r->tipo()) {
                    case 'S': {
                        const Stato s = leggiStato(*r);
                        if (s.livello == Stato::Livello::Incompleto) return kRispostaIgnota;
                        if (s.livello == Stato::Livello::Nessuno) return pendente;
                        solleva(testoStato(s));
                        return codice::ErroreGenerico;
                    }
                    case 'E': return codice::Hardware;
                    default: return kRispostaIgnota;
                }
            }
        }
        if (ctx_.clock.monotonicMs() >= scadenza) return senzaRisposta();
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
}

}  // namespace q2::ditron
