// The Ditron serial frame and the register's keyboard codes, as pure functions: building a
// frame, turning numbers into digit keys, and reading what the register answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace q2::ditron {

constexpr char DLE = '\x10';
constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ENQ = '\x05';
constexpr char ACK = '\x06';
constexpr char BEL = '\x07';
constexpr char NAK = '\x15';
constexpr char ESC = '\x1B';

// Keys of the register's keyboard (one payload byte each).
namespace tasto {
constexpr unsigned char Zero = 10, Virgola = 13, FineSequenza = 15, Rapporto = 16, Chiusura = 17, Stringa = 19,
                        Per = 27, QuantitaNegativa = 28, ScontoPercento = 31, MaggiorazionePercento = 32,
                        ScontoValore = 33, MaggiorazioneValore = 34, Programma = 35, Cassetto = 37, StampaTesto = 56,
                        Subtotale = 69, PrimoReparto = 74, Conferma = 145;
constexpr unsigned char Pagamento1 = 49, Pagamento2 = 50, Pagamento3 = 51, Pagamento4 = 52, Pagamento6 = 54;
}  // namespace tasto

// The highest department whose key still fits one byte.
constexpr int kRepartoMassimo = 255 - tasto::PrimoReparto;

// The sequence number after `n`: 1, 2, ... 255, 0, 1, ...
std::uint8_t nextSequence(std::int16_t n);

// The whole frame for `payload` with sequence byte `seq`: DLE STX, the sequence byte (its
// DLE doubled), three 0x00, the payload with every DLE doubled, DLE ETX and the check byte.
std::string CreaPacchetto(std::uint8_t seq, std::string_view payload);
// Exclusive or of the sequence byte, the payload bytes taken once and ETX.
std::uint8_t bcc(std::uint8_t seq, std::string_view payload);

// Where a text from outside enters a payload, the one way every operation types a text: the
// string key, the length byte, the fixed bytes `prima` and the text. The frame carries any
// byte (its DLE doubled), but a control byte has no place in a printed text. `Togli` leaves
// them out (a description or a free line still prints the rest as it was meant); `Rifiuta`
// gives nothing for a text holding one (a tax code missing a byte would be another code),
// and the operation answers 310 without sending anything. RunError(Overflow) when the
// length does not fit its byte.
enum class Controlli { Togli, Rifiuta };
std::optional<std::string> campoStringa(std::string_view testo, Controlli regola, std::string_view prima = {});

// Number pictures of the commands.
enum class Formato {
    Intero,          // "#0"
    InteroOpzionale, // "##": nothing for a value that rounds to 0
    Importo,         // "#0.00" (and "0.00": the same for a value that is not negative)
    Quantita,        // "#0.000"
};
// The value's text in the picture, "." as separator, halves away from zero. The value is
// taken without its sign: the signs travel as keys of their own.
std::string formatta(double value, Formato formato);
// The digit keys of a formatted number: "1".."9" are 1..9, "0" is 10, "," and "." are 13.
std::string DigitaNumero(std::string_view testo);
// The digit keys of a value in a picture.
std::string tasti(double value, Formato formato);

// A framed reply as the register sent it, its doubled DLE bytes undone: DLE STX, the
// sequence byte, three bytes, the kind and its data (position 1 = the DLE).
struct Risposta {
    std::string corpo;
    char tipo() const { return corpo.size() >= 7 ? corpo[6] : '\0'; }
    // Byte `posizione` (from 1) when the reply holds it.
    std::optional<unsigned char> byte(std::size_t posizione) const;
    // Characters 8 to 17: the serial number of a "T" reply (fewer when it is shorter).
    std::string matricola() const { return corpo.size() > 7 ? corpo.substr(7, 10) : std::string(); }
};

// Takes the first complete frame out of `buffer`. Bytes before a frame start are dropped;
// a buffer without any frame start is emptied; a frame start without its end stays for
// the next reading. On success the buffer is emptied (what followed the frame goes).
std::optional<Risposta> tagliaRisposta(std::string& buffer);

// What a status reply reports: nothing, a critical error or an error, with the register's
// error number.
struct Stato {
    enum class Livello { Nessuno, Critico, Errore, Incompleto } livello = Livello::Nessuno;
    int numero = 0;
};
Stato leggiStato(const Risposta& r);
// The text the register's complaint is raised with ("" for none).
std::string testoStato(const Stato& s);

}  // namespace q2::ditron
