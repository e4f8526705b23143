// The Compass register's frame and replies (model 13), as pure functions.
//
// A command goes out as ESC "P" text checksum ESC "\", the checksum being 0xFF combined
// with each text byte by exclusive or, in two upper-case hexadecimal digits. The register
// answers ESC "P#Z", the command's first two characters and an error digit ("0": done).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "platform/types.h"

namespace q2::framed::compass {

inline constexpr char ESC = '\x1B';
inline constexpr char ENQ = '\x05';
inline constexpr char DLE = '\x10';
inline constexpr char LF = '\x0A';
inline constexpr char TAB = '\x09';
inline constexpr char SEP = '\xFE';

std::string checksum(std::string_view testo);
std::string componiFrame(std::string_view testo);

// A reply is a frame of its own: ESC "P" ... ESC "\". What comes before its ESC "P" (line
// noise, the tail of an earlier reply) is no part of it, nor what follows its end.
// Where a frame may begin in what came: its ESC "P", or an ESC at the very end whose "P" is
// still on its way; size() when nothing there can begin one.
std::size_t inizioFrame(std::string_view arrivati);
// Just past the ESC "\" that ends the frame `frame` begins; npos while it has not come.
std::size_t fineFrame(std::string_view frame);
// A begun reply is also whole once a piece read ends with "\".
bool pezzoFinale(std::string_view pezzo);
// What every reply begins with: ESC, "P#Z".
inline std::string inizioRisposta() { return "\x1BP#Z"; }

// What a whole reply to the command `testo` says: confirmed; refused, the register's error
// (its digit in the message; result 1); Unreadable, a reply without the header; Foreign, a
// reply whose echo names another command.
struct Esito {
    Answer risposta = Answer::Confirmed;
    std::string messaggio;
    std::int32_t codice() const { return resultCode(risposta, codice::ErroreGenerico); }
};
Esito leggiRisposta(std::string_view risposta, std::string_view testo);

// Amount in cents, quantity in thousandths, percentage in hundredths, as whole numbers; the
// quantity and the percentage give nothing when they are no number an amount can hold.
std::string centesimi(Currency importo);
std::optional<std::string> millesimi(float quantita);
std::optional<std::string> centesimiPercento(float percentuale);

// Every text of the receipt enters a command text here: it comes back unchanged when it holds
// no control byte (an ESC would end the frame early, a TAB or LF its field) and no field
// separator 0xFE; otherwise nothing, and the operation sends nothing.
std::optional<std::string> campoCliente(std::string_view testo);

// Every control byte and 0xFE removed (nothing of them is printed), then LF, and the first
// `lunghezza` characters of that: a long text fills the field without its LF.
std::optional<std::string> preparaDescrizione(std::string_view testo, std::size_t lunghezza);

// Whether a text can go into a field as it is.
bool campoValido(std::string_view testo);

// The receipt header: "*t", and the tax code and LF when there is one; nothing for a code
// that cannot go into the field.
std::optional<std::string> comandoIntestazione(std::string_view codiceFiscale);

// The sale line command; nothing for a negative department (its field holds digits only) or a
// quantity or percentage that cannot be written.
std::optional<std::string> comandoRiga(float Qta, Currency Prezzo, std::int16_t Reparto, std::string_view Descrizione,
                        Currency ScontoValore, float Sconto);

// The five tenders the register books at the close: C, A, R, B, N.
struct Pagamenti {
    Currency C, A, R, B, N;
};
// The accumulator of a payment type ("C", "A", "R", "B", "N") and the one of a tender
// number (1 or -3, 2, 3, 4, 5); nothing for the others. A payment adds to both.
Currency* perTipo(Pagamenti& p, const std::string& TotType);
Currency* perNumero(Pagamenti& p, std::int16_t TotNum);
std::string comandoChiusura(const Pagamenti& p);

}  // namespace q2::framed::compass
