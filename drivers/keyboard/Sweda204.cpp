#include "drivers/keyboard/Sweda204.h"

#include <exception>
#include <string>

#include "core/context.h"
#include "platform/serial_control.h"
#include "platform/delivery.h"

namespace q2 {

using keyboard::kRichiestaData;
using keyboard::messaggio;

namespace {

constexpr std::int16_t kUnSecondo = 100;
constexpr std::int16_t kUnDecimo = 10;

// A setting's value as the creation trace shows it: a blank in front, or the minus sign.
std::string valore(std::int16_t n) { return (n < 0 ? "" : " ") + std::to_string(n); }

}  // namespace

Sweda204::Sweda204(Context& ctx) : SwedaDriver(ctx, keyboard::kProfiloSweda204) {
    link_.traccia("--> Attivazione classe Sweda204 <---");
    link_.traccia("    Inter_pkt_delay:" + valore(link_.INTER_PKT_DELAY));
    link_.traccia("    Inter_msg_delay:" + valore(link_.INTER_MSG_DELAY));
    link_.traccia("       RitardoSWEDA:" + valore(link_.EOT_DELAY));
    link_.traccia("  clean_chars_level:" + valore(cleanCharsLevel()));
    link_.traccia(std::string("          f_GE_mode:") + (geMode_ ? "si" : "no"));
}

Sweda204::~Sweda204() {
    try {
        if (comm_ && comm_->PortOpen()) comm_->setPortOpen(false);
    } catch (const std::exception&) {
    }
    link_.traccia("--> chiusura classe <--");
}

std::int32_t Sweda204::CambiaModo(char Modo) {
    link_.modo = Modo;
    const std::int32_t r = link_.InviaEAttendi(messaggio('X', Modo == 'Z' ? "83ST" : "80ST"));
    link_.Pausa(link_.INTER_MSG_DELAY);
    return r;
}

std::int32_t Sweda204::giraChiave(char Modo) {
    Handshake h(ctx_.delivery);
    return CambiaModo(Modo);
}

std::int32_t Sweda204::inPosizione(char Modo, const std::string& tasti) {
    const std::string comando = messaggio(Modo, tasti);
    ctx_.delivery.expect(comando.size());
    std::int32_t r = giraChiave(Modo);
    link_.Pausa(kUnSecondo);
    if (r == codice::Fatto) r = link_.InviaEAttendi(comando);
    return r;
}

std::int32_t Sweda204::InviaAperturaScontrino(std::int32_t&) {
    const std::int32_t r = CambiaModo('X');
    link_.Pausa(link_.INTER_MSG_DELAY);
    return r;
}

std::int32_t Sweda204::InviaRapportoTotali() {
    link_.traccia("Rapporto totali");
    const std::int32_t r = inPosizione('X', "0T1");
    link_.Pausa(link_.INTER_MSG_DELAY);
    return r;
}

std::int32_t Sweda204::InviaGiornaleIVA() {
    link_.traccia("Giornale IVa");
    return conPortaAperta([this] {
        const std::int32_t r = inPosizione('Z', "1T1");
        link_.Pausa(link_.INTER_MSG_DELAY);
        return r;
    });
}

std::int32_t Sweda204::InviaChiusuraFiscale() {
    return conPortaAperta([this] {
        link_.traccia("Invio chiusura fiscale");
        const std::string chiusura = messaggio('Z', "0T1");
        // The closure message is the command; the lock turned around it and the date the
        // register asks for are the link's own.
        ctx_.delivery.expect(chiusura.size());
        std::int32_t r = giraChiave('Z');
        link_.Pausa(kUnSecondo);
        bool chiusuraInviata = false;
        if (r == codice::Fatto) {
            r = link_.InviaEAttendi(chiusura);
            chiusuraInviata = true;
        }
        // The register asks for the date on a line of its own after its first answer; the
        // two lines may also be read together, in the closure's own wait.
        const bool conLaRisposta = chiusuraInviata && r == kRichiestaData && link_.dataChiestaDopoLaRisposta();
        if (conLaRisposta || link_.AttendiRisposta() == kRichiestaData) r = chiusuraDopoLaData(chiusura, 'Z', false);
        link_.Pausa(kUnDecimo);
        if (r == codice::Fatto) r = giraChiave('X');
        link_.Pausa(link_.INTER_MSG_DELAY);
        return r;
    });
}

}  // namespace q2
