/*
 * Sends one numbered command to the register and waits, up to a deadline, for the answer that
 * belongs to it. InviaComando sets the sequence number and current command, clears old input and
 * writes the frame; LeggiRisposta then judges what arrives against that command, so the two must
 * run in that order, as esegui does. Received bytes gather in buffer_, filled both by the receive
 * handler and by the wait itself. What is written is also noted in scritti_, so that a line which
 * echoes does not have its echo taken for an answer.
 */
#include "drivers/framed/dataprocess_link.h"

#include <exception>

#include "core/context.h"
#include "core/ini.h"
#include "core/services.h"
#include "drivers/framed/dataprocess_protocol.h"
#include "drivers/framed/framed_fields.h"
#include "platform/clock.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::framed {

namespace dp = dataprocess;

DataprocessLink::DataprocessLink(Context& ctx) : ctx_(ctx) {}

DataprocessLink::~DataprocessLink() { setPort(nullptr); }

// The old port lets go of the handler before the new one gets it. The destructor passes null for
// the same reason: the handler holds this, and a port that outlives the link would call into a
// destroyed object.
void DataprocessLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

bool DataprocessLink::InviaComando(std::int16_t classe, std::int16_t comando, std::string_view dati) {
    trace("      inizio invio dati");
    // The number moves on even when the write fails, so a repeated command goes out under a new
    // one.
    progressivo_ = dp::prossimo(progressivo_);
    comandoCorrente_ = dp::comandoCorrente(classe, comando);
    const std::string frame = dp::componiFrame(progressivo_, classe, comando, dati);
    dump(frame);
    bool scritto = true;
    // Clearing and writing are tried apart: a failed clearing does not stop the frame from being
    // written, but the call still reports failure.
    try {
        SvuotaRicezione();
    } catch (const std::exception&) {
        scritto = false;
    }
    try {
        if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
        scrivi(frame);
    } catch (const std::exception&) {
        scritto = false;
    }
    if (!scritto) SollevaErrore(ctx_, 2, "Errore nella trasmissione del comando");
    return scritto;
}

std::int32_t DataprocessLink::LeggiRisposta() {
    const auto scriviAck = [this] {
        if (port_) scrivi(std::string(1, dp::ACK));
    };
    const auto esito = [this](Answer a, const char* perche) {
        if (perche) trace(perche);
        answer_ = a;
        return kDataprocessCodes(a);
    };
    // In this mode nothing is read or judged: after the pause the ACK goes out and the command
    // counts as confirmed.
    if (disableAckMs > 0) {
        Attendi(ctx_, disableAckMs / 10.0);
        scriviAck();
        trace("Ritardo...");
        return esito(Answer::Confirmed, nullptr);
    }
    trace("in...");
    // One deadline covers the whole wait, and arriving bytes do not extend it. The cast comes
    // before the multiplication so that the product is made in 64 bits.
    const std::int64_t scadenza = ctx_.clock.monotonicMs() + static_cast<std::int64_t>(timeoutSeconds) * 1000;
    const bool chiusura = comandoCorrente_ == "3002";
    bool scartati = false;    // bytes that are no reply came, and were dropped
    std::size_t ricevuti = 0;  // every byte of this wait, dropped ones too
    for (;;) {
        std::string letto;
        try {
            // Ingresso, not only a count of what waits: a line that is gone says so there.
            if (port_ && port_->PortOpen()) letto = port_->Ingresso();
        } catch (const RunError& e) {
            // Only a lost line becomes a result code; any other port error goes on to the caller.
            if (!lineaGuasta(e)) throw;
            trace("Linea persa: " + e.description());
            buffer_.clear();
            return esito(Answer::LineLost, nullptr);
        }
        buffer_ += letto;
        const std::size_t prima = buffer_.size();
        const Echo eco = scritti_.skip(buffer_);
        if (eco == Echo::Whole) trace("eco di quanto inviato");
        // Our own bytes coming back are no part of an answer's length.
        const std::size_t ripresi = prima - buffer_.size();
        // The echo removed can be longer than this read, since buffer_ may already have held part
        // of it. With 6 bytes read and 10 removed the plain difference would wrap to a huge count,
        // so zero is added.
        ricevuti += letto.size() > ripresi ? letto.size() - ripresi : 0;
        // Two limits are needed: ricevuti stops a stream of dropped noise that never lets buffer_
        // grow, and the size of buffer_ catches what the handler added, which ricevuti does not
        // count.
        if (buffer_.size() > kMaxAnswer || ricevuti > kMaxAnswer) {
            // No answer is this long: what came is not kept.
            buffer_.clear();
            return esito(Answer::TooLong, "ERR--> risposta oltre la lunghezza massima");
        }
        if (!buffer_.empty() && eco != Echo::Partial) {
            // What came is traced once, as it comes.
            if (!letto.empty()) dump(letto);
            const dp::Esame e = dp::esamina(buffer_, chiusura, comandoCorrente_);
            if (e.scartati) trace("ERR--> arrivati dati NON previsti!!!");
            scartati = scartati || e.scartati;
            // The ACK goes out before the outcome is looked at, so a refusal or another command's
            // answer gets one too when the examination asks for it.
            if (e.risponde) scriviAck();
            if (e.esito == dp::Esame::Esito::Fatto) return esito(Answer::Confirmed, nullptr);
            if (e.esito == dp::Esame::Esito::Estranea)
                return esito(Answer::Foreign, "ERR--> risposta a un altro comando");
            if (e.esito == dp::Esame::Esito::Errore) {
                trace("Errore " + dp::testoErrore(e.numeroErrore));
                answer_ = Answer::Refused;
                return kDataprocessCodes(answer_, codice::ErroreGenerico);
            }
        }
        // Tested after the read, so an answer already waiting when time runs out is still taken.
        if (ctx_.clock.monotonicMs() >= scadenza) {
            trace("timeout");
            // A reply frame begun and never ended, else bytes that were no reply, else nothing
            // (or the ACK alone).
            if (!buffer_.empty() && buffer_[0] == dp::STX) return esito(Answer::Cut, nullptr);
            return esito(scartati ? Answer::Unreadable : Answer::Missing, nullptr);
        }
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
}

// The code comes from the wait alone; the result of the send is not passed on.
std::int32_t DataprocessLink::esegui(std::int16_t classe, std::int16_t comando, std::string_view dati) {
    (void)InviaComando(classe, comando, dati);
    return LeggiRisposta();
}

// The callers test port_ first; there is no test here. The bytes are noted only once the port has
// taken them, so a write that throws leaves no echo to expect.
void DataprocessLink::scrivi(const std::string& bytes) {
    port_->Uscita(bytes);
    scritti_.wrote(bytes);
}

void DataprocessLink::SvuotaRicezione() {
    if (port_ && port_->PortOpen()) drain(*port_, ctx_.pump, ctx_.clock, {4 * kMaxAnswer, 0, 0});
    // Cleared after the drain, so that bytes the handler stored in the meantime go as well.
    buffer_.clear();
}

// The handler only stores bytes; judging them is left to LeggiRisposta. It stops reading once
// buffer_ is over the limit, which the wait then reports as too long.
void DataprocessLink::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    while (port_->ByteInAttesa() > 0 && buffer_.size() <= kMaxAnswer) buffer_ += port_->Ingresso();
}

void DataprocessLink::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

void DataprocessLink::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

}  // namespace q2::framed
