#include "drivers/framed/fasy_link.h"

#include <exception>

#include "core/context.h"
#include "core/services.h"
#include "drivers/framed/fasy_protocol.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::framed {

namespace {

enum Codice { Accettato = 0, Rifiutato = 1, Ripetuto = 2, TimeOut = 6, Errore = 8 };
enum Tipo { TipoAccettato = 0, TipoRifiutato = 1, TipoRipeti = 2, TipoNulla = 4, TipoMessaggio = 5 };

}  // namespace

FasyLink::FasyLink(Context& ctx) : ctx_(ctx) {}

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
    const std::optional<std::string> frame = fasy::componiFrame(sequenza_, Testo);
    if (!frame)
        throw RunError(errnum::Overflow, "Comando troppo lungo per il registratore (" + std::to_string(Testo.size()) +
                                             " caratteri)");
    DumpSeriale("inviato", *frame);
    std::int32_t risultato = codice::Hardware;
    const char* etichetta = "ricevuto HW_Err";
    switch (TrasmettiFrame(*frame)) {
        case Accettato: risultato = codice::Fatto; etichetta = "ricevuto OK"; break;
        case Rifiutato: risultato = codice::Protocollo; etichetta = "ricevuto Prot_ERR"; break;
        case Ripetuto: risultato = codice::Protocollo; etichetta = "ricevuto Retry"; break;
        case TimeOut: risultato = codice::Timeout; etichetta = "TimeOut"; break;
        default: break;
    }
    DumpSeriale(etichetta, MessaggioRicevuto);
    sequenza_ = fasy::prossimaSequenza(sequenza_);
    if (RitardoComando > 0) Attendi(ctx_, RitardoComando);
    return risultato;
}

int FasyLink::TrasmettiFrame(const std::string& frame) {
    try {
        return trasmetti(frame);
    } catch (const RunError& e) {
        errore_ = e.description();
    } catch (const std::exception& e) {
        errore_ = e.what();
    }
    return Errore;
}

int FasyLink::trasmetti(const std::string& frame) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    tipoRisposta_ = TipoNulla;
    const int tentativi = fTentativoUnico ? 1 : kTentativi;
    for (int t = 0; t < tentativi; ++t) {
        MessaggioRicevuto.clear();
        leggiPorta();
        const std::int64_t inizio = ctx_.clock.monotonicMs();
        const std::int64_t fine = inizio + kTentativoMs;

        // The register holds the line with BEL or SYN, or is in the middle of a message.
        while (ricevutoBEL_ || ricevutoSYN_ || messaggioInCorso_) {
            ricevutoBEL_ = ricevutoSYN_ = false;
            Attendi(ctx_, 15);
            leggiPorta();
            if (ctx_.clock.monotonicMs() > fine) {
                abbandonaMessaggio();
                return TimeOut;
            }
        }

        attesaRisposta_ = true;
        port_->Uscita(frame);
        bool ripeti = false;
        for (;;) {
            leggiPorta();
            if (!attesaRisposta_ && !messaggioInCorso_) {
                if (tipoRisposta_ == TipoAccettato) return Accettato;
                if (tipoRisposta_ == TipoRifiutato) return Rifiutato;
                if (tipoRisposta_ == TipoRipeti) {
                    ripeti = true;
                    break;
                }
            }
            if (ctx_.clock.monotonicMs() >= fine) break;
            ctx_.pump.waitUntil(ctx_.clock, fine);
        }
        if (ripeti) {
            tipoRisposta_ = TipoNulla;
            continue;
        }
        if (messaggioInCorso_) {
            // A message whose ETX never came must not hold every later command.
            abbandonaMessaggio();
            return TimeOut;
        }
        if (attesaRisposta_) return TimeOut;
    }
    return Ripetuto;
}

void FasyLink::abbandonaMessaggio() {
    messaggioInCorso_ = false;
    MessaggioRicevuto.clear();
}

void FasyLink::leggiPorta() {
    if (port_ && port_->PortOpen() && port_->ByteInAttesa() > 0) ricevi(port_->Ingresso());
}

void FasyLink::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    ricevi(port_->Ingresso());
}

void FasyLink::ricevi(const std::string& testo) {
    if (testo.empty()) return;
    attesaRisposta_ = false;
    const std::string ack(1, fasy::ACK);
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
                    MessaggioRicevuto += testo.substr(i);
                    tipoRisposta_ = TipoMessaggio;
                    return;
                }
                MessaggioRicevuto += testo.substr(i, etx - i + 1);
                port_->Uscita(ack);
                messaggioInCorso_ = false;
                tipoRisposta_ = TipoAccettato;
                i = etx;
                continue;
            }
            default: break;
        }
        if (!messaggioInCorso_) {
            tipoRisposta_ = TipoRifiutato;
            continue;
        }
        const std::size_t etx = testo.find(fasy::ETX, i);
        if (etx == std::string::npos) {
            MessaggioRicevuto += c;
            tipoRisposta_ = TipoMessaggio;
            continue;
        }
        MessaggioRicevuto += testo.substr(i, etx - i + 1);
        messaggioInCorso_ = false;
        port_->Uscita(ack);
        tipoRisposta_ = TipoAccettato;
        i = etx;
    }
}

}  // namespace q2::framed
