// The Sweda keyboard link's wire form as pure functions: the key messages the driver types
// ("K", the key-lock position, the keys, CR), the numbers and amounts as the keys take them,
// and the reading of the register's CR-ended answer lines. The four Sweda classes differ in a
// few points of the link; each point is a column of SwedaTraits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace q2::keyboard {

inline constexpr char CR = '\r';
inline constexpr char EOT = '\x04';

// Results of a wait that no other family gives: the register's error "3" (the payment
// wants a subtotal first) and its date request at the fiscal closure.
inline constexpr std::int32_t kSubtotaleRichiesto = -1;
inline constexpr std::int32_t kRichiestaData = -2;

// How a class writes its trace lines.
enum class StileTraccia { DataEOra, SoloTesto, Nessuna };

struct SwedaTraits {
    std::string_view clear;          // the clear key message, without CR
    std::string_view meno;           // the minus key message, without CR
    char modoNumero;                 // key-lock position of typed numbers
    bool numeroComeTesto;            // numbers come as text, every decimal typed
    bool pausaPacchetti;             // INTER_PKT_DELAY after the minus key and each number packet
    bool timeoutFisso;               // 30 s whatever EOT_DELAY says
    std::string_view prefissoErrore; // "DE" or "E"
    bool codiceUnCarattere;          // only the first character after the prefix is the code
    bool pausaSuErrore;              // INTER_MSG_DELAY before the clear of an error line
    bool letturaChiusura;            // the closure's wait reads on for INTER_MSG_DELAY
    StileTraccia traccia;
    bool dumpPezzi;                  // each received piece goes to the trace as a dump
};

extern const SwedaTraits kTraitsSWEDA;
extern const SwedaTraits kTraitsSWEDA5000;
extern const SwedaTraits kTraitsSweda204;
extern const SwedaTraits kTraitsSWEDA_MASTER;

// What the complete lines of an answer say, the first line that means something deciding.
struct EsitoRisposta {
    enum class Tipo { Risposto, Attenzione, RichiestaData, Errore } tipo = Tipo::Risposto;
    std::string codice;  // Errore: the code as read after the prefix, upper-cased
};

// Reads the CR-ended lines of `buffer` in order (text after the last CR is not a line).
EsitoRisposta leggiRisposta(std::string_view buffer, const SwedaTraits& traits);
// The result code of an error line's code: "6" 20, "3" -1, "2" 30, anything else 1.
std::int32_t risultatoErrore(std::string_view codice);
// The result code of a whole answer without its error handling: 0, 10 or -2.
std::int32_t risultatoRisposta(const EsitoRisposta& esito);

// "K", the key-lock position, the keys and CR.
std::string messaggio(char posizione, std::string_view tasti);

// What a text from outside may carry into a key message. Every text of every operation goes
// through here: a message ends at its CR and no other control byte is a key, so none of
// them may be typed. `Drop` leaves them out (a description or a free line still prints the
// rest as it was meant); `Refuse` gives nothing for a text holding one (a tax code missing a
// byte would be another code), and the operation answers 310 without sending anything.
enum class ControlBytes { Drop, Refuse };
std::optional<std::string> typedText(std::string_view text, ControlBytes rule);

// An amount as the digits of its cents, at least three ("000" for 0, "1250" for 12.50).
std::string formattaImporto(Currency importo);
// The whole cents of an amount's size, the fraction of a cent cut off: 1.505 gives 150.
long long centesimiInteri(Currency importo);
// A single-precision value as the register takes it: no sign, "." as decimal point,
// at most seven significant digits, "0" before a leading point.
std::string testoNumero(float valore);
// The one or two messages (each ending in CR) that type a number and its key in position
// `modo`: the integer part and ". " first when there is a point, then the decimals (at most
// `decimali` of them; a negative count keeps them all) and the key.
std::vector<std::string> messaggiNumero(char modo, std::string_view numero, std::string_view tasto, int decimali);

// Whether a number's text can be typed digit by digit: digits, at most one point, a digit
// before it. A sign or an exponent ("1E+07") has no key, and the register would read the
// letters as keys of their own.
bool numeroDigitabile(std::string_view numero);
// The department key of a sale: "R" and the number; nothing for a number below 1, which no
// department has (a minus sign would be typed as a key).
std::optional<std::string> tastoReparto(std::int32_t reparto);
// The description as it follows the department key on the line. The register reads the
// digits after "R" as the department's number, so a description that begins with a digit
// or a point is kept apart from it by one blank; any other description follows at once.
std::string descrizioneDopoReparto(std::string_view descrizione);
// The keys of a sale after the key-lock position: the price's cent digits, the department
// key and the description after it. Nothing for a negative price or a department below 1.
std::optional<std::string> tastiVendita(Currency prezzo, std::int32_t reparto, std::string_view descrizione);
// Whether a free text, typed between "KX" and "AC" (the form without "SE"), could be read
// as keys: empty (the drawer key alone), beginning with a digit, a sign or a point (a
// number's operand, a sale's price) or with a key of the language (CL, GE, ST, SE, CF, FC,
// AC, R or T with a digit, as the keys are spelt). Such a text is no free line in that form.
bool testoLetteComeTasti(std::string_view testo);

// Two digits of a date or time part, with a leading zero.
std::string dueCifre(int n);
// The date as the register's date request wants it: ddmmyy.
std::string dataRichiesta(const DateTime& d);

// The payment key of a tender: "C" T1, "A" T2, "R" T3, "B" T4, "N" T8, else "T" and TotNum
// from 1 to 8, else T8.
std::string tastoPagamento(std::string_view tipo, std::int16_t numero);

}  // namespace q2::keyboard
