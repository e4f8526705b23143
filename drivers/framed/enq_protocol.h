// The ENQ-polled frame of the Wincor-Nixdorf and Fasy EKO registers (models 7 and 14) and
// the command texts of their "*S" language, as pure functions.
//
// The PC never speaks unasked: it sends ENQ, the register answers with a message ending in
// EOT whose third character is the message number and whose fourth is the status, and the
// PC answers that message with exactly one frame:
//   ETX, LEN (n + 38), NUM, the command text, CK1, CK2, EOT
// where CK1/CK2 carry the 12-bit sum of ETX..text as two printable characters.
//
// The register takes a frame only under the number of its current message. The link reads
// nothing more into the numbers than which ones it has met lately, and nothing more into the
// status than whether the register's answer to a command reads "R".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2::framed::enq {

inline constexpr char ETX = '\x03';
inline constexpr char EOT = '\x04';
inline constexpr char ENQ = '\x05';
inline constexpr char BEL = '\x07';
inline constexpr char SYN = '\x16';

// LEN must fit in one byte.
inline constexpr std::size_t kMaxTesto = 217;

// CK1 CK2 of the bytes: the sum modulo 4096 as two characters from 32 to 95.
std::string checksum(std::string_view bytes);

// The frame for a command text stamped with the register's message number; nothing when
// the text is too long to frame.
std::optional<std::string> componiFrame(unsigned char numero, std::string_view testo);

// Removes the SYN and BEL fillers at the front of a receive buffer; how many there were.
std::size_t togliFiller(std::string& buffer);

// What a receive buffer holds.
struct Messaggio {
    enum class Stato { Incompleto, TroppoCorto, Completo } stato = Stato::Incompleto;
    unsigned char numero = 0;  // third character
    char statoRegistratore = 0;  // fourth character ('R': ready)
};
Messaggio leggiMessaggio(std::string_view buffer);

// How numbers are written in the command texts.
struct Formato {
    char separatore = ',';           // the regional decimal separator
    bool percentualiDecimali = false;  // percentages "#0.00" instead of "#0"
};

std::string importo(Currency valore, std::string_view pattern, const Formato& f);
// Nothing for a percentage that is no number an amount can hold.
std::optional<std::string> percentuale(float valore, const Formato& f);

// The key letter of a payment; nothing for a negative tender number.
std::optional<char> letteraPagamento(const std::string& TotType, std::int16_t TotNum);

// "*S" [amount] letter.
std::string comandoTotale(Currency Importo, char lettera, const Formato& f);

// "*SQ" with the subtotal's adjustments; nothing for a surcharge by amount or a percentage
// that is no number.
std::optional<std::string> comandoSubtotale(Currency ScontoValore, float Sconto, const Formato& f);

// Every text of the receipt enters a command text here: it comes back unchanged when it holds
// no control byte (it would break the frame) and none of `separatori` (characters that would
// end its field early); otherwise nothing, and the operation sends nothing.
std::optional<std::string> testoCliente(std::string_view testo, std::string_view separatori = {});

// A printed or shown text as it may enter a command: without its control bytes, which have
// nothing to print.
std::string testoStampato(std::string_view testo);

// "*T " and a line of text; `chiusa`: the line ends with "~". The language ends a text line at
// its "~" whether or not the driver writes one, so a "~" inside is refused either way.
std::optional<std::string> comandoTesto(std::string_view riga, bool chiusa);
// "*U " and the display line (a "~" refused as in a text line).
std::optional<std::string> comandoDisplay(std::string_view riga);
// "*So$", the tax code, "$Q".
std::optional<std::string> comandoCodiceFiscale(std::string_view codice);

// The sale line; `descrizione` already upper-cased and cut. Nothing for a surcharge by amount,
// for a description that cannot stand between its two "$", for a negative department (its
// field holds digits only) or for a quantity or percentage that is no number an amount can
// hold.
std::optional<std::string> comandoRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                       const std::string& descrizione, Currency ScontoValore, float Sconto,
                                       const Formato& f);

}  // namespace q2::framed::enq
