// The key-code registers of RCH (models 4 and 18), as pure functions: the select, poll
// and data frames of the select/poll line with their BCC, the 7-bit cleaning of what the
// register sends, the test of its status block, and the key-code texts the operations
// type (digits, amounts, quantities, percentages, free text, the direct sale record).
// Where the two registers differ in their keys, a KeyTable says how. Nothing here
// touches a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2::rch::keycode {

inline constexpr char SOH = '\x01';
inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char EOT = '\x04';
inline constexpr char ENQ = '\x05';
inline constexpr char ACK = '\x06';
inline constexpr char NAK = '\x15';
inline constexpr char EM = '\x19';

// The register's station address on the line; fixed.
inline constexpr std::string_view kIndirizzo = "01";

// Function codes of a select.
inline constexpr std::string_view kFunzioneTest = "000";
inline constexpr std::string_view kFunzioneTasti = "100";
inline constexpr std::string_view kFunzioneRecord = "110";  // also the busy test, without data
inline constexpr std::string_view kFunzioneBlocca = "001";
inline constexpr std::string_view kFunzioneSblocca = "002";

// The status block is ten characters; an answer to a poll longer than this is refused.
inline constexpr std::size_t kLunghezzaStato = 10;
inline constexpr std::size_t kMaxAnswer = 30;

// XOR of the byte values.
char bcc(std::string_view bytes);
// EOT "01" STX "p" function ETX BCC; the BCC covers STX through ETX.
std::string frameSelezione(std::string_view funzione);
// EOT "01" ENQ.
std::string framePoll();
// SOH "01" "00" STX text EM ETX BCC.
std::string frameDati(std::string_view testo);

// Every character brought to its 7-bit value (86h reads as ACK), in place; returns a copy.
std::string PulisciRicevuto(std::string& Testo);

// A control byte (or DEL) that is none of the link's own: outside a status block it is no
// part of any answer, only noise on the line (FF 00 reads as DEL NUL in 7 bits).
bool rumore(char c);
// A handshake answer (ACK, NAK, EOT) without the noise around it: what the register said.
std::string senzaRumore(std::string_view ricevuto);
// Drops the noise before the first of the link's control bytes (a status block begins with
// SOH), in place.
void saltaRumoreIniziale(std::string& ricevuto);

// The status block the connection test accepts (ModelloStato):
//   position  0    1 2   3    4    5    6       7    8    9
//             SOH  "01"  any  "0"  STX  status  EM   ETX  any
bool statoConforme(std::string_view blocco);
// Whether the characters received so far may still become such a block.
bool inizioConforme(std::string_view parziale);
// The status character of a block (position 6); 0 when the block is shorter.
char carattereStato(std::string_view blocco);
// True when the block begins with SOH and the station address.
bool intestazioneValida(std::string_view blocco);

// ---------------------------------------------------------------------------------------
// Key codes

// The keys of one register: most are shared, these differ between the models.
struct KeyTable {
    std::string_view punto;               // decimal point
    std::string_view undicesimo;          // the eleventh symbol of the two-key character code
    std::string_view inizioTesto;         // lead-in of a text
    std::string_view fineTesto;           // lead-out of a text
    std::string_view dopoQuantita;        // after the quantity digits of a sale line
    std::string_view dopoPrezzoNegativo;  // after the price of a line with negative quantity
    std::string_view subtotale;
    std::string_view scontoPercentuale, maggiorazionePercentuale;
    std::string_view scontoRiga, maggiorazioneRiga;            // amounts on a sale line
    std::string_view scontoSubtotale, maggiorazioneSubtotale;  // amounts on the subtotal
    std::string_view cassetto;  // opens the drawer when sent alone
    std::string_view chiusuraFiscale, giornaleIVA, rapportoTotali;  // whole texts, "u" included
    // A quantity with decimals is written with exactly three of them (else its shortest form).
    bool quantitaTreDecimali;
    // A percentage is written with exactly two decimals (else its shortest form).
    bool percentualeDueDecimali;
};

extern const KeyTable kTastiG2000;
extern const KeyTable kTastiMizar;

enum class FormatoImporto {
    Centesimi,   // the cents as digits: 12.50 -> 1201 1202 1205 1200
    DueDecimali  // two decimals and the point key: 12.50 -> 1201 1202 <point> 1205 1200
};

// Digits and the point become keys; every other character (sign, blank, letter) gives none.
std::string CifreToTasti(std::string_view testo, const KeyTable& k);
std::string ImportoToTasti(Currency importo, const KeyTable& k, FormatoImporto formato);
// Nothing for a value whose text is no plain decimal number (an exponent, no number at
// all): its digits alone would key another value.
std::optional<std::string> QuantitaToTasti(float quantita, const KeyTable& k);
std::optional<std::string> PercentualeToTasti(float percentuale, const KeyTable& k);
// True when TestoToTasti types every character of `testo`: at most the characters of one
// line, each one the keys have. A code (tax code, VAT number) goes only whole.
bool TestoTuttoTipizzabile(std::string_view testo);
// Lead-in, two keys for each of the first 16 characters (an accented letter as its plain
// letter, upper-cased; codes 32 to 95 but the backslash, the others skipped), lead-out.
std::string TestoToTasti(std::string_view testo, const KeyTable& k);
// "C" 1001, "A" 1005, "R" 1003, "B" 1004, "N" 1002; any other type 10 and TotNum when it
// is 1 to 9, else 1001.
std::string TastoPagamento(std::string_view tipo, std::int16_t numero);
// "11" and the department in two digits; nothing when it has no such key.
std::optional<std::string> TastoReparto(std::int16_t reparto);

// The direct sale record: "r", the description fitted to 20 characters, the price in cents
// in 8 digits, a blank, the department in 2 digits. Nothing when a number does not fit its
// field. The register reads the record in 7 bits: an accented letter goes as its plain
// letter, and any other byte from 80h up, which would arrive as another character (83h as
// ETX), prints as a blank, as a control byte does.
std::optional<std::string> RecordVendita(std::string_view descrizione, Currency prezzo, std::int16_t reparto);

}  // namespace q2::rch::keycode
