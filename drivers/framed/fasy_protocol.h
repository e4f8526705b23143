// The Fasy register's frame and command texts (model 12), as pure functions.
//
// A command goes out as EOT, a length byte (n + 47), the sequence byte (0x20 to 0x7F), "!",
// the text, STX, the block check (XOR of EOT..STX, masked with 0x7F, plus 0x28) and ETX.
// Numbers in the texts carry a decimal comma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace q2::framed::fasy {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char EOT = '\x04';
inline constexpr char ACK = '\x06';
inline constexpr char BEL = '\x07';
inline constexpr char NAK = '\x15';
inline constexpr char SYN = '\x16';
inline constexpr char CAN = '\x18';

// The length byte limits a command text to this many characters.
inline constexpr std::size_t kMaxTesto = 208;

unsigned char prossimaSequenza(unsigned char sequenza);
char bcc(std::string_view daEotAStx);
// Nothing when the text is too long to frame.
std::optional<std::string> componiFrame(unsigned char sequenza, std::string_view testo);

// The dump lines of FASY.LOG: the heading, then up to 8 entries a line.
std::vector<std::string> dumpSeriale(const std::string& etichetta, std::string_view dati);

// A number with 0, 2 or 3 decimals, a comma before them (FormattaValore); "" for another count.
std::string formattaValore(double valore, int decimali);
std::string formattaValore(Currency valore, int decimali);

// The tender text of a payment.
std::string tender(const std::string& TotType, std::int16_t TotNum);
std::string comandoTotale(Currency Importo, const std::string& TotType, std::int16_t TotNum);
// Nothing for a surcharge (the register has none on the subtotal). `Sconto` must be a number
// an amount can hold (see `percentualeValida`).
std::optional<std::string> comandoSubtotale(Currency ScontoValore, float Sconto);
// Whether a percentage can be written at all.
bool percentualeValida(float Sconto);
// Every text of the receipt enters a command text here, between two "$": nothing when it holds
// a "$" (it would end the field early and let the rest be read as the command's next values)
// or a control byte (it would break the frame); the operation then sends nothing.
std::optional<std::string> campoDollari(std::string_view testo);
// "%S$" text "$a": a line of text, already cut to MaxTextLen.
std::optional<std::string> comandoTesto(std::string_view riga);
// "%S$" code "$I".
std::optional<std::string> comandoCodiceFiscale(std::string_view codice);

// A printed text as it may enter a command: without its control bytes, which have nothing to
// print.
std::string testoStampato(std::string_view testo);

// The sale line; `larghezza` is MaxTextLen. The description loses its control bytes before it
// is cut. Nothing when the description is refused, for a negative department (its field holds
// digits only) or for a quantity or percentage that is no number an amount can hold.
std::optional<std::string> comandoRiga(float Qta, Currency Prezzo, std::int16_t Reparto, std::string_view Descrizione,
                        Currency ScontoValore, float Sconto, int larghezza);

// Digits of the longest subtotal read: cents, exact in a double.
inline constexpr std::size_t kMaxCifreSubtotale = 15;
// The register's last subtotal in its answer to "%S%" (":1234:" = 12.34); nothing when
// there is no number between the first two colons, or one with more than
// kMaxCifreSubtotale digits.
std::optional<double> ultimoSubtotale(std::string_view messaggio);

}  // namespace q2::framed::fasy
