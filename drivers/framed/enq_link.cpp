#include "drivers/framed/enq_link.h"

#include <algorithm>
#include <optional>

#include "core/context.h"
#include "core/ini.h"
#include "core/log_file.h"
#include "drivers/framed/enq_protocol.h"
#include "drivers/framed/framed_fields.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::framed {

EnqLink::EnqLink(Context& ctx, EnqTratti tratti) : ctx_(ctx), tratti_(tratti) {}

EnqLink::~EnqLink() { setPort(nullptr); }

void EnqLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (!port_) return;
    port_->setLunghezzaLettura(0);
    port_->setRThreshold(1);
    port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

Answer EnqLink::scambio(const std::string& testo, Conferma conferma) {
    if (testo.size() > enq::kMaxTesto)
        throw RunError(errnum::Overflow, "Comando troppo lungo per il registratore (" + std::to_string(testo.size()) +
                                             " caratteri)");
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    motivo_.clear();
    // What waits on the line now came after an exchange gave up: it answers nothing of this one.
    buffer_.clear();
    try {
        const Drained scartati = drain(*port_, ctx_.pump, ctx_.clock, {4 * kMaxAnswer, 0, 0});
        if (scartati.count > 0) {
            trace("Scartati dati arrivati fuori tempo:");
            dump(scartati.bytes);
        }
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        return fallisce(Answer::LineLost, "Linea persa: " + e.description());
    }
    // The frame is the command, whatever number it goes with; the ENQs and empty frames
    // around it are the link's own, so a line whose frame never went counts as never sent.
    ctx_.delivery.expect(enq::componiFrame(0, testo)->size());
    conferma_ = conferma;
    return esegui(testo, true);
}

Answer EnqLink::scambioSenzaComando() {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    motivo_.clear();
    ctx_.delivery.expect(enq::componiFrame(0, "")->size());
    return esegui(std::string(), false);
}

Answer EnqLink::fallisce(Answer a, std::string motivo) {
    answer_ = a;
    motivo_ = std::move(motivo);
    trace(motivo_);
    return a;
}

Answer EnqLink::esegui(const std::string& testo, bool conRisposta) {
    comando_ = testo;
    conRisposta_ = conRisposta;
    fase_ = Fase::Porta;
    fine_.reset();
    illeggibile_ = false;
    estraneo_ = false;
    ripetuto_.reset();
    candidato_.reset();
    richiesto_.reset();
    // A late message must not carry the command of an exchange that gave up, nor a piece of
    // a message stand ahead of the next one.
    struct Fine {
        EnqLink& link;
        ~Fine() {
            link.comando_.clear();
            link.buffer_.clear();
            link.fase_ = Fase::Libero;
            link.ripetuto_.reset();
            link.candidato_.reset();
        }
    } fine{*this};
    if (chiedi()) scadenza_ = ultimo_ + kAttesaMs + 1;  // exactly 15 s still waits
    Answer esito = Answer::Missing;
    while (!fine_) {
        leggiPorta();
        // The register's answer decides, whatever became of the link's own frame behind it.
        if (fase_ == Fase::Fatta) {
            answer_ = Answer::Confirmed;
            return answer_;
        }
        if (fine_) break;
        const std::int64_t ora = ctx_.clock.monotonicMs();
        // Nothing goes out while a message is under way: it is waited for whole.
        std::int64_t prossimo = scadenza_;
        if (buffer_.empty()) {
            if (candidato_) {
                // Nothing behind the register's message: it is its current one.
                if (ora >= ultimo_ + kQuietoMs) {
                    dubbio_ = false;
                    try {
                        porta(*candidato_);
                    } catch (const RunError& e) {
                        if (!lineaGuasta(e)) throw;
                        lineaPersa(e);
                    }
                    continue;
                }
                prossimo = ultimo_ + kQuietoMs;
            } else if (ripetuto_) {
                if (ora >= ultimo_ + kSoloMs) {
                    if (fase_ == Fase::Risposta)
                        ripetutoDopoFrame(*ripetuto_);
                    else
                        (void)sonda(*ripetuto_);
                    continue;
                }
                prossimo = ultimo_ + kSoloMs;
            } else if (fase_ == Fase::Risposta) {
                // The ENQ for the answer, or the answer, lost on the line: asked again. (Before
                // the frame no ENQ goes again: each would have its message, and the command must
                // go with the register's last.)
                if (ora >= ultimo_ + kRichiestaMs) {
                    trace("Nessun messaggio dal registratore: nuova richiesta");
                    if (chiedi()) dubbio_ = true;
                    continue;
                }
                prossimo = ultimo_ + kRichiestaMs;
            }
        }
        if (ora >= scadenza_) {
            // A message begun and never ended, else only messages that answer nothing of this
            // exchange, else something that is no message, else nothing.
            esito = !buffer_.empty() ? Answer::Cut
                    : estraneo_      ? Answer::Foreign
                    : illeggibile_   ? Answer::Unreadable
                                     : Answer::Missing;
            motivo_ = esito == Answer::Missing   ? "Nessun messaggio dal registratore"
                      : esito == Answer::Cut     ? "Messaggio del registratore interrotto"
                      : esito == Answer::Foreign ? "Il registratore ha solo ripetuto messaggi gia' ricevuti"
                                                 : "Messaggio del registratore illeggibile";
            break;
        }
        ctx_.pump.waitUntil(ctx_.clock, std::min(scadenza_, prossimo));
    }
    if (fase_ == Fase::Fatta) {
        answer_ = Answer::Confirmed;
        return answer_;
    }
    if (fine_) esito = *fine_;
    // The ENQs of an exchange given up may still be answered, late: the next command waits for
    // the register's last message.
    dubbio_ = true;
    if (!conRisposta) return fallisce(esito, motivo_);
    if (fase_ == Fase::Porta) return fallisce(esito, motivo_ + " (comando " + testo + " non inviato)");
    // The frame went: whatever ended the wait, the register may have taken it.
    nonConfermato(esito, motivo_ + " dopo il comando " + testo +
                             ": il registratore potrebbe averlo eseguito o no (verificare sul registratore)");
    return esito;
}

void EnqLink::nonConfermato(Answer a, const std::string& motivo) {
    (void)fallisce(a, motivo);
    if (clsLogFile* log = ctx_.log()) log->WriteLine("Comando non confermato: " + motivo_);
}

void EnqLink::ripetutoDopoFrame(unsigned char numero) {
    ripetuto_.reset();
    if (richiesto_ != numero) {
        // No frame of ours may go between the command's frame and its answer: ENQ books nothing.
        trace("Messaggio ripetuto dopo il comando: nuova richiesta");
        richiesto_ = numero;
        if (chiedi()) dubbio_ = true;
        return;
    }
    // The register asks again for a frame to that message: whatever became of the command, no
    // message after the empty frame can say. It gets it, so that the next line goes.
    if (!sonda(numero)) return;
    fine_ = Answer::Foreign;
    motivo_ = "Il registratore ha ripetuto il messaggio " + std::to_string(numero) +
              " a ogni richiesta, come dopo uno spegnimento";
}

void EnqLink::lineaPersa(const RunError& e) {
    fine_ = Answer::LineLost;
    motivo_ = "Linea persa: " + e.description();
}

bool EnqLink::chiedi() {
    try {
        scriviPropria(std::string(1, enq::ENQ));
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        lineaPersa(e);
        return false;
    }
    ultimo_ = ctx_.clock.monotonicMs();
    return true;
}

bool EnqLink::sonda(unsigned char numero) {
    // The register may hold that message still (one switched off and on sends its first again
    // until a frame answers it): the empty frame books nothing, and the register's next
    // message, one of its own, carries the command. A register that had moved past it takes
    // no frame with it.
    trace("Messaggio ripetuto senza seguito: frame vuoto e nuova richiesta");
    ripetuto_.reset();
    try {
        scrivi(enq::componiFrame(numero, "").value_or(std::string()), true);
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        lineaPersa(e);
        return false;
    }
    if (!chiedi()) return false;
    dubbio_ = true;
    return true;
}

void EnqLink::scriviPropria(const std::string& bytes) {
    Handshake propria(ctx_.delivery);
    port_->Uscita(bytes);
}

void EnqLink::leggiPorta() {
    try {
        ricevi(port_->Ingresso());
    } catch (const RunError& e) {
        if (!lineaGuasta(e)) throw;
        lineaPersa(e);
    }
}

void EnqLink::mvarCommObj_OnComm() {
    if (!port_) return;
    if (tratti_.tracciaEko && ctx_.CfgDebug && !impostazioniTracciate_) {
        impostazioniTracciate_ = true;
        trace("setting:" + port_->Settings());
    }
    if (port_->EventoComm() != 2) return;
    leggiPorta();
}

void EnqLink::ricevi(const std::string& bytes) {
    if (bytes.empty()) return;
    ultimo_ = ctx_.clock.monotonicMs();
    buffer_ += bytes;
    if (!tratti_.tracciaEko) trace("Ricevuto:");
    dump(buffer_.substr(0, kMaxAnswer + 1));
    if (tratti_.togliFiller) {
        for (std::size_t n = enq::togliFiller(buffer_); n > 0; --n) trace("SYN / BEL rx");
        if (buffer_.empty()) return;
    }
    if (buffer_.size() > kMaxAnswer) {
        // No message of the register is this long: what came is no message, and is not kept.
        trace("Messaggio troppo lungo scartato");
        buffer_.clear();
        fine_ = Answer::TooLong;
        motivo_ = "Messaggio del registratore oltre la lunghezza massima";
        return;
    }
    const enq::Messaggio m = enq::leggiMessaggio(buffer_);
    if (m.stato == enq::Messaggio::Stato::Incompleto) return;
    if (m.stato == enq::Messaggio::Stato::TroppoCorto) {
        // No message number to stamp a frame with: wait for the next message.
        trace("Messaggio troppo corto ignorato");
        buffer_.clear();
        illeggibile_ = true;
        return;
    }
    if (!tratti_.tracciaEko) trace("Ricevuto terminatore");
    messaggio(m);
}

bool EnqLink::visto(unsigned char numero) const {
    return numerato_ && std::find(recenti_.begin(), recenti_.end(), numero) != recenti_.end();
}

void EnqLink::messaggio(const enq::Messaggio& m) {
    // A number met lately is a message that has had its frame, or a copy of one: with the
    // command it would reach a register that has moved past it, and the register's next message
    // would seem to answer it. Any other number is the register's own, whatever it is.
    if (visto(m.numero)) {
        trace("Messaggio ripetuto ignorato");
        buffer_.clear();
        if (fase_ == Fase::Porta || fase_ == Fase::Risposta) {
            estraneo_ = true;
            // Asked about once it has come alone for a while, unless a message of the
            // register's own awaits the command.
            if (!candidato_) ripetuto_ = m.numero;
        }
        return;
    }
    ripetuto_.reset();
    switch (fase_) {
        case Fase::Porta:
            prendi(m);
            if (!conRisposta_) {
                // The connection check's frame carries nothing and awaits no answer.
                scrivi(enq::componiFrame(m.numero, "").value_or(std::string()), false);
                fase_ = Fase::Fatta;
                return;
            }
            if (dubbio_) {
                // Another ENQ may be out: the command waits for the register's last message.
                candidato_ = m.numero;
                return;
            }
            porta(m.numero);
            return;
        case Fase::Risposta: {
            // The register's own message after the frame answers the command: its status says
            // whether the line is done (the closure's loop reads it whatever it is).
            prendi(m);
            if (conferma_ == Conferma::Pronto && m.statoRegistratore != 'R') {
                fine_ = Answer::Refused;
                const unsigned char c = static_cast<unsigned char>(m.statoRegistratore);
                const std::string stato = c >= 0x20 && c < 0x7F ? "'" + std::string(1, m.statoRegistratore) + "'"
                                                                : "il byte " + std::to_string(c);
                motivo_ = "Il registratore ha risposto con lo stato " + stato + " e non 'R'";
            } else {
                fase_ = Fase::Fatta;
            }
            // Its message gets the empty frame as every other; the answer is had whatever
            // becomes of that frame.
            try {
                scrivi(enq::componiFrame(m.numero, "").value_or(std::string()), true);
            } catch (const RunError& e) {
                if (!lineaGuasta(e)) throw;
                trace("Linea persa dopo la risposta: " + e.description());
            }
            return;
        }
        case Fase::Libero:
        case Fase::Fatta:
            prendi(m);
            scrivi(enq::componiFrame(m.numero, "").value_or(std::string()), true);
            return;
    }
}

void EnqLink::prendi(const enq::Messaggio& m) {
    numerato_ = true;
    numero_ = m.numero;
    stato_ = m.statoRegistratore;
    std::erase(recenti_, m.numero);
    recenti_.push_back(m.numero);
    if (recenti_.size() > kRecenti) recenti_.pop_front();
    if (tratti_.tracciaEko) {
        trace("IN : " + buffer_ + " Message number: " + std::to_string(numero_));
        dump(buffer_);
    }
    buffer_.clear();
}

void EnqLink::porta(unsigned char numero) {
    candidato_.reset();
    fase_ = Fase::Risposta;
    // The pending text is at most kMaxTesto long (scambio checked it).
    scrivi(enq::componiFrame(numero, comando_).value_or(std::string()), false);
    // The answer's wait starts with the frame.
    if (chiedi()) scadenza_ = ultimo_ + kAttesaMs + 1;
}

void EnqLink::scrivi(const std::string& frame, bool propria) {
    if (tratti_.tracciaEko) {
        trace("OUT:" + frame);
    } else {
        trace("Invio comando");
        dump(frame);
    }
    if (propria)
        scriviPropria(frame);
    else
        port_->Uscita(frame);
}

void EnqLink::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void EnqLink::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

}  // namespace q2::framed
