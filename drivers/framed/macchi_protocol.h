// The Italiana Macchi frame (model 23), as pure functions: STX, the three-digit frame number
// (none for the unlock "F"), the text, the XOR of STX..text in two upper-case hexadecimal
// digits, ETX. Amounts go in hundredths, at least 8 digits.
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

// Every text of the receipt enters a command text here, cut or filled with blanks to its
// field's `larghezza`: nothing when what would be sent holds a control byte (an ETX would end
// the frame early and an STX begin another); the operation then sends nothing.
std::optional<std::string> campoTesto(std::string_view testo, int larghezza);

// A line of text: "p02" in a non-fiscal document, else "p00"; the text in 24; "0".
std::optional<std::string> comandoTesto(bool nonFiscale, std::string_view testo);
// "f" and the tax code in 16.
std::optional<std::string> comandoCodiceFiscale(std::string_view codice);
// The sale: "R", the department, the description in 12, three blanks, the amount.
std::optional<std::string> comandoVendita(const std::string& reparto, std::string_view descrizione,
                                          Currency importo);

// Hundredths, at least 8 digits ("-" ahead of a negative value).
std::string centesimi(Currency valore);
// A whole value with the pattern "00" (at least two digits, the sign ahead).
std::string dueCifre(double valore);

}  // namespace q2::framed::macchi
