// The wire codec of the Olivetti ELA 1.6 register, as pure functions: its own frame of the
// Olivetti field codec (five data fields kept by the five-field rule, the sum modulo
// 65536), the start a reply to a request must have, the status a reply carries and what it
// means, and the texts of the command fields. Nothing here touches a port.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2::ela16 {

// The five field texts a request carries after its code ("" where there is none).
using Campi = std::array<std::string, 5>;

// STX, the command field, the fields the five-field rule keeps, the four check characters
// (the sum modulo 65536), ETX. Nothing when a field is longer than the 223 characters a
// length character can announce, or holds a control byte (00h-1Fh, 7Fh: an STX or ETX would
// end the frame early at the register): such a request must not go out at all.
std::optional<std::string> frame(std::string_view comando, const Campi& campi);

// STX, the length character and the code: the start of the register's reply to `comando`.
std::string ecoAtteso(std::string_view comando);

// The status field of a reply that starts with STX and holds an ETX: the first field
// after the echo of the body cut at its first ETX (less the four check characters).
// "" when the reply carries none or cannot be split.
std::string statoRisposta(std::string_view reply);

// The status as the register's number: the number the text begins with, held to the
// signed 16-bit range (a longer number counts as the nearest end of it).
std::int16_t numeroStato(std::string_view stato);

// The register's complaint for a status; "" for the statuses that report nothing
// (0, 10, 12).
std::string messaggioStato(std::int16_t stato);

// The operation's result for a status: 0 for those that report nothing, 2 for the key
// out of position (999), 1 for any other complaint.
std::int32_t esitoStato(std::int16_t stato);

// ---------------------------------------------------------------------------------------
// Field texts. Amounts and quantities use the regional decimal separator (a comma on an
// Italian system); percentages and the stored department amounts a point.

// "#0.00": 12,50; -3,00.
std::string importo(Currency value);
// The quantity's shortest form (seven significant digits), "x", the price's shortest form
// (at most four decimals): 2x1,5; 1x10; -1x3,2. Nothing for a quantity that form cannot write
// in digits (not finite, or an exponent: 1E+07): the line must not go out.
std::optional<std::string> quantitaPrezzo(float qta, Currency prezzo);
// The shortest form with a point, then "%": 12.5%; -10%. Nothing, as for a quantity, for a
// percentage the form cannot write in digits.
std::optional<std::string> percentuale(float sconto);
// A description or free text as the register prints it: each control byte a blank.
std::string testoStampato(std::string_view testo);
// The shortest form of an amount with the regional separator: 2,5; 3.
std::string valoreBreve(Currency value);
// A department amount as the settings store keeps it: point, at most four decimals, no
// trailing zeros (12.75; -3; 0).
std::string importoMemorizzato(Currency value);
// The payment description of 1329.
std::string descrizionePagamento(std::string_view TotType, std::int16_t TotNum);
// The report's rate line: the rate with two decimals in 5 characters, "%", the amount with
// two decimals in 11 characters; a longer text keeps its last characters.
std::string rigaAliquota(float aliquota, Currency importo);

}  // namespace q2::ela16
