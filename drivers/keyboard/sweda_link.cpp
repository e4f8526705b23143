#include "drivers/keyboard/sweda_link.h"

#include <exception>

#include "core/context.h"
#include "core/echo.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::keyboard {

namespace {

constexpr std::int16_t kTimeoutFisso = 30;

}  // namespace

SwedaLink::SwedaLink(Context& ctx, const SwedaTraits& traits) : modo(traits.modoNumero), ctx_(ctx), traits_(traits) {}

SwedaLink::~SwedaLink() { setPort(nullptr); }

void SwedaLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (!port_) return;
    port_->setLunghezzaLettura(0);
    port_->setRThreshold(1);
    port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

std::int32_t SwedaLink::AttendiRisposta(bool letturaChiusura) { return attendi(letturaChiusura, true).risultato; }

SwedaLink::Attesa SwedaLink::attendi(bool letturaChiusura, bool inviaClear) {
    buffer_.clear();
    risposta_ = false;
    if (fine_ != Answer::LineLost) fine_.reset();
    const std::int64_t inizio = ctx_.clock.monotonicMs();
    const std::int64_t secondi = traits_.timeoutFisso ? kTimeoutFisso : EOT_DELAY;
    const std::int64_t scadenza = inizio + secondi * 1000;
    traccia("WaitEot...");
    for (;;) {
        ricevi();
        if (risposta_ || fine_ || ctx_.clock.monotonicMs() >= scadenza) break;
        ctx_.pump.waitUntil(ctx_.clock, scadenza);
    }
    traccia("Response...");
    if (fine_ == Answer::LineLost) return fallita(Answer::LineLost, "Errore di connessione: linea persa");
    if (fine_) return fallita(*fine_, "Risposta troppo lunga");
    // Any text may begin a line: what came without its CR is an answer cut short.
    if (!risposta_) return fallita(buffer_.empty() ? Answer::Missing : Answer::Cut, "Errore di connessione");
    traccia("      Stringa completa:");
    dump(buffer_, false);

    EsitoRisposta esito = leggiRisposta(buffer_, traits_);
    // At the fiscal closure the register goes on writing lines for a while: those that come
    // within INTER_MSG_DELAY of the wait's start are read too.
    if (letturaChiusura && traits_.letturaChiusura && INTER_MSG_DELAY > 0) {
        const std::int64_t fine = inizio + static_cast<std::int64_t>(INTER_MSG_DELAY) * 10;
        std::size_t letto = buffer_.rfind(CR) + 1;
        while (esito.tipo == EsitoRisposta::Tipo::Risposto && ctx_.clock.monotonicMs() < fine) {
            ctx_.pump.waitUntil(ctx_.clock, fine);
            ricevi();
            if (fine_) return fallita(*fine_, "Risposta troppo lunga");
            esito = leggiRisposta(std::string_view(buffer_).substr(letto), traits_);
            const std::size_t cr = buffer_.rfind(CR);
            if (cr != std::string::npos) letto = cr + 1;
        }
    }
    answer_ = esito.tipo == EsitoRisposta::Tipo::Risposto ? Answer::Confirmed : Answer::Refused;
    if (esito.tipo != EsitoRisposta::Tipo::Errore) return {kSwedaCodes(answer_, risultatoRisposta(esito)), false};

    if (traits_.pausaSuErrore) Pausa(INTER_MSG_DELAY);
    const Attesa errore{kSwedaCodes(Answer::Refused, risultatoErrore(esito.codice)), true};
    if (!inviaClear) return errore;
    // The register wants its error cleared. The clear goes once: an error answering it is
    // the one the wait reports.
    try {
        // The clear is no part of the message the error line answered.
        Handshake h(ctx_.delivery);
        traccia("Clear");
        Invia(std::string(traits_.clear) + CR);
        const Attesa clear = attendi(false, false);
        if (clear.rigaErrore) return clear;
    } catch (const std::exception&) {
        if (traits_.pausaSuErrore) Pausa(INTER_MSG_DELAY);
    }
    // The error line answered the message, whatever became of the clear's answer.
    answer_ = Answer::Refused;
    return errore;
}

bool SwedaLink::dataChiestaDopoLaRisposta() const {
    const std::string_view letto(buffer_);
    const std::size_t cr = letto.find(CR);
    if (cr == std::string_view::npos || letto[0] == EOT) return false;
    return leggiRisposta(letto.substr(0, cr + 1), traits_).tipo == EsitoRisposta::Tipo::Risposto &&
           leggiRisposta(letto.substr(cr + 1), traits_).tipo == EsitoRisposta::Tipo::RichiestaData;
}

SwedaLink::Attesa SwedaLink::fallita(Answer a, std::string_view perche) {
    traccia(perche);
    answer_ = a;
    return {kSwedaCodes(a), false};
}

std::int32_t SwedaLink::InviaClear() {
    try {
        traccia("Clear");
        Invia(std::string(traits_.clear) + CR);
        if (AttendiRisposta() == codice::Fatto) return codice::Fatto;
        // A port that failed (not open, the line gone) is an error of the control: 1.
        if (answer_ != Answer::LineLost) return codice::Connessione;
    } catch (const std::exception&) {
    }
    if (traits_.pausaSuErrore) Pausa(INTER_MSG_DELAY);
    return codice::ErroreGenerico;
}

std::int32_t SwedaLink::InviaMeno() {
    traccia("Invio meno");
    Invia(std::string(traits_.meno) + CR);
    const std::int32_t r = AttendiRisposta();
    if (traits_.pausaPacchetti) Pausa(INTER_PKT_DELAY);
    return r;
}

std::int32_t SwedaLink::InviaNumero(float valore, std::string_view tasto, int decimali) {
    return numero(testoNumero(valore), tasto, decimali);
}

std::int32_t SwedaLink::InviaNumero(std::string_view testo, std::string_view tasto) {
    std::string t(testo);
    const auto primo = t.find_first_not_of(' ');
    t = primo == std::string::npos ? std::string() : t.substr(primo, t.find_last_not_of(' ') - primo + 1);
    if (t.starts_with(".")) t.insert(0, "0");
    return numero(t, tasto, -1);
}

std::int32_t SwedaLink::numero(const std::string& testo, std::string_view tasto, int decimali) {
    // A number without its keys (an exponent, a sign) is not typed at all.
    if (!numeroDigitabile(testo)) return codice::ValoriNonValidi;
    traccia("Invio numero '" + testo + "'");
    const std::vector<std::string> messaggi = messaggiNumero(traits_.modoNumero, testo, tasto, decimali);
    std::int32_t r = codice::Fatto;
    for (const std::string& m : messaggi) {
        Invia(m);
        r = AttendiRisposta();
        if (traits_.pausaPacchetti) Pausa(INTER_PKT_DELAY);
        if (r != codice::Fatto) return r;
    }
    return r;
}

std::int32_t SwedaLink::InviaTasti(std::string_view tasti) { return InviaEAttendi(messaggio(modo, tasti)); }

std::int32_t SwedaLink::InviaEAttendi(const std::string& m, bool letturaChiusura) {
    Invia(m);
    return AttendiRisposta(letturaChiusura);
}

void SwedaLink::Invia(const std::string& m) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    buffer_.clear();
    risposta_ = false;
    fine_.reset();
    try {
        // An answer that was never awaited (the drawer's) must not be read as this message's.
        drain(*port_, ctx_.pump, ctx_.clock, {kMaxAnswer, 0, 0});
        echoDue_ = m;
        port_->Uscita(m);
    } catch (const RunError& e) {
        // A line that is gone is the wait's to answer: the connection is lost.
        if (!commerr::lineLost(e.number())) throw;
        fine_ = Answer::LineLost;
    }
}

void SwedaLink::Pausa(std::int16_t centesimi) {
    if (centesimi > 0) Attendi(ctx_, centesimi);
}

void SwedaLink::traccia(std::string_view testo) const {
    switch (traits_.traccia) {
        case StileTraccia::Nessuna: return;
        case StileTraccia::SoloTesto: ScriviDebug(ctx_, std::string(testo), ctx_.log()); return;
        case StileTraccia::DataEOra: tracciaConData(testo); return;
    }
}

void SwedaLink::tracciaConData(std::string_view testo) const {
    const DateTime d = ctx_.clock.now();
    ScriviDebug(ctx_,
                layout::dateWithSlashes(d) + " " + dueCifre(d.hour) + ":" + dueCifre(d.minute) + ":" +
                    dueCifre(d.second) + " - " + std::string(testo),
                ctx_.log());
}

void SwedaLink::tracciaMessaggio(const std::string& m, bool apostrofoFinale) const {
    if (traits_.traccia == StileTraccia::Nessuna) return;
    std::string riga = "          '" + m.substr(0, m.size() - (m.ends_with(CR) ? 1 : 0));
    if (apostrofoFinale) riga += "'";
    ScriviDebug(ctx_, riga, ctx_.log());
}

void SwedaLink::dump(const std::string& bytes, bool ricevuto) const {
    if (traits_.traccia != StileTraccia::Nessuna) ScriviDumpHex(ctx_, bytes, ctx_.log(), ricevuto);
}

void SwedaLink::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    ricevi();
}

void SwedaLink::ricevi() {
    while (port_ && fine_ != Answer::LineLost) {
        std::string pezzo;
        try {
            // Nothing waiting gives nothing, or the line's failure once the line has gone.
            pezzo = port_->Ingresso();
        } catch (const RunError& e) {
            if (!commerr::lineLost(e.number())) throw;
            fine_ = Answer::LineLost;
            return;
        }
        if (pezzo.empty()) break;
        if (buffer_.size() + pezzo.size() > kMaxAnswer) {
            fine_ = Answer::TooLong;
            buffer_.clear();
            return;
        }
        buffer_ += pezzo;
        if (traits_.dumpPezzi) ScriviDumpHex(ctx_, pezzo, ctx_.log(), false);
        // Our message coming back is no line of the register's: the answer is what follows.
        // A register that only repeated the message would be read as no answer.
        if (!echoDue_.empty()) {
            const Echo echo = dropEcho(buffer_, echoDue_);
            if (echo == Echo::Partial) continue;
            if (echo == Echo::Whole) traccia("Eco del messaggio inviato");
            echoDue_.clear();
        }
        if (!buffer_.empty() && buffer_.back() == CR) risposta_ = true;
    }
}

}  // namespace q2::keyboard
