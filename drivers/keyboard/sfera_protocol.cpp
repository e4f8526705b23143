#include "drivers/keyboard/sfera_protocol.h"

#include <cstdio>

#include "core/numbers.h"
#include "core/types.h"

namespace q2::keyboard::sfera {

namespace {

constexpr char kLunghezzaBase = 35;
// Every "!P" line ends so.
constexpr std::string_view kCodaTesto = "0000000000000001A";
constexpr std::size_t kCampoCodice = 30;  // 22 visible characters, then NUL

const char* nomeControllo(unsigned char c) {
    switch (c) {
        case 0x01: return " SOH";
        case 0x02: return " STX";
        case 0x03: return " ETX";
        case 0x04: return " EOT";
        case 0x05: return " ENQ";
        case 0x06: return " ACK";
        case 0x07: return " ERR";
        case 0x10: return " DLE";
        case 0x15: return " NAK";
        case 0x1B: return " SKIP";
        case 0x1E: return " RST";
        default: return nullptr;
    }
}

}  // namespace

std::optional<std::string> componiFrame(std::string_view comando, std::string_view dati) {
    const std::size_t n = comando.size() + dati.size();
    if (n > kMaxComandoEDati) return std::nullopt;
    std::string frame;
    frame.reserve(n + 5);
    frame += STX;
    frame += static_cast<char>(n + kLunghezzaBase);
    frame += comando;
    frame += dati;
    frame += ETX;
    char bcc = 0;
    for (char c : frame) bcc = static_cast<char>(bcc ^ c);
    frame += bcc;
    return frame;
}

std::string CodificaNumero(std::string_view testo) {
    std::string tasti;
    for (char c : testo) {
        if (c >= '0' && c <= '9')
            tasti += static_cast<char>(c - '0');
        else if (c == '.' || c == ',')
            tasti += '\x0C';
    }
    return tasti;
}

std::optional<std::string> tastiNumero(std::string_view testo) {
    if (testo.find_first_of("eE") != std::string_view::npos) return std::nullopt;
    return CodificaNumero(testo);
}

char tastoReparto(std::int32_t reparto) {
    const std::int32_t tasto = 74 + reparto;
    if (tasto < 0 || tasto > 255) throw RunError(errnum::InvalidCall, "Invalid procedure call or argument");
    return static_cast<char>(tasto);
}

char tastoPagamento(std::string_view tipo, std::int32_t numero) {
    if (tipo == "C") return '\x1A';
    if (tipo == "A") return '\x33';
    if (tipo == "R") return '\x36';
    if (tipo == "B") return '\x7D';
    if (tipo == "N") return '\x18';
    switch (numero) {
        case 2: return '\x33';
        case 3: return '\x36';
        case 4: return '\x7D';
        case 5: return '\x18';
        case 6: return '\x7E';
        case 7: return '\x7F';
        case 8: return '\x80';
        case 9: return '\x81';
        default: return '\x1A';
    }
}

std::string datiTesto(std::string_view testo, int larghezza) {
    if (larghezza <= 0) return std::string(kCodaTesto);
    std::string campo(testo.substr(0, static_cast<std::size_t>(larghezza - 1)));
    campo.resize(static_cast<std::size_t>(larghezza), '\0');
    return campo + std::string(kCodaTesto);
}

std::vector<std::string> datiCodiceFiscale(std::string_view codice) {
    const int n = static_cast<int>(codice.size());
    int prima = static_cast<int>(roundHalfEven((20 - n) / 2.0));
    int dopo = 20 - prima - n;
    if (prima < 0) prima = 0;
    if (dopo < 0) dopo = 0;
    const std::string stelle(22, '*');
    const std::string righe[] = {
        stelle,
        n >= 14 ? "*   C.Fisc. Cliente  *" : "*   P. IVA cliente   *",
        "*" + std::string(static_cast<std::size_t>(prima), ' ') + std::string(codice) +
            std::string(static_cast<std::size_t>(dopo), ' ') + "*",
        stelle,
    };
    std::vector<std::string> out;
    for (const std::string& r : righe) {
        std::string campo = r;
        // A box line is padded with NUL to its field; a longer one (an overlong code) stays whole.
        if (campo.size() < kCampoCodice) campo.resize(kCampoCodice, '\0');
        out.push_back(campo + std::string(kCodaTesto));
    }
    return out;
}

std::vector<Evento> leggiPezzo(std::string_view pezzo, StatoLettura& stato) {
    std::vector<Evento> eventi;
    std::size_t i = 0;
    if (stato.attesaBcc && !pezzo.empty()) {
        stato.attesaBcc = false;
        i = 1;
    }
    for (; i < pezzo.size(); ++i) {
        const bool ultimo = i + 1 == pezzo.size();
        switch (pezzo[i]) {
            case ACK: eventi.push_back({Evento::Tipo::Ack, ultimo, {}}); break;
            case NAK: eventi.push_back({Evento::Tipo::Nak, ultimo, {}}); break;
            case ERR: eventi.push_back({Evento::Tipo::Errore, ultimo, {}}); break;
            case ESC: eventi.push_back({Evento::Tipo::Pausa, ultimo, {}}); break;
            case STX:
                stato.inFrame = true;
                stato.dati.clear();
                break;
            case ETX: {
                // The byte after the ETX is the frame's BCC, in this chunk or the next.
                const bool bccQui = i + 1 < pezzo.size();
                eventi.push_back({Evento::Tipo::FineDati, i + 2 >= pezzo.size(), std::move(stato.dati)});
                stato.dati.clear();
                stato.inFrame = false;
                if (bccQui)
                    ++i;
                else
                    stato.attesaBcc = true;
                break;
            }
            default:
                if (stato.inFrame) stato.dati += pezzo[i];
                break;
        }
    }
    return eventi;
}

std::vector<std::string> righeDump(std::string_view bytes) {
    std::vector<std::string> righe;
    for (std::size_t inizio = 0; inizio < bytes.size(); inizio += 10) {
        const std::string_view riga = bytes.substr(inizio, 10);
        std::string hex, nomi;
        for (char c : riga) {
            const auto u = static_cast<unsigned char>(c);
            char voce[8];
            std::snprintf(voce, sizeof voce, "%4X", u);
            hex += voce;
            if (const char* nome = nomeControllo(u))
                nomi += nome;
            else if (u >= 0x20 && u <= 0x7E)
                nomi += std::string(1, c) + "   ";
            else
                nomi += "   .";
        }
        righe.push_back(hex + " -->" + nomi);
    }
    return righe;
}

}  // namespace q2::keyboard::sfera
