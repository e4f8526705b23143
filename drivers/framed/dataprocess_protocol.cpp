/*
 * Builds the frames sent to the register and reads its answers out of a receive buffer, keeping no
 * state between calls. The digits of comandoCorrente go into the frame, and esamina looks for the
 * same digits at the same place in a good reply. Each call of esamina erases the bytes it has used
 * and leaves an unfinished frame, so the caller appends what arrives next and calls again. The
 * field helpers return nothing when a value has no field of the fixed width.
 */
#include "drivers/framed/dataprocess_protocol.h"

#include <cctype>
#include <cmath>

#include "core/fields.h"

namespace q2::framed::dataprocess {

std::int16_t prossimo(std::int16_t progressivo) {
    const int n = progressivo + 1;
    return static_cast<std::int16_t>(n > 99 ? 0 : n);
}

std::string comandoCorrente(std::int16_t classe, std::int16_t comando) {
    // The remainders hold the code to one digit and three: class 12 with command 1056 gives
    // "2056".
    return std::to_string(classe % 10) + digits(comando % 1000, 3).value_or("000");
}

std::string componiFrame(std::int16_t progressivo, std::int16_t classe, std::int16_t comando, std::string_view dati) {
    std::string corpo = digits(progressivo % 100, 2).value_or("00") + "V" + comandoCorrente(classe, comando);
    corpo += dati;
    // Counter 1, class 1, command 56 and no data make "01V1056", whose bytes add up to 387: the
    // frame ends in "87" and ETX. The cast counts a byte such as 0xE0 as 224 even where char is
    // signed.
    std::uint32_t somma = 0;
    for (char c : corpo) somma += static_cast<unsigned char>(c);
    return STX + corpo + digits(somma % 100, 2).value_or("00") + ETX;
}

Esame esamina(std::string& buffer, bool chiusura, std::string_view comando) {
    Esame e;
    while (!buffer.empty()) {
        if (buffer[0] == ACK) {
            buffer.erase(0, 1);
            if (chiusura) {
                e.esito = Esame::Esito::Fatto;
                return e;
            }
            // Outside the closure an ACK alone proves nothing: the reply may stand right behind
            // it.
            continue;
        }
        if (buffer[0] == STX) {
            const std::size_t etx = buffer.find(ETX);
            // The partial frame stays in the buffer with its STX, so later bytes complete it.
            if (etx == std::string::npos) return e;
            const std::string frame = buffer.substr(0, etx + 1);
            buffer.erase(0, etx + 1);
            // Set before the reply is judged: an error or another command's reply is acknowledged
            // too.
            e.risponde = true;
            if (frame.size() >= 7 && frame.compare(4, 3, "ERR") == 0) {
                e.esito = Esame::Esito::Errore;
                // Offset 9 is character 10. A number that is missing, cut by the ETX or not two
                // digits becomes 0, which testoErrore answers with its default text.
                const std::string numero = frame.size() >= 11 ? frame.substr(9, 2) : std::string();
                const bool cifre = numero.size() == 2 && std::isdigit(static_cast<unsigned char>(numero[0])) &&
                                   std::isdigit(static_cast<unsigned char>(numero[1]));
                e.numeroErrore = cifre ? std::stoi(numero) : 0;
            } else if (!comando.empty() && (frame.size() < 5 + comando.size() || frame.compare(4, comando.size(), comando) != 0)) {
                // The reply to another command: this one's fate is unknown.
                e.esito = Esame::Esito::Estranea;
            } else {
                e.esito = Esame::Esito::Fatto;
            }
            return e;
        }
        const std::size_t stx = buffer.find(STX);
        if (stx == std::string::npos) {
            buffer.clear();
            e.scartati = true;
            return e;
        }
        // The STX is now in front and the next turn reads its frame; bytes dropped this way do not
        // set scartati.
        buffer.erase(0, stx);
    }
    return e;
}

std::string testoErrore(int numero) {
    switch (numero) {
        case 1: return "Fine carta giornale";
        case 2: return "Fine carta scontrino";
        case 3: return "Connettore giornale";
        case 4: return "Connettore scontrino";
        case 5: return "Temperatura giornale";
        case 6: return "Temperatura scontrino";
        case 7: return "Errore SLIP printer";
        case 8: return "Tasto o comando errato";
        case 9:
        case 10: return "Errore data/ora";
        case 11:
        case 17: return "Sequenza errata";
        case 12: return "Dati inesistenti";
        case 13: return "Valore errato";
        case 14: return "Progressivo matricola";
        case 15: return "Gi\xE0 esistente";
        case 16: return "Non previsto";
        case 18: return "Non possibile";
        case 19: return "Scritta invalida";
        case 20: return "Supera valore";
        case 21: return "Supera limite";
        case 22: return "Non programmato";
        case 23: return "Chiudi scontrino";
        case 24: return "Chiudi pagamento";
        case 25: return "Manca operatore";
        case 26: return "Cassa inferiore";
        case 27: return "Oltre programmazione";
        case 28: return "PC non connesso";
        case 29: return "Manca modulo SLIP printer";
        case 30: return "Checksum errato codice fiscale";
        case 31: return "Dati inesistenti PC";
        default: return "Errore sconosciuto inviato da registratore";
    }
}

std::optional<std::string> datiTesto(std::string_view prefisso, std::string_view testo) {
    for (char c : testo) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;
    }
    return std::string(prefisso) + std::string(testo);
}

std::string testoStampato(std::string_view testo) { return withoutControlBytes(testo); }

std::optional<std::string> importo(Currency valore) {
    // The amount fields are nine digits at fixed places: a minus sign would widen the record
    // and move every field after it, so a negative amount has no field. An amount that rounds
    // to no cent is written as zero.
    const long long centesimi = centsOf(valore);
    if (centesimi < 0) return std::nullopt;
    return digits(centesimi, 9);
}

std::optional<std::string> quantita(float valore) {
    // The sign is lost: 1.5 and -1.5 both give 1500, written "0001500".
    return roundedDigits(std::fabs(static_cast<double>(valore)) * 1000.0, 7);
}

std::optional<std::string> percentuale(float valore) {
    // 12.5 gives "1250"; 100 would need five digits, so it has no field.
    return roundedDigits(std::fabs(static_cast<double>(valore)) * 100.0, 4);
}

}  // namespace q2::framed::dataprocess
