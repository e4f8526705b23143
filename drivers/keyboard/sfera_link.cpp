#include "drivers/keyboard/sfera_link.h"

#include <exception>

#include "core/context.h"
#include "core/services.h"
#include "core/types.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::keyboard {

namespace {

constexpr std::int16_t kTentativi = 3;
constexpr std::int64_t kAttesaRispostaMs = 5000;
constexpr double kPausaEsc = 100;  // hundredths

}  // namespace

SferaLink::SferaLink(Context& ctx) : ctx_(ctx), log_(std::make_unique<clsLogFile>(ctx.clock, &ctx.ui)) {
    log_->FileName = ctx_.programDir + "/SFERA.LOG";
    log_->MaxLogLength = 10000;
    log_->PrintTimeStamp = true;
    log_->Active = true;
    log_->WriteLine("ATTIVAZIONE QUILMERA", true);
}

SferaLink::~SferaLink() {
    setPort(nullptr);
    scrivi("CHIUSURA QUILMERA");
}

void SferaLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (!port_) return;
    port_->setLunghezzaLettura(0);
    port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

void SferaLink::scrivi(const std::string& riga) { log_->WriteLine(riga); }

void SferaLink::DumpSeriale(std::string_view bytes) {
    const std::vector<std::string> righe = sfera::righeDump(bytes);
    std::size_t n = 0;
    log_->WriteLines([&](std::string& riga) {
        if (n == righe.size()) return false;
        riga = righe[n++];
        return true;
    });
}

std::int32_t SferaLink::InviaComando(std::string_view comando, std::string_view dati, std::int16_t attesa) {
    const std::optional<std::string> frame = sfera::componiFrame(comando, dati);
    if (!frame) {
        scrivi("Comando troppo lungo: " + std::to_string(comando.size() + dati.size()) + " caratteri");
        return codice::ValoriNonValidi;
    }
    fRispostaCompleta = false;
    NumRetry = kTentativi;
    attendeDati_ = comando == sfera::kMatricola;
    ricevuto_.clear();
    std::int32_t esito = codice::Fatto;
    do {
        errore_ = ripetere_ = ultimoNak_ = false;
        scrivi("invio riga NumRetry = " + std::to_string(NumRetry));
        DumpSeriale(*frame);
        bool scritto = false;
        try {
            if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
            port_->Uscita(*frame);
            scritto = true;
        } catch (const RunError& e) {
            scrivi("ERRORE HW:" + e.description());
        } catch (const std::exception& e) {
            scrivi("ERRORE HW:" + std::string(e.what()));
        }
        if (!scritto) {
            // A frame that never left is no command done.
            esito = codice::Connessione;
        } else if (attesa != 0) {
            Attendi(ctx_, attesa * 100.0);
            scrivi("Ciclo di attesa");
            esito = codice::Fatto;
            // The closure and the reports take longer than the pause: only a refusal has
            // them written again, never a missing ACK, or they would be run twice.
            if (!ripetere_) NumRetry = 0;
        } else if (!AttendiRisposta()) {
            scrivi("Errore di connessione?");
            esito = codice::Connessione;
        } else {
            scrivi("Scontrino inviato");
            if (comando == sfera::kMatricola) matricola_ = ricevuto_.substr(0, 10);
            esito = codice::Fatto;
        }
        // The register's error was acknowledged: the command ends there.
        if (errore_) return codice::ErroreGenerico;
        if (ultimoNak_) esito = codice::Protocollo;
        --NumRetry;
    } while (NumRetry > 0);
    return esito;
}

bool SferaLink::AttendiRisposta() {
    fRispostaCompleta = false;
    const std::int64_t scadenza = ctx_.clock.monotonicMs() + kAttesaRispostaMs;
    for (;;) {
        if (fRispostaCompleta) return true;
        if (ctx_.clock.monotonicMs() >= scadenza) break;
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
    scrivi("TimeOut");
    return false;
}

void SferaLink::rispondiAck() {
    try {
        port_->Uscita(std::string(1, sfera::ACK));
    } catch (const RunError& e) {
        scrivi("ERRORE HW:" + e.description());
    } catch (const std::exception& e) {
        scrivi("ERRORE HW:" + std::string(e.what()));
    }
}

void SferaLink::mvarCommObj_OnComm() {
    if (!port_) return;
    const std::string pezzo = port_->Ingresso();
    scrivi("Ricevuto:");
    DumpSeriale(pezzo);
    if (port_->EventoComm() != 2) {
        fRispostaCompleta = true;
        return;
    }
    using Tipo = sfera::Evento::Tipo;
    for (const sfera::Evento& e : sfera::leggiPezzo(pezzo, lettura_)) {
        ultimoNak_ = e.tipo == Tipo::Nak;
        switch (e.tipo) {
            case Tipo::Ack:
                // Accepted, wherever the ACK stands in its chunk; "|" still wants its data.
                if (!attendeDati_) fRispostaCompleta = true;
                NumRetry = 0;
                break;
            case Tipo::Nak:
                if (e.ultimo) fRispostaCompleta = true;
                ripetere_ = true;
                --NumRetry;
                break;
            case Tipo::Errore:
                fRispostaCompleta = true;
                errore_ = true;
                rispondiAck();
                break;
            case Tipo::Pausa:
                if (e.ultimo) fRispostaCompleta = true;
                ripetere_ = true;
                Attendi(ctx_, kPausaEsc);
                --NumRetry;
                break;
            case Tipo::FineDati:
                rispondiAck();
                ricevuto_ = e.dati;
                if (e.ultimo) fRispostaCompleta = true;
                break;
        }
    }
}

}  // namespace q2::keyboard
