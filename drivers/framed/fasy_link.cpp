/*
 * Sends command texts to a register over a borrowed serial control and reduces what comes back to
 * an Answer and a result code. InviaComando frames the text, TrasmettiFrame turns exceptions into
 * a lost line, and trasmetti runs the tries and their deadlines. Received bytes all go through
 * ricevi, called from the control's event and from leggiPorta; it reports to trasmetti through
 * shared flags: attesaRisposta_, messaggioInCorso_, tipoRisposta_ and the BEL and SYN marks. A
 * port must be set before a command is sent, while the log is optional and stays silent until
 * apriLog.
 */
#include "drivers/framed/fasy_link.h"

#include <exception>

#include "core/context.h"
#include "core/services.h"
#include "drivers/framed/fasy_protocol.h"
#include "drivers/framed/framed_fields.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::framed {

namespace {

// What the bytes of the register read so far say. TipoIlleggibile: a byte no answer has
// (noise); TipoTroppoLungo: a message longer than any.
enum Tipo {
    TipoAccettato = 0,
    TipoRifiutato = 1,
    TipoRipeti = 2,
    TipoNulla = 4,
    // A message has begun and its ETX is still awaited; trasmetti does not take this for a final
    // answer.
    TipoMessaggio = 5,
    TipoIlleggibile = 6,
    TipoTroppoLungo = 7
};

// How FASY.LOG names what became of an answer.
const char* etichetta(Answer a) {
    switch (a) {
        case Answer::Confirmed: return "ricevuto OK";
        case Answer::Refused: return "ricevuto Prot_ERR";
        case Answer::Missing:
        case Answer::Late:
        case Answer::Cut: return "TimeOut";
        case Answer::TooLong: return "ricevuto risposta troppo lunga";
        case Answer::Unreadable:
        case Answer::Foreign: return "ricevuto risposta illeggibile";
        case Answer::LineLost:
        case Answer::NotSent: break;
    }
    return "ricevuto HW_Err";
}

}  // namespace

FasyLink::FasyLink(Context& ctx) : ctx_(ctx) {}

// The control's event holds a lambda that captures this link, so it must be taken off before the
// link goes, or a later event would run on a destroyed object.
FasyLink::~FasyLink() { setPort(nullptr); }

void FasyLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

void FasyLink::apriLog() {
    logFasy_ = std::make_unique<clsLogFile>(ctx_.clock, &ctx_.ui);
    logFasy_->FileName = ctx_.programDir + "/FASY.LOG";
    logFasy_->MaxLogLength = 100000;
    logFasy_->PrintTimeStamp = true;
    logFasy_->Active = true;
    logFasy_->WriteLine("Inizio: creazione classe", true);
}

void FasyLink::log(const std::string& riga) const {
    if (logFasy_) logFasy_->WriteLine(riga);
}

void FasyLink::DumpSeriale(const std::string& etichetta, const std::string& dati) const {
    if (!logFasy_) return;
    for (const std::string& riga : fasy::dumpSeriale(etichetta, dati)) logFasy_->WriteLine(riga);
}

std::int32_t FasyLink::InviaComando(const std::string& Testo) {
    // A text too long throws before anything is sent and before the sequence number moves.
    const std::optional<std::string> frame = fasy::componiFrame(sequenza_, Testo);
    if (!frame)
        throw RunError(errnum::Overflow, "Comando troppo lungo per il registratore (" + std::to_string(Testo.size()) +
                                             " caratteri)");
    DumpSeriale("inviato", *frame);
    answer_ = TrasmettiFrame(*frame);
    // The register refuses with CAN, or with NAK to every try: the link's protocol error.
    const std::int32_t risultato = kFasyCodes(answer_, codice::Protocollo);
    // Refused has two sources: CAN leaves TipoRifiutato, while running out of tries sets
    // TipoRipeti. The log line tells them apart.
    DumpSeriale(tipoRisposta_ == TipoRipeti && answer_ == Answer::Refused ? "ricevuto Retry" : etichetta(answer_),
                MessaggioRicevuto);
    // The number moves on whatever became of the frame, a failure included. The repeats inside
    // trasmetti send the same frame and so keep the same number.
    sequenza_ = fasy::prossimaSequenza(sequenza_);
    if (RitardoComando > 0) Attendi(ctx_, RitardoComando);
    return risultato;
}

// A missing port and a failed read or write both end here as LineLost, with the error's text kept
// in errore_.
Answer FasyLink::TrasmettiFrame(const std::string& frame) {
    try {
        return trasmetti(frame);
    } catch (const RunError& e) {
        errore_ = e.description();
    } catch (const std::exception& e) {
        errore_ = e.what();
    }
    return Answer::LineLost;
}

Answer FasyLink::trasmetti(const std::string& frame) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    tipoRisposta_ = TipoNulla;
    const int tentativi = fTentativoUnico ? 1 : kTentativi;
    for (int t = 0; t < tentativi; ++t) {
        MessaggioRicevuto.clear();
        leggiPorta();
        const std::int64_t inizio = ctx_.clock.monotonicMs();
        // One deadline per try covers the wait for a free line and the wait for the answer, so a
        // long hold leaves less time for the answer.
        const std::int64_t fine = inizio + kTentativoMs;

        // The register holds the line with BEL or SYN, or is in the middle of a message.
        while (ricevutoBEL_ || ricevutoSYN_ || messaggioInCorso_) {
            // The marks are lowered before the pause, so the loop ends only after a pause and a
            // read in which neither BEL nor SYN came again.
            ricevutoBEL_ = ricevutoSYN_ = false;
            Attendi(ctx_, 15);
            leggiPorta();
            if (ctx_.clock.monotonicMs() > fine) {
                abbandonaMessaggio();
                // The frame never went out.
                return Answer::Missing;
            }
        }

        // Raised before the frame goes out, because ricevi lowers it on the first bytes that are
        // not our echo; raised later, it could hide an answer already handled.
        attesaRisposta_ = true;
        scrivi(frame);
        bool ripeti = false;
        for (;;) {
            // The line is read before the clock is checked, so what arrived up to the deadline
            // still counts.
            leggiPorta();
            if (!attesaRisposta_ && !messaggioInCorso_) {
                if (tipoRisposta_ == TipoAccettato) return Answer::Confirmed;
                if (tipoRisposta_ == TipoRifiutato) return Answer::Refused;
                if (tipoRisposta_ == TipoIlleggibile) return Answer::Unreadable;
                if (tipoRisposta_ == TipoTroppoLungo) return Answer::TooLong;
                if (tipoRisposta_ == TipoRipeti) {
                    ripeti = true;
                    break;
                }
            }
            if (ctx_.clock.monotonicMs() >= fine) break;
            ctx_.pump.waitUntil(ctx_.clock, fine);
        }
        if (ripeti) {
            // This NAK has been used. Left standing, it would be taken for a new one as soon as a
            // byte such as BEL lowered attesaRisposta_ in the next try.
            tipoRisposta_ = TipoNulla;
            continue;
        }
        if (messaggioInCorso_) {
            // A message whose ETX never came must not hold every later command.
            abbandonaMessaggio();
            return Answer::Cut;
        }
        if (attesaRisposta_) return Answer::Missing;
    }
    // NAK to every try: the register refused the frame.
    tipoRisposta_ = TipoRipeti;
    return Answer::Refused;
}

// A messaggioInCorso_ left set would keep the next trasmetti in its hold loop, up to the deadline.
void FasyLink::abbandonaMessaggio() {
    messaggioInCorso_ = false;
    MessaggioRicevuto.clear();
}

void FasyLink::leggiPorta() {
    // Ingresso, not only a count of what waits: a line that is gone says so there.
    if (port_ && port_->PortOpen()) ricevi(port_->Ingresso());
}

void FasyLink::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    try {
        ricevi(port_->Ingresso());
    } catch (const RunError& e) {
        // The exchange reads the line again and answers for it.
        if (!lineaGuasta(e)) throw;
    }
}

void FasyLink::scrivi(const std::string& bytes) {
    port_->Uscita(bytes);
    // Recorded after Uscita returns, so the bytes of a write that threw are not expected back as
    // an echo.
    scritti_.wrote(bytes);
}

void FasyLink::ricevi(const std::string& arrivato) {
    trattenuto_ += arrivato;
    // What the line gives back of our own writing is no answer. While the echo is incomplete the
    // bytes stay in trattenuto_ for the next call, and attesaRisposta_ stays up.
    if (scritti_.skip(trattenuto_) == Echo::Partial) return;
    const std::string testo = std::move(trattenuto_);
    trattenuto_.clear();
    if (testo.empty()) return;
    attesaRisposta_ = false;
    const std::string ack(1, fasy::ACK);
    // Bytes are taken in order and the last verdict stands: noise followed by ACK in one read ends
    // as TipoAccettato.
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        switch (c) {
            case fasy::ACK: tipoRisposta_ = TipoAccettato; messaggioInCorso_ = false; continue;
            case fasy::NAK: tipoRisposta_ = TipoRipeti; messaggioInCorso_ = false; continue;
            case fasy::SYN: ricevutoSYN_ = true; continue;
            case fasy::BEL: ricevutoBEL_ = true; continue;
            case fasy::CAN: tipoRisposta_ = TipoRifiutato; messaggioInCorso_ = false; continue;
            case fasy::EOT: {
                messaggioInCorso_ = true;
                MessaggioRicevuto.clear();
                const std::size_t etx = testo.find(fasy::ETX, i + 1);
                if (etx == std::string::npos) {
                    // One character over the limit is enough for the test below to see an overrun
                    // without copying the rest.
                    MessaggioRicevuto += testo.substr(i, kMaxAnswer + 1);
                    tipoRisposta_ = TipoMessaggio;
                    if (MessaggioRicevuto.size() > kMaxAnswer) {
                        abbandonaMessaggio();
                        tipoRisposta_ = TipoTroppoLungo;
                    }
                    return;
                }
                // With EOT, A, B, ETX at positions 0 to 3 this takes 4 characters, both ends
                // included. Setting i to 3 makes the loop go on at 4, so the bytes inside the
                // message are not read as controls.
                MessaggioRicevuto += testo.substr(i, etx - i + 1);
                scrivi(ack);
                messaggioInCorso_ = false;
                // A complete message counts as acceptance, just like ACK; its text stays in
                // MessaggioRicevuto for the log line of InviaComando.
                tipoRisposta_ = TipoAccettato;
                i = etx;
                continue;
            }
            default: break;
        }
        if (!messaggioInCorso_) {
            // No answer of the register is this byte: whether the command was taken is unknown.
            tipoRisposta_ = TipoIlleggibile;
            continue;
        }
        // Here the message began in an earlier read. Without an ETX its bytes are added one at a
        // time, so the switch above still sees control bytes among them, and an ACK, NAK or CAN
        // ends the message.
        const std::size_t etx = testo.find(fasy::ETX, i);
        if (etx == std::string::npos) {
            MessaggioRicevuto += c;
            tipoRisposta_ = TipoMessaggio;
            if (MessaggioRicevuto.size() > kMaxAnswer) {
                // No message of the register is this long: it is no answer, and is not kept.
                abbandonaMessaggio();
                tipoRisposta_ = TipoTroppoLungo;
                return;
            }
            continue;
        }
        MessaggioRicevuto += testo.substr(i, etx - i + 1);
        messaggioInCorso_ = false;
        scrivi(ack);
        tipoRisposta_ = TipoAccettato;
        i = etx;
    }
}

}  // namespace q2::framed
