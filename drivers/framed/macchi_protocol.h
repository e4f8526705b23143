// The Italiana Macchi frame (model 23), as pure functions: STX, the three-digit frame number
// (none for the unlock "F"), the text, the XOR of STX..text in two upper-case hexadecimal
// digits, ETX. Amounts go in hundredths, in 8 digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2::framed::macchi {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ACK = '\x06';
inline constexpr char LF = '\x0A';
inline constexpr char CR = '\x0D';
inline constexpr char NAK = '\x15';

std::string componiFrame(std::int16_t numero, std::string_view testo);
std::int16_t prossimoNumero(std::int16_t numero);

// The reply text of a data frame STX ... ETX: from its second character up to the three
// before the ETX; nothing when the frame is too short to hold one.
std::optional<std::string> testoRisposta(std::string_view frame);

// Drops, in place, the bytes before the first one an answer begins with (STX, ACK, LF, CR,
// NAK): noise on the line, no answer of the register.
void saltaRumore(std::string& ricevuto);

// Every text of the receipt enters a command text here, cut or filled with blanks to its
// field's `larghezza`: nothing when what would be sent holds a control byte (an ETX would end
// the frame early and an STX begin another); the operation then sends nothing. Codes (the tax
// code) come this way as they are.
std::optional<std::string> campoTesto(std::string_view testo, int larghezza);
// A printed text (a text line, a description) loses its control bytes first, then is cut or
// filled to its field.
std::string campoStampato(std::string_view testo, int larghezza);

// A line of text: "p02" in a non-fiscal document, else "p00"; the text in 24; "0".
std::optional<std::string> comandoTesto(bool nonFiscale, std::string_view testo);
// "f" and the tax code in 16.
std::optional<std::string> comandoCodiceFiscale(std::string_view codice);
// The sale: "R", the department, the description in 12, three blanks, the amount; nothing for
// a department or an amount that does not fit its field.
std::optional<std::string> comandoVendita(std::int16_t reparto, std::string_view descrizione, Currency importo);
// The return: "r", the department, the amount; nothing as for the sale.
std::optional<std::string> comandoReso(std::int16_t reparto, Currency importo);

// An amount in hundredths in its 8 digits; nothing for a negative amount or one of more digits.
std::optional<std::string> centesimi(Currency valore);
// The department in its 2 digits; nothing outside 0 to 99.
std::optional<std::string> reparto(std::int16_t valore);
// A whole value with the pattern "00" (at least two digits, the sign ahead).
std::string dueCifre(double valore);

}  // namespace q2::framed::macchi
