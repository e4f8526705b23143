#include "drivers/rch/keycode_link.h"

#include <algorithm>

#include "core/answer.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/services.h"
#include "drivers/rch/keycode_protocol.h"
#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"

namespace q2::rch::keycode {

namespace {

// A line that keeps talking must not hold the drain for ever.
constexpr std::size_t kMassimoScarto = 16384;

constexpr double kPausaBreve = 1;   // hundredths of a second
constexpr double kPausaLunga = 50;  // after a NAK to a poll, a busy status and the final EOT

// Whatever way an exchange ends (an error of the control included), the link is idle after it.
class BackToIdle {
public:
    explicit BackToIdle(std::int32_t& stato) : stato_(stato) {}
    ~BackToIdle() { stato_ = 0; }
    BackToIdle(const BackToIdle&) = delete;
    BackToIdle& operator=(const BackToIdle&) = delete;

private:
    std::int32_t& stato_;
};

std::string one(char c) { return std::string(1, c); }

// The line itself is gone (unplugged, hung up). A port that is not open is not caught here:
// it reaches the caller.
bool lineaCaduta(const RunError& e) { return lineLost(e) && e.number() != commerr::PortNotOpen; }

// A non-empty answer to a handshake step: a byte of the protocol, not noise alone.
bool risposto(const std::string& ricevuto) { return !senzaRumore(ricevuto).empty(); }

}  // namespace

KeycodeLink::KeycodeLink(Context& ctx, LinkProfile profile) : ctx_(ctx), profile_(profile) {}

KeycodeLink::~KeycodeLink() { setPort(nullptr); }

void KeycodeLink::setPort(SerialControl* port) {
    if (port_) port_->OnComm = nullptr;
    port_ = port;
    if (port_) port_->OnComm = [this] { mvarCommObj_OnComm(); };
}

void KeycodeLink::traccia(std::string_view testo) const {
    if (profile_.traccia) ScriviDebug(ctx_, std::string(testo), ctx_.log());
}

void KeycodeLink::dump(const std::string& bytes) const {
    if (profile_.traccia) ScriviDumpHex(ctx_, bytes, ctx_.log(), false);
}

void KeycodeLink::mvarCommObj_OnComm() {
    if (!port_ || port_->EventoComm() != 2) return;
    prendi();
}

void KeycodeLink::prendi() {
    if (!port_ || lineaPersa_) return;
    std::string pezzo;
    try {
        // No answer of the register is longer than kMaxAnswer: of a line that keeps
        // talking only that much (and one byte more, to tell) is read and kept.
        for (std::string s = port_->Ingresso(); !s.empty();) {
            pezzo += s;
            if (ricevuto_.size() + pezzo.size() > kMaxAnswer) break;
            s = port_->Ingresso();
        }
    } catch (const RunError& e) {
        if (!lineaCaduta(e)) throw;
        traccia("Linea persa");
        lineaPersa_ = true;
    }
    if (pezzo.empty()) return;
    traccia("Ricevuto:");
    dump(pezzo);
    // The cleaned piece is dumped only where cleaning changed it: otherwise it is the piece
    // just dumped, and a line that keeps sending would be traced twice over.
    const bool ottoBit = std::any_of(pezzo.begin(), pezzo.end(), [](char c) { return (c & 0x80) != 0; });
    PulisciRicevuto(pezzo);
    traccia("Pulito:");
    if (ottoBit) dump(pezzo);
    ricevuto_ += pezzo;
    if (ricevuto_.size() > kMaxAnswer + 1) ricevuto_.resize(kMaxAnswer + 1);
}

bool KeycodeLink::finestra(const std::function<bool()>& done) {
    const std::int64_t fine = ctx_.clock.monotonicMs() + kFinestraMs;
    for (;;) {
        if (done()) return true;
        // A line that is gone ends the wait at once.
        if (lineaPersa_ || ctx_.clock.monotonicMs() >= fine) return false;
        ctx_.pump.waitUntil(ctx_.clock, fine);
        // What the receive event has not taken yet, and whether the line still stands.
        if (!done()) prendi();
    }
}

std::int32_t KeycodeLink::attendiCarattere(char atteso, std::int32_t seAltro, std::string_view tracciaTimeout,
                                           std::string_view tracciaAltro) {
    finestra([this] { return risposto(ricevuto_); });
    if (ricevuto_.empty()) {
        traccia(tracciaTimeout);
        return kKeycodeCodes(Answer::Missing);
    }
    if (senzaRumore(ricevuto_) == one(atteso)) return codice::Fatto;
    traccia(tracciaAltro);
    return seAltro;
}

void KeycodeLink::svuota() {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    drain(*port_, ctx_.pump, ctx_.clock, {kMassimoScarto, 0, 0});
}

void KeycodeLink::invia(const std::string& bytes) {
    if (!port_) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
    port_->Uscita(bytes);
}

void KeycodeLink::handshake(const std::string& bytes) {
    Handshake h(ctx_.delivery);
    invia(bytes);
}

void KeycodeLink::pausa(double centesimi, bool senzaEventi) { Attendi(ctx_, centesimi, senzaEventi); }

std::int32_t KeycodeLink::SendCom(std::string_view Funzione, std::string_view Parametri) {
    // Only a call made from inside a running exchange's wait finds the link busy.
    if (statoLink_ != Libero) {
        statoLink_ = Libero;
        traccia("SendCom-Errore stato: " + std::to_string(statoLink_));
        return codice::ErroreGenerico;
    }
    BackToIdle idle(statoLink_);
    return perLinea([&] { return scambio(Funzione, Parametri); });
}

std::int32_t KeycodeLink::perLinea(const std::function<std::int32_t()>& scambio) {
    lineaPersa_ = false;
    std::int32_t esito = kKeycodeCodes(Answer::LineLost);
    try {
        esito = scambio();
    } catch (const RunError& e) {
        // The line itself failed: the link, not the register, lost the exchange.
        if (!lineaCaduta(e)) throw;
        traccia("Linea persa");
        lineaPersa_ = true;
    }
    return lineaPersa_ ? kKeycodeCodes(Answer::LineLost) : esito;
}

std::int32_t KeycodeLink::scambio(std::string_view funzione, std::string_view parametri) {
    ripetizioniOccupato_ = 0;
    frameSelezione_ = frameSelezione(funzione);
    frameDati_ = parametri.empty() ? std::string() : frameDati(parametri);
    // The register takes the data frame, or the select when there is none: the line's
    // command has left only once that frame has, and the select, the poll and the
    // acknowledgements around it are its handshake.
    ctx_.delivery.expect((frameDati_.empty() ? frameSelezione_ : frameDati_).size());
    traccia("SendCom-comando: ");
    dump(frameSelezione_);
    if (!frameDati_.empty()) {
        traccia("SendCom-params: ");
        dump(frameDati_);
    }

    for (;;) {  // once, and again after each busy status
        traccia("SendCom-cleanser ");
        statoLink_ = Selezione;
        ricevuto_.clear();
        tentativi_ = 0;
        svuota();

        // Select: up to three tries, each waiting a window for the ACK.
        for (;;) {
            ++tentativi_;
            // A NAK to the try before must not stand as the answer to this one.
            ricevuto_.clear();
            traccia("SendCom-out ");
            if (frameDati_.empty()) invia(frameSelezione_);
            else handshake(frameSelezione_);
            finestra([this] { return risposto(ricevuto_); });
            const std::string risposta = senzaRumore(ricevuto_);
            if (risposta == one(ACK)) break;
            if (!ricevuto_.empty() && risposta != one(NAK)) {
                traccia("SendCom-ErrGeneric ");
                return codice::ErroreGenerico;
            }
            if (tentativi_ >= kTentativi) {
                traccia("SendCom-ErrTimeOut ");
                return codice::Timeout;
            }
            pausa(kPausaBreve);
        }

        // Poll: up to three tries for the status block; a NAK gets half a second first.
        statoLink_ = Interrogazione;
        tentativi_ = 0;
        pausa(kPausaBreve);
        for (;;) {
            ++tentativi_;
            ricevuto_.clear();
            traccia("SendCom-SendEnq ");
            handshake(framePoll());
            finestra([this] {
                // Noise ahead of the status block is none of it.
                saltaRumoreIniziale(ricevuto_);
                return ricevuto_.size() >= kLunghezzaStato || (!ricevuto_.empty() && ricevuto_[0] == NAK);
            });
            saltaRumoreIniziale(ricevuto_);
            if (ricevuto_.size() >= kLunghezzaStato) {
                if (ricevuto_.size() > kMaxAnswer) {
                    traccia("SendCom-ErrTimeOut ");
                    return kKeycodeCodes(Answer::TooLong);
                }
                pausa(kPausaBreve);
                statoECR_ = ricevuto_.substr(0, kLunghezzaStato);
                ricevuto_.clear();
                statoLink_ = StatoRicevuto;
                handshake(one(ACK));
                break;
            }
            if (tentativi_ >= kTentativi) {
                traccia("SendCom-ErrProtocol ");
                return codice::Protocollo;
            }
            if (!ricevuto_.empty() && ricevuto_[0] == NAK) pausa(kPausaLunga);
        }

        // The register ends its status with EOT.
        const std::int32_t fine = attendiCarattere(EOT, codice::Protocollo, "SendCom-ErrTimeOut ", "SendCom-ErrProtocol ");
        if (fine != codice::Fatto) return fine;

        traccia("SendCom-StatoECR ");
        dump(statoECR_);
        if (!intestazioneValida(statoECR_)) {
            traccia("SendCom-ErrGeneric");
            return codice::ErroreGenerico;
        }
        const char stato = carattereStato(statoECR_);
        if (stato == 'C') {
            if (ripetizioniOccupato_ >= kMassimoOccupato) {
                traccia("SendCom-ECRBusy2");
                return profile_.esitoOccupato;
            }
            ++ripetizioniOccupato_;
            pausa(kPausaLunga);
            continue;
        }
        if (stato == 'H' && hOccupato && hOccupato()) {
            traccia("SendCom-ECRBusy");
            return codice::Occupato;
        }
        if (stato != 'A' && stato != 'H') {
            traccia("SendCom-ErrProtocol");
            return codice::Protocollo;
        }
        break;
    }

    if (frameDati_.empty()) {
        traccia("SendCom-Exit");
        return codice::Fatto;
    }
    pausa(kPausaBreve, true);
    statoLink_ = InvioDati;
    ricevuto_.clear();
    traccia("SendPar-StartSend");
    invia(frameDati_);
    const std::int32_t risposta = attendiCarattere(ACK, codice::ErroreGenerico, "SendCom-ErrTimeOut", "SendCom-ErrGeneric");
    if (risposta != codice::Fatto) return risposta;
    ricevuto_.clear();
    traccia("SendCom-SendEot");
    handshake(one(EOT));
    pausa(kPausaLunga);
    traccia("SendCom-Exit");
    return codice::Fatto;
}

std::int32_t KeycodeLink::VerificaRegistratoreConnesso(bool fNoTest) {
    if (fNoTest) {
        statoLink_ = Libero;
        return codice::Fatto;
    }
    if (statoLink_ != Libero) {
        statoLink_ = Libero;
        return codice::ErroreGenerico;
    }
    BackToIdle idle(statoLink_);
    return perLinea([this] { return test(); });
}

std::int32_t KeycodeLink::test() {
    statoLink_ = Test;
    tentativi_ = 0;
    svuota();
    ricevuto_.clear();
    const std::string frameTest = frameSelezione(kFunzioneTest);
    for (;;) {
        ++tentativi_;
        invia(frameTest);
        finestra([this] {
            saltaRumoreIniziale(ricevuto_);
            if (ricevuto_.size() >= kLunghezzaStato) return true;
            if (!ricevuto_.empty() && !inizioConforme(ricevuto_)) {
                traccia("VRC1");
                dump(ricevuto_);
            }
            return false;
        });
        saltaRumoreIniziale(ricevuto_);
        if (ricevuto_.size() >= kLunghezzaStato) {
            if (!statoConforme(ricevuto_)) {
                traccia("VRC2");
                dump(ricevuto_);
                return codice::ErroreGenerico;
            }
            pausa(kPausaBreve);
            ricevuto_.clear();
            pausa(kPausaBreve);
            ricevuto_.clear();
            invia(one(ACK));
            break;
        }
        if (tentativi_ >= kTentativi) {
            traccia("VRC3-to");
            return codice::Timeout;
        }
        pausa(kPausaBreve);
    }
    for (int i = 0; i < kFinestreDopoTest; ++i) {
        if (!finestra([this] { return risposto(ricevuto_); }) && ricevuto_.empty()) continue;
        if (senzaRumore(ricevuto_) == one(EOT)) return codice::Fatto;
        traccia("VRC5");
        dump(ricevuto_);
        dump(ricevuto_);
        return codice::Protocollo;
    }
    traccia("VRC6-to");
    return codice::Timeout;
}

}  // namespace q2::rch::keycode
